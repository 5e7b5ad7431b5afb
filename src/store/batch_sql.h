#pragma once

// Reading the rows of many records at once. Lists of row ids go into a
// statement as one bound value, so that its text is the same however many
// ids there are; the users and labels that link rows point at (the testers
// of case and sequence versions, the labels of cases and sequences) are read
// in one statement and grouped by record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/batches.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The condition "column holds one of the ids". The ids are bound as one
// JSON array that SQLite's json_each reads, so the statement is prepared once
// and binds one value; an empty list answers nothing without asking the
// database.
orm::Where idIn(std::string column, const std::vector<int64_t>& ids);
// The ids as the JSON array that idIn binds.
std::string idList(const std::vector<int64_t>& ids);

// A statement and its values reading `columns` (of the table, each named
// as in the table) of the rows whose `column` holds one of the ids: the
// rows of each id in turn, in no order that callers may count on. For
// many ids, the list is walked as it is, each id looked up in the index
// on the column, where an IN list would first be made a temporary index
// of its own; the ids are taken each once. The column must lead an index
// of the table, or each id would be a scan of it.
struct idStatement {
  std::string sql;
  std::vector<orm::Value> args;
  bool none = false;  // no ids: nothing to run
  int keyAt = -1;     // where `column` stands in the select list, when the rows are to be checked (selectByIDRanges)

  // Whether the row is one the ids name: always, but for a row of a range
  // whose column holds a real, which lies between two ids where an equality
  // with either would leave it out (an id column holds none unless its data
  // is broken).
  bool Named(const orm::Cursor& c) const { return keyAt < 0 || c.Type(keyAt) == orm::StoredType::kInteger; }
};
idStatement selectByIDs(std::string_view table, const std::vector<std::string>& columns, std::string_view column,
                        const std::vector<int64_t>& ids);

// As selectByIDs, for ids that mostly come in runs of consecutive numbers
// (the versions of a batch of cases, saved one after another, and their
// cases): each run is read as one range of the index on the column, where
// each id alone is a search of the index from its root, and a search costs
// more than the few rows it finds. Ids that stand alone are ranges of one;
// no row outside the ids is read, but for broken data that callers skip
// with Named. The rows come in the order of the column's values, each
// value's rows in the order of the index. The column is one of `columns`.
idStatement selectByIDRanges(std::string_view table, const std::vector<std::string>& columns, std::string_view column,
                             const std::vector<int64_t>& ids);

// The rows of the table whose `column` holds one of the ids, in no order
// that callers may count on (see selectByIDs).
template <class Row>
base::Result<std::vector<Row>> selectRowsByIDs(orm::Handle& h, const orm::Table<Row>& table, std::string_view column,
                                               const std::vector<int64_t>& ids) {
  std::vector<Row> rows;
  const idStatement st = selectByIDs(table.Name(), table.ColumnNames(), column, ids);
  if (st.none) return rows;
  if (auto r = orm::detail::ReadRows(h, table, st.sql, st.args, rows); !r) return std::move(r).Err();
  return rows;
}

// A reader of a row straight from the cursor, in the columns of the
// table's select list, for the many rows of a large read; false leaves the
// row to the general row reader and its errors.
template <class Row>
using directRow = bool (*)(const orm::Cursor&, Row&);

// The same rows, read by selectByIDRanges, appended to `rows`: in the order
// of the column.
template <class Row>
base::Result<void> readRowsByIDRanges(orm::Handle& h, const orm::Table<Row>& table, std::string_view column,
                                      const std::vector<int64_t>& ids, std::vector<Row>& rows,
                                      directRow<Row> direct = nullptr) {
  const idStatement st = selectByIDRanges(table.Name(), table.ColumnNames(), column, ids);
  if (st.none) return {};
  orm::detail::RowReader<Row> reader(table);
  return h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> base::Result<void> {
    if (!st.Named(c)) return {};
    Row& row = rows.emplace_back();
    if (direct != nullptr && direct(c, row)) return {};
    if (auto r = reader.Read(c, row); !r) {
      rows.pop_back();
      return r;
    }
    return {};
  });
}

template <class Row>
base::Result<std::vector<Row>> selectRowsByIDRanges(orm::Handle& h, const orm::Table<Row>& table,
                                                    std::string_view column, const std::vector<int64_t>& ids) {
  std::vector<Row> rows;
  if (auto r = readRowsByIDRanges(h, table, column, ids, rows); !r) return std::move(r).Err();
  return rows;
}

// The version rows of the records whose row ids `recordColumn` holds. The
// index on the record's column gives the versions' row ids alone, and the
// rows are then read by their ids: the ids of a record's versions come in
// the index newest first, so each row would be a search of the table from
// its root, where the rows of a batch read by id are mostly one range.
template <class Row>
base::Result<std::vector<Row>> selectVersionRows(orm::Handle& h, const orm::Table<Row>& table,
                                                 const std::string& recordColumn, const std::vector<int64_t>& records,
                                                 directRow<Row> direct = nullptr) {
  const std::string& idColumn = table.Id().Name();
  const idStatement st = selectByIDRanges(table.Name(), {idColumn, recordColumn}, recordColumn, records);
  if (st.none) return std::vector<Row>{};
  std::vector<int64_t> ids;
  auto listed = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> base::Result<void> {
    if (!st.Named(c)) return {};
    auto id = orm::detail::FirstInteger(c);
    if (!id) return base::Errorf("reading column {} of {}: {}", idColumn, table.Name(), id.Err().Message());
    ids.push_back(*id);
    return {};
  });
  if (!listed) return std::move(listed).Err();
  std::vector<Row> rows;
  rows.reserve(ids.size());
  if (auto r = readRowsByIDRanges(h, table, idColumn, ids, rows, direct); !r) return std::move(r).Err();
  return rows;
}

// A link of a record (its row id) to another row (that row's id).
struct rowLink {
  int64_t Record = 0;
  int64_t Target = 0;
};

// The links of the records out of a link table, whose rows are {their
// own id, the record's row id, the linked row's id}; `recordColumn` names the
// record's column.
template <class Row>
base::Result<std::vector<rowLink>> selectLinks(orm::Handle& h, const orm::Table<Row>& table, std::string recordColumn,
                                               const std::vector<int64_t>& records) {
  auto rows = selectRowsByIDRanges(h, table, recordColumn, records);
  if (!rows) return std::move(rows).Err();
  std::vector<rowLink> links;
  links.reserve(rows->size());
  for (const Row& row : *rows) {
    const auto& [id, record, target] = row;
    links.push_back({record, target});
  }
  return links;
}

// Inserts a link of the record to each of the targets into such a table.
template <class Row>
base::Result<void> insertLinks(orm::Handle& h, const orm::Table<Row>& table, int64_t record,
                               const std::vector<int64_t>& targets) {
  std::vector<Row> rows;
  rows.reserve(targets.size());
  for (int64_t target : targets) rows.push_back(Row{0, record, target});
  return orm::InsertMany(h, table, rows);
}

// The row ids of the testers' accounts and of the project's labels, in the
// order given; an error names the first that is not stored.
base::Result<std::vector<int64_t>> testerRowIDs(orm::Handle& h,
                                                const std::map<std::string, domain::user::User>& testers);
base::Result<std::vector<int64_t>> labelRowIDs(orm::Handle& h, int64_t projectRowID,
                                               const std::vector<domain::project::Label>& labels);

// The linked users of each record by user name, as their accounts are now;
// links to users that are gone are dropped, records without any are absent.
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>> usersOfLinks(
    orm::Handle& h, const std::vector<rowLink>& links);

// The linked project labels of each record, each once, sorted by name in
// byte order; records without any are absent.
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> labelsOfLinks(
    orm::Handle& h, const std::vector<rowLink>& links);

// The distinct values, in first-seen order.
std::vector<int64_t> distinctIDs(const std::vector<int64_t>& ids);

// Sorts version rows so that the versions of each record stand together,
// newest first, and gives each record's run as [first, last) by the
// record's row id. `record` is the row's member holding that id.
template <class Row>
std::unordered_map<int64_t, std::pair<std::size_t, std::size_t>> versionRuns(std::vector<Row>& rows,
                                                                             int64_t Row::*record) {
  std::sort(rows.begin(), rows.end(), [record](const Row& a, const Row& b) {
    return std::tie(a.*record, b.VersionNr, b.ID) < std::tie(b.*record, a.VersionNr, a.ID);
  });
  std::unordered_map<int64_t, std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& run = runs.try_emplace(rows[i].*record, i, i).first->second;
    run.second = i + 1;
  }
  return runs;
}

// The rows of the listed records (cases, sequences: rows with an `Id` and a
// `ProjectID`) as they are stored now, in the listed order: a record renamed
// since the list was read comes under its new name, one deleted or moved
// not at all; so each record of a batch is read whole from the one
// transaction.
template <class Row>
base::Result<std::vector<Row>> currentRows(orm::Handle& h, const orm::Table<Row>& table,
                                           const std::vector<Row>& listed) {
  std::vector<int64_t> ids;
  ids.reserve(listed.size());
  for (const Row& row : listed) ids.push_back(row.Id);
  auto stored = selectRowsByIDRanges(h, table, "id", ids);
  if (!stored) return std::move(stored).Err();
  std::unordered_map<int64_t, Row*> byID;
  byID.reserve(stored->size());
  for (Row& row : *stored) byID.emplace(row.Id, &row);
  std::vector<Row> rows;
  rows.reserve(listed.size());
  for (const Row& row : listed) {
    auto at = byID.find(row.Id);
    if (at == byID.end() || at->second->ProjectID != row.ProjectID) continue;
    rows.push_back(std::move(*at->second));
  }
  return rows;
}

// The records built once each from rows that may list one more than once,
// again at each place its row stands (records and rows matched by `Id`).
template <class Row, class Record>
std::vector<Record> atEachRow(const std::vector<Row>& rows, std::vector<Record> records) {
  if (records.size() == rows.size()) return records;
  std::unordered_map<int64_t, std::size_t> recordAt;
  recordAt.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) recordAt.emplace(records[i].Id, i);
  std::vector<Record> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    if (auto at = recordAt.find(row.Id); at != recordAt.end()) out.push_back(records[at->second]);
  }
  return out;
}

// A reader of a project's records a batch at a time (TestCaseReader,
// TestSequenceReader): the record rows listed once, each batch's rows read
// again as they are now (currentRows) and built into the batch's records by
// `build`, which reads the rows given once each.
template <class Reader, class Row, class Record>
class rowBatchReader final : public Reader {
 public:
  using Build = std::function<base::Result<void>(orm::Handle&, const std::vector<Row>&, std::vector<Record>&)>;

  static base::Result<std::unique_ptr<Reader>> Open(std::shared_ptr<orm::Engine> e, const orm::Table<Row>& table,
                                                    const typename orm::KeyedBatches<Row, Record>::ListKeys& list,
                                                    Build build) {
    auto batches = orm::KeyedBatches<Row, Record>::Open(
        std::move(e), list,
        [&table, build = std::move(build)](orm::Handle& h, const std::vector<Row>& listed,
                                           std::vector<Record>& out) -> base::Result<void> {
          auto rows = currentRows(h, table, listed);
          if (!rows) return std::move(rows).Err();
          return build(h, *rows, out);
        });
    if (!batches) return std::move(batches).Err();
    return std::unique_ptr<Reader>(new rowBatchReader(std::move(*batches)));
  }

  base::Result<std::vector<Record>> Next(std::size_t count) override {
    std::vector<Record> records;
    if (auto r = NextInto(count, records); !r) return std::move(r).Err();
    return records;
  }

  base::Result<void> NextInto(std::size_t count, std::vector<Record>& records) override {
    return batches_.NextInto(count, records);
  }

  orm::TakenKeys Take(std::size_t count) override { return batches_.Take(count); }
  std::size_t HeldBytes() const override { return batches_.HeldBytes(); }
  base::Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<Record>& records) override {
    return batches_.ReadTaken(batch, records);
  }

 private:
  explicit rowBatchReader(orm::KeyedBatches<Row, Record> batches) : batches_(std::move(batches)) {}

  orm::KeyedBatches<Row, Record> batches_;
};

}  // namespace vnx::store
