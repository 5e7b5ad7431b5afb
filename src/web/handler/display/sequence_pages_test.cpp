// The test sequence pages over the real server, route table and stores.

#include "web/handler/display/sequence_pages.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/comment/comment.h"
#include "store/comment_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::display {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using routing::testing::kXss;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the sequence pages against data stored once for the whole suite: two cases, a public
// sequence with two versions, a private one and one whose name is markup. The expected durations,
// variants and version numbers in the tests follow from this data, so a change here has to be
// carried into them.
class SequencePagesTest : public routing::testing::AppTest {
 protected:
  // This static method hides the one of AppTest, so the base setup must be called by hand, and
  // first, before anything is added.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    // The cases overlap in one place only: both run on Windows of 1.0. Linux of 1.0 and all of 2.0
    // belong to Alpha alone.
    AddCase(kPublic, "Alpha case", 1, 90, {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}, {"2.0", {"2.0", {{"Linux"}}}}});
    AddCase(kPublic, "Beta case", 1, 45, {{"1.0", {"1.0", {{"Windows"}}}}});
    domain::test::Sequence s = AddSequence(kPublic, "Two versions", {"Alpha case"});
    // Version 1, made by AddSequence, holds just Alpha; version 2 adds Beta. The change is made on
    // a local object and reaches the stores through the Add below.
    s.AddVersion(domain::test::NewTestSequenceVersion(
        {.Description = "The second version",
         .Cases = {*StoredCase(kPublic, "Alpha case"), *StoredCase(kPublic, "Beta case")}},
        {.VersionNr = 2, .Message = "Beta joins"}, s.ID()));
    EXPECT_TRUE(sequences_->Add(s).Ok());
    AddSequence(kPrivate, "Secret run", {});
    AddSequence(kPublic, kXss, {"Alpha case"});
  }
  // An empty rest leaves the trailing slash and so addresses the sequence page itself; "history",
  // "edit" or a query can follow it.
  static std::string Page(const std::string& name, const std::string& rest = "") {
    return Path(kPublic, "testsequences/" + name + "/" + rest);
  }
};

TEST_F(SequencePagesTest, ShowsTheChosenVersionWithWhatItsCasesShare) {
  auto newest = Get(Page("Two versions"));
  ASSERT_EQ(newest.status, 200) << newest.body;
  EXPECT_THAT(newest.body, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(newest.body, HasSubstr("The second version"));
  EXPECT_THAT(newest.body, HasSubstr("Beta case"));
  // 1 h 30 min + 45 min, and only Windows of 1.0 is shared.
  EXPECT_THAT(newest.body, HasSubstr("2 h 15 min"));
  // Beta has no Linux for 1.0 and no 2.0 at all, so both drop out of what the page lists as
  // shared.
  EXPECT_THAT(newest.body, HasSubstr("<strong>1.0</strong>: Windows</li>"));
  EXPECT_THAT(newest.body, Not(HasSubstr("<strong>2.0</strong>")));

  // Version 1 has only Alpha, so the total falls from 135 to 90 minutes and 2.0 with Linux counts
  // as shared again.
  auto first = Get(Page("Two versions") + "?version=1&fragment=true");
  ASSERT_EQ(first.status, 200);
  EXPECT_THAT(first.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(first.body, HasSubstr("1 h 30 min"));
  EXPECT_THAT(first.body, HasSubstr("<strong>2.0</strong>: Linux</li>"));
  EXPECT_THAT(first.body, Not(HasSubstr("The second version")));

  // The sequence has versions 1 and 2, so this tries one past the end, two below the start and one
  // that is no number. Each must be refused, not replaced by the newest version.
  for (const char* v : {"3", "0", "-1", "two"}) {
    auto bad = Get(Page("Two versions") + "?version=" + v);
    EXPECT_EQ(bad.status, 400) << v;
    EXPECT_THAT(bad.body, HasSubstr("Invalid test sequence version.")) << v;
  }
}

TEST_F(SequencePagesTest, ChecksTheAccessOfEveryPage) {
  struct Case {
    std::string target;
    const char* user;
    int status;
  };
  // Reading a public sequence needs no account, while both forms are refused to anonymous visitors
  // and to kBob but open to kMia. For the private project even reading depends on the user: kBob
  // gets in, kEve does not. The last row shows that an unknown sequence is 404 for kAnn, who may
  // open the forms.
  for (const Case& c : std::vector<Case>{
           {Page("Two versions"), nullptr, 200},
           {Page("Two versions", "history"), nullptr, 200},
           {Page("Two versions", "edit"), nullptr, 403},
           {Page("Two versions", "edit"), kBob, 403},
           {Page("Two versions", "edit"), kMia, 200},
           {Path(kPublic, "testsequences/new"), nullptr, 403},
           {Path(kPublic, "testsequences/new"), kBob, 403},
           {Path(kPublic, "testsequences/new"), kMia, 200},
           {Path(kPrivate, "testsequences/Secret run/"), nullptr, 403},
           {Path(kPrivate, "testsequences/Secret run/"), kEve, 403},
           {Path(kPrivate, "testsequences/Secret run/"), kBob, 200},
           {Path(kPrivate, "testsequences/Secret run/history"), kEve, 403},
           {Page("No such run"), kAnn, 404},
       }) {
    EXPECT_EQ(Get(c.target, c.user).status, c.status) << c.target << " " << (c.user ? c.user : "anonymous");
  }
}

TEST_F(SequencePagesTest, TheFormsOfferTheProjectsCases) {
  auto fresh = Get(Path(kPublic, "testsequences/new"), kAnn);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_THAT(fresh.body, HasSubstr("data-vnx-selectable-case=\"Alpha case\""));
  EXPECT_THAT(fresh.body, HasSubstr("data-vnx-selectable-case=\"Beta case\""));
  EXPECT_THAT(fresh.body, HasSubstr("id=\"testcase-selection\""));
  EXPECT_THAT(fresh.body, HasSubstr("id=\"manage-versions\""));
  // The edited version belongs to the edit form; a new sequence has none to send.
  EXPECT_THAT(fresh.body, Not(HasSubstr("name=\"editedVersion\"")));

  auto edit = Get(Page("Two versions", "edit?fragment=1"), kAnn);
  ASSERT_EQ(edit.status, 200) << edit.body;
  EXPECT_THAT(edit.body, HasSubstr("data-vnx-sequence-case=\"Beta case\""));
  EXPECT_THAT(edit.body, HasSubstr("The second version"));

  // A project without cases still gets its form, with a hint in place of the choices.
  AddProject("Empty project", domain::visibility::Visibility::Public);
  auto empty = Get(Path("Empty project", "testsequences/new"), kAnn);
  EXPECT_EQ(empty.status, 200);
  EXPECT_THAT(empty.body, HasSubstr("The project has no test cases yet."));
}

TEST_F(SequencePagesTest, TheHistoryListsEveryVersion) {
  // Asked without a user, since the history of a public project is open. It must show the message
  // of each version, and its links must have spaces in the owner, project and sequence names
  // encoded as %20.
  auto a = Get(Page("Two versions", "history"));
  ASSERT_EQ(a.status, 200);
  EXPECT_THAT(a.body, HasSubstr("2 versions of"));
  EXPECT_THAT(a.body, HasSubstr("Beta joins"));
  EXPECT_THAT(a.body, HasSubstr("Initial test sequence created"));
  EXPECT_THAT(a.body, HasSubstr("/ann%20lee/Public%20tests/testsequences/Two%20versions/?version=1"));
}

TEST_F(SequencePagesTest, ANameLikeMarkupIsText) {
  // The name appears in text and in links, so each page must hold it HTML-escaped in the one and
  // percent-encoded in the other, and nowhere raw.
  for (const char* rest : {"", "history", "edit"}) {
    auto a = Get(Page(kXss, rest), kAnn);
    ASSERT_EQ(a.status, 200) << rest;
    EXPECT_THAT(a.body, Not(HasSubstr(kXss))) << rest;
    EXPECT_THAT(a.body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;")) << rest;
    EXPECT_THAT(a.body, HasSubstr("%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E")) << rest;
  }
}

TEST_F(SequencePagesTest, TracesWhoWroteAndWhoReadsEachComment) {
  store::commentsSql comments(Engine());
  const domain::test::Sequence s = *StoredSequence(kPublic, "Two versions");
  for (const char* author : {kAnn, kBob}) {
    domain::comment::Comment c;
    c.Text = std::string("A word from ") + author;
    auto user = users_->Get(domain::id::ActorID(author));
    // The lookup can succeed and still find no user, so both are checked before the double
    // dereference below.
    ASSERT_TRUE(user.Ok() && user->has_value());
    ASSERT_TRUE(comments.InsertComment(c, s, **user).Ok());
  }
  // Must stay as long as the line of 49 dashes that traceComments writes.
  const std::string rule(49, '-');
  ::testing::internal::CaptureStderr();
  // Both requests run inside the capture, the anonymous one first, so the trace holds two blocks
  // for each of them.
  auto anonymous = Get(Page("Two versions"));
  auto signedIn = Get(Page("Two versions"), kEve);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(anonymous.status, 200);
  ASSERT_EQ(signedIn.status, 200);
  EXPECT_THAT(anonymous.body, HasSubstr("A word from bob builder"));
  // The expected text spans two whole blocks, which also pins the order of the comments and that
  // each block starts with its own rule.
  EXPECT_THAT(trace, HasSubstr(rule + "\nCOMMENT AUTHOR:\nann lee\nREQUESTER:\nnil\n" + rule +
                               "\nCOMMENT AUTHOR:\nbob builder\nREQUESTER:\nnil\n"));
  // The second request repeats the blocks with the signed-in reader's name in place of "nil".
  EXPECT_THAT(trace, HasSubstr("COMMENT AUTHOR:\nbob builder\nREQUESTER:\neve nobody\n"));
}

}  // namespace
}  // namespace vnx::web::handler::display
