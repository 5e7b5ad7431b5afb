/*
 * Stores the submitted text as a comment on a test case or sequence and answers with its rendered
 * fragment. Both handlers share commentPut; the TestKind they pass selects which loaded test is
 * commented on and which kind a failed insert is reported for.
 */
#include "web/handler/creation/comment.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/http/response.h"
#include "web/handler/comment_fragment.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
using domain::comment::Comment;
using domain::id::TestKind;

namespace {

constexpr std::string_view kCommentTextKey = "commentText";

Body commentPut(const Stores& stores, std::string_view name, TestKind kind) {
  return [commentAdder = Require(stores.comments, name, "comments"), kind](const Entities& e, http::ResponseWriter& w,
                                                                           http::Request& r) -> Outcome {
    Comment comment;
    comment.Text = r.FormValue(kCommentTextKey);
    comment.Author = *e.User();
    comment.Requester = *e.User();
    // A user without a role, such as an outsider in a public project, leaves AuthorRole at its
    // default instead of being refused here.
    if (const domain::project::Role* role = std::as_const(e.Project()).GetRole(e.User())) comment.AuthorRole = *role;

    const store::CommentedTest test =
        kind == TestKind::Case ? store::CommentedTest(e.Case()) : store::CommentedTest(e.Sequence());
    if (auto added = commentAdder->InsertComment(comment, test, *e.User()); !added.Ok()) {
      return AsTestGone(r, kind, added.Err());
    }
    // Rendered after the insert succeeded, so a comment that was not stored never reaches the
    // page's list.
    if (auto written = WriteComment(comment, w); !written.Ok()) return written.Err();
    return Answered();
  };
}

}  // namespace

Body CaseCommentPut(const Stores& stores) { return commentPut(stores, "CaseCommentPut", TestKind::Case); }

Body SequenceCommentPut(const Stores& stores) { return commentPut(stores, "SequenceCommentPut", TestKind::Sequence); }

}  // namespace vnx::web::handler::creation
