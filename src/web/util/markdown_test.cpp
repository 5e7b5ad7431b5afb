/*
 * Checks the HTML and plain text made from Markdown, mostly by comparing whole outputs. Two tables
 * of cases run through ParseMarkdown and CutMarkdown; further tests give them deep nesting, long
 * texts on several threads and texts shown twice. The excerpt tests check where a long text is cut
 * and what is carried over from the rest. One test has no fixed results and compares two ways of
 * cleaning the same HTML. The tests share the process's rendering cache and its counter.
 */
#include "web/util/markdown.h"

#include <ostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"
#include "web/util/sanitize.h"

namespace vnx::web::util {
namespace {

// One row of a table. The name becomes the last part of the test's name, so it must be unique
// within its table and hold no blanks or punctuation; output is the exact result, white space
// included.
struct Case {
  const char* name;
  const char* input;
  const char* output;
};

// GoogleTest finds this by argument type and prints a case by its name; without it, a failure
// would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ParseMarkdownCase : public testing::TestWithParam<Case> {};

TEST_P(ParseMarkdownCase, GivesCleanHtml) {
  EXPECT_EQ(ParseMarkdown(GetParam().input), GetParam().output) << GetParam().input;
}

// A script element that is closed goes with its content and leaves the blanks around it ("a  b"),
// while an opening script, style, iframe or title tag without an end is shown as text, so that
// what follows is not lost. Identifiers get the prefix user-content-, which keeps them apart from
// the page's own, and links to a fragment get it too, so "#a" still leads to its heading. A link
// whose scheme is not allowed keeps only its text.
const Case kParseCases[] = {
    {"TrimsAroundStrong", "  **a**  ", "<p><strong>a</strong></p>"},
    {"EmptyText", " \n\t ", ""},
    {"DropsLinkWithOtherScheme", "[click](javascript:alert(1)) [f](ftp://example.org/x)", "<p>click f</p>"},
    {"DropsEntityEncodedJavascriptLink", "[x](&#106;avascript:alert(1)) <a href=\"JAVASCRIPT:x\">y</a>", "<p>x y</p>"},
    {"KeepsHttpLinkWithNofollow", "[site](http://example.org/a?b=1&c=2)",
     "<p><a href=\"http://example.org/a?b=1&amp;c=2\" rel=\"nofollow\">site</a></p>"},
    {"AutolinksWithNofollow", "see www.example.org",
     "<p>see <a href=\"http://www.example.org\" rel=\"nofollow\">www.example.org</a></p>"},
    {"RemovesScript", "a <script>alert(1)</script> b\n\n<script>\nalert(2)\n</script>", "<p>a  b</p>"},
    {"RemovesEventHandlersInRawHtml", "<img src=\"x.png\" onerror=\"alert(1)\"> <b style=\"x\">y</b>",
     "<p><img src=\"x.png\"> <b>y</b></p>"},
    {"KeepsUnderscoresInWord", "a_b_c", "<p>a_b_c</p>"},
    {"KeepsAsterisksInWord", "a*b*c", "<p>a*b*c</p>"},
    {"Strikethrough", "~~gone~~", "<p><del>gone</del></p>"},
    {"SmartPunctuation", "\"Hi\" -- it's 1/2 --- ok...",
     "<p>\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s <sup>1</sup>\xE2\x81\x84<sub>2</sub> "
     "\xE2\x80\x94 ok\xE2\x80\xA6</p>"},
    {"XhtmlBreak", "a\\\nb", "<p>a<br />\nb</p>"},
    {"HeadingId", "## Steps {#steps}", "<h2 id=\"user-content-steps\">Steps</h2>"},
    {"HeadingIdAndLinkToIt", "# A {#a}\n\n[to a](#a)",
     "<h1 id=\"user-content-a\">A</h1>\n<p><a href=\"#user-content-a\" rel=\"nofollow\">to a</a></p>"},
    {"RawHtmlId", "<div id=\"vnx-sign-in-form\">x</div>", "<div id=\"user-content-vnx-sign-in-form\">x</div>"},
    {"DefinitionList", "Term\n: Meaning", "<dl>\n<dt>Term</dt>\n<dd>Meaning</dd>\n</dl>"},
    {"DropsCodeLanguageClass", "```sh\nrm -rf /\n```", "<pre><code>rm -rf /\n</code></pre>"},
    {"Table", "| a | b |\n|---|:-:|\n| <u>1</u> | 2 |",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
     "<td><u>1</u></td>\n<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>"},
    {"ImageWithAlt", "![A cat](https://example.org/cat.png \"Cat\")",
     "<p><img src=\"https://example.org/cat.png\" alt=\"A cat\" title=\"Cat\" /></p>"},
    {"ClosesUnbalancedRawHtml", "<div>\n\nopen", "<div>\n<p>open</p>\n</div>"},
    {"StrayTitleKeepsWhatFollows", "Check that the page <title> shows the product name.\n\nThe footer shows it.",
     "<p>Check that the page &lt;title&gt; shows the product name.</p>\n<p>The footer shows it.</p>"},
    {"StrayScriptStyleAndIframeAreText", "a <script> b <style> c <iframe> d\n\n<script> e\n\nf",
     "<p>a &lt;script&gt; b &lt;style&gt; c &lt;iframe&gt; d</p>\n<p>&lt;script&gt; e</p>\n<p>f</p>"},
    {"NumberedStepsAroundCodeCountOn", "1. one\n\n```\nx\n```\n\n2. two",
     "<ol>\n<li>one</li>\n</ol>\n<pre><code>x\n</code></pre>\n<ol start=\"2\">\n<li>two</li>\n</ol>"},
    {"AddressInXmppUriIsText", "xmpp:foo@bar.baz/txt@bin.com", "<p>xmpp:foo@bar.baz/txt@bin.com</p>"},
};

INSTANTIATE_TEST_SUITE_P(Rules, ParseMarkdownCase, testing::ValuesIn(kParseCases), CaseName);

class CutMarkdownCase : public testing::TestWithParam<Case> {};

TEST_P(CutMarkdownCase, GivesEscapedText) {
  EXPECT_EQ(CutMarkdown(GetParam().input), GetParam().output) << GetParam().input;
}

// Elements go, but the line end between rendered blocks stays, so the empty line after "# Title"
// becomes one line end. Text remains escaped: the code span `<b>` comes out as "&lt;b&gt;".
const Case kCutCases[] = {
    {"HeadingAndParagraph", "# Title\n\nTom & Jerry", "Title\nTom &amp; Jerry"},
    {"Strong", " **ok** ", "ok"},
    {"ResultName", "PartiallySuccessful", "PartiallySuccessful"},
    {"RemovesScript", "a<script>x</script>b", "ab"},
    {"LinkText", "[site](http://example.org) `<b>`", "site &lt;b&gt;"},
    {"StrayTitleKeepsWhatFollows", "a <title> b\n\nc", "a &lt;title&gt; b\nc"},
};

INSTANTIATE_TEST_SUITE_P(Rules, CutMarkdownCase, testing::ValuesIn(kCutCases), CaseName);

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Hostile texts come out with their nesting cut at 32 levels and their text
// kept.
TEST(ParseMarkdown, CutsHostileNesting) {
  // The first 32 signs open quotes and the other 39968 stay as escaped text. The last closing tag
  // stands apart from the repeated ones because trimming removes its line end.
  EXPECT_EQ(ParseMarkdown(std::string(40000, '>') + " x"), Repeat("<blockquote>\n", 32) + "<p>" +
                                                               Repeat("&gt;", 40000 - 32) + " x</p>\n" +
                                                               Repeat("</blockquote>\n", 31) + "</blockquote>");
  EXPECT_EQ(ParseMarkdown(Repeat("- ", 20000) + "x"), Repeat("<ul>\n<li>\n", 31) + "<ul>\n<li>" +
                                                          Repeat("- ", 20000 - 32) + "x</li>\n" +
                                                          Repeat("</ul>\n</li>\n", 31) + "</ul>");
  // Raw elements have a limit of their own, 64 levels here; the openers beyond it are dropped and
  // the kept ones closed.
  EXPECT_EQ(ParseMarkdown(Repeat("<div>", 40000)), Repeat("<div>", 64) + "\n" + Repeat("</div>", 64));
  EXPECT_EQ(ParseMarkdown(std::string(100000, '[')), "<p>" + std::string(100000, '[') + "</p>");
  EXPECT_EQ(CutMarkdown(std::string(40000, '>') + " x"), Repeat("&gt;", 40000 - 32) + " x");
}

// Rendered Markdown is cleaned in one pass without the HTML parser; the
// result must be what the parser's tree gives. A comment at the end sends
// the same HTML through the parser (comments are removed either way).
TEST(Sanitize, ShortcutForRenderedHtmlAgreesWithTheParser) {
  // RenderHtml is called directly, so these options repeat the ones markdown.cpp renders with and
  // have to follow them when they change; otherwise the test would cover HTML that pages do not
  // get.
  platform::markdown::Options options;
  options.tables = options.strikethrough = options.autolinks = options.smartPunctuation = options.fractions =
      options.headingIds = options.definitionLists = options.noIntraEmphasis = options.rawHtml =
          options.blocksNeedBlankLine = true;
  options.maxNesting = 32;
  // Each piece ends with an empty line so that pieces can follow each other in any order. The raw
  // ones include unclosed, stray and wrongly nested tags, where one-pass cleaning and a parsed
  // tree could differ.
  const char* pieces[] = {"# Title {#t}\n\n",
                          "para *em* **strong** ~~del~~ `code <x>` & \"q\" 'a' -- b\n\n",
                          "| a | b |\n|:-|-:|\n| 1/2 | [l](http://e.org/?a=1&b='2' \"t\") |\n\n",
                          "- a\n  - b\n    1. c\n\n",
                          "> quote\n> > deeper\n\n",
                          "```go\nx < y && z\n```\n\n",
                          "    indented\n\n",
                          "Term\n: def\n\n",
                          "![alt \"x\"](/i.png 'T') line\\\nbreak\n\n",
                          "***\n\n",
                          "&copy; &#65; &#x1F600; \xC3\xA4 \xE6\x97\xA5\n\n",
                          "www.example.org and mailto:a@b.c\n\n",
                          "[x](javascript:alert(1)) [y](#frag)\n\n",
                          "a\n\n\n",
                          "1. one\n\n   two\n2. three\n\n",
                          "| h |\n|---|\n\n",
                          "<b>raw</b> <!-- c -->\n\n",
                          "<div>\n<p>in <span title=\"t\">div</span></p>\n</div>\n\n",
                          "a <b><i>b</b></i> <p>c</p>\n\n",
                          "<a href=\"/x\" onclick=\"y()\">l</a> <u id=\"z\">u</u>\n\n",
                          "<p>open\n\n",
                          "</div> <s>x</s>\n\n",
                          "<span><div>x</div></span>\n\n",
                          "<q cite=\"http://e.org\">q</q> <kbd>k</kbd>\n\n"};
  // A fixed seed: std::mt19937 gives the same numbers on every platform, so a failing document
  // comes up again in the next run.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string markdown;
    for (int k = 0; k < 6; ++k) markdown += pieces[random() % std::size(pieces)];
    const std::string html = platform::markdown::RenderHtml(markdown, options);
    for (const platform::sanitize::Policy* policy :
         {&platform::sanitize::UserContentPolicy(), &platform::sanitize::StrictPolicy()}) {
      ASSERT_EQ(policy->Sanitize(html), policy->Sanitize(html + "<!---->")) << markdown;
    }
  }
}

// Long texts take turns; every thread still gets its own text rendered.
TEST(ParseMarkdown, RendersLongTextsOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(6);
  for (size_t i = 0; i < results.size(); ++i) {
    // 100 KiB is above kLongText, so at most two of the six render at a time. Each text repeats a
    // different letter, a to f, so none is answered from another's cache entry and a mixed-up
    // result would show.
    threads.emplace_back([&results, i] { results[i] = CutMarkdown(std::string(100 * 1024, 'a' + i)); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], std::string(100 * 1024, 'a' + i));
}

// A text shown again is taken from the cache, a long one too.
TEST(ParseMarkdown, RendersEachTextOnce) {
  const std::string shortText = "Once **only** " + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  // At 512 KiB the text alone is over the 256 KiB entry limit of the cache's first tier, so this
  // one has to be kept by the second.
  std::string longText = "| a | b |\n|---|---|\n";
  while (longText.size() < 512 * 1024) longText += "| once | only |\n";
  for (const std::string& text : {shortText, longText}) {
    const std::string first = ParseMarkdown(text);
    const uint64_t renders = MarkdownRenders();
    EXPECT_EQ(ParseMarkdown(text), first);
    EXPECT_EQ(ParseMarkdown(text), first);
    EXPECT_EQ(MarkdownRenders(), renders) << text.size();
  }
}

TEST(ParseMarkdownExcerpt, IsTheWholeRenderingOfAShortText) {
  const std::string text = "  # Title\n\nSome *words* and [a link][1].\n\n[1]: https://example.org/\n";
  EXPECT_EQ(ParseMarkdownExcerpt(text), ParseMarkdown(text));
  // 4086 letters with four line ends around them stay below kExcerptBytes, and both calls trim to
  // the same text.
  std::string full(kExcerptBytes - 10, 'a');
  EXPECT_EQ(ParseMarkdownExcerpt("\n\n" + full + "\n\n"), ParseMarkdown(full));
}

TEST(ParseMarkdownExcerpt, RendersTheBeginningOfALongText) {
  // The link's definition stands at the very end, far past the cut, and has to be carried over.
  // The first lines take 53 bytes and each row 33, so the last line end within 4096 bytes closes
  // row 122, and the text is cut after 4079 bytes.
  std::string text = "First [words][w] of it.\n\n| a | b | c |\n|---|---|---|\n";
  while (text.size() < 600 * 1024) text += "| a table | row | that goes on |\n";
  text += "\nLast words.\n\n[w]: https://example.org/w\n";
  const std::string excerpt = ParseMarkdownExcerpt(text);
  EXPECT_TRUE(excerpt.starts_with("<p>First <a href=\"https://example.org/w\" rel=\"nofollow\">words</a> of it.</p>"))
      << excerpt.substr(0, 200);
  EXPECT_EQ(excerpt.find("Last words"), std::string::npos);
  EXPECT_LT(excerpt.size(), 4 * kExcerptBytes);
  // Cut at the end of a line: every row of the excerpt is whole.
  EXPECT_TRUE(excerpt.ends_with("<td>that goes on</td>\n</tr>\n</tbody>\n</table>"))
      << excerpt.substr(excerpt.size() - 100);
}

TEST(ParseMarkdownExcerpt, CutsALongLineAtACharacter) {
  const std::string line = "\xC3\xA4" + std::string(kExcerptBytes, 'x');  // one long line after a two-byte letter
  // Without a line end in the first 4096 bytes the cut goes by characters: byte 4096 is an x, no
  // continuation byte, so the excerpt is the two-byte letter and 4094 x.
  const std::string excerpt = ParseMarkdownExcerpt(line + line);
  EXPECT_EQ(excerpt, "<p>" + line.substr(0, kExcerptBytes) + "</p>");
  const std::string odd = "a" + line;  // the cut would fall inside the letter
  EXPECT_EQ(ParseMarkdownExcerpt(odd + odd), "<p>" + odd.substr(0, kExcerptBytes) + "</p>");
}

TEST(Sanitize, KeepsTableWithColspanAndDropsOnclick) {
  // The tbody is new: HTML parsing puts rows that stand directly in a table into one.
  EXPECT_EQ(Sanitize("<table><tr><td colspan=\"2\" onclick=\"alert(1)\">x</td></tr></table>"),
            "<table><tbody><tr><td colspan=\"2\">x</td></tr></tbody></table>");
}

TEST(Sanitize, RemovesScriptAndKeepsPlainText) {
  EXPECT_EQ(Sanitize("Hello 123 <script>alert(1)</script>world"), "Hello 123 world");
}

// Unlike ParseMarkdown, which trims before and after, Sanitize must leave the blanks around the
// text alone.
TEST(Sanitize, DoesNotTrim) { EXPECT_EQ(Sanitize("  <b>a</b>\n"), "  <b>a</b>\n"); }

TEST(Sanitize, DoesNotRenderMarkdown) { EXPECT_EQ(Sanitize("**a**"), "**a**"); }

}  // namespace
}  // namespace vnx::web::util
