// The plain text of Markdown, and the texts that skip the renderer: for
// each of them the renderer must give the same text back.

#include "web/handler/printing/plain_text.h"

#include <string>

#include <gtest/gtest.h>

#include "web/util/markdown.h"

namespace vnx::web::handler::printing {
namespace {

// The first three texts hold characters that rendersAsItself refuses, so they go through the
// renderer and the unescaping; the last is plain and only loses its outer blanks. The curly quotes
// come from the renderer's smart punctuation, not from the unescaping.
TEST(PlainText, UndoesTheEscapesOfTheCleaning) {
  EXPECT_EQ(plainText("**ok** & \"now\" <b>x</b>"), "ok & \u201cnow\u201d x");
  EXPECT_EQ(plainText("Tom & Jerry's `<b>`"), "Tom & Jerry\u2019s <b>");
  // Just one level is undone: the entity renders as the characters "&lt;", and unescaping twice
  // would print "<".
  EXPECT_EQ(plainText("a &amp;lt; b"), "a &lt; b");
  EXPECT_EQ(plainText("  plain words  "), "plain words");
}

TEST(PlainText, TextsThatSkipTheRendererComeBackFromItUnchanged) {
  struct {
    const char* text;
    bool skips;
  } table[] = {
      {"As expected, the message appeared after 2 seconds.", true},
      {"  Ünïcödé, Ωμέγα and Привет: 100% (all) ok?  ", true},
      {"user@example.org and www.example.org or https://example.org/a", true},
      {"log-in; e.g. this = that $5", true},
      {"a/b", true},
      {"", true},
      {"1/2 of it", false},
      {"1. first", false},
      {"12) first", false},
      {"- item", false},
      {"---", false},
      {"a -- b", false},
      {"wait...", false},
      {"don't", false},
      {"\"quoted\"", false},
      {"**bold** and _it_", false},
      {"a\nb", false},
      {"a\tb", false},
      {"# Title", false},
      {"+ item", false},
      {"<b>x</b> &amp;", false},
      {"[x](y) ![i](j) `c` ~~s~~ a|b \\*", false},
      {"Title {#id}", false},
      {"bad \xff byte", false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(rendersAsItself(row.text), row.skips) << row.text;
    if (!row.skips) continue;
    // trimBlanks is private to its source file, so the expected text is trimmed by hand.
    std::string trimmed = row.text;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    if (trimmed.find_first_not_of(' ') == std::string::npos) trimmed.clear();
    // This is the check that justifies the shortcut: plainText takes it for these rows, so its own
    // result below says nothing about the renderer.
    EXPECT_EQ(util::CutMarkdown(row.text), trimmed) << row.text;
    EXPECT_EQ(plainText(row.text), trimmed) << row.text;
  }
}

}  // namespace
}  // namespace vnx::web::handler::printing
