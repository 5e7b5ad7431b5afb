// Editing comments over the real server, route table and stores.

#include "web/handler/update/comment.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/comment_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

using domain::comment::Comment;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::HasSubstr;

// Tests that edit comments through the server and then compare the answer with the row that was
// kept. Write puts a comment straight into the store, Edit sends the form as a given user, and
// Stored reads the row back without going through the handler.
class CommentEditTest : public routing::testing::AppTest {
 protected:
  // Adds the case on first use. The author has to be a stored user, because both the lookup's
  // result and the optional inside it are unwrapped. Callers rely on the returned comment's Id and
  // CreatedAt, so the insert has to fill them into the object passed to it.
  static Comment Write(const std::string& project, const std::string& caseName, const char* author,
                       const std::string& text) {
    auto c = StoredCase(project, caseName);
    if (!c) c = AddCase(project, caseName);
    auto user = users_->Get(domain::id::ActorID(author));
    Comment comment;
    comment.Text = text;
    auto added = store::commentsSql(Engine()).InsertComment(comment, *StoredCase(project, caseName), **user);
    EXPECT_TRUE(added.Ok());
    return comment;
  }
  static Comment Stored(int64_t id) {
    // The null project leaves the lookup untied to a project, so one helper reads comments of both
    // the public and the private one.
    auto c = store::commentsSql(Engine()).GetComment(id, nullptr);
    EXPECT_TRUE(c.Ok());
    return c.Ok() ? *c : Comment{};
  }
  // The id is text rather than a number so that malformed ids can be sent too; a null user sends
  // the request without signing in.
  static routing::testing::Answer Edit(const std::string& project, const std::string& id, const std::string& text,
                                       const char* user) {
    return SendForm("PUT", Path(project, "comment"), {{"commentId", id}, {"commentText", text}}, user);
  }
};

TEST_F(CommentEditTest, TheAuthorChangesTheTextAsEntered) {
  const Comment c = Write(kPublic, "Edited case", kBob, "first words");
  // Leading zeros are read.
  auto a = Edit(kPublic, "000" + std::to_string(c.Id), "  second **words**  ", kBob);
  ASSERT_EQ(a.status, 200) << a.body;
  // The answer holds the rendered markup, while the stored text checked below keeps its asterisks
  // and outer spaces.
  EXPECT_THAT(a.body, HasSubstr("second <strong>words</strong>"));
  EXPECT_THAT(a.body, HasSubstr("edited"));
  EXPECT_THAT(a.body, HasSubstr("data-vnx-comment-edit"));
  const Comment after = Stored(c.Id);
  EXPECT_EQ(after.Text, "  second **words**  ");
  EXPECT_TRUE(after.IsEdit);
  EXPECT_EQ(after.CreatedAt, c.CreatedAt);

  // An empty text has to replace the old one. With UpdateComment, which keeps the stored text for
  // an empty one, the row would still hold the second words.
  ASSERT_EQ(Edit(kPublic, std::to_string(c.Id), "", kBob).status, 200);
  EXPECT_EQ(Stored(c.Id).Text, "");
  EXPECT_TRUE(Stored(c.Id).IsEdit);
}

TEST_F(CommentEditTest, RefusesEveryoneButTheAuthorAndChangesNothing) {
  const Comment bobs = Write(kPublic, "Guarded case", kBob, "bob's words");
  // Ann wrote this one, so her 403 below the public project comes from the project the comment is
  // looked up in, not from its author.
  const Comment elsewhere = Write(kPrivate, "Other project's case", kAnn, "ann's words");
  struct Try {
    const char* what;
    const char* project;
    std::string id;
    const char* user;
    int status;
  };
  // The 400 rows fail while the id is parsed, before a comment is read: "x" leaves a rest behind
  // the digits, and twenty nines exceed 9223372036854775807.
  for (const Try& t : {
           Try{"another user's comment", kPublic, std::to_string(bobs.Id), kAnn, 403},
           Try{"an id of no comment", kPublic, "987654", kAnn, 403},
           Try{"the author's comment below another project", kPublic, std::to_string(elsewhere.Id), kAnn, 403},
           Try{"a visitor who may not see the project", kPrivate, std::to_string(elsewhere.Id), kEve, 403},
           Try{"an anonymous visitor", kPublic, std::to_string(bobs.Id), nullptr, 403},
           Try{"an id with letters after its digits", kPublic, std::to_string(bobs.Id) + "x", kBob, 400},
           Try{"an empty id", kPublic, "", kBob, 400},
           Try{"an id beyond 64 bits", kPublic, "99999999999999999999", kBob, 400},
       }) {
    auto a = Edit(t.project, t.id, "changed", t.user);
    EXPECT_EQ(a.status, t.status) << t.what << ": " << a.body;
    if (t.status == 403) {
      EXPECT_THAT(a.body, HasSubstr("Unauthorized")) << t.what;
    }
    if (t.status == 500) {
      EXPECT_EQ(a.body, "") << t.what;
    }
  }
  // Checked once after the loop, since a change by any of the tries would still show here.
  EXPECT_EQ(Stored(bobs.Id).Text, "bob's words");
  EXPECT_FALSE(Stored(bobs.Id).IsEdit);
  EXPECT_EQ(Stored(elsewhere.Id).Text, "ann's words");
}

}  // namespace
}  // namespace vnx::web::handler::update
