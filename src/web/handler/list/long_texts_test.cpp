// Descriptions of half a megabyte in the lists and on the pages that show
// them whole, over the real server, route table and templates: the lists
// render the few lines they show, and a page shown again renders nothing.

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/test/case.h"
#include "web/routing/testing/app.h"
#include "web/util/markdown.h"

namespace vnx::web::handler::list {
namespace {

using routing::testing::kAnn;
using routing::testing::kEve;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLong = "Long texts";

// A table of 12,000 columns between an opening and a closing sentence,
// about 530 KiB.
std::string LongDescription() {
  std::string text = "Opening words of the description.\n\n";
  std::string header;
  std::string delimiter;
  for (int i = 0; i < 12000; ++i) header += "| h ", delimiter += "|---";
  text += header + "|\n" + delimiter + "|\n";
  for (int row = 0; row < 10; ++row) text += header + "|\n";
  return text + "\nClosing words of the description.\n";
}

class LongTextsTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    domain::project::Project p = AddProject(kLong, domain::visibility::Visibility::Public);
    p.Description = LongDescription();
    ASSERT_TRUE(projects_->Add(p).Ok());
    domain::test::Case c = domain::test::NewTestCase("Long case",
                                                     {.Description = LongDescription(),
                                                      .Preconditions = {{0, 0, "Signed in"}},
                                                      .Duration = domain::duration::Duration(0)},
                                                     {}, ProjectOf(kLong));
    ASSERT_TRUE(cases_->Add(c).Ok());
  }
};

TEST_F(LongTextsTest, TheListsShowTheBeginningOfALongDescription) {
  for (const std::string& page : {std::string("/explore/projects"), Path(kLong, "testcases/")}) {
    auto a = Get(page, kEve);
    ASSERT_EQ(a.status, 200) << page << ": " << a.body.substr(0, 500);
    EXPECT_THAT(a.body, HasSubstr("Opening words of the description.")) << page;
    EXPECT_THAT(a.body, Not(HasSubstr("Closing words"))) << page;
    EXPECT_LT(a.body.size(), 100u * 1024) << page;
  }
}

// The page that shows the description whole renders it once; the views
// after that, and the lists, render nothing.
TEST_F(LongTextsTest, APageShownAgainRendersNothing) {
  const std::string pages[] = {Path(kLong, "dashboard/"), Path(kLong, "testcases/Long case/"), "/explore/projects",
                               Path(kLong, "testcases/")};
  for (const std::string& page : pages) {
    auto first = Get(page, kEve);
    ASSERT_EQ(first.status, 200) << page;
  }
  auto whole = Get(Path(kLong, "dashboard/"), kEve);
  EXPECT_THAT(whole.body, HasSubstr("Closing words of the description."));
  const uint64_t renders = util::MarkdownRenders();
  for (int view = 0; view < 3; ++view) {
    for (const std::string& page : pages) EXPECT_EQ(Get(page, kEve).status, 200) << page;
  }
  EXPECT_EQ(util::MarkdownRenders(), renders);
}

// A table far wider than any page shows as the text it was typed as, and
// the cells that short rows leave empty are filled in only so far: the
// answer stays a small multiple of the text.
TEST_F(LongTextsTest, ThePreviewOfAHostileTableStaysSmall) {
  std::string header;
  std::string delimiter;
  for (int i = 0; i < 12000; ++i) header += "|a", delimiter += "|-";
  std::string text = header + "|\n" + delimiter + "|\n";
  for (int row = 0; row < 160; ++row) text += "b\n";
  auto preview = SendForm("POST", "/markdown", {{"text", text}}, nullptr);
  ASSERT_EQ(preview.status, 200);
  EXPECT_THAT(preview.body, Not(HasSubstr("<table>")));
  EXPECT_LT(preview.body.size(), 2 * text.size());

  std::string narrow = "| a | b | c | d | e | f | g | h |\n|---|---|---|---|---|---|---|---|\n";
  for (int row = 0; row < 60000; ++row) narrow += "x\n";
  auto padded = SendForm("POST", "/markdown", {{"text", narrow}}, nullptr);
  ASSERT_EQ(padded.status, 200);
  EXPECT_THAT(padded.body, HasSubstr("<table>"));
  EXPECT_LT(padded.body.size(), 1024 * 1024 + 32 * narrow.size());
}

}  // namespace
}  // namespace vnx::web::handler::list
