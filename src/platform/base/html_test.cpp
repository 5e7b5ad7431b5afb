/*
 * Pins the output of the HTML escapings byte for byte against literal texts. One table runs
 * Escape, Append and Changes over the same inputs, so that the three must agree; a second test
 * takes Unescape through round trips and then through references that must stay.
 */
#include "platform/base/html.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

using namespace std::string_literals;

struct EscapeCase {
  const char* form;
  const HTMLEscaping& escaping;
  // A std::string, not a C string, because some inputs hold a NUL: with the s suffix "a\0b\0"s
  // keeps its four bytes, where a plain literal would end at the first NUL.
  std::string in;
  std::string want;
};

TEST(HTMLEscaping, WritesEachFormAsItsPlaceNeeds) {
  // The "&amp;" is there to show that escaping does not spare existing references: it comes out as
  // "&amp;amp;", except in the rcdata form, which leaves "&" alone.
  const std::string markup = R"(<a href="x" title='y'>&amp;</a>)";
  const EscapeCase cases[] = {
      {"html", kHTMLEscaping, markup, "&lt;a href=&#34;x&#34; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
      {"html", kHTMLEscaping, "\0\r\n\t =`+"s, "\0\r\n\t =`+"s},
      {"html", kHTMLEscaping, "", ""},
      {"page", kPageHTMLEscaping, markup, "&lt;a href=&#34;x&#34; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
      {"page", kPageHTMLEscaping, "a\0b\0"s,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"page", kPageHTMLEscaping, "\r\n\t =`+", "\r\n\t =`+"},
      {"unquoted", kUnquotedAttrEscaping, "a b\tc\nd\re\ff\vg=h`i+j",
       "a&#32;b&#9;c&#10;d&#13;e&#12;f&#11;g&#61;h&#96;i&#43;j"},
      {"unquoted", kUnquotedAttrEscaping, "<>\"'&\0"s, "&lt;&gt;&#34;&#39;&amp;\xEF\xBF\xBD"},
      {"cmark", kCmarkHTMLEscaping, markup, "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
      {"cmark", kCmarkHTMLEscaping, "\0\r"s, "\0\r"s},
      {"cleaned", kCleanedHTMLEscaping, markup, "&lt;a href=&#34;x&#34; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
      {"cleaned", kCleanedHTMLEscaping, "a\r\nb\0"s, "a&#13;\nb\0"s},
      {"raw text", kRawTextAsTextEscaping, markup, R"(&lt;a href="x" title='y'>&amp;amp;&lt;/a>)"},
      {"rcdata", kRcdataAsTextEscaping, markup, R"(&lt;a href="x" title='y'>&amp;&lt;/a>)"},
      // Bytes beyond ASCII, valid or not, are never touched.
      {"html", kHTMLEscaping, "ä€😀\xff\xc3", "ä€😀\xff\xc3"},
      {"unquoted", kUnquotedAttrEscaping, "\xc2\xa0\xe2\x80\xa8", "\xc2\xa0\xe2\x80\xa8"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(c.escaping.Escape(c.in), c.want) << c.form << ": " << c.in;
    // Starts non-empty to prove that Append adds to the text and keeps what it held.
    std::string appended = "kept|";
    c.escaping.Append(appended, c.in);
    EXPECT_EQ(appended, "kept|" + c.want) << c.form << ": " << c.in;
    EXPECT_EQ(c.escaping.Changes(c.in), c.in != c.want) << c.form << ": " << c.in;
  }
}

TEST(HTMLEscaping, UnescapesExactlyItsOwnReferences) {
  // Ends in text that already looks escaped: "&amp;" is written as "&amp;amp;" and must come back
  // by one level only.
  const std::string hostile = "<script>alert(\"x\" & 'y')</script>\r\n&amp;&#34;";
  EXPECT_EQ(kCleanedHTMLEscaping.Unescape(kCleanedHTMLEscaping.Escape(hostile)), hostile);
  EXPECT_EQ(kCmarkHTMLEscaping.Unescape(kCmarkHTMLEscaping.Escape(hostile)), hostile);

  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"&lt;b&gt; &amp;lt; &#13;", "<b> &lt; \r"},
      // Other references, and references without their ";", stay.
      {"&nbsp;&quot;&#x27;&amp &#34 &", "&nbsp;&quot;&#x27;&amp &#34 &"},
      {"&&amp;&", "&&&"},
      {"", ""},
  };
  // In "&amp;lt;" the search resumes after the first ";", so the result "&lt;" is not read again
  // as "<".
  for (const auto& c : cases) EXPECT_EQ(kCleanedHTMLEscaping.Unescape(c.in), c.want) << c.in;
  // A replacement that is no reference is not undone.
  EXPECT_EQ(kPageHTMLEscaping.Unescape("\xEF\xBF\xBD&#34;"), "\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace vnx::platform::base
