// Duplicating test cases over the real server, route table and stores.

#include "web/handler/duplication/case.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/routing/testing/app.h"

namespace vnx::web::handler::duplication {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shares one way to post the duplicate form and one to read the version numbers of a stored case;
// the cases themselves are added and looked up through the base fixture.
class DuplicationTest : public routing::testing::AppTest {
 protected:
  // Sends the values exactly as given, so a test can leave "version" out or add "fragment". The
  // user is kMia unless the test names another.
  static routing::testing::Answer Duplicate(const std::string& source,
                                            const std::vector<std::pair<std::string, std::string>>& values,
                                            const char* user = kMia) {
    return SendForm("POST", Path(kPublic, "testcases/" + source + "/duplicate"), values, user);
  }
  // Keeps the order of the stored list, so a comparison with (2, 1) checks which versions were
  // kept and that the newest still comes first.
  static std::vector<int32_t> Numbers(const domain::test::Case& c) {
    std::vector<int32_t> n;
    for (const auto& v : c.TestCaseVersions) n.push_back(v.VersionNr);
    return n;
  }
};

TEST_F(DuplicationTest, CopiesTheVersionsUpToTheChosenOneUnderFreshRows) {
  // Taken before the comment and the label are added; its row id and its oldest version's steps
  // are what the copy is compared with below.
  const domain::test::Case source = AddCase(kPublic, "Three versions", 3);
  // The source needs a comment of its own, or "No comments yet." on the copy's page would prove
  // nothing.
  ASSERT_EQ(
      SendForm("PUT", Path(kPublic, "testcases/Three versions/"), {{"commentText", "on the source"}}, kBob).status,
      200);
  // Starts from the case as stored now, not from the snapshot above, and writes it back with one
  // label for the copy to inherit.
  domain::test::Case labelled = *StoredCase(kPublic, "Three versions");
  labelled.Labels = {{"urgent", "Needs a look now", "ff0000"}};
  ASSERT_TRUE(cases_->Add(labelled).Ok());

  // The name is trimmed as at the creation.
  auto a = Duplicate("Three versions", {{"inputTestCaseName", " Two of three "}, {"version", "2"}});
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "Two%20of%20three");
  EXPECT_THAT(a.body, HasSubstr("<!DOCTYPE html>"));
  // The source's newest version is 3, so this text can only come from the page of the shortened
  // copy.
  EXPECT_THAT(a.body, HasSubstr("Version 2 (latest)"));
  EXPECT_THAT(a.body, HasSubstr("No comments yet."));

  auto copy = StoredCase(kPublic, "Two of three");
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy->Id, source.Id);
  // The source lists 3, 2, 1; cutting at version 2 drops the front entry and leaves 2, 1 without
  // renumbering.
  EXPECT_THAT(Numbers(*copy), ElementsAre(2, 1));
  // The description still names the source because the content of a version is copied unchanged,
  // whatever the copy is called.
  EXPECT_EQ(copy->TestCaseVersions.front().Description, "Version 2 of Three versions");
  EXPECT_EQ(copy->TestCaseVersions.back().Steps, source.TestCaseVersions.back().Steps);
  EXPECT_EQ(copy->TestCaseVersions.back().Preconditions.at(0).Content, "Signed in");
  // Both lists end with version 1, so this compares the same precondition in copy and source:
  // equal content above, but a row of its own.
  EXPECT_NE(copy->TestCaseVersions.back().Preconditions.at(0).Id,
            StoredCase(kPublic, "Three versions")->TestCaseVersions.back().Preconditions.at(0).Id);
  ASSERT_EQ(copy->Labels.size(), 1u);
  EXPECT_EQ(copy->Labels[0].Name, "urgent");
  // The source keeps all its versions.
  EXPECT_THAT(Numbers(*StoredCase(kPublic, "Three versions")), ElementsAre(3, 2, 1));

  // Version 1 is the lowest allowed and leaves a single version. With "fragment" the answer is
  // still 201, but its page comes without the document frame.
  auto first =
      Duplicate("Three versions", {{"inputTestCaseName", "Only the first"}, {"version", "1"}, {"fragment", "true"}});
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_THAT(first.body, ::testing::Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(Numbers(*StoredCase(kPublic, "Only the first")), ElementsAre(1));
  // Version 3 equals the number of versions, the highest allowed, so nothing is cut.
  auto all = Duplicate("Three versions", {{"inputTestCaseName", "All three"}, {"version", "3"}});
  ASSERT_EQ(all.status, 201);
  EXPECT_THAT(Numbers(*StoredCase(kPublic, "All three")), ElementsAre(3, 2, 1));
}

TEST_F(DuplicationTest, ChecksThePermissionThenTheNameThenTheVersion) {
  AddCase(kPublic, "Source case", 2);
  AddCase(kPublic, "Taken name");
  struct Try {
    const char* what;
    const char* user;
    std::string name;
    std::string version;  // "-" leaves it out
    int status;
    const char* message;
  };
  // The second row breaks two rules at once: the name is taken and version 9 exceeds the source's
  // two. Getting the name's message shows that the name is checked first. Versions 0 and 3 lie
  // just outside the range 1 to 2, and "2x" must be refused rather than read as 2.
  for (const Try& t : {
           Try{"a tester", kBob, "Fresh name", "1", 403, "Unauthorized"},
           Try{"the source's own name", kMia, "Source case", "9", 400, "The given name already exists."},
           Try{"another case's name", kMia, "Taken name", "1", 400, "The given name already exists."},
           Try{"a short name", kMia, "abc", "1", 400, "at least four characters"},
           Try{"a slash", kMia, "a/b c", "1", 400, "forbidden character"},
           Try{"a line break", kMia, "two\nlines", "1", 400, "control character"},
           Try{"no version", kMia, "Fresh name", "-", 400, "The test caseversion is invalid"},
           Try{"version 0", kMia, "Fresh name", "0", 400, "The test caseversion is invalid"},
           Try{"a version beyond the newest", kMia, "Fresh name", "3", 400, "The test caseversion is invalid"},
           Try{"no number", kMia, "Fresh name", "2x", 400, "The test caseversion is invalid"},
       }) {
    std::vector<std::pair<std::string, std::string>> values{{"inputTestCaseName", t.name}};
    // An absent value is a case of its own: the field is not sent at all, rather than sent empty.
    if (t.version != "-") values.emplace_back("version", t.version);
    auto a = Duplicate("Source case", values, t.user);
    EXPECT_EQ(a.status, t.status) << t.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(t.message)) << t.what;
  }
  // Five of the rows ask for this name and are refused, for the user or for the version; none of
  // them may leave a case behind.
  EXPECT_FALSE(StoredCase(kPublic, "Fresh name").has_value());
  EXPECT_EQ(StoredCase(kPublic, "Taken name")->TestCaseVersions.size(), 1u);
}

TEST_F(DuplicationTest, TheNameOfADeletedCaseStaysTaken) {
  AddCase(kPublic, "Deleted source");
  AddCase(kPublic, "Deleted name");
  // The deletion has to succeed first; otherwise the name would be refused below simply because a
  // living case bears it.
  ASSERT_EQ(Request("DELETE", Path(kPublic, "testcases/Deleted name/"), kAnn).status, 303);
  auto a = Duplicate("Deleted source", {{"inputTestCaseName", "Deleted name"}, {"version", "1"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("The given name already exists."));
  // The lookup finds neither the deleted case nor a copy, although the name was just refused as
  // taken.
  EXPECT_FALSE(StoredCase(kPublic, "Deleted name").has_value());
}

}  // namespace
}  // namespace vnx::web::handler::duplication
