/*
 * Feeds tables of HTML through UserContentPolicy and StrictPolicy and compares the result byte for
 * byte, so the rows also fix attribute order, white space and the form of each escape. Rows of
 * PolicyCase become separately named tests through CaseName; the UserContent fixture serves two
 * tables and Strict one. A table of URLs goes straight to IsAcceptableUrl, without any HTML around
 * it. Three plain tests at the end cover what a row cannot express: huge nesting, input with a NUL
 * byte, and several threads using one policy.
 */
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sanitize/checks.h"
#include "platform/sanitize/policy.h"

namespace vnx::platform::sanitize {
namespace {

// One row of a table. The name becomes part of the test's name, so it must be made of letters and
// digits and be unique within its table. Input and output are NUL-terminated, which is why input
// with a NUL byte has a test of its own.
struct PolicyCase {
  const char* name;
  const char* input;
  const char* output;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PolicyCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

// Gives the last part of the test name, as in
// Rules/UserContent.CleansAsExpected/PlainTextUnchanged, so that one row can be picked with a
// filter and rows can be reordered without renaming tests.
std::string CaseName(const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; }

class UserContent : public testing::TestWithParam<PolicyCase> {};

// The output is a std::string, so the comparison with the expected char pointer is by content. The
// input is added to the message because the test name alone doesn't show it.
TEST_P(UserContent, CleansAsExpected) {
  EXPECT_EQ(UserContentPolicy().Sanitize(GetParam().input), GetParam().output) << GetParam().input;
}

// Many rows show two steps at once. A javascript link first loses its href; the "a" then has no
// attribute left and goes too, leaving "x", while an id alone is enough to keep it. Some output
// comes from HTML parsing rather than from the policy: a table gains a tbody, and a stray </p>
// becomes an empty paragraph. A textarea holds plain text, so a script tag inside it comes out
// escaped instead of being skipped. The title with \x9F is split into two literals because the
// following "e" would otherwise be read as part of the hex escape.
const PolicyCase kUserContentCases[] = {
    {"PlainTextUnchanged", "Hello World 42", "Hello World 42"},
    {"KeepsSurroundingWhiteSpace", "  a  \n", "  a  \n"},
    {"EscapesText", "a & b < c > d ' e \" f", "a &amp; b &lt; c &gt; d &#39; e &#34; f"},
    {"EscapesCarriageReturnReference", "a&#13;b", "a&#13;b"},
    {"KeepsAllowedElements", "<p><strong>a</strong> <em>b</em></p>", "<p><strong>a</strong> <em>b</em></p>"},
    {"RemovesScriptWithContent", "a<script>alert(1)</script>b", "ab"},
    {"RemovesLeadingScriptAndStyle", "<script>x</script><style>p{}</style>text", "text"},
    {"RemovesSkippedElements",
     "<iframe src=x>i</iframe><object>o</object><noscript>n</noscript><title>t</title><noembed>e</noembed>"
     "<nostyle>s</nostyle>k",
     "k"},
    {"KeepsTextOfUnknownElements", "<font color=red>red</font><custom-tag>c</custom-tag>", "redc"},
    {"KeepsTheStartOfAnOrderedList", "<ol start=\"3\"><li>c</li></ol><ol start=\"0\"></ol>",
     "<ol start=\"3\"><li>c</li></ol><ol start=\"0\"></ol>"},
    {"DropsAStartThatIsNoPlainInteger",
     "<ol start=\"-1\"></ol><ol start=\"3x\"></ol><ol start=\"\"></ol><ol start=\"+2\"></ol><ul start=\"2\"></ul>",
     "<ol></ol><ol></ol><ol></ol><ol></ol><ul></ul>"},
    {"DropsComments", "a<!-- secret -->b", "ab"},
    {"DropsEventHandlers", "<p onclick=\"alert(1)\" onmouseover=x>a</p>", "<p>a</p>"},
    {"DropsStyle", "<p style=\"background:url(javascript:x)\">a</p>", "<p>a</p>"},
    {"KeepsHttpLinkWithNofollow", "<a href=\"http://example.org/?a=1&amp;b=2\">x</a>",
     "<a href=\"http://example.org/?a=1&amp;b=2\" rel=\"nofollow\">x</a>"},
    {"KeepsRelativeAndMailtoLinks", "<a href=\"../x#y\">r</a><a href=\"mailto:a@example.org\">m</a>",
     "<a href=\"../x#y\" rel=\"nofollow\">r</a><a href=\"mailto:a@example.org\" rel=\"nofollow\">m</a>"},
    {"ReplacesGivenRel", "<a href=\"/x\" rel=\"opener\">x</a>", "<a href=\"/x\" rel=\"nofollow\">x</a>"},
    {"RemovesJavascriptLink", "<a href=\"javascript:alert(1)\">x</a>", "x"},
    {"RemovesMixedCaseJavascriptLink", "<a href=\"JaVaScRiPt:alert(1)\">x</a>", "x"},
    {"RemovesEntityEncodedJavascriptLink", "<a href=\"&#106;avascript&#58;alert(1)\">x</a>", "x"},
    {"RemovesHexEncodedJavascriptLink", "<a href=\"&#x6A;avascript&colon;alert(1)\">x</a>", "x"},
    {"RemovesJavascriptLinkWithTab", "<a href=\"java&#9;script:alert(1)\">x</a>", "x"},
    {"RemovesJavascriptLinkWithLeadingSpace", "<a href=\" javascript:alert(1)\">x</a>", "x"},
    {"RemovesDataAndVbscriptUrls", "<a href=\"data:text/html,x\">d</a><img src=\"vbscript:x\">", "d"},
    {"RemovesLinkWithoutHref", "<a name=\"x\">x</a>", "x"},
    {"KeepsIdOnLink", "<a id=\"top\">x</a>", "<a id=\"user-content-top\">x</a>"},
    {"KeepsImage", "<img src=\"/i.png\" alt=\"An image\" width=\"50%\" onerror=\"x\">",
     "<img src=\"/i.png\" alt=\"An image\" width=\"50%\">"},
    {"KeepsSelfClosingStyle", "a<br/>b<br />c<br>d<hr/>", "a<br />b<br />c<br>d<hr />"},
    {"RemovesImageWithBadSource", "<img src=\"javascript:x\" onerror=\"alert(1)\">", ""},
    {"KeepsTableWithColspan", "<table><tr><td colspan=\"2\" onclick=\"x\">a</td></tr></table>",
     "<table><tbody><tr><td colspan=\"2\">a</td></tr></tbody></table>"},
    {"DropsBadColspan", "<table><tr><td colspan=\"2;x\">a</td></tr></table>",
     "<table><tbody><tr><td>a</td></tr></tbody></table>"},
    {"KeepsMarkdownTable",
     "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"center\">1</td>\n"
     "</tr>\n</tbody>\n</table>\n",
     "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"center\">1</td>\n"
     "</tr>\n</tbody>\n</table>\n"},
    {"ChecksGlobalAttributes",
     "<p dir=\"RTL\" lang=\"de-CH\" id=\"x\" title=\"A (short) title.\">a</p>"
     "<p dir=\"up\" lang=\"1\" id=\"%%\" title=\"<b>\">b</p>",
     "<p dir=\"RTL\" lang=\"de-CH\" id=\"user-content-x\" title=\"A (short) title.\">a</p><p>b</p>"},
    {"KeepsUnicodeTitle",
     "<span title=\"Gr\xC3\xBC\xC3\x9F"
     "e \xE6\x97\xA5\">x</span>",
     "<span title=\"Gr\xC3\xBC\xC3\x9F"
     "e \xE6\x97\xA5\">x</span>"},
    {"ChecksListAttributes", "<ol type=\"A\"><li value=\"3\" type=\"x\">a</li></ol><ul type=\"disc\"></ul>",
     "<ol type=\"A\"><li value=\"3\">a</li></ol><ul type=\"disc\"></ul>"},
    {"ChecksTimes", "<time datetime=\"2024-03-01T10:20:30Z\">t</time><time datetime=\"soon\">u</time>",
     "<time datetime=\"2024-03-01T10:20:30Z\">t</time><time>u</time>"},
    {"RemovesMeterWithoutValues", "<meter value=\"x\">m</meter><meter value=\"0.5\" max=\"1\">n</meter>",
     "m<meter value=\"0.5\" max=\"1\">n</meter>"},
    {"ChecksQuoteCite", "<blockquote cite=\"javascript:x\">q</blockquote><q cite=\"https://example.org\">r</q>",
     "<blockquote>q</blockquote><q cite=\"https://example.org\">r</q>"},
    {"ChecksDetailsOpen", "<details open><summary>s</summary>d</details><details open=\"x\">e</details>",
     "<details open=\"\"><summary>s</summary>d</details><details>e</details>"},
    {"ChecksArea",
     "<map name=\"m\"><area shape=\"rect\" coords=\"0,0,10,10\" href=\"/a\" rel=\"next\" alt=\"A\"></map>",
     "<map name=\"user-content-m\"><area shape=\"rect\" coords=\"0,0,10,10\" href=\"/a\" rel=\"next nofollow\" "
     "alt=\"A\"></map>"},
    {"ClosesUnclosedElements", "<div><p>a<b>b", "<div><p>a<b>b</b></p></div>"},
    {"RepairsMisnestedElements", "<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
    {"IgnoresStrayEndTags", "a</div></p>b", "a<p></p>b"},
    {"EscapesAttributeQuotes", "<span title='a\"b'>x</span><span id=\"a'b\">y</span>",
     "<span>x</span><span id=\"user-content-a&#39;b\">y</span>"},
    {"EscapesBrokenTagsAsText", "<<script>alert(1)//<</script>", "&lt;"},
    {"KeepsScriptTextInTextarea", "<textarea><script>x</script></textarea>", "&lt;script&gt;x&lt;/script&gt;"},
    {"RemovesSvgScript", "<svg><script>alert(1)</script><a href=\"javascript:x\">s</a></svg>", "s"},
    {"KeepsTextAfterBodyEnd", "a</body></html>b", "ab"},
    {"DropsBodyAttributes", "<body onload=\"x\">a", "a"},
    {"RemovesFrameset", "<frameset><frame src=\"x\"></frameset>", ""},
};

INSTANTIATE_TEST_SUITE_P(Rules, UserContent, testing::ValuesIn(kUserContentCases), CaseName);

// User HTML can neither take an identifier of the page nor point at one.
const PolicyCase kIdCases[] = {
    {"Id", "<p id=\"vnx-sign-in-form\">x</p>", "<p id=\"user-content-vnx-sign-in-form\">x</p>"},
    {"PrefixedTwice", "<p id=\"user-content-a\">x</p>", "<p id=\"user-content-user-content-a\">x</p>"},
    {"SameDocumentLink", "<a href=\"#steps\">s</a>", "<a href=\"#user-content-steps\" rel=\"nofollow\">s</a>"},
    {"LinkToTop", "<a href=\"#\">t</a>", "<a href=\"#\" rel=\"nofollow\">t</a>"},
    {"OtherDocumentLink", "<a href=\"/x#steps\">s</a><a href=\"https://example.org/#a\">e</a>",
     "<a href=\"/x#steps\" rel=\"nofollow\">s</a><a href=\"https://example.org/#a\" rel=\"nofollow\">e</a>"},
    {"AreaLink", "<map name=\"m\"><area href=\"#a\"></map>",
     "<map name=\"user-content-m\"><area href=\"#user-content-a\" rel=\"nofollow\"></map>"},
    {"ImageMap", "<img src=\"/i.png\" usemap=\"#m\">", "<img src=\"/i.png\" usemap=\"#user-content-m\">"},
    {"CellHeaders", "<table><tr><th id=\"h\">H</th><td headers=\"h  g\">d</td></tr></table>",
     "<table><tbody><tr><th id=\"user-content-h\">H</th><td headers=\"user-content-h  user-content-g\">d</td></tr>"
     "</tbody></table>"},
    {"EscapedId", "<p id=\"a&quot;b\">x</p>", "<p id=\"user-content-a&#34;b\">x</p>"},
};

// Runs a second table through the same TEST_P; the prefix Ids must differ from Rules to keep the
// two sets apart. The rows show that the prefix is added without looking for an existing one:
// "user-content-a" becomes "user-content-user-content-a", so cleaning cleaned HTML again changes
// its ids. A bare "#" names no identifier and stays as it is, and in "h  g" each name is prefixed
// while both spaces remain.
INSTANTIATE_TEST_SUITE_P(Ids, UserContent, testing::ValuesIn(kIdCases), CaseName);

// A fixture of its own, because the policy under test is named in the test body and not in the
// row.
class Strict : public testing::TestWithParam<PolicyCase> {};

// The result is still HTML, not plain text: characters such as & stay escaped after all tags are
// gone.
TEST_P(Strict, KeepsOnlyText) {
  EXPECT_EQ(StrictPolicy().Sanitize(GetParam().input), GetParam().output) << GetParam().input;
}

// Nothing is put in the place of removed tags. The cells "1" and "2" therefore join to "12", and
// line breaks appear in the output just where the input had them.
const PolicyCase kStrictCases[] = {
    {"RemovesAllMarkup", "<h1 id=\"t\">Title</h1>\n<p>Tom &amp; <b>Jerry</b></p>\n", "Title\nTom &amp; Jerry\n"},
    {"RemovesScriptContent", "<p>a<script>x</script><style>y</style>b</p>", "ab"},
    {"EscapesText", "<p>'\"&lt;</p>", "&#39;&#34;&lt;"},
    {"KeepsTableText", "<table><tr><td>1</td><td>2</td></tr></table>", "12"},
};

INSTANTIATE_TEST_SUITE_P(Rules, Strict, testing::ValuesIn(kStrictCases), CaseName);

// Has no name field, so its tests are numbered by position, and inserting a row renumbers those
// after it.
struct UrlCase {
  const char* url;
  bool acceptable;
};

// Shows the URL next to the numbered test, which would otherwise say nothing about its row.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class Url : public testing::TestWithParam<UrlCase> {};

// The strings are passed as they would look after HTML entities are decoded, which is the form an
// attribute check receives.
TEST_P(Url, IsJudged) { EXPECT_EQ(IsAcceptableUrl(GetParam().url), GetParam().acceptable) << GetParam().url; }

// Several rows mark a border between two rules. In "a/b:c" the colon follows a slash, so it ends
// no scheme and the URL is relative, while "java script:x" is refused although its scheme is
// broken. A bad percent sign is refused in the path ("/a%zz") but accepted in the query
// ("?q=50%"). The empty URL and one starting with "//" count as relative.
INSTANTIATE_TEST_SUITE_P(
    Cases, Url,
    testing::Values(UrlCase{"http://example.org", true}, UrlCase{"HTTPS://example.org/a?b#c", true},
                    UrlCase{"mailto:a@example.org", true}, UrlCase{"/a/b", true}, UrlCase{"a/b:c", true},
                    UrlCase{"#frag", true}, UrlCase{"", true}, UrlCase{"//example.org/x", true},
                    UrlCase{"http://h:8080/", true}, UrlCase{"?q=50%", true}, UrlCase{"javascript:alert(1)", false},
                    UrlCase{"ftp://example.org", false}, UrlCase{"data:text/html,x", false},
                    UrlCase{"java script:x", false}, UrlCase{"java\nscript:x", false}, UrlCase{"/a%zz", false},
                    UrlCase{"http://a b/", false}, UrlCase{"http://h:port/", false}, UrlCase{"http://[::1/", false}));

// 20,000 levels are far beyond the limit of 64, so most of the tags are dropped. The test asks
// just that the text at the innermost level survives, not how many elements remain.
TEST(Sanitize, SurvivesDeepNesting) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  const std::string out = UserContentPolicy().Sanitize(deep + "x");
  EXPECT_NE(out.find('x'), std::string::npos);
  // Formatting elements mixed with tables take other paths in an HTML parser than plain nested
  // blocks do. 5,000 rounds of four tags make 20,000 open elements again.
  std::string formatting;
  for (int i = 0; i < 5000; ++i) formatting += "<b><i><table><td>";
  EXPECT_FALSE(UserContentPolicy().Sanitize(formatting + "y").empty());
}

TEST(Sanitize, GivesValidUtf8ForBrokenInput) {
  // The length 4 is needed because the literal contains a NUL, at which a plain conversion to
  // std::string would stop. The byte FF becomes U+FFFD (EF BF BD) and the NUL disappears. The "b"
  // stands in its own literal so that it isn't taken as a further digit of \xBD.
  EXPECT_EQ(UserContentPolicy().Sanitize(std::string("a\xFF\0b", 4)),
            "a\xEF\xBF\xBD"
            "b");
}

// When this test runs alone, the threads also meet in the first call of UserContentPolicy(), so it
// covers building the policy as well as using it.
TEST(Sanitize, RunsConcurrently) {
  std::vector<std::thread> threads;
  // Sized before the first thread starts and never resized, so each thread can write its own
  // element without a lock.
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value; by reference, a thread could read it after the loop has
    // moved on.
    threads.emplace_back([&results, i] {
      for (int k = 0; k < 50; ++k) {
        results[i] = UserContentPolicy().Sanitize("<table><tr><td><a href=\"/x\">x</a><script>y</script>");
      }
    });
  }
  // All threads must be joined before the results are read, or the reads would race with the
  // writes.
  for (auto& t : threads) t.join();
  // Compares the threads with one another and not with a fixed text; the tables above hold the
  // exact output.
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
}  // namespace vnx::platform::sanitize
