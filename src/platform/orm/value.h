#pragma once

// The values that travel between the program and the database: what a
// statement binds and what a query gives back, one per column.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vnx::platform::orm {

// A binary string (stored as a BLOB).
using Blob = std::vector<unsigned char>;

// NULL, an integer, a real, a text or a binary string.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string, Blob>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::nullptr_t>(v); }

}  // namespace vnx::platform::orm
