// The protocol lists read a batch at a time: the keys of the list (each
// protocol's row id and execution date) are read once and put in the
// order of the list, newest first; each batch then reads its rows by id
// and builds its protocols as the whole lists do, reading what they are
// built from for the whole batch at once.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/orm/batches.h"
#include "platform/orm/cursor.h"
#include "store/batch_sql.h"
#include "store/case_rows.h"
#include "store/project_rows.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"

namespace vnx::store {

using base::Result;
namespace id = domain::id;

namespace {

struct protocolKey {
  int64_t id = 0;
  int64_t executedAt = 0;  // the execution date's nanoseconds since 1970
};

// Which protocols of the table: those of the project, and of the one test
// (its row id in `testColumn`) when there is one.
struct protocolsOf {
  int64_t projectRowID = 0;
  std::optional<int64_t> testRowID;
};

// The keys of the protocols, newest first, those of one moment in the
// order of their row ids (the order they were stored).
Result<std::vector<protocolKey>> listKeys(orm::Handle& h, const std::string& table, const char* testColumn,
                                          const std::optional<protocolsOf>& which) {
  std::vector<protocolKey> keys;
  if (!which) return keys;
  std::string sql = "SELECT id, execution_date FROM " + orm::QuoteIdentifier(table) + " WHERE project_row_id = ?";
  std::vector<orm::Value> args{which->projectRowID};
  if (which->testRowID) {
    sql += " AND " + orm::QuoteIdentifier(testColumn) + " = ?";
    args.emplace_back(*which->testRowID);
  }
  // In the index's order: sorting the keys here costs less than SQLite's
  // sorting them by id first.
  auto scanned = h.Scan(sql, args, [&](const orm::Cursor& c) -> Result<void> {
    auto at = orm::LoadTime(c, 1);
    if (!at) return std::move(at).Err();
    keys.push_back({c.Integer(0), at->UnixNano()});
    return {};
  });
  if (!scanned) return std::move(scanned).Err();
  std::sort(keys.begin(), keys.end(), [](const protocolKey& a, const protocolKey& b) {
    return a.executedAt != b.executedAt ? a.executedAt > b.executedAt : a.id < b.id;
  });
  return keys;
}

// The rows of the keys still stored, in the keys' order.
template <class Kind, class Row = typename Kind::Row>
Result<std::vector<Row>> rowsOf(orm::Handle& h, const std::vector<protocolKey>& keys) {
  std::vector<int64_t> ids;
  ids.reserve(keys.size());
  for (const protocolKey& k : keys) ids.push_back(k.id);
  auto stored = Kind::RowsByIDs(h, ids);
  if (!stored) return std::move(stored).Err();
  std::unordered_map<int64_t, Row*> byID;
  byID.reserve(stored->size());
  for (Row& row : *stored) byID.emplace(row.ID, &row);
  std::vector<Row> rows;
  rows.reserve(keys.size());
  for (const protocolKey& k : keys) {
    if (auto at = byID.find(k.id); at != byID.end()) rows.push_back(std::move(*at->second));
  }
  return rows;
}

template <class P>
class protocolReaderSQL final : public ProtocolReader<P> {
 public:
  explicit protocolReaderSQL(orm::KeyedBatches<protocolKey, P> batches) : batches_(std::move(batches)) {}

  Result<std::vector<P>> Next(std::size_t count) override {
    std::vector<P> protocols;
    if (auto r = batches_.NextInto(count, protocols); !r) return std::move(r).Err();
    return protocols;
  }
  Result<void> NextInto(std::size_t count, std::vector<P>& out) override { return batches_.NextInto(count, out); }
  bool Done() const override { return batches_.Done(); }
  orm::TakenKeys Take(std::size_t count) override { return batches_.Take(count); }
  std::size_t HeldBytes() const override { return batches_.HeldBytes(); }
  Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<P>& out) override {
    return batches_.ReadTaken(batch, out);
  }

 private:
  orm::KeyedBatches<protocolKey, P> batches_;
};

// A reader of the kind's protocols that `which` finds, built from their rows
// as the whole lists build them.
template <class Kind, class Which>
Result<std::unique_ptr<ProtocolReader<typename Kind::Protocol>>> openReader(std::shared_ptr<orm::Engine> e,
                                                                            Which which) {
  using P = typename Kind::Protocol;
  auto batches = orm::KeyedBatches<protocolKey, P>::Open(
      std::move(e),
      [&](orm::Handle& h) -> Result<std::vector<protocolKey>> {
        auto found = which(h);
        if (!found) return std::move(found).Err();
        return listKeys(h, Kind::Table().Name(), Kind::kTestColumn, *found);
      },
      [](orm::Handle& h, const std::vector<protocolKey>& keys, std::vector<P>& out) -> Result<void> {
        auto rows = rowsOf<Kind>(h, keys);
        if (!rows) return std::move(rows).Err();
        out.clear();
        return Kind::BuildBatch(h, *rows, out);
      });
  if (!batches) return std::move(batches).Err();
  return std::unique_ptr<ProtocolReader<P>>(std::make_unique<protocolReaderSQL<P>>(std::move(*batches)));
}

// The protocols of the project; none for a project not stored.
auto ofProject(const id::ProjectID& project) {
  return [project](orm::Handle& h) -> Result<std::optional<protocolsOf>> {
    auto rowID = getProjectRowID(h, project);
    if (!rowID) return std::move(rowID).Err();
    if (!rowID->has_value()) return std::optional<protocolsOf>();
    return std::optional<protocolsOf>(protocolsOf{**rowID, std::nullopt});
  };
}

// The protocols of the kind's test; none when it is not stored.
template <class Kind>
auto ofTest(const id::TestID& test) {
  return [test](orm::Handle& h) -> Result<std::optional<protocolsOf>> {
    auto row = Kind::TestRow(h, test);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return std::optional<protocolsOf>();
    return std::optional<protocolsOf>(protocolsOf{(*row)->ProjectID, (*row)->Id});
  };
}

}  // namespace

Result<std::unique_ptr<CaseProtocolReader>> protocolsSQL::ReadCaseProtocols(const id::ProjectID& project) const {
  return openReader<caseProtocolKind>(e_, ofProject(project));
}

Result<std::unique_ptr<CaseProtocolReader>> protocolsSQL::ReadCaseProtocols(const id::TestID& test) const {
  return openReader<caseProtocolKind>(e_, ofTest<caseProtocolKind>(test));
}

Result<std::unique_ptr<SequenceProtocolReader>> protocolsSQL::ReadSequenceProtocols(
    const id::ProjectID& project) const {
  return openReader<sequenceProtocolKind>(e_, ofProject(project));
}

Result<std::unique_ptr<SequenceProtocolReader>> protocolsSQL::ReadSequenceProtocols(const id::TestID& test) const {
  return openReader<sequenceProtocolKind>(e_, ofTest<sequenceProtocolKind>(test));
}

}  // namespace vnx::store
