#pragma once

// The result scale of executions. In JSON a result is its number, in the
// database its name; people read it as its label.

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/id/json_fields.h"
#include "platform/base/result.h"

namespace vnx::domain::test {

namespace base = vnx::platform::base;

enum class Result : int32_t {
  NotAssessed = 0,
  Pass = 1,
  PartiallySuccessful = 2,
  Fail = 3,
  NotApplicable = 4,
};

// The name for 0 to 4; any other value as its decimal digits.
std::string String(Result r);
// The words the pages and documents show for 0 to 4 ("Partially
// successful", "Not assessed", ...); any other value as its decimal digits.
std::string Label(Result r);
inline int32_t Integer(Result r) { return static_cast<int32_t>(r); }
// Whether the value is one of the five results.
inline bool IsValid(Result r) { return Integer(r) >= 0 && Integer(r) <= 4; }

// Exactly one of the five names gives its value; any other text fails with
// "Invalid string for result".
base::Result<Result> ParseResult(std::string_view s);

// One step of folding case results into a sequence result: Fail if either
// is Fail, else Pass if both are Pass, else NotAssessed if both are
// NotAssessed, else PartiallySuccessful.
Result CombineResults(Result running, Result next);

// The number; reading refuses numbers outside 0 to 4.
inline id::Json ToJson(Result r) { return id::Json(Integer(r)); }
base::Result<void> FromJson(const id::Json& json, Result& r);

}  // namespace vnx::domain::test
