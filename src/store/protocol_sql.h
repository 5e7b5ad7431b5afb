#pragma once

// The execution protocol store: case protocols in "test_case_protocols" with
// their step protocols and precondition results, sequence protocols in
// "test_sequence_protocols" with their precondition results. A case protocol
// run inside a sequence run carries the sequence protocol's row id in
// test_sequence (cleared by the schema when that protocol goes with its
// sequence); a sequence protocol's list of case protocols is rebuilt from
// those tags on every load. Protocols refer to their test and project
// by row id, so their identifiers follow renamed tests.
//
// Results are stored as their names; a result outside the five is refused on
// write, so every stored protocol stays readable. Protocol numbers are
// unique per test across its versions (the schema enforces it too).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/dashboard/dashboard.h"
#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/protocol_nr.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/batches.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The narrow views of the protocol store that the middleware, the handlers
// and the execution wizard hold; the numbering and the result folding use
// ProtocolLister and CaseProtocolGetter of the domain. Lists come in the
// order the protocols were stored.

class CaseProtocolAdder {
 public:
  virtual ~CaseProtocolAdder() = default;
  // Stores the case protocol under the case and version its TestVersion
  // names, with its number, which no other protocol of the case may hold.
  // A result outside the five is refused. The version is not used. A case
  // deleted meanwhile is a GoneError, and nothing is stored.
  virtual base::Result<void> AddCaseProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                             const domain::test::CaseVersion& version) const = 0;
};

// A stored case protocol is free until a sequence protocol takes it as part
// of its run; it is released only when that sequence is deleted (and its
// protocols with it), and stays with its case.
enum class CaseProtocolRun {
  NotStored,
  Free,
  Attached,
};

class SequenceProtocolAdder {
 public:
  virtual ~SequenceProtocolAdder() = default;
  // Stores the sequence protocol under the sequence and version its
  // TestVersion names and attaches to it the listed case protocols that
  // belong to its run: those of the sequence's project, of cases that the
  // run's sequence version lists, that no sequence protocol holds yet.
  // The version is not used. A sequence deleted meanwhile is a GoneError,
  // and nothing is stored.
  virtual base::Result<void> AddSequenceProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                                 const domain::test::SequenceVersion& version) const = 0;
  // The save of a run that the caller has checked, all or nothing, under
  // the sequence the record was loaded from, by its row (whatever names the
  // protocol's ids carry, which may be those of before a rename): the
  // listed case protocols are those of the version's cases in their order,
  // the i-th a protocol of the i-th case (by its row) with the listed
  // version and number. Each must be stored, held by no sequence protocol
  // and listed once, and the version must be one the sequence has.
  // Otherwise nothing is stored and the error is a conflict (IsConflict)
  // that names the case protocol: another save took it in the meantime, or
  // the list was never the run's. A sequence deleted meanwhile is a
  // GoneError; a number another protocol of the sequence holds, the error
  // of IsProtocolNrTaken.
  virtual base::Result<void> AddSequenceRunProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                                    const domain::test::Sequence& sequence,
                                                    const domain::test::SequenceVersion& version) const = 0;
  // Where the protocol of that version and number of the case the record
  // was loaded from (by its row; the id's names play no part) stands
  // towards the sequence runs.
  virtual base::Result<CaseProtocolRun> GetCaseProtocolRun(const domain::test::Case& testCase,
                                                           const domain::id::ProtocolID& id) const = 0;
  // That protocol itself, under the case's current name; an error when it
  // is not stored.
  virtual base::Result<domain::test::CaseExecutionProtocol> GetCaseRunProtocol(
      const domain::test::Case& testCase, const domain::id::ProtocolID& id) const = 0;
};

// What the execution wizard saves a case protocol through and reads the
// stored ones back with.
class CaseProtocolRecorder {
 public:
  virtual ~CaseProtocolRecorder() = default;
  virtual base::Result<void> AddCaseProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                             const domain::test::CaseVersion& version) const = 0;
  // Stores the protocol of a run of the case the record was loaded from,
  // by its row: under the case as it is named now, whatever name the
  // protocol's TestVersion carries (the run may have begun before a
  // rename). A case deleted meanwhile is a GoneError; a number another
  // protocol of the case holds, the error of IsProtocolNrTaken. Nothing is
  // stored then.
  virtual base::Result<void> AddCaseRunProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                                const domain::test::Case& testCase) const = 0;
  virtual base::Result<domain::test::CaseExecutionProtocol> GetCaseExecutionProtocol(
      const domain::id::ProtocolID& id) const = 0;
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const = 0;
};

// What the middleware loads a case's protocols with.
class CaseProtocolStore {
 public:
  virtual ~CaseProtocolStore() = default;
  // All protocols of the case, of every version, run alone or in sequences.
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const = 0;
  // The protocol of that number among them, of whichever version; none when
  // the case has no such protocol. The store reads that one protocol alone,
  // so the cost does not follow the case's history.
  virtual base::Result<std::optional<domain::test::CaseExecutionProtocol>> FindCaseExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const;
};

// What the middleware loads a sequence's protocols with.
class SequenceProtocolStore {
 public:
  virtual ~SequenceProtocolStore() = default;
  // All protocols of the sequence, of every version.
  virtual base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const = 0;
  // The protocol of that number among them; none when there is none.
  virtual base::Result<std::optional<domain::test::SequenceExecutionProtocol>> FindSequenceExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const;
};

class CaseProtocolLister {
 public:
  virtual ~CaseProtocolLister() = default;
  // One case protocol; an error when it is not stored.
  virtual base::Result<domain::test::CaseExecutionProtocol> GetCaseExecutionProtocol(
      const domain::id::ProtocolID& id) const = 0;
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const = 0;
  // The case protocols of all cases of the project.
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const = 0;
  // The same list without the step and precondition results of each run,
  // for pages that show versions, variants, dates and results only.
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseProtocolSummariesForProject(
      const domain::id::ProjectID& project) const = 0;
  // The protocol map of the project's dashboard: under each case with
  // protocols, of each SUT version and variant name it was executed on,
  // the protocol that the cell shows (by the rule of domain/dashboard/
  // latest.h), with what a cell reads of it: its SUT version and variant,
  // execution date and result. The dashboard picks the same cells from it
  // as from all protocols, in memory that follows the cells, not the
  // protocols. (The map of all summaries serves too.)
  virtual base::Result<domain::dashboard::CaseProtocolMap> GetCaseProtocolMapForProject(
      const domain::id::ProjectID& project) const {
    auto all = GetCaseProtocolSummariesForProject(project);
    if (!all) return std::move(all).Err();
    domain::dashboard::CaseProtocolMap map;
    for (auto& p : *all) map[p.TestVersion.GetTestID()].push_back(std::move(p));
    return map;
  }
};

class SequenceProtocolLister {
 public:
  virtual ~SequenceProtocolLister() = default;
  // One sequence protocol; an error when it is not stored.
  virtual base::Result<domain::test::SequenceExecutionProtocol> GetSequenceExecutionProtocol(
      const domain::id::ProtocolID& id) const = 0;
  virtual base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const = 0;
  // The sequence protocols of all sequences of the project.
  virtual base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const = 0;
  // The same list without the precondition results and the case protocols
  // of each run.
  virtual base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceProtocolSummariesForProject(
      const domain::id::ProjectID& project) const = 0;
  // The sequence twin of GetCaseProtocolMapForProject.
  virtual base::Result<domain::dashboard::SequenceProtocolMap> GetSequenceProtocolMapForProject(
      const domain::id::ProjectID& project) const {
    auto all = GetSequenceProtocolSummariesForProject(project);
    if (!all) return std::move(all).Err();
    domain::dashboard::SequenceProtocolMap map;
    for (auto& p : *all) map[p.TestVersion.GetTestID()].push_back(std::move(p));
    return map;
  }
};

// A list of protocols a few at a time, for answers too large to hold all
// of a project's protocols at once: newest first (by execution date; those
// of one moment in the order they were stored), as they were when the
// reader was made. Each batch is read in a read transaction of its own that
// has ended when Next returns; each protocol comes whole as it was stored
// at one moment, one deleted meanwhile is left out (orm::KeyedBatches). A
// reader is used by one thread at a time, but for the batches taken, as
// TestCaseReader has them.
template <class P>
class ProtocolReader {
 public:
  virtual ~ProtocolReader() = default;
  // The next protocols, at most `count` (at least one is asked for); none
  // once all are read.
  virtual base::Result<std::vector<P>> Next(std::size_t count) = 0;
  // The same into `out`, whose room (and that of the protocols it holds)
  // the reader may reuse.
  virtual base::Result<void> NextInto(std::size_t count, std::vector<P>& out) = 0;
  // Whether every protocol is read or taken.
  virtual bool Done() const = 0;
  // Batches taken in the list's order and read apart, as TestCaseReader's.
  virtual orm::TakenKeys Take(std::size_t count) = 0;
  // About the bytes the reader holds while the list is read (its keys):
  // what an answer that streams it holds between two batches.
  virtual std::size_t HeldBytes() const { return 0; }
  virtual base::Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<P>& out) = 0;
};
using CaseProtocolReader = ProtocolReader<domain::test::CaseExecutionProtocol>;
using SequenceProtocolReader = ProtocolReader<domain::test::SequenceExecutionProtocol>;

class CaseProtocolStreamer {
 public:
  virtual ~CaseProtocolStreamer() = default;
  // The protocols of the project's cases; none for a project not stored.
  virtual base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(
      const domain::id::ProjectID& project) const = 0;
  // The protocols of the case, as GetCaseExecutionProtocols has them.
  virtual base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::TestID& id) const = 0;
};

class SequenceProtocolStreamer {
 public:
  virtual ~SequenceProtocolStreamer() = default;
  virtual base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::ProjectID& project) const = 0;
  virtual base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::TestID& id) const = 0;
};

// The protocol store with all its operations.
class Protocols : public CaseProtocolAdder,
                  public CaseProtocolRecorder,
                  public SequenceProtocolAdder,
                  public CaseProtocolStore,
                  public SequenceProtocolStore,
                  public CaseProtocolLister,
                  public SequenceProtocolLister,
                  public CaseProtocolStreamer,
                  public SequenceProtocolStreamer,
                  public domain::test::ProtocolLister {
 public:
  base::Result<void> AddCaseProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                     const domain::test::CaseVersion& version) const override = 0;
  base::Result<void> AddSequenceProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                         const domain::test::SequenceVersion& version) const override = 0;
  base::Result<void> AddCaseRunProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                        const domain::test::Case& testCase) const override = 0;
  base::Result<void> AddSequenceRunProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                            const domain::test::Sequence& sequence,
                                            const domain::test::SequenceVersion& version) const override = 0;
  base::Result<CaseProtocolRun> GetCaseProtocolRun(const domain::test::Case& testCase,
                                                   const domain::id::ProtocolID& id) const override = 0;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseRunProtocol(
      const domain::test::Case& testCase, const domain::id::ProtocolID& id) const override = 0;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseExecutionProtocol(
      const domain::id::ProtocolID& id) const override = 0;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const override = 0;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override = 0;
  base::Result<domain::test::SequenceExecutionProtocol> GetSequenceExecutionProtocol(
      const domain::id::ProtocolID& id) const override = 0;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const override = 0;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override = 0;
  // The numbers of every stored protocol of the version's test (all its
  // versions, run alone or in sequences), each id carrying the asked
  // version. A test that is not stored has none.
  virtual base::Result<std::vector<domain::id::ProtocolID>> GetTestVersionProtocols(
      const domain::id::TestVersionID& testVersion) const = 0;
  // By the test's row, through the unique index of (test, number).
  base::Result<int32_t> GetHighestProtocolNr(const domain::test::NumberedTest& test) const override = 0;
};

class protocolsSQL final : public Protocols {
 public:
  explicit protocolsSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> AddCaseProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                     const domain::test::CaseVersion& version) const override;
  base::Result<void> AddSequenceProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                         const domain::test::SequenceVersion& version) const override;
  base::Result<void> AddCaseRunProtocol(const domain::test::CaseExecutionProtocol& protocol,
                                        const domain::test::Case& testCase) const override;
  base::Result<void> AddSequenceRunProtocol(const domain::test::SequenceExecutionProtocol& protocol,
                                            const domain::test::Sequence& sequence,
                                            const domain::test::SequenceVersion& version) const override;
  base::Result<CaseProtocolRun> GetCaseProtocolRun(const domain::test::Case& testCase,
                                                   const domain::id::ProtocolID& id) const override;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseRunProtocol(const domain::test::Case& testCase,
                                                                       const domain::id::ProtocolID& id) const override;
  base::Result<domain::test::CaseExecutionProtocol> GetCaseExecutionProtocol(
      const domain::id::ProtocolID& id) const override;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const override;
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<domain::test::SequenceExecutionProtocol> GetSequenceExecutionProtocol(
      const domain::id::ProtocolID& id) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocolsForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::id::ProtocolID>> GetTestVersionProtocols(
      const domain::id::TestVersionID& testVersion) const override;
  base::Result<int32_t> GetHighestProtocolNr(const domain::test::NumberedTest& test) const override;
  // The path of the database file.
  std::string NumberingScope() const override;
  // One row by the unique (test, number) index, whatever the test's history.
  base::Result<std::optional<domain::test::CaseExecutionProtocol>> FindCaseExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const override;
  base::Result<std::optional<domain::test::SequenceExecutionProtocol>> FindSequenceExecutionProtocol(
      const domain::id::TestID& id, int32_t protocolNr) const override;

  // The keys (row id, date) read once; each batch's rows by their ids.
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(
      const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::TestID& id) const override;
  base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::ProjectID& project) const override;
  base::Result<std::unique_ptr<SequenceProtocolReader>> ReadSequenceProtocols(
      const domain::id::TestID& id) const override;

  // Two statements each (a count and the rows), no row records between.
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseProtocolSummariesForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceProtocolSummariesForProject(
      const domain::id::ProjectID& project) const override;
  // One statement each, the cells picked while it is read: no row is read
  // whole.
  base::Result<domain::dashboard::CaseProtocolMap> GetCaseProtocolMapForProject(
      const domain::id::ProjectID& project) const override;
  base::Result<domain::dashboard::SequenceProtocolMap> GetSequenceProtocolMapForProject(
      const domain::id::ProjectID& project) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The protocol store on the shared engine.
std::shared_ptr<protocolsSQL> GetProtocolStore();

// The error of a protocol that is not stored (also of a stored text that is
// no result name).
inline constexpr const char* kInvalidResultText = "Invalid string for result";
// A protocol number that another protocol of the test holds already.
inline constexpr const char* kProtocolNrTakenFormat = "the protocol number {} of the test {} is already taken";
// The detail of that error: nothing was stored, and the save may draw
// another number (domain::test::ProtocolNrTaken) and try again.
class ProtocolNrTakenError final : public base::ErrorDetail {};
inline bool IsProtocolNrTaken(const base::Error& err) { return err.As<ProtocolNrTakenError>() != nullptr; }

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
// With a negative sequence protocol row id: the protocols of the case. With
// any other: the case protocols of the TestID's project that carry that
// sequence protocol's row id.
base::Result<std::vector<domain::test::CaseExecutionProtocol>> listCaseProtocols(orm::Handle& h,
                                                                                 const domain::id::TestID& id,
                                                                                 int64_t sequenceProtocolRowID);

}  // namespace vnx::store
