#include "domain/id/bad_request.h"

#include <memory>

#include <fmt/format.h>

namespace vnx::domain::id {

platform::base::Error BadRequest(const std::string& title, const std::string& message, const std::string& logText,
                                 std::source_location caller) {
  std::string log = logText;
  // A location without a line names no place (the same rule as the error
  // answers' own stack lines).
  if (caller.line() != 0) {
    if (!log.empty()) log.push_back('\n');
    log += fmt::format("    Created at: {}:{}", caller.file_name(), caller.line());
  }
  auto detail = std::make_shared<const RuleViolation>(RuleKind::BadRequest, title, message, log);
  return platform::base::Error(log, std::move(detail));
}

}  // namespace vnx::domain::id
