/*
 * Converts results to and from their text and number forms, and folds two results into one. String
 * and Label use the result's number as an index, so IsValid guards the lookup and a value outside
 * 0 to 4 comes out as digits. ParseResult and FromJson go the other way and refuse what they don't
 * know.
 */
#include "domain/test/result.h"

#include <array>

namespace vnx::domain::test {

namespace {

// ParseResult casts the index found here to Result, so the order must follow the enum's numbers.
constexpr std::array<std::string_view, 5> kNames = {"NotAssessed", "Pass", "PartiallySuccessful", "Fail",
                                                    "NotApplicable"};
constexpr std::array<std::string_view, 5> kLabels = {"Not assessed", "Pass", "Partially successful", "Fail",
                                                     "Not applicable"};

}  // namespace

std::string String(Result r) {
  if (IsValid(r)) return std::string(kNames[static_cast<std::size_t>(Integer(r))]);
  return std::to_string(Integer(r));
}

std::string Label(Result r) {
  if (IsValid(r)) return std::string(kLabels[static_cast<std::size_t>(Integer(r))]);
  return std::to_string(Integer(r));
}

base::Result<Result> ParseResult(std::string_view s) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (s == kNames[i]) return static_cast<Result>(i);
  }
  return base::Error("Invalid string for result");
}

Result CombineResults(Result running, Result next) {
  if (running == Result::Fail || next == Result::Fail) return Result::Fail;
  if (running == Result::Pass && next == Result::Pass) return Result::Pass;
  if (running == Result::NotAssessed && next == Result::NotAssessed) return Result::NotAssessed;
  // Mixed pairs end here, such as Pass with NotAssessed.
  return Result::PartiallySuccessful;
}

base::Result<void> FromJson(const id::Json& json, Result& r) {
  int32_t number = Integer(r);
  if (auto e = id::FromJson(json, number); !e.Ok()) return e;
  if (!IsValid(static_cast<Result>(number))) return base::Errorf("json: {} is no result (0 to 4)", number);
  // Assigned after both checks, so a failed read leaves r unchanged.
  r = static_cast<Result>(number);
  return base::Success();
}

}  // namespace vnx::domain::test
