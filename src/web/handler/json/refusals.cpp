/*
 * Turns failures of the editing endpoints into the errors their clients get. CheckListBase reports
 * a list changed meanwhile as a conflict error, which ProjectListSaveFailure picks out and answers
 * with 409. What neither it nor SaveFailure picks out goes on to ProjectChangeFailure. The source
 * location is handed through, as its default names the caller.
 */
#include "web/handler/json/refusals.h"

#include <string>

#include <fmt/format.h>

#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "web/errors/errors.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::TestKind;

base::Error Undecodable(std::string_view title, std::string_view message, std::string_view log,
                        const base::Error& cause, const http::Request& r, std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, title, std::string(message) + IssueTrackerLink() + ".", &r)
      .WithLog(log)
      .WithStackTrace(2, where)
      .WithCause(cause)
      .WithRequestDump(r)
      .Finish();
}

base::Error SaveFailure(const base::Error& cause, TestKind kind, const http::Request& r, std::source_location where) {
  if (store::IsGone(cause)) return TestGone(r, kind, cause, where);
  return ProjectChangeFailure(cause, r, where);
}

base::Result<void> CheckListBase(const http::Request& r, const base::Json& stored, const base::Json& loaded,
                                 std::string_view what) {
  const std::string_view tag = r.Header().Get(kIfMatchHeader);
  // An empty tag counts as none sent. Where there is a tag it alone decides: a stale one is
  // refused even if the loaded list equals the stored one.
  if (tag.empty() ? stored == loaded : (tag == "*" || tag == DocumentTag(stored))) return base::Success();
  return store::conflictError(fmt::format("the {} of the project were changed by another save", what));
}

base::Error ProjectListSaveFailure(std::string_view title, std::string_view what, const base::Error& cause,
                                   const http::Request& r, std::source_location where) {
  if (!store::IsConflict(cause)) return ProjectChangeFailure(cause, r, where);
  // One argument fills both places of {0}: "labels" gives "changed the labels of this project" and
  // "reload the labels".
  return errors::ConstructStd(http::kStatusConflict, title,
                              fmt::format("It seems someone changed the {0} of this project while you were changing "
                                          "them, so nothing was saved. Please reload the {0} and change them again.",
                                          what),
                              &r)
      .WithLogf("Another save of the project's {} came first.", what)
      .WithCause(cause)
      .WithStackTrace(2, where)
      .Finish();
}

}  // namespace vnx::web::handler::json
