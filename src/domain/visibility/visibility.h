#pragma once

// Who may see a project or group: 1 public, 2 internal, 3 private; 0 is no
// valid visibility. Other numbers can reach a record from stored data and
// are kept as they are (they grant nothing, see project::GetPermissions).

#include <cstdint>
#include <string_view>

#include "domain/id/json_fields.h"
#include "platform/base/result.h"

namespace vnx::domain::visibility {

namespace base = vnx::platform::base;

enum class Visibility : int32_t {
  Invalid = 0,
  Public = 1,
  Internal = 2,
  Private = 3,
};

// The value of a form's word: "public", "internal" or "private", matched
// exactly; any other text is an error.
base::Result<Visibility> StringToVis(std::string_view word);

// JSON records carry the number.
inline id::Json ToJson(Visibility v) { return id::Json(static_cast<int32_t>(v)); }
base::Result<void> FromJson(const id::Json& json, Visibility& v);

}  // namespace vnx::domain::visibility
