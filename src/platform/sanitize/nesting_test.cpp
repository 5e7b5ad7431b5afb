/*
 * Checks the nesting limits from three sides. Small inputs are compared with their exact output
 * under tight limits. Random tag mixtures are limited and then given to the real parser, whose
 * tree shows how deep it got. Finally the user content policy is run on huge inputs, where
 * Policy::Sanitize brings limits of its own: 64 deep, 32 formatting elements, 64 attributes.
 */
#include "platform/sanitize/nesting.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gumbo.h>

#include "platform/sanitize/policy.h"

namespace vnx::platform::sanitize {
namespace {

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Ignores the context, so Limit can pass nullptr. The set is smaller than that of the user content
// policy, which skips "style" too.
bool SkipsScriptAndObject(const void*, std::string_view name) { return name == "script" || name == "object"; }

std::string Limit(std::string_view html, NestingLimits limits = {}) {
  std::string out;
  AppendLimited(out, html, limits, SkipsScriptAndObject, nullptr);
  return out;
}

// How many elements the parser has open at the end of the HTML: the depth
// at which it puts text appended to it.
int OpenElementsAtEnd(const std::string& html) {
  // The control character marks the end: the text node that ends with it hangs where the parser
  // would put further text. The body tag in front matches what Policy::Sanitize puts before its
  // input.
  const std::string input = "<body>" + html + "\x01";
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
  int depth = -1;
  struct Item {
    const GumboNode* node;
    int depth;
  };
  std::vector<Item> todo{{output->root, 0}};
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    const GumboNode* n = item.node;
    // The root counts as 0 and the body as 1, so text directly in the body sits at 2 and gives 0;
    // inside one open div it sits at 3 and gives 1. If no text node ends with the marker, the
    // result stays -1.
    if (n->type == GUMBO_NODE_TEXT && std::string_view(n->v.text.text).ends_with('\x01')) depth = item.depth - 2;
    // Only these two kinds keep their children in v.element; for text the same union holds other
    // data.
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      for (unsigned i = 0; i < n->v.element.children.length; ++i) {
        todo.push_back({static_cast<const GumboNode*>(n->v.element.children.data[i]), item.depth + 1});
      }
    }
  }
  // Needs the options the tree was allocated with. The nodes are gone afterwards, so only the
  // number leaves the function.
  gumbo_destroy_output(&options, output);
  return depth;
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct Case {
  const char* name;
  std::string input;
  std::string output;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Limited : public testing::TestWithParam<Case> {};

TEST_P(Limited, GivesExpectedHtml) {
  EXPECT_EQ(Limit(GetParam().input, {.maxDepth = 4, .maxFormatting = 3, .maxAttributes = 2}), GetParam().output);
}

// Only start tags are dropped: with a depth of 4, five nested divs lose one start tag but keep all
// five end tags. In CountsReopenedFormatting each "b" outlives its paragraph and is reopened in
// the next, so the fourth would exceed the limit of 3. A ">" inside quotes does not end a tag, and
// the blank before the first cut attribute stays. Text of a dropped textarea gets only its "<"
// escaped, since its references, such as "&amp;", are already written as HTML.
INSTANTIATE_TEST_SUITE_P(
    Rules, Limited,
    testing::Values(Case{"KeepsInputWithinLimits", "<div><p><b><i>x</i></b></p></div><div>y</div>",
                         "<div><p><b><i>x</i></b></p></div><div>y</div>"},
                    Case{"DropsTagsBeyondDepth", "<div><div><div><div><div id=5>x</div></div></div></div></div>",
                         "<div><div><div><div>x</div></div></div></div></div>"},
                    Case{"CountsImpliedEndTags", "<ul><li>a<li>b<li>c<li>d<li>e</ul><p>1<p>2<p>3<p>4<p>5",
                         "<ul><li>a<li>b<li>c<li>d<li>e</ul><p>1<p>2<p>3<p>4<p>5"},
                    Case{"IgnoresVoidAndSelfClosingSvg",
                         "<div><div><div><br><img><hr><svg/><math/><b>x</b></div></div></div>",
                         "<div><div><div><br><img><hr><svg/><math/><b>x</b></div></div></div>"},
                    Case{"IgnoresSecondDocument", "<html><head></head><body><html><body><div><div><div><div>x",
                         "<html><head></head><body><html><body><div><div><div><div>x"},
                    Case{"LimitsFormattingElements", "<b><i><u><s>x</s></u></i></b>", "<b><i><u>x</s></u></i></b>"},
                    Case{"CountsReopenedFormatting", "<p><b>1</p><p><b>2</p><p><b>3</p><p><b>4</p>",
                         "<p><b>1</p><p><b>2</p><p><b>3</p><p>4</p>"},
                    Case{"CountsMovedFormatting", "<b><div><b><div>x</b></b>", "<b><div><b><div>x</b></b>"},
                    Case{"CutsAttributes", "<p a=1 b='>' c d>x</p><br x y z/>", "<p a=1 b='>' >x</p><br x y />"},
                    Case{"KeepsCommentsAndRawText",
                         "<div><div><div><!-- <div> --><style><div></style><textarea><div></textarea>x",
                         "<div><div><div><!-- <div> --><style><div></style><textarea><div></textarea>x"},
                    Case{"RemovesSkippedElementBeyondDepth", "<div><div><div><div><object><p>no</p></object>yes",
                         "<div><div><div><div>yes"},
                    Case{"RemovesSkippedRawTextBeyondDepth", "<div><div><div><div><script>a<b</script>yes",
                         "<div><div><div><div>yes"},
                    Case{"KeepsTextOfTextElementBeyondDepth", "<div><div><div><div><textarea><b>a&amp;</textarea>x",
                         "<div><div><div><div>&lt;b>a&amp;x"},
                    Case{"SeesRawTextOnlyAfterInsertedElement", "<select><iframe></select><div><div><div><div><div>x",
                         "<select><iframe></select><div><div><div><div>x"},
                    Case{"ReadsForeignContentAsTags", "<svg><style><div><div><div><div><div>x",
                         "<svg><style><div><div><div><div>x"},
                    Case{"DropsTagCutOffByTheEnd", "a<div id=\"x", "a<div id=\"x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parser's stack stays within a small multiple of the limit for random
// mixtures of the tags whose rules are the most intricate.
TEST(AppendLimited, BoundsTheParsersDepthForTagSoup) {
  const std::vector<std::string> names = {
      "div",    "p",        "b",      "i",        "a",    "span",   "table",  "td",           "tr",      "tbody",
      "li",     "ul",       "dd",     "h1",       "svg",  "math",   "desc",   "mi",           "style",   "textarea",
      "select", "option",   "object", "template", "form", "button", "nobr",   "font",         "caption", "xmp",
      "iframe", "noscript", "title",  "custom",   "th",   "em",     "strong", "foreignobject"};
  const NestingLimits limits{.maxDepth = 8, .maxFormatting = 8, .maxAttributes = 64};
  for (unsigned seed = 0; seed < 60; ++seed) {
    // The standard fixes the output of mt19937 for a given seed, and "%" is used to draw from it,
    // so a seed named in a failure gives the same input again.
    std::mt19937 random(seed);
    std::vector<std::string> vocabulary;
    // Between 2 and 8 names, possibly repeated. A small vocabulary makes the same few tags meet
    // again and again.
    for (unsigned k = 0; k < 2 + seed % 7; ++k) vocabulary.push_back(names[random() % names.size()]);
    std::string html;
    for (int k = 0; k < 1500; ++k) {
      const std::string& name = vocabulary[random() % vocabulary.size()];
      // Of ten draws five open an element and three close one, so unlimited input would tend to
      // grow deeper.
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
          html += "<" + name + ">";
          break;
        case 5:
        case 6:
        case 7:
          html += "</" + name + ">";
          break;
        case 8:
          html += "<" + name + "/>";
          break;
        default:
          html += "t";
          break;
      }
      // Checks six growing prefixes of the same input, after 250, 500 and so on up to 1500 pieces.
      // The bound of 24 is three times maxDepth, as the limiter only estimates the parser's stack.
      if (k % 250 == 249) {
        ASSERT_LE(OpenElementsAtEnd(Limit(html, limits)), 24) << "seed " << seed << ": " << html;
      }
    }
  }
}

TEST(Sanitize, FlattensDeepNesting) {
  const Policy& policy = UserContentPolicy();
  EXPECT_EQ(policy.Sanitize(Repeat("<div>", 40000) + "x"), Repeat("<div>", 64) + "x" + Repeat("</div>", 64));
  // 64 of the 200 quotes are kept, and the other 136 leave their line feeds behind. The "p" is
  // dropped as well, but its end tag stays, and the parser turns an end tag without an open
  // paragraph into an empty one after the "x".
  EXPECT_EQ(policy.Sanitize(Repeat("<blockquote>\n", 200) + "<p>x</p>"),
            Repeat("<blockquote>\n", 64) + Repeat("\n", 136) + "x<p></p>" + Repeat("</blockquote>", 64));
  // Here the formatting limit of 32 applies before the depth limit of 64.
  EXPECT_EQ(policy.Sanitize(Repeat("<b>", 5000) + "x"), Repeat("<b>", 32) + "x" + Repeat("</b>", 32));
  // Misnested formatting keeps its text and stays shallow.
  const std::string reopened = policy.Sanitize(Repeat("<p><b>x</p>y", 3000));
  EXPECT_EQ(std::count(reopened.begin(), reopened.end(), 'y'), 3000);
  // Limit runs with the default maxDepth of 32 here, not with the 64 that Sanitize uses.
  EXPECT_LE(OpenElementsAtEnd(Limit(Repeat("<p><b>x</p>y", 3000))), 34);
}

TEST(Sanitize, KeepsHiddenContentHiddenBeyondTheLimit) {
  // Six more than the depth limit, so that whatever follows starts beyond it.
  const std::string deep = Repeat("<div>", 70);
  EXPECT_EQ(UserContentPolicy().Sanitize(deep + "<script>alert(1)</script><object>o<p>p</p></object><style>s</style>t"),
            Repeat("<div>", 64) + "t" + Repeat("</div>", 64));
  // The policy does not skip textarea, so its content remains, but as text: had the inner tags
  // been left unescaped, the parser would read them as a real element.
  EXPECT_EQ(UserContentPolicy().Sanitize(deep + "<textarea><b>x</b></textarea>"),
            Repeat("<div>", 64) + "&lt;b&gt;x&lt;/b&gt;" + Repeat("</div>", 64));
}

TEST(Sanitize, CutsTagsWithThousandsOfAttributes) {
  std::string tag = "<p title=\"kept\"";
  std::string quoted = tag;
  // The bare and the quoted spelling both leave the quick pass of Sanitize, one at the digit in
  // the first name, the other by its count of "=", and so reach the attribute limit.
  for (int i = 0; i < 50000; ++i) {
    tag += " a" + std::to_string(i);
    quoted += " a" + std::to_string(i) + "=\"\"";
  }
  // The policy allows "id", so its absence shows that the attribute was cut by the limit; "title"
  // comes first and is within the 64.
  EXPECT_EQ(UserContentPolicy().Sanitize(tag + " id=\"late\">x</p>"), "<p title=\"kept\">x</p>");
  EXPECT_EQ(UserContentPolicy().Sanitize(quoted + ">x</p>"), "<p title=\"kept\">x</p>");
}

}  // namespace
}  // namespace vnx::platform::sanitize
