#include "web/handler/ready_errors.h"

#include <string_view>

#include <fmt/format.h>

#include "config/product.h"
#include "platform/http/response.h"

namespace vnx::web::handler {

namespace http = platform::http;

namespace {

constexpr std::string_view kInvalidRequestLog = "error retrieving the entities of the context";

constexpr std::string_view kUnauthorizedTitle = "Unauthorized";
constexpr std::string_view kUnauthorizedMessage = "Unauthorized Access. You do not have the correct access rights.";

constexpr std::string_view kInvalidVisibilityTitle = "Invalid visibility";
constexpr std::string_view kInvalidVisibilityMessage = "The visibility has to be either public, internal or private";
constexpr std::string_view kInvalidVisibilityLog = "The client send an invalid visibility handle.";

constexpr std::string_view kInvalidTCVersionTitle = "Invalid test case version";
constexpr std::string_view kInvalidTCVersionMessage = "The test caseversion is invalid";
constexpr std::string_view kInvalidTCVersionLog = "Invalid test case version send by client.";

}  // namespace

std::string IssueTrackerLink() {
  return fmt::format("<a href=\"{}\">issue tracker</a>", http::HTMLEscape(config::kIssueTrackerURL));
}

errors::HandlerError InvalidRequest(const http::Request& r, std::source_location where) {
  return InvalidRequest(&r, where);
}

errors::HandlerError InvalidRequest(const http::Request* r, std::source_location where) {
  errors::HandlerErrorConstructor answer = errors::Construct(http::kStatusInternalServerError).WithLog(kInvalidRequestLog);
  if (r != nullptr) answer.WithRequestDump(*r);
  return answer.WithStackTrace(2, where).Finish();
}

errors::HandlerError UnauthorizedAccess(const http::Request& r, std::source_location where) {
  return errors::ConstructStd(http::kStatusForbidden, kUnauthorizedTitle, kUnauthorizedMessage, &r)
      .WithLogf("User tried to access {} but does not have the correct access rights.", r.Path())
      .WithStackTrace(2, where)
      .Finish();
}

errors::HandlerError InvalidVisibility(std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, kInvalidVisibilityTitle, kInvalidVisibilityMessage, nullptr)
      .WithLog(kInvalidVisibilityLog)
      .WithStackTrace(2, where)
      .Finish();
}

errors::HandlerError InvalidTCVersion(std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, kInvalidTCVersionTitle, kInvalidTCVersionMessage, nullptr)
      .WithLog(kInvalidTCVersionLog)
      .WithStackTrace(2, where)
      .Finish();
}

}  // namespace vnx::web::handler
