#include "domain/id/bad_request.h"

#include <memory>

#include <fmt/format.h>

namespace vnx::domain::id {

namespace base = vnx::platform::base;

base::Error BadRequest(const std::string& title, const std::string& message, const std::string& logText,
                       std::source_location caller) {
  std::string log = fmt::format("{}\n    Created at: {}:{}", logText, caller.file_name(), caller.line());
  auto answer = std::make_shared<Answer>(400, title + "\n" + message, log);
  return base::Error(std::move(log), std::move(answer));
}

}  // namespace vnx::domain::id
