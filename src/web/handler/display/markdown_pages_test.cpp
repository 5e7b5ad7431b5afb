// Markdown that testers write about the pages they test, through the
// preview and through a stored description shown on the case's page, over
// the real server, route table and templates.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/test/case.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::display {
namespace {

using routing::testing::kAnn;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;

struct Text {
  const char* name;
  const char* markdown;
  std::vector<const char*> shown;   // pieces of the HTML, in this order
  std::vector<const char*> absent;  // what must not be in it
};

// A tag typed in a sentence is text and takes nothing after it along;
// numbered steps broken up by a code block count on; an address inside a
// URI of a scheme that is not linked is no mail link of its own.
const Text kTexts[] = {
    {"StrayTitle",
     "Check that the page <title> shows the product name.\n\nThe footer shows the version.",
     {"<p>Check that the page &lt;title&gt; shows the product name.</p>", "<p>The footer shows the version.</p>"},
     {"<title>"}},
    {"StrayStyleScriptAndIframe",
     "Paste <style> into the name, then <script>, then <iframe src=\"x\">.\n\nNothing of it **runs**.",
     {"Paste &lt;style&gt; into the name, then &lt;script&gt;, then &lt;iframe src=&#34;x&#34;&gt;.",
      "<p>Nothing of it <strong>runs</strong>.</p>"},
     {"<style>", "<script>", "<iframe"}},
    {"StrayScriptStartingALine",
     "<script> tags in the comment field are shown as text.\n\n1. Save the comment\n2. **Reload**",
     {"<p>&lt;script&gt; tags in the comment field are shown as text.</p>", "<li>Save the comment</li>",
      "<li><strong>Reload</strong></li>"},
     {"<script>"}},
    {"StrayEndTag",
     "A lone </title> or </script> stays.\n\nAfter it.",
     {"<p>A lone &lt;/title&gt; or &lt;/script&gt; stays.</p>", "<p>After it.</p>"},
     {}},
    {"CompleteScriptGoesWithItsContent",
     "Before <script>alert(1)</script> after.\n\n<style>p { color: red }</style>\n\nEnd.",
     {"<p>Before  after.</p>", "<p>End.</p>"},
     {"alert", "color", "&lt;script", "&lt;style"}},
    {"NumberedStepsAroundCode",
     "1. Open the page\n2. Enter the name\n\n```\nname = Test\n```\n\n3. Press Save\n4. Reload",
     {"<ol>\n<li>Open the page</li>", "<pre><code>name = Test\n</code></pre>",
      "<ol start=\"3\">\n<li>Press Save</li>\n<li>Reload</li>\n</ol>"},
     {}},
    {"AddressInXmppUri",
     "Write to xmpp:foo@bar.baz/txt@bin.com or mail@example.org.",
     {"Write to xmpp:foo@bar.baz/txt@bin.com or <a href=\"mailto:mail@example.org\" rel=\"nofollow\">"
      "mail@example.org</a>."},
     {"mailto:txt@bin.com", "mailto:foo@bar.baz"}},
};

class MarkdownPagesTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    for (const Text& t : kTexts) {
      domain::test::Case c = domain::test::NewTestCase(std::string("Markdown ") + t.name,
                                                       {.Description = t.markdown,
                                                        .Preconditions = {{0, 0, "Signed in"}},
                                                        .Duration = domain::duration::Duration(0)},
                                                       {}, ProjectOf(kPublic));
      ASSERT_TRUE(cases_->Add(c).Ok()) << t.name;
    }
  }

  // The pieces in order, and nothing absent from the first to the last.
  static void ExpectShown(const std::string& html, const Text& t, const std::string& where) {
    std::size_t first = std::string::npos;
    std::size_t at = 0;
    for (const char* piece : t.shown) {
      const std::size_t found = html.find(piece, at);
      ASSERT_NE(found, std::string::npos) << t.name << " (" << where << "): " << piece << "\nin\n" << html;
      if (first == std::string::npos) first = found;
      at = found + std::string(piece).size();
    }
    const std::string description = html.substr(first, at - first);
    for (const char* piece : t.absent) {
      EXPECT_THAT(description, Not(HasSubstr(piece))) << t.name << " (" << where << ")";
    }
  }
};

TEST_F(MarkdownPagesTest, ThePreviewShowsEveryWordTyped) {
  for (const Text& t : kTexts) {
    auto a = SendForm("POST", "/markdown", {{"text", t.markdown}}, kAnn);
    ASSERT_EQ(a.status, 200) << t.name << ": " << a.body;
    ExpectShown(a.body, t, "preview");
  }
}

TEST_F(MarkdownPagesTest, TheCasePageShowsTheStoredDescriptionAlike) {
  for (const Text& t : kTexts) {
    auto a = Get(Path(kPublic, "testcases/Markdown " + std::string(t.name) + "/"), kAnn);
    ASSERT_EQ(a.status, 200) << t.name << ": " << a.body;
    ExpectShown(a.body, t, "case page");
  }
}

}  // namespace
}  // namespace vnx::web::handler::display
