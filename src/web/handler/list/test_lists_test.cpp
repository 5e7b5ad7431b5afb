// The test lists and their label filter.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_configuration.h"
#include "web/errors/errors.h"
#include "web/handler/list/test_lists.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::list {
namespace {

using domain::project::Label;
using routing::testing::Escaped;
using routing::testing::kAnn;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Only the names are filled in, as the filter compares nothing else; a description or colour seen
// in a result therefore comes from the project.
domain::test::Case labelled(std::string name, std::vector<std::string> labels) {
  domain::test::Case c;
  c.Name = std::move(name);
  for (auto& l : labels) c.Labels.push_back(Label{l, "", ""});
  return c;
}

std::vector<std::string> names(const std::vector<domain::test::Case>& cases) {
  std::vector<std::string> out;
  for (const auto& c : cases) out.push_back(c.Name);
  return out;
}

// The four cases cover each combination of the two labels: none, either one, and both. Tests hand
// `cases` over as an lvalue, so filterCases consumes a copy and every call starts from all four
// again.
class FilterCases : public ::testing::Test {
 protected:
  void SetUp() override {
    project.Labels = {{"urgent", "Do it now", "ff0000"}, {"UI", "Pages", "007bff"}};
    cases = {labelled("none", {}), labelled("urgent only", {"urgent"}), labelled("both", {"UI", "urgent"}),
             labelled("ui only", {"UI"})};
  }
  domain::project::Project project;
  std::vector<domain::test::Case> cases;
};

TEST_F(FilterCases, KeepsTheTestsWithEveryLabel) {
  auto one = filterCases(R"(["urgent"])", cases, project);
  ASSERT_TRUE(one.Ok());
  EXPECT_THAT(names(one->tests), ElementsAre("urgent only", "both"));
  ASSERT_EQ(one->labels.size(), 1u);
  EXPECT_EQ(one->labels[0], (Label{"urgent", "Do it now", "ff0000"}));

  // "urgent only" and "ui only" each lack one of the two names, so this tells a filter that needs
  // every label from one that needs any.
  auto two = filterCases(R"(["urgent", "UI"])", cases, project);
  ASSERT_TRUE(two.Ok());
  EXPECT_THAT(names(two->tests), ElementsAre("both"));
}

// "Urgent" differs from the project's "urgent" in one byte, so it matches no case and finds no
// project label, yet it is still returned as a filter label with empty details.
TEST_F(FilterCases, ComparesNamesExactlyAndKeepsUnknownNames) {
  auto upper = filterCases(R"(["Urgent"])", cases, project);
  ASSERT_TRUE(upper.Ok());
  EXPECT_TRUE(upper->tests.empty());
  ASSERT_EQ(upper->labels.size(), 1u);
  EXPECT_EQ(upper->labels[0], (Label{"Urgent", "", ""}));
}

TEST_F(FilterCases, EmptyNullOrNoJSONKeepEverything) {
  // These take three ways to the same result: "" and "[]" are recognised as they stand, "[ ]" and
  // null parse to no names, and the last two are not JSON at all.
  for (const char* f : {"", "[]", "[ ]", "null", "urgent", "[\"unclosed"}) {
    auto all = filterCases(f, cases, project);
    ASSERT_TRUE(all.Ok()) << f;
    EXPECT_EQ(all->tests.size(), 4u) << f;
    EXPECT_TRUE(all->labels.empty()) << f;
  }
}

TEST_F(FilterCases, JSONThatIsNoListOfTextsIsABadRequest) {
  // The quoted "urgent" is a JSON text and is refused, whereas the bare word in the test above is
  // no JSON and keeps everything.
  for (const char* f : {R"({"a":1})", "[1]", R"("urgent")", "12", R"(["ok", null])"}) {
    auto bad = filterCases(f, cases, project);
    ASSERT_FALSE(bad.Ok()) << f;
    const auto* answer = bad.Err().As<errors::HandlerError>();
    ASSERT_NE(answer, nullptr) << f;
    EXPECT_EQ(answer->StatusCode(), 400) << f;
    EXPECT_THAT(answer->Body(), HasSubstr("Invalid label filter")) << f;
  }
}

TEST(IsJSON, AcceptsOneValueWithBlanksAround) {
  EXPECT_TRUE(IsJSON(" [1, 2] "));
  EXPECT_TRUE(IsJSON("null"));
  EXPECT_FALSE(IsJSON("[1] [2]"));
  EXPECT_FALSE(IsJSON(""));
  EXPECT_FALSE(IsJSON("urgent"));
}

// The suite's data is set up once and shared, so cases added by one test can still be there in the
// next. The checks here therefore look for particular names and do not count the listed tests.
class ListPagesTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base class's one of the same name, so the base has to be called
    // explicitly, before projects_ is used.
    AppTest::SetUpTestSuite();
    auto project = projects_->Get(domain::id::NewProjectID(domain::id::ActorID(kAnn), kPublic));
    ASSERT_TRUE(project.Ok() && project->has_value());
    // The labels are set on a copy, which reaches the store only through the Add below.
    domain::project::Project p = **project;
    p.Labels = {{"urgent", "Do it now", "ff0000"}};
    ASSERT_TRUE(projects_->Add(p).Ok());
    AddCase(kPublic, "Alpha urgent", 1, 30, {}, {{"urgent", "Do it now", "ff0000"}});
    AddCase(kPublic, "Beta plain");
  }
};

TEST_F(ListPagesTest, ListsAndFilters) {
  const std::string list = Escaped("/ann lee/Public tests/testcases/");
  auto all = Get(list);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_THAT(all.body, HasSubstr("Alpha urgent"));
  EXPECT_THAT(all.body, HasSubstr("Beta plain"));

  // The filter decodes to ["urgent"]. The fragment answer must lack the document type, and the
  // label in use must be shown as pressed.
  auto urgent = Get(list + "?fragment=true&filter=%5B%22urgent%22%5D");
  ASSERT_EQ(urgent.status, 200) << urgent.body;
  EXPECT_THAT(urgent.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(urgent.body, HasSubstr("Alpha urgent"));
  EXPECT_THAT(urgent.body, Not(HasSubstr("Beta plain")));
  EXPECT_THAT(urgent.body, HasSubstr("aria-pressed=\"true\" data-vnx-label=\"urgent\""));

  // This decodes to {"a":1}, well-formed JSON that is no list, so the error has to come through
  // the whole route as a 400.
  auto bad = Get(list + "?filter=%7B%22a%22%3A1%7D");
  EXPECT_EQ(bad.status, 400);
  EXPECT_THAT(bad.body, HasSubstr("Invalid label filter"));
}

TEST_F(ListPagesTest, NamesAreLinkedThroughTheEscapeAndShownIsolated) {
  // The percent sign has to become %25 in the link; left bare, "% o" would be a broken escape.
  AddCase(kPublic, "Rate 50% ok");
  // U+202E makes the text after it run right to left, so "gpj.exe" would be displayed as
  // "exe.jpg". The bdi element keeps that effect from reaching the text around the name.
  AddCase(kPublic, "rlo\u202Egpj.exe");
  auto page = Get(Escaped("/ann lee/Public tests/testcases/"));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_THAT(page.body, HasSubstr(R"(href="/ann%20lee/Public%20tests/testcases/Rate%2050%25%20ok/")"));
  EXPECT_THAT(page.body, HasSubstr("<bdi>rlo\u202Egpj.exe</bdi>"));
  EXPECT_THAT(page.body, Not(HasSubstr("style=")));
  // The link leads to the case.
  auto opened = Get("/ann%20lee/Public%20tests/testcases/Rate%2050%25%20ok/");
  EXPECT_EQ(opened.status, 200);
}

TEST_F(ListPagesTest, ChecksTheAccess) {
  // The same private list is refused to another user and, for the sequences, to a request that
  // names no user, but it opens for kAnn. The public project has no sequences, which also covers
  // the empty page.
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/testcases/"), kEve).status, 403);
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/testsequences/")).status, 403);
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/testcases/"), kAnn).status, 200);
  auto sequences = Get(Escaped("/ann lee/Public tests/testsequences/"));
  EXPECT_EQ(sequences.status, 200) << sequences.body;
  EXPECT_THAT(sequences.body, HasSubstr("There are no test sequences yet."));
}

}  // namespace
}  // namespace vnx::web::handler::list
