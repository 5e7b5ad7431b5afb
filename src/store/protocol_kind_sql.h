#pragma once

// The reads that the case and the sequence half of the protocol store share,
// written once over a kind: the protocols' table and record, the test's row
// and the column that names it. What the halves do differently (the steps
// of a case protocol, the case protocols of a sequence protocol, the
// deleted case's kept precondition texts) stays in case_protocol_sql.cpp
// and sequence_protocol_sql.cpp, behind Kind::Build and Kind::BuildBatch,
// which read what a batch of rows needs in one statement per table rather
// than per protocol.

#include <cassert>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"
#include "store/batch_sql.h"
#include "store/case_rows.h"
#include "store/owner_rows.h"
#include "store/project_rows.h"
#include "store/protocol_rows.h"
#include "store/sequence_rows.h"
#include "store/sequence_version_sql.h"

namespace vnx::store {

struct caseProtocolKind {
  using Row = caseProtocolRow;
  using TestRowType = caseRow;
  using Protocol = domain::test::CaseExecutionProtocol;
  static constexpr domain::id::TestKind kKind = domain::id::TestKind::Case;
  static constexpr const char* kTestColumn = "test_case";

  static const orm::Table<Row>& Table() { return caseProtocolTable(); }
  static const orm::Table<TestRowType>& TestTable() { return caseTable(); }
  static int64_t TestRowID(const Row& row) { return row.TestCase; }
  static base::Result<std::optional<caseRow>> TestRow(orm::Handle& h, const domain::id::TestID& test) {
    return getCaseRowByTestID(h, test);
  }
  static base::Result<std::optional<caseRow>> TestRowByID(orm::Handle& h, int64_t id) { return getCaseRowByID(h, id); }
  static base::Result<std::vector<Row>> RowsByIDs(orm::Handle& h, const std::vector<int64_t>& ids) {
    return readCaseProtocolRows(h, ids);
  }
  static base::Result<std::optional<Protocol>> Build(orm::Handle& h, const Row& row) {
    return buildCaseProtocol(h, row);
  }
  static base::Result<void> BuildBatch(orm::Handle& h, std::span<const Row> rows, std::vector<Protocol>& out) {
    return buildCaseProtocols(h, rows, out);
  }
};

struct sequenceProtocolKind {
  using Row = sequenceProtocolRow;
  using TestRowType = sequenceRow;
  using Protocol = domain::test::SequenceExecutionProtocol;
  static constexpr domain::id::TestKind kKind = domain::id::TestKind::Sequence;
  static constexpr const char* kTestColumn = "test_sequence";

  static const orm::Table<Row>& Table() { return sequenceProtocolTable(); }
  static const orm::Table<TestRowType>& TestTable() { return sequenceTable(); }
  static int64_t TestRowID(const Row& row) { return row.TestSequence; }
  static base::Result<std::optional<sequenceRow>> TestRow(orm::Handle& h, const domain::id::TestID& test) {
    return getSequenceRowByTestID(h, test);
  }
  static base::Result<std::optional<sequenceRow>> TestRowByID(orm::Handle& h, int64_t id) {
    return getSequenceRowByID(h, id);
  }
  static base::Result<std::vector<Row>> RowsByIDs(orm::Handle& h, const std::vector<int64_t>& ids) {
    return selectRowsByIDRanges(h, Table(), "id", ids);
  }
  static base::Result<std::optional<Protocol>> Build(orm::Handle& h, const Row& row) {
    return buildSequenceProtocol(h, row);
  }
  static base::Result<void> BuildBatch(orm::Handle& h, std::span<const Row> rows, std::vector<Protocol>& out) {
    return buildSequenceProtocols(h, rows, out);
  }
};

// The columns of a protocol row that the protocol gives: those of its own
// fields by their table, and the few it holds in another form (the test's
// and the project's row ids and the result are the kind's to set).
template <class Row, class Protocol>
void storeProtocolColumns(Row& row, const Protocol& protocol) {
  base::CopyFields(protocol, row);
  row.TestVersion = protocol.TestVersion.TestVersion();
  row.Tester = protocol.UserName;
  row.OtherNeededTime = protocol.OtherNeededTime.Nanoseconds();
}

// The fields of a protocol that its row holds, the test of the row's
// version included.
template <class Protocol, class Row>
void loadProtocolColumns(Protocol& protocol, const Row& row, domain::id::TestID test) {
  base::CopyFields(row, protocol);
  protocol.TestVersion = domain::id::NewTestVersionID(std::move(test), row.TestVersion);
  protocol.UserName = row.Tester;
  protocol.OtherNeededTime = domain::duration::Duration(row.OtherNeededTime);
}

// The identifiers of the tests of a batch of protocol rows, each built from
// the current rows of the test, its project and owner; none when the test or
// project row is gone. The batch's test rows are read in one statement, each
// project and owner row once.
template <class Kind>
class protocolTests {
 public:
  static base::Result<protocolTests> Read(orm::Handle& h, std::span<const typename Kind::Row> rows) {
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(Kind::TestRowID(row));
    auto stored = selectRowsByIDs(h, Kind::TestTable(), "id", ids);
    if (!stored) return std::move(stored).Err();
    protocolTests tests;
    tests.tests_.reserve(stored->size());
    for (auto& test : *stored) tests.tests_.emplace(test.Id, std::move(test));
    return tests;
  }

  // The identifier of the row's test; the row is one of the batch's.
  base::Result<std::optional<domain::id::TestID>> Of(orm::Handle& h, const typename Kind::Row& row) {
    namespace id = domain::id;
    auto test = tests_.find(Kind::TestRowID(row));
    if (test == tests_.end()) return std::optional<id::TestID>();
    auto project = projects_.find(row.ProjectRowID);
    if (project == projects_.end()) {
      auto read = projectOf(h, row.ProjectRowID);
      if (!read) return std::move(read).Err();
      project = projects_.emplace(row.ProjectRowID, std::move(*read)).first;
    }
    if (!project->second) return std::optional<id::TestID>();
    return std::optional<id::TestID>(id::NewTestID(*project->second, test->second.Name, Kind::kKind));
  }

 private:
  static base::Result<std::optional<domain::id::ProjectID>> projectOf(orm::Handle& h, int64_t projectRowID) {
    namespace id = domain::id;
    auto project = getProjectRowByID(h, projectRowID);
    if (!project) return std::move(project).Err();
    if (!project->has_value()) return std::optional<id::ProjectID>();
    auto owner = getOwnerRowByID(h, (*project)->OwnerID);
    if (!owner) return std::move(owner).Err();
    return std::optional<id::ProjectID>(id::NewProjectID(id::ActorID(*owner), (*project)->Name));
  }

  std::unordered_map<int64_t, typename Kind::TestRowType> tests_;               // by row id
  std::unordered_map<int64_t, std::optional<domain::id::ProjectID>> projects_;  // by row id; none: gone
};

// The rows of a batch that belong to protocols (step protocols, precondition
// results, the case protocols of sequence runs), grouped by the protocol's
// row id in `protocol`, each group in the order of the rows' ids (the order
// they were stored).
template <class Row>
class rowsByProtocol {
 public:
  rowsByProtocol() = default;
  rowsByProtocol(std::vector<Row> rows, int64_t Row::*protocol) : rows_(std::move(rows)) {
    // A read by protocol ids through the index on the protocol's column
    // gives each protocol's rows together, in the order of their ids: then
    // nothing needs to be moved.
    if (groupRuns(protocol, true)) return;
    std::sort(rows_.begin(), rows_.end(), [protocol](const Row& a, const Row& b) {
      return std::tie(a.*protocol, a.ID) < std::tie(b.*protocol, b.ID);
    });
    [[maybe_unused]] const bool grouped = groupRuns(protocol, false);
    // Of makes a span of each run: sorted rows stand in one run each.
    assert(grouped);
  }

  const std::vector<Row>& All() const { return rows_; }
  // The rows of the protocol; none when it has none.
  std::span<const Row> Of(int64_t protocolRowID) const {
    auto run = runs_.find(protocolRowID);
    if (run == runs_.end()) return {};
    return std::span<const Row>(rows_).subspan(run->second.first, run->second.second - run->second.first);
  }

 private:
  // The runs of the rows as they stand; false, with no runs, unless each
  // protocol's rows stand together (and, when `ordered`, in the order of
  // their ids).
  bool groupRuns(int64_t Row::*protocol, bool ordered) {
    runs_.clear();
    std::pair<std::size_t, std::size_t>* run = nullptr;  // of the row before
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const int64_t of = rows_[i].*protocol;
      if (run != nullptr && rows_[i - 1].*protocol == of) {
        if (ordered && rows_[i - 1].ID >= rows_[i].ID) break;
        run->second = i + 1;
      } else {
        auto [at, fresh] = runs_.try_emplace(of, i, i + 1);
        if (!fresh) break;
        run = &at->second;
      }
      if (i + 1 == rows_.size()) return true;
    }
    if (rows_.empty()) return true;
    runs_.clear();
    return false;
  }

  std::vector<Row> rows_;
  std::unordered_map<int64_t, std::pair<std::size_t, std::size_t>> runs_;  // [first, last) of each protocol
};

// The precondition results of a batch of protocol rows of one kind, read in
// a few statements for the whole batch.
class preconditionResultsOfBatch {
 public:
  static base::Result<preconditionResultsOfBatch> Read(orm::Handle& h, const std::vector<int64_t>& protocolRowIDs,
                                                       domain::id::TestKind kind);
  // The protocol's results in the order they were stored.
  std::vector<domain::test::PreconditionResult> Of(int64_t protocolRowID) const;

 private:
  rowsByProtocol<preconditionResultRow> results_;
  std::unordered_map<int64_t, domain::test::Precondition> preconditions_;  // by row id
  std::unordered_map<int64_t, std::string> keptTexts_;                     // by the result's row id
};

// A step protocol as read for a batch: its row's id, its case protocol's
// row id and the step as built from the row.
struct stepOfProtocol {
  int64_t ID = 0;
  int64_t Protocol = 0;
  domain::test::StepExecutionProtocol Step;
};

// A batch of case protocol rows with what their protocols are built from
// (tests, precondition results, step protocols), read in a few statements
// for the whole batch.
class caseProtocolBatch {
 public:
  static base::Result<caseProtocolBatch> Read(orm::Handle& h, std::span<const caseProtocolRow> rows);
  // The protocol of one of the batch's rows; none when its case or project
  // row is gone. A stored text that is no result is an error.
  base::Result<std::optional<domain::test::CaseExecutionProtocol>> Build(orm::Handle& h, const caseProtocolRow& row);

 private:
  protocolTests<caseProtocolKind> tests_;
  preconditionResultsOfBatch preconditions_;
  // The steps built as they were read, or, when a row holds anything but
  // what a step is stored as, the rows (built one protocol at a time, in
  // Build, to fail where a protocol is built).
  rowsByProtocol<stepOfProtocol> steps_;
  std::optional<rowsByProtocol<stepProtocolRow>> stepRows_;
};

// How many rows buildProtocols builds from at once: the batch of a streamed
// list in one piece, and a bound on what a whole list reads beside its
// protocols.
inline constexpr std::size_t kProtocolBuildBatch = 512;

// The rows' protocols in order; rows whose test or project is gone are left
// out.
template <class Kind>
base::Result<std::vector<typename Kind::Protocol>> buildProtocols(orm::Handle& h,
                                                                  const std::vector<typename Kind::Row>& rows) {
  std::vector<typename Kind::Protocol> protocols;
  protocols.reserve(rows.size());
  const std::span<const typename Kind::Row> all(rows);
  for (std::size_t at = 0; at < all.size(); at += kProtocolBuildBatch) {
    auto built = Kind::BuildBatch(h, all.subspan(at, std::min(kProtocolBuildBatch, all.size() - at)), protocols);
    if (!built) return std::move(built).Err();
  }
  return protocols;
}

// The first row, by row id, of the test's protocol of that number (and of
// that test version, when one is given); none when the test or such a row
// is not stored.
template <class Kind>
base::Result<std::optional<typename Kind::Row>> findProtocolRow(orm::Handle& h, const domain::id::TestID& test,
                                                                int32_t protocolNr,
                                                                std::optional<int32_t> testVersion) {
  auto t = Kind::TestRow(h, test);
  if (!t) return std::move(t).Err();
  if (!t->has_value()) return std::optional<typename Kind::Row>();
  orm::Where where;
  where.Eq("project_row_id", (*t)->ProjectID).Eq(Kind::kTestColumn, (*t)->Id);
  if (testVersion) where.Eq("test_version", int64_t{*testVersion});
  where.Eq("protocol_nr", int64_t{protocolNr});
  return orm::First(h, Kind::Table(), where, orm::OrderBy("id"));
}

// The protocols of the test in the order they were stored; none for a test
// that is not stored.
template <class Kind>
base::Result<std::vector<typename Kind::Protocol>> listProtocols(orm::Handle& h, const domain::id::TestID& test) {
  auto t = Kind::TestRow(h, test);
  if (!t) return std::move(t).Err();
  if (!t->has_value()) return std::vector<typename Kind::Protocol>();
  auto rows =
      orm::Select(h, Kind::Table(), orm::Where().Eq("project_row_id", (*t)->ProjectID).Eq(Kind::kTestColumn, (*t)->Id),
                  orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  return buildProtocols<Kind>(h, *rows);
}

// The protocols of all tests of the project in the order they were stored;
// none for a project that is not stored.
template <class Kind>
base::Result<std::vector<typename Kind::Protocol>> listProjectProtocols(orm::Handle& h,
                                                                        const domain::id::ProjectID& project) {
  auto projectRowID = getProjectRowID(h, project);
  if (!projectRowID) return std::move(projectRowID).Err();
  if (!projectRowID->has_value()) return std::vector<typename Kind::Protocol>();
  auto rows = orm::Select(h, Kind::Table(), orm::Where().Eq("project_row_id", **projectRowID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  return buildProtocols<Kind>(h, *rows);
}

// The stored protocol of the identifier. One that is not stored, also one
// of a test that is not, is an error: a caller never works on an empty
// protocol by mistake.
template <class Kind>
base::Result<typename Kind::Protocol> getProtocol(orm::Engine& e, const domain::id::ProtocolID& protocolID) {
  using Protocol = typename Kind::Protocol;
  return readInTransaction(e, [&](orm::Transaction& tx) -> base::Result<Protocol> {
    auto row = findProtocolRow<Kind>(tx, protocolID.GetTestID(), protocolID.Protocol, protocolID.TestVersion());
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return base::Error(kInvalidResultText);
    auto p = Kind::Build(tx, **row);
    if (!p) return std::move(p).Err();
    if (!p->has_value()) return base::Error(kInvalidResultText);
    return std::move(**p);
  });
}

// The test's protocol of that number, whatever its version; none when it
// is not stored.
template <class Kind>
base::Result<std::optional<typename Kind::Protocol>> findProtocol(orm::Engine& e, const domain::id::TestID& test,
                                                                  int32_t protocolNr) {
  using Found = std::optional<typename Kind::Protocol>;
  return readInTransaction(e, [&](orm::Transaction& tx) -> base::Result<Found> {
    auto row = findProtocolRow<Kind>(tx, test, protocolNr, std::nullopt);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return Found();
    return Kind::Build(tx, **row);
  });
}

}  // namespace vnx::store
