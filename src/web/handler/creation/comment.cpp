#include "web/handler/creation/comment.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/display/test_records.h"
#include "web/handler/page_tree.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
using domain::comment::Comment;

namespace {

constexpr std::string_view kCommentTextKey = "commentText";
constexpr std::string_view kCommentFile = "tab-project/comment";
constexpr std::string_view kCommentEntry = "comment";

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

base::Result<void> WriteComment(const Comment& comment, http::ResponseWriter& w) {
  const templates::LoadedTemplate tree = GetBaseTree().Append({std::string(kCommentFile)});
  const platform::tmpl::Set set = tree.Get();
  std::string html;
  if (auto done = set.Execute(kCommentEntry, platform::tmpl::ValueOf(std::make_shared<const Comment>(comment)), html);
      !done.Ok()) {
    return std::move(done).Err();
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(http::kStatusOK);
  w.Write(html);
  return base::Success();
}

http::Handler CaseCommentPut(const Stores& stores) { return commentPut(stores, "CaseCommentPut", Commented::Case); }

http::Handler SequenceCommentPut(const Stores& stores) {
  return commentPut(stores, "SequenceCommentPut", Commented::Sequence);
}

}  // namespace vnx::web::handler::creation
