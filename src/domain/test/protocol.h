#pragma once

// Execution protocols: one run of one version of a test case or sequence,
// with who ran it against which SUT version and variant, when, what was
// observed for each step and precondition, the result and the time needed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/result.h"
#include "platform/base/json.h"
#include "platform/base/json_fields.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::test {

struct StepExecutionProtocol {
  duration::Duration NeededTime;
  std::string ObservedBehavior;
  test::Result Result = test::Result::NotAssessed;
  std::string Comment;
  bool Visited = false;  // the tester saved the step

  friend bool operator==(const StepExecutionProtocol&, const StepExecutionProtocol&) = default;
};

struct PreconditionResult {
  test::Precondition Precondition;
  std::string Result;  // free text noted by the tester

  friend bool operator==(const PreconditionResult&, const PreconditionResult&) = default;
};

struct CaseExecutionProtocol {
  id::TestVersionID TestVersion;
  int32_t ProtocolNr = 0;  // within its test, from 1
  std::string SUTVersion;
  std::string SUTVariant;
  base::Time ExecutionDate;  // local time of the save
  std::string UserName;      // display name of the tester
  bool IsAnonymous = false;
  std::vector<PreconditionResult> PreconditionResults;
  std::vector<StepExecutionProtocol> StepProtocols;
  test::Result Result = test::Result::NotAssessed;
  std::string Comment;
  duration::Duration OtherNeededTime;  // outside the steps

  id::ProtocolID ID() const { return id::ProtocolID(TestVersion, ProtocolNr); }

  // Replaces the protocol of step stepNr (from 1) with these values and
  // marks it visited. An error, changing nothing, when the list has no such
  // step, the result is none of the five or the needed time is negative.
  base::Result<void> SaveStep(int32_t stepNr, std::string_view observedBehavior, test::Result result,
                              std::string_view comment, duration::Duration neededTime);
  // Sets result and comment and adds neededTime to OtherNeededTime. An
  // error, changing nothing, for a result that is none of the five, a
  // negative needed time or a sum beyond 64-bit nanoseconds.
  base::Result<void> Finish(test::Result result, std::string_view comment, duration::Duration neededTime);
  // Every step visited (true without steps).
  bool IsFinished() const;
  // OtherNeededTime plus the time of every step, saturated at the largest
  // span rather than wrapped around.
  duration::Duration GetNeededTime() const;
  bool Equals(const CaseExecutionProtocol& other) const { return *this == other; }

  friend bool operator==(const CaseExecutionProtocol&, const CaseExecutionProtocol&) = default;
};

// Loads stored case protocols; implemented by the protocol store.
class CaseProtocolGetter {
 public:
  virtual ~CaseProtocolGetter() = default;
  virtual base::Result<CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID& id) const = 0;
};

struct SequenceExecutionProtocol {
  id::TestVersionID TestVersion;
  int32_t ProtocolNr = 0;
  test::Result Result = test::Result::NotAssessed;  // folded from the case protocols
  std::string SUTVersion;
  std::string SUTVariant;
  base::Time ExecutionDate;
  std::string UserName;
  bool IsAnonymous = false;
  std::vector<PreconditionResult> PreconditionResults;
  std::vector<id::ProtocolID> CaseExecutionProtocols;  // in the order of the run
  duration::Duration OtherNeededTime;                  // outside the cases

  id::ProtocolID ID() const { return id::ProtocolID(TestVersion, ProtocolNr); }

  // Appends the case protocol's identifier and folds its result in.
  void AddCaseExecutionProtocol(const CaseExecutionProtocol& caseProtocol);
  // Recomputes Result from the listed case protocols, loaded through cpg:
  // NotAssessed for none; otherwise the first result, folded with each
  // further one. A load error ends it at once (Result keeps what it had
  // reached) and is returned.
  base::Result<void> UpdateResult(const CaseProtocolGetter& cpg);
  bool Equals(const SequenceExecutionProtocol& other) const { return *this == other; }

  friend bool operator==(const SequenceExecutionProtocol&, const SequenceExecutionProtocol&) = default;
};

// The field tables of the protocols, key by key in the fields' order. They
// drive ToJson below, every writer that streams protocols (the protocol
// lists) and the pages' view of them. The tester's name is shown to some
// readers only: the answers and pages, written with the hook
// WithoutAnonymousTester, name nobody for a protocol marked anonymous.
constexpr auto FieldsOf(const StepExecutionProtocol&) {
  using base::Field;
  using S = StepExecutionProtocol;
  return base::Fields{Field{"NeededTime", &S::NeededTime}, Field{"ObservedBehavior", &S::ObservedBehavior},
                      Field{"Result", &S::Result}, Field{"Comment", &S::Comment}, Field{"Visited", &S::Visited}};
}
constexpr auto FieldsOf(const PreconditionResult&) {
  using base::Field;
  return base::Fields{Field{"Precondition", &PreconditionResult::Precondition},
                      Field{"Result", &PreconditionResult::Result}};
}
constexpr auto FieldsOf(const CaseExecutionProtocol&) {
  using base::Field;
  using P = CaseExecutionProtocol;
  return base::Fields{Field{"TestVersion", &P::TestVersion},
                      Field{"ProtocolNr", &P::ProtocolNr},
                      Field{"SUTVersion", &P::SUTVersion},
                      Field{"SUTVariant", &P::SUTVariant},
                      Field{"ExecutionDate", &P::ExecutionDate},
                      Field{"UserName", &P::UserName, base::Shown::ToSomeReaders},
                      Field{"IsAnonymous", &P::IsAnonymous},
                      Field{"PreconditionResults", &P::PreconditionResults},
                      Field{"StepProtocols", &P::StepProtocols},
                      Field{"Result", &P::Result},
                      Field{"Comment", &P::Comment},
                      Field{"OtherNeededTime", &P::OtherNeededTime}};
}
constexpr auto FieldsOf(const SequenceExecutionProtocol&) {
  using base::Field;
  using P = SequenceExecutionProtocol;
  return base::Fields{Field{"TestVersion", &P::TestVersion},
                      Field{"ProtocolNr", &P::ProtocolNr},
                      Field{"Result", &P::Result},
                      Field{"SUTVersion", &P::SUTVersion},
                      Field{"SUTVariant", &P::SUTVariant},
                      Field{"ExecutionDate", &P::ExecutionDate},
                      Field{"UserName", &P::UserName, base::Shown::ToSomeReaders},
                      Field{"IsAnonymous", &P::IsAnonymous},
                      Field{"PreconditionResults", &P::PreconditionResults},
                      Field{"CaseExecutionProtocols", &P::CaseExecutionProtocols},
                      Field{"OtherNeededTime", &P::OtherNeededTime}};
}

// A hook of base::WriteJsonValue (and of the pages' view): the record
// keeps the name of whoever ran a protocol marked anonymous (the tester's
// own pages and the operator may need it), but what the system shows of it
// leaves the name empty.
struct WithoutAnonymousTester {
  bool Withholds(const CaseExecutionProtocol& p) const { return p.IsAnonymous; }
  bool Withholds(const SequenceExecutionProtocol& p) const { return p.IsAnonymous; }
};

id::Json ToJson(const StepExecutionProtocol& s);
base::Result<void> FromJson(const id::Json& json, StepExecutionProtocol& s);
id::Json ToJson(const PreconditionResult& p);
base::Result<void> FromJson(const id::Json& json, PreconditionResult& p);
id::Json ToJson(const CaseExecutionProtocol& p);
base::Result<void> FromJson(const id::Json& json, CaseExecutionProtocol& p);
id::Json ToJson(const SequenceExecutionProtocol& p);
base::Result<void> FromJson(const id::Json& json, SequenceExecutionProtocol& p);

}  // namespace vnx::domain::test
