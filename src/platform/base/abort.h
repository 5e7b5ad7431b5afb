#pragma once

// Aborting a request: programming errors and failures of the page machinery
// (a template that cannot be parsed or executed, a body that cannot be
// written) end the current request by throwing one of these. The routers'
// crash handler catches them, answers the request and the process goes on.
// Nothing else is thrown across module boundaries.

#include <exception>
#include <string>
#include <utility>

#include "platform/base/result.h"

namespace vnx::platform::base {

class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return Text().c_str(); }
  // The text written to the log for this abort.
  virtual const std::string& Text() const noexcept = 0;
};

// An abort that carries an error; the crash handler answers it like a
// returned error.
class AbortWithError : public Abort {
 public:
  explicit AbortWithError(Error error) : error_(std::move(error)) {}
  const Error& Err() const noexcept { return error_; }
  const std::string& Text() const noexcept override { return error_.Message(); }

 private:
  Error error_;
};

// An abort that carries any other value, written as text; the crash handler
// answers it with the page of an unexpected error.
class AbortWithValue : public Abort {
 public:
  explicit AbortWithValue(std::string value) : value_(std::move(value)) {}
  const std::string& Text() const noexcept override { return value_; }

 private:
  std::string value_;
};

}  // namespace vnx::platform::base
