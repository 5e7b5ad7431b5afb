#include "web/handler/creation/comment.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/comment_fragment.h"
#include "web/handler/context_entities.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
using domain::comment::Comment;

namespace {

constexpr std::string_view kCommentTextKey = "commentText";

enum class Commented { Case, Sequence };

http::Handler commentPut(const Stores& stores, std::string_view name, Commented kind) {
  return [commentAdder = Require(stores.comments, name, "comments"), kind](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    const bool testMissing = kind == Commented::Case ? c.Case == nullptr : c.Sequence == nullptr;
    if (testMissing || c.Project == nullptr) return c.Err.Respond(w);
    if (c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    Comment comment;
    comment.Text = r.FormValue(kCommentTextKey);
    comment.Author = *c.User;
    comment.Requester = *c.User;
    if (const domain::project::Role* role = std::as_const(*c.Project).GetRole(c.User.get())) {
      comment.AuthorRole = *role;
    }

    const store::CommentedTest test =
        kind == Commented::Case ? store::CommentedTest(*c.Case) : store::CommentedTest(*c.Sequence);
    if (auto added = commentAdder->InsertComment(comment, test, *c.User); !added.Ok()) {
      return errors::Handle(AsTestGone(r, kind == Commented::Case, added.Err()), w, r);
    }
    if (auto written = WriteComment(comment, w); !written.Ok()) return errors::Handle(written.Err(), w, r);
  };
}

}  // namespace

http::Handler CaseCommentPut(const Stores& stores) { return commentPut(stores, "CaseCommentPut", Commented::Case); }

http::Handler SequenceCommentPut(const Stores& stores) {
  return commentPut(stores, "SequenceCommentPut", Commented::Sequence);
}

}  // namespace vnx::web::handler::creation
