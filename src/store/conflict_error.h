#pragma once

// The error of a save that lost a race: another save changed the record's
// stored state (added a version, say) after this record was loaded. The
// caller should load the record again; a handler answers it with 409.

#include <memory>
#include <string>
#include <utility>

#include "platform/base/result.h"

namespace vnx::store {

class ConflictError : public vnx::platform::base::ErrorDetail {};

inline vnx::platform::base::Error conflictError(std::string message) {
  return vnx::platform::base::Error(std::move(message), std::make_shared<const ConflictError>());
}

// Whether the error (also when wrapped by a failed transaction) is a conflict.
inline bool IsConflict(const vnx::platform::base::Error& err) { return err.As<ConflictError>() != nullptr; }

}  // namespace vnx::store
