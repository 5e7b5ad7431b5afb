// Writing comments on cases and sequences over the real server, route
// table and stores.

#include "web/handler/creation/comment.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/comment_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using routing::testing::kXss;
using ::testing::HasSubstr;
using ::testing::Not;

class CommentPutTest : public routing::testing::AppTest {
 protected:
  // Reads the comments straight from the store, past the handler. A failed read is recorded as a
  // test failure and yields an empty list, so the caller can go on without touching a missing
  // value.
  static std::vector<domain::comment::Comment> CommentsOf(const domain::test::Case& c) {
    auto got = store::commentsSql(Engine()).GetCommentsForTest(c, nullptr);
    EXPECT_TRUE(got.Ok());
    return got.Ok() ? *got : std::vector<domain::comment::Comment>{};
  }
};

// Follows one text through both forms: it is stored exactly as typed, with its leading spaces and
// asterisks, while the answer shows it rendered, with the bold part as a strong element and the
// image markup made harmless.
TEST_F(CommentPutTest, AMemberCommentsOnTheNewestVersionAndGetsTheFragment) {
  AddCase(kPublic, "Commented case", 3);
  // The page showed version 1; the comment still goes to the newest.
  auto a = SendForm("PUT", Path(kPublic, "testcases/Commented case/?version=1"),
                    {{"commentText", std::string("  **Looks** good ") + kXss}}, kBob);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("class=\"vnx-comment\""));
  EXPECT_THAT(a.body, HasSubstr("<strong>Looks</strong> good"));
  EXPECT_THAT(a.body, HasSubstr("Tester"));
  EXPECT_THAT(a.body, Not(HasSubstr("<img src=x")));
  // A doctype would mean that a whole page came back, which the page script could not insert into
  // the list.
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE")));

  auto stored = CommentsOf(*StoredCase(kPublic, "Commented case"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Text, std::string("  **Looks** good ") + kXss);
  EXPECT_EQ(stored[0].AuthorId, kBob);
  EXPECT_EQ(stored[0].TestVersionNr, 3);
  EXPECT_TRUE(stored[0].IsCase);
}

// A public project takes comments from a signed-in outsider, a private one does not, and nobody
// comments without signing in.
TEST_F(CommentPutTest, WhoMayComment) {
  AddCase(kPublic, "Open case");
  AddCase(kPrivate, "Closed case");
  struct Try {
    const char* project;
    const char* test;
    const char* user;
    int status;
  };
  for (const Try& t :
       {Try{kPublic, "testcases/Open case/", kEve, 200},  // no member of a public project
        Try{kPrivate, "testcases/Closed case/", kEve, 403}, Try{kPublic, "testcases/Open case/", nullptr, 403}}) {
    auto a = SendForm("PUT", Path(t.project, t.test), {{"commentText", "hello"}}, t.user);
    EXPECT_EQ(a.status, t.status) << t.test << " as " << (t.user ? t.user : "nobody");
    // A visitor is offered the sign-in instead of an unexplained 500.
    if (t.user == nullptr) {
      EXPECT_THAT(a.body, HasSubstr("data-vnx-sign-in-offer"));
    }
  }
  // Two tries went to this case, one by eve and one without a user, so a single comment proves
  // that the refused one was not stored.
  auto open = CommentsOf(*StoredCase(kPublic, "Open case"));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].AuthorId, kEve);
  EXPECT_TRUE(CommentsOf(*StoredCase(kPrivate, "Closed case")).empty());
  // No member: no role in the fragment's data either.
  auto again = SendForm("PUT", Path(kPublic, "testcases/Open case/"), {{"commentText", ""}}, kEve);
  ASSERT_EQ(again.status, 200);
  EXPECT_THAT(again.body, Not(HasSubstr("badge")));
  // Empty text is stored like other text. Using back() relies on the store listing the newest
  // comment last, after "hello".
  EXPECT_EQ(CommentsOf(*StoredCase(kPublic, "Open case")).back().Text, "");
}

// The sequence contains the case, so a comment filed under the wrong kind of test would show up in
// the case's list, which has to stay empty.
TEST_F(CommentPutTest, CommentsOnASequenceStayWithTheSequence) {
  AddCase(kPublic, "Listed case");
  AddSequence(kPublic, "Commented run", {"Listed case"});
  auto a = SendForm("PUT", Path(kPublic, "testsequences/Commented run/"), {{"commentText", "Run it twice"}}, kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("Run it twice"));
  auto got = store::commentsSql(Engine()).GetCommentsForTest(*StoredSequence(kPublic, "Commented run"), nullptr);
  ASSERT_TRUE(got.Ok());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_FALSE(got->front().IsCase);
  EXPECT_TRUE(CommentsOf(*StoredCase(kPublic, "Listed case")).empty());
}

}  // namespace
}  // namespace vnx::web::handler::creation
