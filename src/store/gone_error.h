#pragma once

// The error of a write to a record that another request deleted after this
// one loaded it: nothing was written, and the record is not coming back. A
// handler answers it as it answers a record that does not exist (404), or
// as a stale edit (409) where the edit names the version it was made on.

#include <memory>
#include <string>
#include <utility>

#include "platform/base/result.h"

namespace vnx::store {

// What is gone, for the answer that says so.
enum class Gone {
  Record,  // some other record (a comment, say): its handler tells
  Case,
  Sequence,
};

class GoneError : public vnx::platform::base::ErrorDetail {
 public:
  explicit GoneError(Gone what = Gone::Record) : what_(what) {}
  Gone What() const { return what_; }

 private:
  Gone what_;
};

inline vnx::platform::base::Error goneError(std::string message, Gone what = Gone::Record) {
  return vnx::platform::base::Error(std::move(message), std::make_shared<const GoneError>(what));
}

// Whether the error (also when wrapped by a failed transaction) is a write
// to a deleted record.
inline bool IsGone(const vnx::platform::base::Error& err) { return err.As<GoneError>() != nullptr; }

// The error of a save of a sequence that names a test case by a name that
// finds none by the time it is written (renamed or deleted since the client
// chose it): nothing was written. Not a GoneError: the sequence itself is
// there, and the client has to choose its cases again (409).
class ChosenCaseGone : public vnx::platform::base::ErrorDetail {
 public:
  explicit ChosenCaseGone(std::string name) : name_(std::move(name)) {}
  // The name the client chose the case by.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

inline vnx::platform::base::Error chosenCaseGone(std::string message, std::string name) {
  return vnx::platform::base::Error(std::move(message), std::make_shared<const ChosenCaseGone>(std::move(name)));
}

}  // namespace vnx::store
