/*
 * Works out how far a run has come from the posted step and case numbers and the version's size.
 * Both Init methods load the version, then set the current value and the total; the total
 * functions also serve the sequence pages, so bar and pages count alike.
 */
#include "web/handler/execution/progress.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "web/handler/context_entities.h"
#include "web/handler/version.h"

namespace vnx::web::handler::execution {

namespace {
// Page numbers come from the client: sums are formed wide and clamped, so
// a number near the 32-bit limits cannot overflow.
int clampedSum(int64_t a, int64_t b, int64_t c = 0) {
  return static_cast<int>(
      std::clamp<int64_t>(a + b + c, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

int32_t getFormValueInt(const http::Request& r, std::string_view key) {
  const std::string& value = r.FormValue(key);
  // An absent step thus gives a current value of 0 for a case, since Init adds 2.
  if (value.empty()) return -2;
  return StringToInt(value);
}

base::Result<void> caseProgress::Init(const http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Case == nullptr) return c.Err.AsError();
  auto version = GetTestCaseVersion(r, *c.Case);
  if (!version.Ok()) return std::move(version).Err();
  // With four steps the total is 7, and a posted step 4 gives 6.
  Set(clampedSum(getFormValueInt(r, kStepValue), 2), static_cast<int>((*version)->Steps.size()) + 3);
  return base::Success();
}

base::Result<void> sequenceProgress::Init(const http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Sequence == nullptr) return c.Err.AsError();
  auto version = GetTestSequenceVersion(r, *c.Sequence);
  if (!version.Ok()) return std::move(version).Err();
  const int step = getFormValueInt(r, kStepValue);
  const int caseNr = getFormValueInt(r, kCaseValue);
  // Adds the work before the current case, hence the case number less one.
  Set(clampedSum(step, totalWorkStepsUpTo(**version, clampedSum(caseNr, -1)), 2), totalWorkSteps(**version));
  return base::Success();
}

int totalWorkSteps(const domain::test::SequenceVersion& version) {
  // Two cases with six included steps: 6 + 4 + 3 = 13.
  return version.CountIncludedSteps() + 2 * static_cast<int>(version.Cases.size()) + 3;
}

int totalWorkStepsUpTo(const domain::test::SequenceVersion& version, int maxCaseNr) {
  if (maxCaseNr < 0) return 0;
  if (maxCaseNr == 0) return 1;
  return clampedSum(version.CountIncludedStepsUpTo(maxCaseNr - 1), 2 * int64_t{maxCaseNr}, 1);
}

int progressPercent(int current, int total) {
  // Avoids dividing by zero.
  if (total <= 0) return 0;
  return static_cast<int>(static_cast<double>(current) / static_cast<double>(total) * 100.0);
}

}  // namespace vnx::web::handler::execution
