#pragma once

// The reads that the case and the sequence half of the protocol store share,
// written once over a kind: the protocols' table and record, the test's row
// and the column that names it. What the halves do differently (the steps
// of a case protocol, the case protocols of a sequence protocol, the
// deleted case's kept precondition texts) stays in case_protocol_sql.cpp
// and sequence_protocol_sql.cpp, behind Kind::Build.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"
#include "store/case_sql.h"
#include "store/owner_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/sequence_version_sql.h"

namespace vnx::store {

struct caseProtocolKind {
  using Row = caseProtocolRow;
  using Protocol = domain::test::CaseExecutionProtocol;
  static constexpr bool kIsCase = true;
  static constexpr const char* kTestColumn = "test_case";

  static const orm::Table<Row>& Table() { return caseProtocolTable(); }
  static int64_t TestRowID(const Row& row) { return row.TestCase; }
  static base::Result<std::optional<caseRow>> TestRow(orm::Handle& h, const domain::id::TestID& test) {
    return getCaseRowByTestID(h, test);
  }
  static base::Result<std::optional<caseRow>> TestRowByID(orm::Handle& h, int64_t id) { return getCaseRowByID(h, id); }
  static base::Result<std::optional<Protocol>> Build(orm::Handle& h, const Row& row) {
    return buildCaseProtocol(h, row);
  }
};

struct sequenceProtocolKind {
  using Row = sequenceProtocolRow;
  using Protocol = domain::test::SequenceExecutionProtocol;
  static constexpr bool kIsCase = false;
  static constexpr const char* kTestColumn = "test_sequence";

  static const orm::Table<Row>& Table() { return sequenceProtocolTable(); }
  static int64_t TestRowID(const Row& row) { return row.TestSequence; }
  static base::Result<std::optional<sequenceRow>> TestRow(orm::Handle& h, const domain::id::TestID& test) {
    return getSequenceRowByTestID(h, test);
  }
  static base::Result<std::optional<sequenceRow>> TestRowByID(orm::Handle& h, int64_t id) {
    return getSequenceRowByID(h, id);
  }
  static base::Result<std::optional<Protocol>> Build(orm::Handle& h, const Row& row) {
    return buildSequenceProtocol(h, row);
  }
};

// The columns every protocol row has, from the protocol (the test's and the
// project's row ids and the result are the kind's to set).
template <class Row, class Protocol>
void storeProtocolColumns(Row& row, const Protocol& protocol) {
  row.ProtocolNr = protocol.ProtocolNr;
  row.TestVersion = protocol.TestVersion.TestVersion();
  row.Tester = protocol.UserName;
  row.IsAnonymous = protocol.IsAnonymous;
  row.SUTVersion = protocol.SUTVersion;
  row.SUTVariant = protocol.SUTVariant;
  row.ExecutionDate = protocol.ExecutionDate;
  row.OtherNeededTime = protocol.OtherNeededTime.Nanoseconds();
}

// The fields every protocol reads from its row, the test of the row's
// version included.
template <class Protocol, class Row>
void loadProtocolColumns(Protocol& protocol, const Row& row, domain::id::TestID test) {
  protocol.TestVersion = domain::id::NewTestVersionID(std::move(test), row.TestVersion);
  protocol.ProtocolNr = row.ProtocolNr;
  protocol.SUTVersion = row.SUTVersion;
  protocol.SUTVariant = row.SUTVariant;
  protocol.ExecutionDate = row.ExecutionDate;
  protocol.UserName = row.Tester;
  protocol.IsAnonymous = row.IsAnonymous;
  protocol.OtherNeededTime = domain::duration::Duration(row.OtherNeededTime);
}

// The identifier of the protocol row's test, built from the current rows of
// the test, its project and owner; none when the test or project row is
// gone.
template <class Kind>
base::Result<std::optional<domain::id::TestID>> protocolTestID(orm::Handle& h, const typename Kind::Row& row) {
  namespace id = domain::id;
  auto test = Kind::TestRowByID(h, Kind::TestRowID(row));
  if (!test) return std::move(test).Err();
  if (!test->has_value()) return std::optional<id::TestID>();
  auto project = getProjectRowByID(h, row.ProjectRowID);
  if (!project) return std::move(project).Err();
  if (!project->has_value()) return std::optional<id::TestID>();
  auto owner = getOwnerRowByID(h, (*project)->OwnerID);
  if (!owner) return std::move(owner).Err();
  return std::optional<id::TestID>(
      id::NewTestID(id::NewProjectID(id::ActorID(*owner), (*project)->Name), (*test)->Name, Kind::kIsCase));
}

// The rows' protocols in order; rows whose test or project is gone are left
// out.
template <class Kind>
base::Result<std::vector<typename Kind::Protocol>> buildProtocols(orm::Handle& h,
                                                                  const std::vector<typename Kind::Row>& rows) {
  std::vector<typename Kind::Protocol> protocols;
  protocols.reserve(rows.size());
  for (const auto& row : rows) {
    auto p = Kind::Build(h, row);
    if (!p) return std::move(p).Err();
    if (p->has_value()) protocols.push_back(std::move(**p));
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
