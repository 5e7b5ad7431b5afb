// Read speed of the database layer on a temporary database: one row by id
// (what every page does many times) and a list of 1,000 rows, through the
// engine and through a read transaction.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"
#include "platform/orm/table.h"

namespace {

namespace orm = vnx::platform::orm;
namespace fs = std::filesystem;
using vnx::platform::base::Time;

// The fill, the id cycling in the lookups and the size checks of the list benchmarks all use this
// count, so they stay in step when it changes.
constexpr int kRows = 1000;

// Shaped like the stores' records: ids, short and long texts, numbers,
// flags and times.
struct CaseRow {
  // The fill leaves this at 0, while the lookups expect the stored ids to run from 1 to kRows.
  int64_t ID = 0;
  int64_t ProjectID = 0;
  std::string Name;
  std::string Description;
  std::string Preconditions;
  int32_t Duration = 0;
  bool IsActive = false;
  Time CreatedAt;
  Time UpdatedAt;
};

const orm::Table<CaseRow>& CaseTable() {
  // Built once, on the first call, which the database fill makes before timing starts. The names
  // here follow the fields, while the CREATE TABLE text spells its columns like project_id, so a
  // new field needs an entry in both places.
  static const orm::Table<CaseRow> table("bench_cases", {{"ID", &CaseRow::ID},
                                                         {"ProjectID", &CaseRow::ProjectID},
                                                         {"Name", &CaseRow::Name},
                                                         {"Description", &CaseRow::Description},
                                                         {"Preconditions", &CaseRow::Preconditions},
                                                         {"Duration", &CaseRow::Duration},
                                                         {"IsActive", &CaseRow::IsActive},
                                                         {"CreatedAt", &CaseRow::CreatedAt},
                                                         {"UpdatedAt", &CaseRow::UpdatedAt}});
  return table;
}

// One database for the whole run, filled once and removed at exit.
class Database {
 public:
  Database() {
    // The process id keeps runs at the same time apart; a directory left by an earlier process
    // with the same id is cleared first, since CREATE TABLE would fail on an existing table.
    dir_ = fs::temp_directory_path() / ("vnx-orm-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto e = orm::Engine::Open((dir_ / "bench.db").string());
    if (!e) Fail(e.Err().Message());
    engine_ = *e;
    auto made = engine_->ExecScript(
        "CREATE TABLE bench_cases (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id INTEGER, name TEXT, "
        "description TEXT, preconditions TEXT, duration INTEGER, is_active INTEGER, created_at DATETIME, "
        "updated_at DATETIME)");
    if (!made) Fail(made.Err().Message());
    std::vector<CaseRow> rows;
    for (int i = 0; i < kRows; ++i) {
      CaseRow r;
      // Rows alternate between projects 1 and 2, 500 each, so the query for both projects in
      // BM_Query1000 must return all 1,000.
      r.ProjectID = 1 + i % 2;
      r.Name = "Sign in with a remembered session " + std::to_string(i);
      r.Description = std::string(240, 'd');
      r.Preconditions = "A registered user who signed in before.";
      r.Duration = 60 + i;
      r.IsActive = i % 3 != 0;
      // The day stays within 1 to 28: i = 27 gives 28 and i = 28 starts again at 1.
      r.CreatedAt = Time::Date(2023, 1, 1 + i % 28, 8, 30, 0);
      r.UpdatedAt = Time::Date(2024, 6, 1 + i % 28, 17, 5, 9);
      rows.push_back(std::move(r));
    }
    // One write transaction covers all the rows, so the fill does not pay for a commit per row.
    auto filled = orm::InTransaction(*engine_, orm::TxKind::kWrite,
                                     [&](orm::Transaction& tx) { return orm::InsertMany(tx, CaseTable(), rows); });
    if (!filled) Fail(filled.Err().Message());
  }
  ~Database() {
    // The engine is let go before its files are deleted. The removal takes an error code because
    // an exception must not leave a destructor.
    engine_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  orm::Engine& Engine() { return *engine_; }

 private:
  // Being noreturn, it lets the constructor use a result right after its check. The abort runs no
  // destructors, so the directory stays behind after a failure.
  [[noreturn]] static void Fail(const std::string& message) {
    fprintf(stderr, "bench database: %s\n", message.c_str());
    std::abort();
  }
  fs::path dir_;
  std::shared_ptr<orm::Engine> engine_;
};

// The first benchmark to call this creates and fills the database; later ones share it. Each calls
// it ahead of its timed loop, which keeps the setup out of the figures.
Database& Db() {
  static Database db;
  return db;
}

void BM_FirstByID(benchmark::State& state) {
  auto& engine = Db().Engine();
  int64_t id = 0;
  for (auto _ : state) {
    // Walks the ids in a circle: 0 becomes 1, 999 becomes 1000, and 1000 becomes 1 again.
    id = id % kRows + 1;
    auto row = orm::FindByID(engine, CaseTable(), id);
    if (!row || !row->has_value()) state.SkipWithError("row not found");
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_FirstByID);

void BM_FirstByIDInTransaction(benchmark::State& state) {
  auto& engine = Db().Engine();
  // Opened once outside the loop, so the iterations measure the lookup without the cost of
  // beginning and ending a transaction.
  auto tx = engine.Begin(orm::TxKind::kRead);
  if (!tx) {
    state.SkipWithError("no transaction");
    return;
  }
  int64_t id = 0;
  for (auto _ : state) {
    id = id % kRows + 1;
    auto row = orm::First(*tx, CaseTable(), orm::Where().Eq("id", id));
    if (!row || !row->has_value()) state.SkipWithError("row not found");
    benchmark::DoNotOptimize(row);
  }
  (void)tx->Rollback();
}
BENCHMARK(BM_FirstByIDInTransaction);

void BM_Select1000(benchmark::State& state) {
  auto& engine = Db().Engine();
  for (auto _ : state) {
    auto rows = orm::Select(engine, CaseTable(), orm::Where(), orm::OrderBy("id"));
    // A short or failed read must not pass for a fast one.
    if (!rows || rows->size() != kRows) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(rows);
  }
  // Counts rows, not calls, so the reported rate is rows per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Select1000);

// A join-shaped query written by the code, read into records by name.
void BM_Query1000(benchmark::State& state) {
  auto& engine = Db().Engine();
  // The table has no index on name, so the time includes sorting the rows, as text: a name ending
  // in 10 comes before one ending in 2.
  const std::string sql = "SELECT c.* FROM bench_cases c WHERE c.project_id IN (?, ?) ORDER BY c.name";
  for (auto _ : state) {
    auto rows = orm::Query(engine, CaseTable(), sql, {int64_t{1}, int64_t{2}});
    if (!rows || rows->size() != kRows) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Query1000);

}  // namespace

BENCHMARK_MAIN();
