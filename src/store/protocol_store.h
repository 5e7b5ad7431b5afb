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
#include <string>
#include <utility>
#include <vector>

#include "domain/dashboard/dashboard.h"
#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/protocol_nr.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/orm/batches.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The narrow views of the protocol store that the middleware, the handlers
// and the execution wizard hold; the numbering and the result folding use
// ProtocolLister and CaseProtocolGetter of the domain. Lists come in the
// order the protocols were stored.

// --- Saving runs: what the execution wizard stores protocols with.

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

// The error of a protocol that is not stored (also of a stored text that is
// no result name).
inline constexpr const char* kInvalidResultText = "Invalid string for result";
// A protocol number that another protocol of the test holds already.
inline constexpr const char* kProtocolNrTakenFormat = "the protocol number {} of the test {} is already taken";
// The detail of that error: nothing was stored, and the save may draw
// another number (domain::test::ProtocolNrTaken) and try again.
class ProtocolNrTakenError final : public base::ErrorDetail {};
inline bool IsProtocolNrTaken(const base::Error& err) { return err.As<ProtocolNrTakenError>() != nullptr; }

// --- Loading: what the middleware loads the protocols a request names with.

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

// --- Listing: what the pages and the JSON answers list protocols with.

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

// --- Streaming: what the answers too large to hold read protocols with.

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

}  // namespace vnx::store
