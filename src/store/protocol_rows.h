#pragma once

// What the protocol store's own sources share: the protocol rows and their
// tables, the builders of protocol records from rows and the write helpers
// that run on a caller's handle. Nothing above the store includes it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/protocol_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// Runs reading work in a transaction of its own; the work's error is
// returned as it is (the transaction is rolled back), a failed commit as
// its error.
template <class F>
auto readInTransaction(orm::Engine& e, F&& work) -> std::invoke_result_t<F, orm::Transaction&> {
  auto tx = e.Begin(orm::TxKind::kRead);
  if (!tx) return std::move(tx).Err();
  auto result = std::forward<F>(work)(*tx);
  if (!result) return result;
  if (auto c = tx->Commit(); !c) return std::move(c).Err();
  return result;
}

// The rows of protocols hold the protocol's own number, SUT version and
// variant, execution date, anonymous flag and comment under their names.
// The rest is stored in a form of its own: the test by the row ids of the
// test (and, for a case run in a sequence, of the sequence protocol) and its
// version's number, the tester's name as Tester, the result by its name,
// the times as nanoseconds.
struct caseProtocolRow {
  int64_t ID = 0;
  int32_t ProtocolNr = 0;
  int64_t TestCase = 0;
  int32_t TestVersion = 0;
  int64_t TestSequence = 0;
  int64_t ProjectRowID = 0;
  std::string Tester;
  bool IsAnonymous = false;
  std::string SUTVersion;
  std::string SUTVariant;
  base::Time ExecutionDate;
  std::string Result;
  std::string Comment;
  int64_t OtherNeededTime = 0;
};
constexpr auto FieldsOf(const caseProtocolRow&) {
  using base::Field;
  using R = caseProtocolRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"ProtocolNr", &R::ProtocolNr},
                      Field{"TestCase", &R::TestCase},
                      Field{"TestVersion", &R::TestVersion},
                      Field{"TestSequence", &R::TestSequence},
                      Field{"ProjectRowID", &R::ProjectRowID},
                      Field{"Tester", &R::Tester},
                      Field{"IsAnonymous", &R::IsAnonymous},
                      Field{"SUTVersion", &R::SUTVersion},
                      Field{"SUTVariant", &R::SUTVariant},
                      Field{"ExecutionDate", &R::ExecutionDate},
                      Field{"Result", &R::Result},
                      Field{"Comment", &R::Comment},
                      Field{"OtherNeededTime", &R::OtherNeededTime}};
}
constexpr auto KeysByHand(const caseProtocolRow&) {
  return base::Keys{"ID",           "TestCase", "TestVersion", "TestSequence",
                    "ProjectRowID", "Tester",   "Result",      "OtherNeededTime"};
}
static_assert(base::kFitsIn<caseProtocolRow, domain::test::CaseExecutionProtocol>);
const orm::Table<caseProtocolRow>& caseProtocolTable();
// The rows of the ids, in no order that callers may count on.
base::Result<std::vector<caseProtocolRow>> readCaseProtocolRows(orm::Handle& h, const std::vector<int64_t>& ids);

struct stepProtocolRow {
  int64_t ID = 0;
  int64_t TestCase = 0;  // the case protocol's row id
  int32_t CaseProtocol = 0;
  int64_t NeededTime = 0;
  std::string ObservedBehavior;
  std::string Result;
  std::string Comment;
  bool Visited = false;  // any stored value but 0 reads as visited
};
constexpr auto FieldsOf(const stepProtocolRow&) {
  using base::Field;
  using R = stepProtocolRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"TestCase", &R::TestCase},
                      Field{"CaseProtocol", &R::CaseProtocol},
                      Field{"NeededTime", &R::NeededTime},
                      Field{"ObservedBehavior", &R::ObservedBehavior},
                      Field{"Result", &R::Result},
                      Field{"Comment", &R::Comment},
                      Field{"Visited", &R::Visited}};
}
constexpr auto KeysByHand(const stepProtocolRow&) {
  return base::Keys{"ID", "TestCase", "CaseProtocol", "NeededTime", "Result"};
}
static_assert(base::kFitsIn<stepProtocolRow, domain::test::StepExecutionProtocol>);
const orm::Table<stepProtocolRow>& stepProtocolTable();

struct preconditionResultRow {
  int64_t ID = 0;
  int64_t ProtocolID = 0;
  int64_t PreconditionID = 0;
  std::string PreconditionResult;
};
const orm::Table<preconditionResultRow>& casePreconditionResultTable();
const orm::Table<preconditionResultRow>& sequencePreconditionResultTable();

struct sequenceProtocolRow {
  int64_t ID = 0;
  int32_t ProtocolNr = 0;
  int64_t TestSequence = 0;
  int32_t TestVersion = 0;
  int64_t ProjectRowID = 0;
  std::string Result;
  std::string Tester;
  bool IsAnonymous = false;
  std::string SUTVersion;
  std::string SUTVariant;
  base::Time ExecutionDate;
  int64_t OtherNeededTime = 0;
};
constexpr auto FieldsOf(const sequenceProtocolRow&) {
  using base::Field;
  using R = sequenceProtocolRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"ProtocolNr", &R::ProtocolNr},
                      Field{"TestSequence", &R::TestSequence},
                      Field{"TestVersion", &R::TestVersion},
                      Field{"ProjectRowID", &R::ProjectRowID},
                      Field{"Result", &R::Result},
                      Field{"Tester", &R::Tester},
                      Field{"IsAnonymous", &R::IsAnonymous},
                      Field{"SUTVersion", &R::SUTVersion},
                      Field{"SUTVariant", &R::SUTVariant},
                      Field{"ExecutionDate", &R::ExecutionDate},
                      Field{"OtherNeededTime", &R::OtherNeededTime}};
}
constexpr auto KeysByHand(const sequenceProtocolRow&) {
  return base::Keys{"ID", "TestSequence", "TestVersion", "ProjectRowID", "Result", "Tester", "OtherNeededTime"};
}
static_assert(base::kFitsIn<sequenceProtocolRow, domain::test::SequenceExecutionProtocol>);
const orm::Table<sequenceProtocolRow>& sequenceProtocolTable();

// The pieces the case half, the sequence half and the queries share; each
// runs on the caller's handle.

// The stored text of a result; an error for a value outside the five.
base::Result<std::string> resultText(domain::test::Result r);

// A case protocol from its row; none when its case or project row is gone.
base::Result<std::optional<domain::test::CaseExecutionProtocol>> buildCaseProtocol(orm::Handle& h,
                                                                                   const caseProtocolRow& row);
// A sequence protocol from its row; none when its sequence or project row
// is gone. (Lists of either: buildProtocols in protocol_kind_sql.h.)
base::Result<std::optional<domain::test::SequenceExecutionProtocol>> buildSequenceProtocol(
    orm::Handle& h, const sequenceProtocolRow& row);
// The protocols of the rows appended to `out` in the rows' order, those
// whose test or project row is gone left out; what they are built from is
// read for all the rows at once.
base::Result<void> buildCaseProtocols(orm::Handle& h, std::span<const caseProtocolRow> rows,
                                      std::vector<domain::test::CaseExecutionProtocol>& out);
base::Result<void> buildSequenceProtocols(orm::Handle& h, std::span<const sequenceProtocolRow> rows,
                                          std::vector<domain::test::SequenceExecutionProtocol>& out);
// Stores the precondition results of a newly added protocol row of that
// kind, in their order.
base::Result<void> savePreconditionsForProtocol(orm::Handle& h, int64_t protocolRowID, domain::id::TestKind kind,
                                                const std::vector<domain::test::PreconditionResult>& results);
// An error when a protocol of the test of that kind and row id holds the
// number already; run while holding the write lock, so that it
// sees every protocol committed before.
base::Result<void> checkProtocolNrFree(orm::Handle& h, domain::id::TestKind kind, int64_t testRowID, int32_t protocolNr,
                                       const std::string& testName);

}  // namespace vnx::store
