/*
 * Carries out the state changes of a test run and turns the protocols into JSON and back. For a
 * case, steps are saved one by one and the run is then closed with an overall result, with checks
 * made before members change. For a sequence, the result is folded from its case results, either
 * as each case is added or again from stored protocols. Failures come back as results for the
 * caller to check. The JSON functions rely on the field tables in the header.
 */
#include "domain/test/protocol.h"

#include <algorithm>

namespace vnx::domain::test {

using id::FromJson;
using id::ToJson;

namespace {

// An enum variable can hold a number outside its enumerators after a cast, for example 5 or -1, so
// the range is checked before such a value is stored.
base::Result<void> checkResult(test::Result result) {
  if (!IsValid(result)) return base::Errorf("{} is no result (0 to 4)", Integer(result));
  return base::Success();
}

base::Result<void> checkNeededTime(duration::Duration neededTime) {
  if (neededTime < duration::Duration()) return base::Errorf("the needed time {} is negative", neededTime.String());
  return base::Success();
}

}  // namespace

base::Result<void> CaseExecutionProtocol::SaveStep(int32_t stepNr, std::string_view observedBehavior,
                                                   test::Result result, std::string_view comment,
                                                   duration::Duration neededTime) {
  // Zero needs the first test: it would pass the size comparison and then index one before the
  // first step. With two steps, 1 and 2 are accepted, 0 and 3 refused.
  if (stepNr < 1 || static_cast<std::size_t>(stepNr) > StepProtocols.size()) {
    return base::Errorf("step {} does not exist; the protocol has {} steps", stepNr, StepProtocols.size());
  }
  if (auto r = checkResult(result); !r.Ok()) return r;
  if (auto r = checkNeededTime(neededTime); !r.Ok()) return r;
  // The whole step is replaced, so saving it again drops its earlier time instead of adding to it.
  StepProtocols[static_cast<std::size_t>(stepNr) - 1] = StepExecutionProtocol{
      .NeededTime = neededTime,
      .ObservedBehavior = std::string(observedBehavior),
      .Result = result,
      .Comment = std::string(comment),
      .Visited = true,
  };
  return base::Success();
}

base::Result<void> CaseExecutionProtocol::Finish(test::Result result, std::string_view comment,
                                                 duration::Duration neededTime) {
  if (auto r = checkResult(result); !r.Ok()) return r;
  if (auto r = checkNeededTime(neededTime); !r.Ok()) return r;
  // Stored as it is: a sum beyond the count is refused, not saturated.
  auto other = OtherNeededTime.AddExactly(neededTime);
  // The sum is still in a local here, so returning leaves result, comment and time untouched.
  if (!other.Ok()) return std::move(other).Err();
  Result = result;
  Comment = std::string(comment);
  OtherNeededTime = *other;
  return base::Success();
}

bool CaseExecutionProtocol::IsFinished() const {
  // Only the visited mark counts; a step saved as NotAssessed is finished too.
  return std::all_of(StepProtocols.begin(), StepProtocols.end(),
                     [](const StepExecutionProtocol& s) { return s.Visited; });
}

duration::Duration CaseExecutionProtocol::GetNeededTime() const {
  // Only shown: saturates rather than wraps around.
  duration::Duration sum = OtherNeededTime;
  for (const auto& s : StepProtocols) sum = sum.Add(s.NeededTime);
  return sum;
}

void SequenceExecutionProtocol::AddCaseExecutionProtocol(const CaseExecutionProtocol& caseProtocol) {
  CaseExecutionProtocols.push_back(caseProtocol.ID());
  // The size is read after the append, so 1 means the first case. Its result is taken over
  // unfolded: folding Pass into the initial NotAssessed would give PartiallySuccessful.
  Result = CaseExecutionProtocols.size() == 1 ? caseProtocol.Result : CombineResults(Result, caseProtocol.Result);
}

base::Result<void> SequenceExecutionProtocol::UpdateResult(const CaseProtocolGetter& cpg) {
  if (CaseExecutionProtocols.empty()) {
    Result = test::Result::NotAssessed;
    return base::Success();
  }
  for (std::size_t i = 0; i < CaseExecutionProtocols.size(); ++i) {
    auto loaded = cpg.GetCaseExecutionProtocol(CaseExecutionProtocols[i]);
    if (!loaded.Ok()) return std::move(loaded).Err();
    // The first load overwrites the old result, so nothing stale enters the fold.
    Result = i == 0 ? loaded->Result : CombineResults(Result, loaded->Result);
  }
  return base::Success();
}

// --- JSON ---

id::Json ToJson(const StepExecutionProtocol& s) { return id::FieldsToJson(s); }

base::Result<void> FromJson(const id::Json& json, StepExecutionProtocol& s) {
  return id::FieldsFromJson(json, s, "a step protocol");
}

id::Json ToJson(const PreconditionResult& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, PreconditionResult& p) {
  return id::FieldsFromJson(json, p, "a precondition result");
}

id::Json ToJson(const CaseExecutionProtocol& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, CaseExecutionProtocol& p) {
  return id::FieldsFromJson(json, p, "a case execution protocol");
}

id::Json ToJson(const SequenceExecutionProtocol& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, SequenceExecutionProtocol& p) {
  return id::FieldsFromJson(json, p, "a sequence execution protocol");
}

}  // namespace vnx::domain::test
