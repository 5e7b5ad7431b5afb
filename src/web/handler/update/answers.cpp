#include "web/handler/update/answers.h"

#include <string>

#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;

namespace {

std::string_view nameOf(Edited what) { return what == Edited::TestCase ? "test case" : "test sequence"; }

}  // namespace

base::Error StaleEdit(Edited what, const http::Request& r, int32_t editedVersion, int32_t newest,
                      const base::Error* cause, std::source_location where) {
  const std::string_view kind = nameOf(what);
  auto answer =
      errors::ConstructStd(
          http::kStatusConflict, "Your edit is based on an old version.",
          fmt::format("It seems someone saved a newer version of this {} while you were editing it, so nothing was "
                      "saved. Please open the {} again and apply your changes to its newest version.",
                      kind, kind),
          &r);
  if (cause == nullptr) {
    answer.WithLogf("The client edited version {} of a {} whose newest version is {}.", editedVersion, kind, newest);
  } else {
    answer.WithLogf("Another save of the {} came first.", kind).WithCause(cause);
  }
  return answer.WithStackTrace(2, where).WithRequestDump(r).Finish();
}

base::Error UnreadableEdit(Edited what, const http::Request& r, const base::Error& cause, std::source_location where) {
  const std::string_view kind = nameOf(what);
  return errors::ConstructStd(http::kStatusBadRequest, "Couldn't read your edit.",
                              fmt::format("The changes to the {} couldn't be read from your request. If you believe "
                                          "this is a bug please contact us via our {}.",
                                          kind, IssueTrackerLink()),
                              &r)
      .WithLogf("The client sent an edit of a {} that cannot be read.", kind)
      .WithCause(cause)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

}  // namespace vnx::web::handler::update
