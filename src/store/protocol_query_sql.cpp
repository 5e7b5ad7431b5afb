#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "domain/dashboard/latest.h"
#include "platform/orm/cursor.h"
#include "store/batch_sql.h"
#include "store/case_rows.h"
#include "store/database.h"
#include "store/project_rows.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::test::CaseExecutionProtocol;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;

std::shared_ptr<protocolsSQL> GetProtocolStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<protocolsSQL>(std::move(e));
}

namespace {

// The protocol numbers of the rows of one test, in the order stored.
template <class Row>
Result<std::vector<int32_t>> protocolNumbers(orm::Handle& h, const orm::Table<Row>& table, const char* testColumn,
                                             int64_t projectRowID, int64_t testRowID) {
  auto rows = orm::Select(h, table, orm::Where().Eq("project_row_id", projectRowID).Eq(testColumn, testRowID),
                          orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::vector<int32_t> numbers;
  numbers.reserve(rows->size());
  for (const auto& row : *rows) numbers.push_back(row.ProtocolNr);
  return numbers;
}

}  // namespace

Result<std::vector<id::ProtocolID>> protocolsSQL::GetTestVersionProtocols(const id::TestVersionID& testVersion) const {
  auto tx = e_->Begin(orm::TxKind::kRead);
  if (!tx) return std::move(tx).Err();
  // The lookup's error is returned as it is; a failed read together with the
  // rollback's.
  Result<std::vector<int32_t>> numbers = std::vector<int32_t>();
  if (testVersion.IsCase()) {
    auto c = getCaseRowByTestID(*tx, testVersion.GetTestID());
    if (!c) return std::move(c).Err();
    if (c->has_value()) numbers = protocolNumbers(*tx, caseProtocolTable(), "test_case", (*c)->ProjectID, (*c)->Id);
  } else {
    auto s = getSequenceRowByTestID(*tx, testVersion.GetTestID());
    if (!s) return std::move(s).Err();
    if (s->has_value()) {
      numbers = protocolNumbers(*tx, sequenceProtocolTable(), "test_sequence", (*s)->ProjectID, (*s)->Id);
    }
  }
  if (!numbers) {
    auto rb = tx->Rollback();
    return orm::CombinedError(numbers.Err(), rb ? std::nullopt : std::optional<base::Error>(rb.Err()));
  }
  if (auto c = tx->Commit(); !c) return std::move(c).Err();
  std::vector<id::ProtocolID> ids;
  ids.reserve(numbers->size());
  for (int32_t nr : *numbers) ids.emplace_back(testVersion, nr);
  return ids;
}

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseExecutionProtocolsForProject(
    const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) { return listProjectProtocols<caseProtocolKind>(tx, project); });
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceExecutionProtocolsForProject(
    const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) {
    return listProjectProtocols<sequenceProtocolKind>(tx, project);
  });
}

namespace {

// The names of the project's tests by row id.
template <class Row>
Result<std::unordered_map<int64_t, std::string>> testNames(orm::Handle& h, const orm::Table<Row>& table,
                                                           int64_t projectRowID) {
  auto rows = orm::Select(h, table, orm::Where().Eq("project_id", projectRowID));
  if (!rows) return std::move(rows).Err();
  std::unordered_map<int64_t, std::string> names;
  names.reserve(rows->size());
  for (auto& row : *rows) names.emplace(row.Id, std::move(row.Name));
  return names;
}

// A column of the answer row read as the store's rows read it: stored values
// of the column's own type directly, anything else through the conversion
// that refuses what does not fit.
Result<int64_t> integerAt(const orm::Cursor& row, int column) {
  if (row.Type(column) == orm::StoredType::kInteger) return row.Integer(column);
  return orm::LoadInteger(row.Get(column));
}

// The same, with one look into the row for a stored integer: for the many
// rows of the dashboard's pick.
Result<int64_t> storedIntegerAt(const orm::Cursor& row, int column) {
  if (const std::optional<int64_t> stored = row.StoredInteger(column)) return *stored;
  return orm::LoadInteger(row.Get(column));
}

Result<std::string> textAt(const orm::Cursor& row, int column) {
  if (row.Type(column) == orm::StoredType::kText) return std::string(row.Text(column));
  return orm::LoadText(row.Get(column));
}

// The first error among the results, or nullptr.
template <class... R>
const base::Error* firstError(const R&... results) {
  const base::Error* err = nullptr;
  ((err == nullptr && !results.Ok() ? (err = &results.Err()) : nullptr), ...);
  return err;
}

// The columns the summaries read, after the test's row id: the protocol
// without what was recorded inside the run.
constexpr const char* kSummaryColumns =
    "protocol_nr, test_version, tester, is_anonymous, sut_version, sut_variant, execution_date, result, "
    "other_needed_time";

// The summary of one protocol from an answer row: the test's row id in
// column 0, then kSummaryColumns, then (for cases) the comment.
template <class Protocol>
Result<void> readSummary(const orm::Cursor& row, const id::TestID& test, const char* table, Protocol& p) {
  auto nr = integerAt(row, 1);
  auto version = integerAt(row, 2);
  auto tester = textAt(row, 3);
  auto anonymous = integerAt(row, 4);
  auto sutVersion = textAt(row, 5);
  auto sutVariant = textAt(row, 6);
  auto date = orm::LoadTime(row, 7);
  auto resultName = textAt(row, 8);
  auto other = integerAt(row, 9);
  if (const base::Error* err =
          firstError(nr, version, tester, anonymous, sutVersion, sutVariant, date, resultName, other)) {
    return base::Errorf("reading the protocols of {}: {}", table, err->Message());
  }
  auto result = domain::test::ParseResult(*resultName);
  if (!result) return std::move(result).Err();
  p.TestVersion = id::NewTestVersionID(test, static_cast<int32_t>(*version));
  p.ProtocolNr = static_cast<int32_t>(*nr);
  p.Result = *result;
  p.SUTVersion = std::move(*sutVersion);
  p.SUTVariant = std::move(*sutVariant);
  p.ExecutionDate = *date;
  p.UserName = std::move(*tester);
  p.IsAnonymous = *anonymous != 0;
  p.OtherNeededTime = domain::duration::Duration(*other);
  if constexpr (std::is_same_v<Protocol, CaseExecutionProtocol>) {
    auto comment = textAt(row, 10);
    if (!comment) return std::move(comment).Err();
    p.Comment = std::move(*comment);
  }
  return {};
}

// One identifier per test of the project, made when first asked for and
// copied into each of its protocols; none for a row id that names no test
// of the project (its protocols are left out, as the whole reads leave
// them out).
class testIDs {
 public:
  testIDs(const id::ProjectID& project, std::unordered_map<int64_t, std::string> names, id::TestKind kind)
      : project_(project), names_(std::move(names)), kind_(kind) {}

  const id::TestID* Of(int64_t row) {
    if (auto known = ids_.find(row); known != ids_.end()) return &known->second;
    auto name = names_.find(row);
    if (name == names_.end()) return nullptr;
    return &ids_.emplace(row, id::NewTestID(project_, name->second, kind_)).first->second;
  }

 private:
  const id::ProjectID& project_;
  std::unordered_map<int64_t, std::string> names_;
  id::TestKind kind_;
  std::unordered_map<int64_t, id::TestID> ids_;
};

// The project's row id and its tests; none for a project that is not stored.
template <class TestRow>
Result<std::optional<std::pair<int64_t, testIDs>>> projectTests(orm::Handle& h, const id::ProjectID& project,
                                                                const orm::Table<TestRow>& tests, id::TestKind kind) {
  auto projectRowID = getProjectRowID(h, project);
  if (!projectRowID) return std::move(projectRowID).Err();
  if (!projectRowID->has_value()) return std::optional<std::pair<int64_t, testIDs>>();
  auto names = testNames(h, tests, **projectRowID);
  if (!names) return std::move(names).Err();
  return std::optional<std::pair<int64_t, testIDs>>(std::in_place, **projectRowID,
                                                    testIDs(project, std::move(*names), kind));
}

// The protocols of the project read straight from the answer rows, without
// row records in between. `table` is the protocol table, `testColumn` its
// column of the test's row id.
template <class TestRow, class Protocol>
Result<std::vector<Protocol>> summaries(orm::Engine& e, const id::ProjectID& project, const orm::Table<TestRow>& tests,
                                        const char* table, const char* testColumn, id::TestKind kind) {
  return orm::InTransaction(e, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Protocol>> {
    auto known = projectTests(tx, project, tests, kind);
    if (!known) return std::move(known).Err();
    if (!known->has_value()) return std::vector<Protocol>();
    auto& [projectRowID, ids] = **known;

    std::vector<Protocol> out;
    // Sized up front: the protocols are large, and growing the list step by
    // step would move them again and again.
    auto count = tx.Scan(fmt::format("SELECT count(*) FROM {} WHERE project_row_id = ?", table), {projectRowID},
                         [&](const orm::Cursor& row) -> Result<void> {
                           out.reserve(static_cast<std::size_t>(std::max<int64_t>(0, row.Integer(0))));
                           return {};
                         });
    if (!count) return std::move(count).Err();
    const std::string sql = fmt::format("SELECT {}, {}{} FROM {} WHERE project_row_id = ? ORDER BY id", testColumn,
                                        kSummaryColumns, kind == id::TestKind::Case ? ", comment" : "", table);
    auto read = [&](const orm::Cursor& row) -> Result<void> {
      auto test = integerAt(row, 0);
      if (!test) return std::move(test).Err();
      const id::TestID* testID = ids.Of(*test);
      if (testID == nullptr) return {};
      if (auto r = readSummary(row, *testID, table, out.emplace_back()); !r) return r;
      return {};
    };
    if (auto r = tx.Scan(sql, {projectRowID}, read); !r) return std::move(r).Err();
    return out;
  });
}

// Whether two short texts are the same, compared where they stand (the
// names of SUT versions, variants and results are a few bytes long).
inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Small numbers for the few distinct texts of a column (the SUT versions,
// variants and results of a project's protocols), looked up without a copy;
// neighbouring rows mostly share them, so the last text is tried first, and
// the first few are compared as they stand before any text is hashed.
class textNumbers {
 public:
  uint32_t Of(std::string_view text) {
    if (!texts_.empty() && sameText(text, texts_[last_])) return last_;
    const uint32_t few = static_cast<uint32_t>(std::min(texts_.size(), kCompared));
    for (uint32_t n = 0; n < few; ++n) {
      if (sameText(texts_[n], text)) return last_ = n;
    }
    if (texts_.size() <= kCompared) return Add(text);
    if (auto known = numbers_.find(text); known != numbers_.end()) return last_ = known->second;
    return Add(text);
  }
  std::string_view Text(uint32_t number) const { return texts_[number]; }

 private:
  static constexpr std::size_t kCompared = 8;

  uint32_t Add(std::string_view text) {
    auto added = numbers_.emplace(std::string(text), static_cast<uint32_t>(texts_.size())).first;
    texts_.push_back(added->first);  // the map's nodes stay where they are
    return last_ = added->second;
  }

  struct hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, uint32_t, hash, std::equal_to<>> numbers_;
  std::vector<std::string_view> texts_;
  uint32_t last_ = 0;
};

// The number of a date by its fields, in descending weight (each below
// its power of two): numbers order as the dates do.
constexpr int64_t dateKey(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  return (((((year * 16 + month) * 32 + day) * 32 + hour) * 64 + minute) * 64) + second;
}

// An execution date as the pick compares it. A date stored in the form
// "YYYY-MM-DD HH:MM:SS", which the rows read as that time in UTC (the
// form the store writes a time of UTC in, so nearly every row's), is
// compared as a number that orders as those times do, without the time
// being built; any other stored date is read as the rows read it, and is
// compared as a time.
class pickDate {
 public:
  // The date in the column, or the error of reading it.
  static Result<pickDate> Of(const orm::Cursor& row, int column) {
    if (const std::optional<std::string_view> text = row.StoredText(column)) {
      // The zero time itself goes the usual way: it never counts.
      if (const std::optional<int64_t> key = keyOf(*text); key && *key > kZeroKey) return pickDate(*key);
    }
    auto time = orm::LoadTime(row, column);
    if (!time) return std::move(time).Err();
    return pickDate(*time);
  }

  bool AfterZero() const { return keyed_ || time_.After(base::Time()); }
  bool After(const pickDate& other) const {
    if (keyed_ && other.keyed_) return key_ > other.key_;
    return Time().After(other.Time());
  }
  bool Equal(const pickDate& other) const {
    if (keyed_ && other.keyed_) return key_ == other.key_;
    return Time() == other.Time();
  }

  // The time the rows read: for the form, that time in UTC.
  base::Time Time() const {
    if (!keyed_) return time_;
    int64_t k = key_;
    const int second = static_cast<int>(k % 64);
    const int minute = static_cast<int>((k /= 64) % 64);
    const int hour = static_cast<int>((k /= 64) % 32);
    const int day = static_cast<int>((k /= 32) % 32);
    const int month = static_cast<int>((k /= 32) % 16);
    const int year = static_cast<int>(k / 16);
    return base::Time::Date(year, month, day, hour, minute, second).UTC();
  }

 private:
  explicit pickDate(int64_t key) : keyed_(true), key_(key) {}
  explicit pickDate(base::Time time) : time_(time) {}

  // The number of a date in that form; none for any other text, and for
  // one that the rows would not read as such a date either.
  static std::optional<int64_t> keyOf(std::string_view s) {
    const std::optional<orm::StoredDate> d = orm::StoredDateOf(s);
    if (!d) return std::nullopt;
    return dateKey(d->year, d->month, d->day, d->hour, d->minute, d->second);
  }
  static constexpr int64_t kZeroKey = dateKey(1, 1, 1, 0, 0, 0);

  bool keyed_ = false;
  int64_t key_ = 0;
  base::Time time_;
};

// The protocol shown in a cell so far: its SUT version and variant name,
// its date and row as the rule weighs them, and its result's text.
struct cellLatest {
  uint32_t version;
  uint32_t variant;
  domain::dashboard::LatestOfCell<pickDate> latest;
  uint32_t result;
};

// The cells of one test of the project, a few: room for as many as a
// project of a few versions and variants gives most tests is made at once.
constexpr std::size_t kCellsReserved = 4;
struct testCells {
  const id::TestID* test = nullptr;
  std::vector<cellLatest> cells;
};

// Of the project's protocols, for each test, SUT version and variant name,
// the one with the strictly latest execution date (the first stored among
// equal dates; the zero time never counts), read in one pass over the few
// columns that pick them and the result. A project has many times more
// protocols than cells: only the cells are held.
class latestCells {
 public:
  // The tests' cells, by the tests' row ids.
  std::unordered_map<int64_t, testCells> tests;
  textNumbers versions;
  textNumbers variants;
  textNumbers results;

  // The cells of the protocols of `table` (whose column `testColumn` holds
  // the test's row id) of the project's tests in `ids`.
  static Result<latestCells> Read(orm::Handle& h, testIDs& ids, int64_t projectRowID, const char* table,
                                  const char* testColumn) {
    latestCells out;
    const std::string pick =
        fmt::format("SELECT {}, id, sut_version, sut_variant, execution_date, result FROM {} WHERE project_row_id = ?",
                    testColumn, table);
    // Of the last row's test: a test's rows often come one after another.
    // A test met before is found among the cells alone; only a new one is
    // looked up among the project's tests.
    testCells* current = nullptr;
    int64_t currentRow = 0;
    auto choose = [&](const orm::Cursor& row) -> Result<void> {
      auto test = storedIntegerAt(row, 0);
      if (!test) return std::move(test).Err();
      if (current == nullptr || *test != currentRow) {
        if (auto met = out.tests.find(*test); met != out.tests.end()) {
          current = &met->second;
        } else {
          const id::TestID* testID = ids.Of(*test);
          if (testID == nullptr) {
            current = nullptr;
            return {};
          }
          current = &out.tests[*test];
          current->test = testID;
          current->cells.reserve(kCellsReserved);
        }
        currentRow = *test;
      }
      auto rowID = storedIntegerAt(row, 1);
      auto sutVersion = row.StoredText(2);
      auto sutVariant = row.StoredText(3);
      auto date = pickDate::Of(row, 4);
      if (const base::Error* err = firstError(rowID, date)) {
        return base::Errorf("reading the protocols of {}: {}", table, err->Message());
      }
      if (!sutVersion || !sutVariant) {
        return base::Errorf("reading the protocols of {}: the stored value is not a text", table);
      }
      // A test has a few cells: their names are compared as they stand,
      // and only a cell not met before numbers its names.
      cellLatest* shown = nullptr;
      for (cellLatest& c : current->cells) {
        if (sameText(out.versions.Text(c.version), *sutVersion) &&
            sameText(out.variants.Text(c.variant), *sutVariant)) {
          shown = &c;
          break;
        }
      }
      if (shown == nullptr) {
        domain::dashboard::LatestOfCell<pickDate> first;
        if (!first.Offer(*date, *rowID)) return {};
        shown = &current->cells.emplace_back(
            cellLatest{out.versions.Of(*sutVersion), out.variants.Of(*sutVariant), first, 0});
      } else if (!shown->latest.Offer(*date, *rowID)) {
        return {};
      }
      // The result's text is what a whole read of the row would parse; one
      // stored as something else goes the same conversion.
      if (auto text = row.StoredText(5)) {
        shown->result = out.results.Of(*text);
      } else {
        auto converted = textAt(row, 5);
        if (!converted) return base::Errorf("reading the protocols of {}: {}", table, converted.Err().Message());
        shown->result = out.results.Of(*converted);
      }
      return {};
    };
    if (auto r = h.Scan(pick, {projectRowID}, choose); !r) return std::move(r).Err();
    return out;
  }

  // The result of a cell; an error for a stored text that is none.
  Result<domain::test::Result> ResultOf(const cellLatest& c) const {
    return domain::test::ParseResult(results.Text(c.result));
  }
};

// The dashboard's protocol map of the project's tests, from the pick alone:
// no row is read twice.
template <class TestRow, class Protocol>
Result<std::map<id::TestID, std::vector<Protocol>>> latestProtocolMap(orm::Engine& e, const id::ProjectID& project,
                                                                      const orm::Table<TestRow>& tests,
                                                                      const char* table, const char* testColumn,
                                                                      id::TestKind kind) {
  using Map = std::map<id::TestID, std::vector<Protocol>>;
  return orm::InTransaction(e, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<Map> {
    auto known = projectTests(tx, project, tests, kind);
    if (!known) return std::move(known).Err();
    if (!known->has_value()) return Map();
    auto& [projectRowID, ids] = **known;
    auto picked = latestCells::Read(tx, ids, projectRowID, table, testColumn);
    if (!picked) return std::move(picked).Err();
    // The tests of one project and kind differ by their names alone: in the
    // order of their names they go into the map each at its end.
    std::vector<const testCells*> order;
    order.reserve(picked->tests.size());
    for (const auto& [test, t] : picked->tests) {
      if (!t.cells.empty()) order.push_back(&t);
    }
    std::sort(order.begin(), order.end(),
              [](const testCells* a, const testCells* b) { return a->test->Test() < b->test->Test(); });
    // A project's protocols have a few distinct result texts: each is read
    // once.
    std::vector<std::optional<domain::test::Result>> results;
    Map out;
    for (const testCells* t : order) {
      std::vector<Protocol> shown;
      shown.reserve(t->cells.size());
      for (const cellLatest& c : t->cells) {
        if (c.result >= results.size()) results.resize(c.result + 1);
        if (!results[c.result]) {
          auto result = picked->ResultOf(c);
          if (!result) return std::move(result).Err();
          results[c.result] = *result;
        }
        Protocol& p = shown.emplace_back();
        p.SUTVersion = picked->versions.Text(c.version);
        p.SUTVariant = picked->variants.Text(c.variant);
        p.ExecutionDate = c.latest.ShownDate().Time();
        p.Result = *results[c.result];
      }
      out.emplace_hint(out.end(), *t->test, std::move(shown));
    }
    return out;
  });
}

}  // namespace

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseProtocolSummariesForProject(
    const id::ProjectID& project) const {
  return summaries<caseRow, CaseExecutionProtocol>(*e_, project, caseTable(), "test_case_protocols", "test_case",
                                                   id::TestKind::Case);
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceProtocolSummariesForProject(
    const id::ProjectID& project) const {
  return summaries<sequenceRow, SequenceExecutionProtocol>(*e_, project, sequenceTable(), "test_sequence_protocols",
                                                           "test_sequence", id::TestKind::Sequence);
}

Result<domain::dashboard::CaseProtocolMap> protocolsSQL::GetCaseProtocolMapForProject(
    const id::ProjectID& project) const {
  return latestProtocolMap<caseRow, CaseExecutionProtocol>(*e_, project, caseTable(), "test_case_protocols",
                                                           "test_case", id::TestKind::Case);
}

Result<domain::dashboard::SequenceProtocolMap> protocolsSQL::GetSequenceProtocolMapForProject(
    const id::ProjectID& project) const {
  return latestProtocolMap<sequenceRow, SequenceExecutionProtocol>(
      *e_, project, sequenceTable(), "test_sequence_protocols", "test_sequence", id::TestKind::Sequence);
}

}  // namespace vnx::store
