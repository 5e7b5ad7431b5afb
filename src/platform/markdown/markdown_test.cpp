/*
 * Compares the HTML that RenderHtml gives with exact expected strings, and for shapes too large to
 * spell out checks counts, sizes or mere survival. The table of cases runs through one
 * parameterized test with the full set of options from All(), so a case shows a rule working
 * together with the others and not alone. The separate tests after it cover default options, table
 * limits, inputs that could make the work or the output explode, and use from several threads.
 * They build their input with Repeat and TableOf and measure the result with Count.
 */
#include "platform/markdown/markdown.h"

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::markdown {
namespace {

// Turns on each switch of Options and limits nesting to 32 markers, which the quote cases in the
// table rely on. A new option has to be added here by hand, or the table will run without it.
Options All() {
  Options o;
  o.tables = o.strikethrough = o.autolinks = o.smartPunctuation = o.fractions = o.headingIds = o.definitionLists =
      o.noIntraEmphasis = o.rawHtml = o.blocksNeedBlankLine = true;
  o.maxNesting = 32;
  return o;
}

// With n of 0 the result is empty.
std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The text fields own their strings because some cases are put together at run time with Repeat.
// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters and digits.
struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

// GoogleTest finds this overload by argument lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderAll : public testing::TestWithParam<Case> {};

// The Markdown source is added to the failure message, since the comparison itself shows only the
// two HTML strings.
TEST_P(RenderAll, GivesExpectedHtml) {
  EXPECT_EQ(RenderHtml(GetParam().markdown, All()), GetParam().html) << GetParam().markdown;
}

// The comparison is exact, so newlines between blocks and entities count. A rule usually has a
// case where it applies and neighbours where it must not: "1/2 cup" becomes a fraction, while
// "1/2/2024", "a1/2", "0/1" and code stay as typed. For the nesting limit, 34 quote markers give
// 32 blockquotes and leave two markers as "&gt;&gt; x". The 41 dashes of the thematic break are
// also more than 32, yet must remain one <hr />, because they are not list markers.
const Case kCases[] = {
    {"Strong", "**a**", "<p><strong>a</strong></p>\n"},
    {"UnderscoresInWord", "a_b_c", "<p>a_b_c</p>\n"},
    {"AsterisksInWord", "a*b*c and x**y**z", "<p>a*b*c and x**y**z</p>\n"},
    {"AsterisksAtWordStart", "*foo*bar", "<p>*foo*bar</p>\n"},
    {"AsterisksAtWordEnd", "foo*bar*", "<p>foo*bar*</p>\n"},
    {"TripleAsterisksInWord", "a***b***c", "<p>a***b***c</p>\n"},
    {"AsterisksInNonLatinWord", "\xC3\xA4*b*", "<p>\xC3\xA4*b*</p>\n"},
    {"EmphasisBetweenWords", "a *b* c", "<p>a <em>b</em> c</p>\n"},
    {"EmphasisInsideQuotes", "\"*b*\"", "<p>\xE2\x80\x9C<em>b</em>\xE2\x80\x9D</p>\n"},
    {"NestedEmphasis", "*a **b** c*", "<p><em>a <strong>b</strong> c</em></p>\n"},
    {"Strikethrough", "~~gone~~ and ~kept~", "<p><del>gone</del> and ~kept~</p>\n"},
    {"Table", "| a | b |\n|:--|--:|\n| 1 | 2 |",
     "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n"
     "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
    {"Autolink", "see https://example.org/x now",
     "<p>see <a href=\"https://example.org/x\">https://example.org/x</a> now</p>\n"},
    {"FencedCode", "```go\nx := 1/2\n```", "<pre><code class=\"language-go\">x := 1/2\n</code></pre>\n"},
    {"Dashes", "a -- b --- c", "<p>a \xE2\x80\x93 b \xE2\x80\x94 c</p>\n"},
    {"Fraction", "1/2 cup, 3/16 inch",
     "<p><sup>1</sup>&frasl;<sub>2</sub> cup, <sup>3</sup>&frasl;<sub>16</sub> inch</p>\n"},
    {"NoFractionInDateOrWord", "1/2/2024 a1/2 0/1 1/x", "<p>1/2/2024 a1/2 0/1 1/x</p>\n"},
    {"NoFractionInCode", "`1/2`", "<p><code>1/2</code></p>\n"},
    {"NoFractionInImageAlt", "![1/2](x.png)", "<p><img src=\"x.png\" alt=\"1/2\" /></p>\n"},
    {"XhtmlEmptyElements", "a\\\nb\n\n---", "<p>a<br />\nb</p>\n<hr />\n"},
    {"HeadingId", "# Intro {#intro}", "<h1 id=\"intro\">Intro</h1>\n"},
    {"SetextHeadingId", "Intro *x* {#my-id}\n---", "<h2 id=\"my-id\">Intro <em>x</em></h2>\n"},
    {"HeadingIdEscaped", "## T {#a\"b}", "<h2 id=\"a&quot;b\">T</h2>\n"},
    {"HeadingWithoutId", "# Intro {#}", "<h1>Intro {#}</h1>\n"},
    {"HeadingHashNeedsBlank", "#Intro", "<p>#Intro</p>\n"},
    {"DefinitionList", "Apple\n: A fruit\n: A company",
     "<dl>\n<dt>Apple</dt>\n<dd>A fruit</dd>\n<dd>A company</dd>\n</dl>\n"},
    {"DefinitionListAcrossParagraphs", "Apple\n: A *fruit*\n\nPear\n: Another\ngoing on",
     "<dl>\n<dt>Apple</dt>\n<dd>A <em>fruit</em></dd>\n<dt>Pear</dt>\n<dd>Another\ngoing on</dd>\n</dl>\n"},
    {"DefinitionListAfterText", "Intro line\nTerm\n: Def",
     "<p>Intro line</p>\n<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n"},
    {"DefinitionListInQuote", "> Term\n> : Def",
     "<blockquote>\n<dl>\n<dt>Term</dt>\n<dd>Def</dd>\n</dl>\n</blockquote>\n"},
    {"ColonWithoutTerm", ": not a list", "<p>: not a list</p>\n"},
    {"RawHtmlKept", "<b onclick=\"x\">hi</b>", "<p><b onclick=\"x\">hi</b></p>\n"},

    // Quotes, lists and fences need an empty line before them.
    {"QuoteBelowParagraph", "para\n> quote", "<p>para\n&gt; quote</p>\n"},
    {"ListBelowParagraph", "para\n- item\n1. one", "<p>para\n- item\n1. one</p>\n"},
    {"FenceBelowParagraph", "para\n```\n> code\n```\nafter", "<p>para\n```\n&gt; code\n```\nafter</p>\n"},
    {"BlocksInARowBelowParagraph", "para\n> a\n- b", "<p>para\n&gt; a\n- b</p>\n"},
    {"ListInQuoteBelowParagraph", "> para\n> - x", "<blockquote>\n<p>para\n- x</p>\n</blockquote>\n"},
    {"QuoteAfterEmptyLine", "para\n\n> quote", "<p>para</p>\n<blockquote>\n<p>quote</p>\n</blockquote>\n"},
    {"ListAfterEmptyLineBelowEscapedOne", "para\n- a\n\n- b", "<p>para\n- a</p>\n<ul>\n<li>b</li>\n</ul>\n"},
    {"NestedListBelowItemText", "- a\n  - b\n- c", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n<li>c</li>\n</ul>\n"},
    {"HeadingBelowParagraph", "para\n# Head", "<p>para</p>\n<h1>Head</h1>\n"},

    // Nesting beyond 32 markers on a line is text.
    {"ThirtyThirdQuoteIsText", std::string(34, '>') + " x",
     std::string(Repeat("<blockquote>\n", 32)) + "<p>&gt;&gt; x</p>\n" + Repeat("</blockquote>\n", 32)},
    {"ThematicBreakOfManyDashes", Repeat("- ", 40) + "-", "<hr />\n"},

    // Character references and raw HTML as a browser would read them.
    {"LongNumericReferenceIsText", "&#87654321; &#65; `&#87654321;`",
     "<p>&amp;#87654321; A <code>&amp;#87654321;</code></p>\n"},
    {"LongNumericReferenceInLink", "[l](/a&#87654321;b)", "<p><a href=\"/a&amp;#87654321;b\">l</a></p>\n"},
    {"CommentWithDashes", "a <!-- b -- c --> d", "<p>a  d</p>\n"},
    {"AbruptComments", "a <!--> b <!---> c", "<p>a  b  c</p>\n"},
    {"CommentAcrossInlines", "x <!-- *y*\n-- z --> w", "<p>x  w</p>\n"},
    {"UnclosedCommentIsText", "a <!-- b -- c", "<p>a &lt;!\u2013 b \u2013 c</p>\n"},
    {"CommentInCodeSpan", "`<!-- a -- b -->`", "<p><code>&lt;!-- a -- b --&gt;</code></p>\n"},
    {"TextareaContentRendered", "<textarea>\n\n*hello*\n\n</textarea>", "\n<p><em>hello</em></p>\n\n"},
    {"ManyUnclosedBrackets", "[a](u) " + Repeat("[", 100) + " `[` [x",
     "<p><a href=\"u\">a</a> " + Repeat("[", 100) + " <code>[</code> [x</p>\n"},
    {"ManyUnclosedBracketsInUrl", "[a](u) <http://e.org/" + Repeat("[", 70) + ">",
     "<p><a href=\"u\">a</a> <a href=\"http://e.org/" + Repeat("%5B", 70) + "\">http://e.org/" + Repeat("[", 70) +
         "</a></p>\n"},
    {"MarksTypedByUsers", "a\xEF\xB7\x90 b\xEF\xB7\x91 c\xEF\xB7\x92",
     "<p>a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD</p>\n"},
    {"XmpTagsDropped", "x <XMP>**b**</xmp> y", "<p>x <strong>b</strong> y</p>\n"},

    // A tag of an element whose content a browser reads as text, without
    // its other half, is text and takes nothing after it along.
    {"StrayTitleIsText", "Check the <title> here\n\nnext", "<p>Check the &lt;title> here</p>\n<p>next</p>\n"},
    {"StrayTagOfEachTextElementIsText",
     "a <style> b <SCRIPT> c <iframe src=\"x\"> d <noembed> e <noframes> f <textarea> g <xmp> h <plaintext> i",
     "<p>a &lt;style> b &lt;SCRIPT> c &lt;iframe src=\"x\"> d &lt;noembed> e &lt;noframes> f &lt;textarea> g "
     "&lt;xmp> h &lt;plaintext> i</p>\n"},
    {"StrayEndTagsAreText", "a </title> b </script>", "<p>a &lt;/title> b &lt;/script></p>\n"},
    {"CompleteElementsStay", "a <script>x</script> b <title>t</title>",
     "<p>a <script>x</script> b <title>t</title></p>\n"},
    {"TagsInsideACompleteElementStay", "<script> <title> </script> c", "<script> <title> </script> c\n"},
    {"StrayScriptStartingALineIsMarkdownAgain", "<script> tags are text\n\n*next*",
     "<p>&lt;script&gt; tags are text</p>\n<p><em>next</em></p>\n"},
    {"StrayStyleStartingALineInAQuote", "> <style> here\n>\n> *b*",
     "<blockquote>\n<p>&lt;style&gt; here</p>\n<p><em>b</em></p>\n</blockquote>\n"},
    {"StrayTextareaAfterACompleteOne", "<textarea>a</textarea> and <textarea> b", "<p>a and &lt;textarea> b</p>\n"},
    {"StrayTagInsideCompleteTextarea", "x <textarea><title></textarea> y", "<p>x &lt;title> y</p>\n"},

    // An address inside a URI of another scheme is not linked on its own.
    {"AddressInXmppUri", "xmpp:foo@bar.baz/txt@bin.com", "<p>xmpp:foo@bar.baz/txt@bin.com</p>\n"},
    {"AddressInHierarchicalUri", "ssh://git@example.org/repo and a@b.org",
     "<p>ssh://git@example.org/repo and <a href=\"mailto:a@b.org\">a@b.org</a></p>\n"},
    {"AddressAfterAWordAndColon", "Mail:ann@example.org",
     "<p>Mail:<a href=\"mailto:ann@example.org\">ann@example.org</a></p>\n"},
    {"XmppUriLinkedWhole", "xmpp:foo@bar.baz", "<p><a href=\"xmpp:foo@bar.baz\">xmpp:foo@bar.baz</a></p>\n"},
};

// Names each instance after its case, as in Rules/RenderAll.GivesExpectedHtml/Strong, so a single
// case can be picked with a test filter and keeps its name when cases are inserted before it.
INSTANTIATE_TEST_SUITE_P(Rules, RenderAll, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With rawHtml off the block is replaced by cmark's placeholder comment, and the script's content
// disappears with it.
TEST(RenderHtml, OmitsRawHtmlUnlessAsked) {
  EXPECT_EQ(RenderHtml("<script>x</script>", Options{}), "<!-- raw HTML omitted -->\n");
}

// The same text under All() would differ in each of its three parts: the tildes would strike out,
// "a*b*c" would stay literal and 1/2 would become a fraction.
TEST(RenderHtml, LeavesExtensionsOffByDefault) {
  EXPECT_EQ(RenderHtml("~~a~~ a*b*c 1/2", Options{}), "<p>~~a~~ a<em>b</em>c 1/2</p>\n");
}

// The first three inputs only have to come back with some output, as their exact HTML is not the
// point. They aim at nesting, at bracket matching and at delimiter runs inside a word.
TEST(RenderHtml, SurvivesHostileInput) {
  const std::string deep(20000, '>');
  EXPECT_FALSE(RenderHtml(deep + " x", All()).empty());
  const std::string brackets(20000, '[');
  EXPECT_FALSE(RenderHtml(brackets, All()).empty());
  const std::string stars = std::string(5000, '*') + "a" + std::string(5000, '*');
  EXPECT_FALSE(RenderHtml("x" + stars + "y", All()).empty());
  // The length of 4 is needed because a plain C string would end at the zero byte. The zero byte
  // and the lone 0xFF, which is not valid UTF-8, each become the replacement character. The
  // expected literal is split before "b" because b is a hex digit and would otherwise be read as
  // part of the escape \xBD.
  EXPECT_EQ(RenderHtml(std::string("a\0b\xFF", 4), All()),
            "<p>a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD</p>\n");
}

// Writes a header and a delimiter row of the given width and appends the rows unchanged, so they
// may be narrower or wider than the header. Two columns give "| a | a |" over "|---|---|".
std::string TableOf(size_t columns, std::string_view rows) {
  return Repeat("| a ", columns) + "|\n" + Repeat("|---", columns) + "|\n" + std::string(rows);
}

// Counts occurrences that do not overlap, moving on by the length of what was found. That string
// must not be empty, or the position would never advance.
size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t pos = 0; (pos = text.find(what, pos)) != std::string_view::npos; pos += what.size()) ++n;
  return n;
}

TEST(RenderHtml, KeepsTablesOfUpTo256Columns) {
  const std::string html = RenderHtml(TableOf(256, "| b |\n"), All());
  // The closing bracket in "<th>" keeps "<thead>" out of the count.
  EXPECT_EQ(Count(html, "<th>"), 256u);
  EXPECT_EQ(Count(html, "<td>"), 256u);  // the row padded to the header's width
}

// A wider table is the text it was typed as, pipes and dashes shown.
TEST(RenderHtml, ShowsTablesOfMoreColumnsAsText) {
  // One column past the widest table that the test above accepts.
  const std::string text = TableOf(257, "| b |\n");
  const std::string html = RenderHtml(text, All());
  EXPECT_EQ(html.find("<table>"), std::string::npos);
  // Smart punctuation still applies to the text, so each "---" of the delimiter row shows as a
  // single em dash.
  EXPECT_EQ(html, "<p>" + Repeat("| a ", 257) + "|\n" + Repeat("|\u2014", 257) + "|\n| b |</p>\n");
}

// Padding short rows fills in at most 64 Ki cells and twice the text's
// length: the row that would pass that ends the table, and the rest is text.
TEST(RenderHtml, EndsATableWhosePaddingPassesItsBudget) {
  // Each "x" row has one cell and needs 255 more to reach the header's width, so 400 rows would
  // ask for 102000 filled cells.
  const std::string text = TableOf(256, Repeat("x\n", 400));
  const std::string html = RenderHtml(text, All());
  // The text is 1026 + 1026 + 800 = 2852 bytes long, which makes the budget 65536 + 5704 = 71240
  // cells.
  const size_t budget = 64 * 1024 + 2 * text.size();
  // The header is a <tr> too and is taken off, as it needs no padding.
  const size_t rows = Count(html, "<tr>") - 1;
  EXPECT_EQ(Count(html, "<table>"), 1u);
  // 71240 / 255 rounds down to 279: that many rows use 71145 cells, and one more would need 71400.
  EXPECT_EQ(rows, budget / 255);
  // A row kept in the table is padded in full; the budget never cuts one short.
  EXPECT_EQ(Count(html, "<td>"), rows * 256);
  // The remaining 121 rows open a paragraph right behind the table, so nothing typed is lost.
  EXPECT_NE(html.find("</table>\n<p>x\nx\n"), std::string::npos);
}

// The cells of a row beyond the table's width are dropped, however many.
TEST(RenderHtml, DropsTheCellsOfARowBeyondTheTable) {
  // 20000 cells under a two-column header must give the same HTML as the first two alone.
  EXPECT_EQ(RenderHtml(TableOf(2, Repeat("| c ", 20000) + "|\n"), All()), RenderHtml(TableOf(2, "| c | c |\n"), All()));
}

// The shapes that made the parser work with the square of their length:
// their HTML stays within a small multiple of their length, and they keep
// what they mean as far as a bound leaves it.
TEST(RenderHtml, KeepsHostileShapesToLinearOutput) {
  struct Shape {
    const char* name;
    std::string text;
  };
  // Some shapes would grow far beyond the bound if taken literally. Padding 160 short rows to
  // 12000 columns, for instance, would fill in 1919840 cells from a text of about 48 KB.
  const Shape shapes[] = {
      {"WideHeaderOverShortRows", Repeat("|a", 12000) + "|\n" + Repeat("|-", 12000) + "|\n" + Repeat("b\n", 160)},
      {"NarrowHeaderOverShortRows", TableOf(256, Repeat("b\n", 20000))},
      {"ManyTables", Repeat(TableOf(256, "b\nb\n\n"), 50)},
      {"ImagesNeverClosedBeforeLinks", Repeat("![[]()", 20000)},
      {"UrlOfClosingParentheses", "http://a/" + Repeat("()", 20000) + Repeat(")", 20000)},
      {"TagsOfTitle", Repeat("<title>", 20000)},
  };
  for (const Shape& s : shapes) {
    const std::string html = RenderHtml(s.text, All());
    // The bound is on size and not on time, so the test does not depend on the machine's speed. It
    // leaves room for the padding budget: an empty cell with its newline takes 10 bytes, so 64 Ki
    // cells need 655360 bytes, and two cells per input byte need 20 of the 32 allowed.
    EXPECT_LE(html.size(), 1024 * 1024 + 32 * s.text.size()) << s.name;
  }
}

TEST(RenderHtml, ShowsImageBracketsAsTextWhereTheyWouldCostTheSquare) {
  const std::string html = RenderHtml(Repeat("![[]()", 200), All());
  // In each repeat "[]()" is a complete link with empty text and target, while the "![" before it
  // never finds its closing bracket and stays as typed.
  EXPECT_EQ(html, "<p>" + Repeat("![<a href=\"\"></a>", 200) + "</p>\n");
  // Images and links as people write them stay, hundreds to a paragraph.
  const std::string gallery = RenderHtml(Repeat("![p](p.png) [l](l) ", 300), All());
  // This paragraph holds 600 images and links against the 200 links above, so whatever bounds the
  // work must not go by their mere number.
  EXPECT_EQ(Count(gallery, "<img "), 300u);
  EXPECT_EQ(Count(gallery, "<a "), 300u);
}

TEST(RenderHtml, LeavesAUrlOfManyClosingParenthesesUnlinked) {
  // 20 opening and 40 closing parentheses leave 20 closing ones without a partner.
  const std::string url = "http://a/" + Repeat("(", 20) + Repeat(")", 40);
  EXPECT_EQ(RenderHtml(url, All()), "<p>" + url + "</p>\n");
  // As the destination of a link it is the link's as before.
  EXPECT_EQ(RenderHtml("[l](" + url + ")", All()),
            "<p><a href=\"" + url.substr(0, url.size() - 20) + "\">l</a>" + Repeat(")", 20) + "</p>\n");
  // With just one unmatched parenthesis the address is still linked, and the extra one stays
  // outside as text.
  EXPECT_EQ(RenderHtml("see http://a/(b))", All()), "<p>see <a href=\"http://a/(b)\">http://a/(b)</a>)</p>\n");
}

// Every parse of every thread keeps strikethrough and autolinks, also while
// other threads parse and render at the same time.
TEST(RenderHtml, RunsConcurrently) {
  // One text exercises a table, strikethrough, a fraction, a definition list and autolinks, so an
  // extension lost in any parse changes the output.
  const std::string text = "| a |\n|---|\n| ~~1/2~~ |\n\nT\n: d\n\nsee www.example.org and ~~this~~";
  const std::string expected = RenderHtml(text, All());
  // The reference rendering is checked first: had it lost an extension itself, the threads would
  // agree with a wrong result. ASSERT leaves the test here, before a thread exists that would need
  // joining.
  ASSERT_NE(expected.find("<del>this</del>"), std::string::npos);
  ASSERT_NE(expected.find("href=\"http://www.example.org\""), std::string::npos);
  std::vector<std::thread> threads;
  // Each thread writes only to its own element, and the vector is never resized, so the counters
  // need no lock.
  std::vector<int> wrong(8);
  for (size_t i = 0; i < wrong.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest can be
    // captured by reference, as the threads are joined before those variables go out of scope.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        if (RenderHtml(text, All()) != expected) ++wrong[i];
      }
    });
  }
  // Joining comes before the counters are read; reading them earlier would race with the threads.
  for (auto& t : threads) t.join();
  for (int n : wrong) EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace vnx::platform::markdown
