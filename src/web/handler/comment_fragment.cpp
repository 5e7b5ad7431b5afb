/*
 * Renders one comment through a named entry of the base template tree, extended by the comment's
 * own file, and answers with the resulting HTML.
 */
#include "web/handler/comment_fragment.h"

#include <memory>
#include <string>
#include <string_view>

#include "web/handler/page_tree.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
using domain::comment::Comment;

namespace {
constexpr std::string_view kCommentFile = "tab-project/comment";
constexpr std::string_view kCommentEntry = "comment";
}  // namespace

base::Result<void> WriteComment(const Comment& comment, http::ResponseWriter& w) {
  const templates::LoadedTemplate tree = GetBaseTree().Append({std::string(kCommentFile)});
  const platform::tmpl::Set set = tree.Get();
  // Execute fills this string rather than the response, so after a failed rendering the caller can
  // still send an error answer with its own status.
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

}  // namespace vnx::web::handler
