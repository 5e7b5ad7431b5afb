#pragma once

// The refusals of the domain's rule checks. The domain knows nothing of
// HTTP: a broken rule travels as a typed error detail (its kind, title,
// message and log text), and the web layer renders it as the 400 dialog
// ("modal/error") that answers it, since these checks run without a request.

#include <source_location>
#include <string>

#include "platform/base/result.h"

namespace vnx::domain::id {

// What kind of answer a broken rule deserves. Every rule check of the
// domain refuses input the client sent, so there is one kind today.
enum class RuleKind { BadRequest };

// The detail of an Error returned by a rule check.
class RuleViolation final : public platform::base::ErrorDetail {
 public:
  RuleViolation(RuleKind kind, std::string title, std::string message, std::string log)
      : kind_(kind), title_(std::move(title)), message_(std::move(message)), log_(std::move(log)) {}

  RuleKind Kind() const { return kind_; }
  // The short title shown to the user, as text.
  const std::string& Title() const { return title_; }
  // The message shown to the user, as HTML.
  const std::string& Message() const { return message_; }
  // The log text for the operator, ending with the line that names the
  // place that asked for the check.
  const std::string& Log() const { return log_; }

 private:
  RuleKind kind_;
  std::string title_;
  std::string message_;
  std::string log_;
};

// The refusal with the title, the (HTML) message and the log text; its log
// names `caller` as the place where it was created. The Error's message is
// the log text.
platform::base::Error BadRequest(const std::string& title, const std::string& message, const std::string& logText,
                                 std::source_location caller);

}  // namespace vnx::domain::id
