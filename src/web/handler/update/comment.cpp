#include "web/handler/update/comment.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/result.h"
#include "platform/base/strconv.h"
#include "web/errors/errors.h"
#include "web/handler/comment_fragment.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::TestKind;

namespace {

constexpr std::string_view kIdKey = "commentId";
constexpr std::string_view kTextKey = "commentText";
constexpr std::string_view kNotTheAuthor = "You are not the Author of that comment";
// The refusal reads as every other missing right does.
constexpr std::string_view kUnauthorizedTitle = "Unauthorized";
constexpr std::string_view kUnauthorizedMessage = "Unauthorized Access. You do not have the correct access rights.";

// The whole text as a base-10 signed 64-bit integer (leading zeros read).
base::Result<int64_t> parseCommentID(std::string_view text) {
  int64_t id = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, id, 10);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return base::Errorf("strconv.ParseInt: parsing {}: invalid syntax", base::Quote(text));
  }
  return id;
}

}  // namespace

Body CommentPut(const Stores& stores) {
  return [commentStore = Require(stores.comments, "CommentPut", "comments")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    auto id = parseCommentID(r.FormValue(kIdKey));
    if (!id.Ok()) return UnreadableInput(r, "the comment's id", id.Err());
    const std::string& text = r.FormValue(kTextKey);

    auto comment = commentStore->GetComment(*id, &e.Project());
    if (!comment.Ok()) return comment.Err();
    // Another user's comment and an id that names none of this project's
    // comments (a record without author) are refused alike, and nothing
    // changes.
    if (comment->AuthorId.empty() || comment->AuthorId != e.User()->Name) {
      return errors::ConstructStd(http::kStatusForbidden, kUnauthorizedTitle, kUnauthorizedMessage, &r)
          .WithLog(kNotTheAuthor)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }

    comment->IsEdit = true;
    comment->Text = text;
    comment->Requester = *e.User();
    // Not UpdateComment, which keeps the stored text for an empty one.
    // Gone since it was read: its test was deleted meanwhile, and the
    // comment with it.
    if (auto updated = commentStore->UpdateCommentText(*comment); !updated.Ok()) {
      return AsTestGone(r, comment->IsCase ? TestKind::Case : TestKind::Sequence, updated.Err());
    }
    if (auto written = WriteComment(*comment, w); !written.Ok()) return written.Err();
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
