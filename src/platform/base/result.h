#pragma once

// Expected failures travel as values: a Result<T> holds either a T or an
// Error. An Error carries a message and, optionally, a detail object of a
// richer kind (an error answer, for instance) that callers may ask for.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace vnx::platform::base {

// Base of the richer kinds of error an Error may carry.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message, std::shared_ptr<const ErrorDetail> detail = nullptr)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const std::string& Message() const { return message_; }
  const std::shared_ptr<const ErrorDetail>& Detail() const { return detail_; }

  // The detail as the kind D, or nullptr when it is of another kind or absent.
  template <class D>
  const D* As() const {
    return dynamic_cast<const D*>(detail_.get());
  }
  template <class D>
  std::shared_ptr<const D> Share() const {
    return std::dynamic_pointer_cast<const D>(detail_);
  }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
};

// An Error with a message formatted by fmt.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : value_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool Ok() const { return value_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & { return std::get<0>(value_); }
  const T& Value() const& { return std::get<0>(value_); }
  T&& Value() && { return std::get<0>(std::move(value_)); }

  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T&& operator*() && { return std::move(*this).Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  const Error& Err() const& { return std::get<1>(value_); }
  Error&& Err() && { return std::get<1>(std::move(value_)); }

 private:
  std::variant<T, Error> value_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool Ok() const { return !error_.has_value(); }
  explicit operator bool() const { return Ok(); }

  const Error& Err() const& { return *error_; }
  Error&& Err() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// The success value of a Result<void>.
inline Result<void> Success() { return {}; }

}  // namespace vnx::platform::base
