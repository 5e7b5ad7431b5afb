#include "domain/id/bad_request.h"

namespace vnx::domain::id {

platform::base::Error BadRequest(const std::string& title, const std::string& message, const std::string& logText,
                                 std::source_location caller) {
  return web::errors::ConstructStd(400, title, message, nullptr)
      .WithLog(logText)
      .WithStackTrace(2, caller)
      .Finish();
}

}  // namespace vnx::domain::id
