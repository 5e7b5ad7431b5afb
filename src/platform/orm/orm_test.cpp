#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/orm/engine.h"
#include "platform/orm/query.h"
#include "platform/orm/snake_case.h"
#include "platform/orm/sync.h"

namespace vnx::platform::orm {
namespace {

using base::Result;
using base::Time;
namespace fs = std::filesystem;

TEST(SnakeCase, FollowsTheColumnRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"TestCaseVersionID", "test_case_version_id"},
      {"SUTVersion", "sut_version"},
      {"ID", "id"},
      {"Id", "id"},
      {"OwnerID", "owner_id"},
      {"ProjectRowId", "project_row_id"},
      {"IsDisplayGlobalMessage", "is_display_global_message"},
      {"GlobalMessageExpirationDateUnix", "global_message_expiration_date_unix"},
      {"TodoItemIndex", "todo_item_index"},
      {"name", "name"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SnakeCase(in), want) << in;
}

struct Item {
  int64_t ID = 0;
  std::string Name;
  int32_t Count = 0;
  bool Done = false;
  Time When;
  Blob Data;
};

Item Make(int64_t id, std::string name, int32_t count = 0) {
  Item i;
  i.ID = id;
  i.Name = std::move(name);
  i.Count = count;
  return i;
}

const Table<Item>& Items() {
  static const Table<Item> t("items", {{"ID", &Item::ID},
                                       {"Name", &Item::Name},
                                       {"Count", &Item::Count},
                                       {"Done", &Item::Done},
                                       {"When", &Item::When},
                                       {"Data", &Item::Data}});
  return t;
}

class OrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vnx-orm-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Open({});
  }
  void TearDown() override {
    engine_.reset();
    fs::remove_all(dir_);
  }
  void Open(EngineOptions options) {
    auto e = Engine::Open((dir_ / "test.db").string(), options);
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    engine_ = *e;
    ASSERT_TRUE(engine_
                    ->ExecScript("CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "name TEXT, count INTEGER, done INTEGER, \"when\" DATETIME, data BLOB)")
                    .Ok());
  }
  std::string Text(const std::string& sql) {
    std::string out;
    auto r = engine_->Query(sql, {}, [&](const Record& rec) -> Result<void> {
      out = std::visit(
          [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return "NULL";
            else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
            else if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, Blob>) return "blob:" + std::string(v.begin(), v.end());
            else return "?";
          },
          rec.values.at(0));
      return {};
    });
    EXPECT_TRUE(r.Ok()) << (r.Ok() ? "" : r.Err().Message());
    return out;
  }

  fs::path dir_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(OrmTest, InsertWritesEveryColumnAndTheGeneratedId) {
  Item a{0, "", 0, false, Time(), {}};
  ASSERT_TRUE(Insert(*engine_, Items(), a).Ok());
  EXPECT_EQ(a.ID, 1);
  Item b{0, "b", 7, true, Time::Date(2018, 5, 4, 10, 20, 30, 700'000'000), {'x', 0, 'y'}};
  ASSERT_TRUE(Insert(*engine_, Items(), b).Ok());
  EXPECT_EQ(b.ID, 2);
  EXPECT_EQ(Text("SELECT name FROM items WHERE id = 1"), "");
  EXPECT_EQ(Text("SELECT done FROM items WHERE id = 1"), "0");
  EXPECT_EQ(Text("SELECT \"when\" FROM items WHERE id = 1"), "NULL");
  EXPECT_EQ(Text("SELECT \"when\" FROM items WHERE id = 2"), "2018-05-04 10:20:30");
  EXPECT_EQ(Text("SELECT typeof(data) FROM items WHERE id = 2"), "blob");

  auto back = FindByID(*engine_, Items(), 2);
  ASSERT_TRUE(back.Ok());
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->Name, "b");
  EXPECT_EQ((*back)->Count, 7);
  EXPECT_TRUE((*back)->Done);
  EXPECT_EQ((*back)->When, Time::Date(2018, 5, 4, 10, 20, 30));
  EXPECT_EQ((*back)->Data, (Blob{'x', 0, 'y'}));

  auto unset = FindByID(*engine_, Items(), 1);
  ASSERT_TRUE(unset.Ok() && unset->has_value());
  EXPECT_TRUE((*unset)->When.IsZero());
}

TEST_F(OrmTest, InsertWithAnExplicitIdKeepsIt) {
  Item a = Make(42, "x");
  ASSERT_TRUE(Insert(*engine_, Items(), a).Ok());
  EXPECT_EQ(a.ID, 42);
  EXPECT_EQ(Text("SELECT name FROM items WHERE id = 42"), "x");
}

TEST_F(OrmTest, UpdateModesChooseTheColumns) {
  Item a{0, "old", 5, true, Time::Date(2020, 1, 1, 0, 0, 0), {'a'}};
  ASSERT_TRUE(Insert(*engine_, Items(), a).Ok());

  Item empty{a.ID, "", 0, false, Time(), {}};
  auto n = UpdateByID(*engine_, Items(), empty);
  ASSERT_TRUE(n.Ok());
  EXPECT_EQ(*n, 1);  // the row is hit even when nothing is set
  EXPECT_EQ(Text("SELECT name || count || done || \"when\" FROM items"), "old512020-01-01 00:00:00");

  ASSERT_TRUE(UpdateByID(*engine_, Items(), empty, UpdateMode::kNonEmptyAndFlags).Ok());
  EXPECT_EQ(Text("SELECT name || count || done FROM items"), "old50");

  ASSERT_TRUE(UpdateByID(*engine_, Items(), empty, UpdateMode::kAll).Ok());
  EXPECT_EQ(Text("SELECT name || count || done || ifnull(\"when\", 'null') FROM items"), "00null");

  Item gone = Make(99, "x");
  n = UpdateByID(*engine_, Items(), gone);
  ASSERT_TRUE(n.Ok());
  EXPECT_EQ(*n, 0);
}

TEST_F(OrmTest, LookupsCompareExactlyAndOrderByBytes) {
  for (const char* name : {"alpha", "Zeta", "", "beta"}) {
    Item i = Make(0, name);
    ASSERT_TRUE(Insert(*engine_, Items(), i).Ok());
  }
  auto empty = First(*engine_, Items(), Where().Eq("name", std::string()));
  ASSERT_TRUE(empty.Ok() && empty->has_value());
  EXPECT_EQ((*empty)->ID, 3);
  auto zero = First(*engine_, Items(), Where().Eq("id", int64_t{0}));
  ASSERT_TRUE(zero.Ok());
  EXPECT_FALSE(zero->has_value());
  auto upper = First(*engine_, Items(), Where().Eq("name", std::string("ALPHA")));
  ASSERT_TRUE(upper.Ok());
  EXPECT_FALSE(upper->has_value());

  auto all = Select(*engine_, Items(), Where(), OrderBy("name"));
  ASSERT_TRUE(all.Ok());
  std::vector<std::string> names;
  for (const auto& i : *all) names.push_back(i.Name);
  EXPECT_THAT(names, ::testing::ElementsAre("", "Zeta", "alpha", "beta"));

  auto bad = Select(*engine_, Items(), Where().Eq("name; DROP TABLE items", std::string()));
  EXPECT_FALSE(bad.Ok());
}

TEST_F(OrmTest, EmptyInListsAskNothing) {
  Item i = Make(0, "a");
  ASSERT_TRUE(Insert(*engine_, Items(), i).Ok());
  auto rows = Select(*engine_, Items(), Where().In("id", std::vector<int64_t>{}));
  ASSERT_TRUE(rows.Ok());
  EXPECT_TRUE(rows->empty());
  auto deleted = Delete(*engine_, Items(), Where().In("id", std::vector<int64_t>{}));
  ASSERT_TRUE(deleted.Ok());
  EXPECT_EQ(*deleted, 0);
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "1");
}

TEST_F(OrmTest, LongListsAreSplitUnderTheBoundValueLimit) {
  engine_.reset();
  Open({.maxBoundValues = 10});
  std::vector<Item> rows;
  for (int i = 0; i < 37; ++i) rows.push_back(Make(0, "n" + std::to_string(100 - i), i));
  ASSERT_TRUE(InsertMany(*engine_, Items(), rows).Ok());
  for (int i = 0; i < 37; ++i) EXPECT_EQ(rows[i].ID, i + 1);
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "37");
  EXPECT_EQ(Text("SELECT count FROM items WHERE id = 37"), "36");

  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 37; i += 2) ids.push_back(i);
  auto got = Select(*engine_, Items(), Where().Eq("done", int64_t{0}).In("id", ids), OrderBy("name"));
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  ASSERT_EQ(got->size(), ids.size());
  for (std::size_t k = 1; k < got->size(); ++k) EXPECT_LT((*got)[k - 1].Name, (*got)[k].Name);

  auto distinct = SelectDistinctIntegers(*engine_, Items(), "done", Where().In("id", ids));
  ASSERT_TRUE(distinct.Ok());
  EXPECT_THAT(*distinct, ::testing::ElementsAre(0));

  auto deleted = Delete(*engine_, Items(), Where().In("id", ids));
  ASSERT_TRUE(deleted.Ok());
  EXPECT_EQ(*deleted, static_cast<int64_t>(ids.size()));
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "18");
}

TEST_F(OrmTest, FailedWorkRollsBackWithTheCombinedError) {
  auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<void> {
    Item i = Make(0, "partial");
    if (auto ins = Insert(tx, Items(), i); !ins) return ins;
    return base::Error("the save failed");
  });
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "1 error occurred:\n\t* the save failed\n\n");
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "0");

  EXPECT_EQ(CombinedError(base::Error("a"), base::Error("b")).Message(), "2 errors occurred:\n\t* a\n\t* b\n\n");
}

TEST_F(OrmTest, CommittedWorkStaysAndGivesItsValue) {
  auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<int64_t> {
    Item i = Make(0, "kept");
    if (auto ins = Insert(tx, Items(), i); !ins) return std::move(ins).Err();
    return i.ID;
  });
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(*r, 1);
  EXPECT_EQ(Text("SELECT name FROM items"), "kept");
}

TEST_F(OrmTest, AnAbandonedTransactionRollsBack) {
  {
    auto tx = engine_->Begin(TxKind::kWrite);
    ASSERT_TRUE(tx.Ok());
    Item i = Make(0, "lost");
    ASSERT_TRUE(Insert(*tx, Items(), i).Ok());
  }
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "0");
}

TEST_F(OrmTest, ConnectionsGrowOnDemandAndForeignKeysAreOn) {
  ASSERT_TRUE(engine_->ExecScript("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                  "CREATE TABLE child (id INTEGER PRIMARY KEY, "
                                  "parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE)")
                  .Ok());
  auto tx = engine_->Begin(TxKind::kRead);
  ASSERT_TRUE(tx.Ok());
  // While the transaction holds its connection, the engine opens another.
  EXPECT_TRUE(engine_->Exec("INSERT INTO parent (id) VALUES (1)").Ok());
  EXPECT_GE(engine_->ConnectionCount(), 2u);
  ASSERT_TRUE(tx->Commit().Ok());
  EXPECT_FALSE(engine_->Exec("INSERT INTO child (parent_id) VALUES (5)").Ok());
  ASSERT_TRUE(engine_->Exec("INSERT INTO child (parent_id) VALUES (1)").Ok());
  ASSERT_TRUE(engine_->Exec("DELETE FROM parent").Ok());
  EXPECT_EQ(Text("SELECT count(*) FROM child"), "0");
  EXPECT_EQ(Text("PRAGMA journal_mode"), "wal");
}

TEST_F(OrmTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 40;
  std::atomic<int> failures{0};
  std::string firstFailure;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) {
        // Read, then write, in one transaction: the write lock is taken at
        // the start, so concurrent writers wait instead of failing.
        auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<void> {
          auto n = Select(tx, Items(), Where().Eq("count", int64_t{t}));
          if (!n) return std::move(n).Err();
          Item i = Make(0, "t" + std::to_string(t), t);
          i.Data.push_back(static_cast<unsigned char>(n->size()));
          return Insert(tx, Items(), i);
        });
        if (!r) {
          ++failures;
          std::lock_guard lock(mu);
          if (firstFailure.empty()) firstFailure = r.Err().Message();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << firstFailure;
  EXPECT_EQ(Text("SELECT count(*) FROM items"), std::to_string(kThreads * kPerThread));
  // Every thread saw its own earlier rows: no two rows of a thread share a count.
  EXPECT_EQ(Text("SELECT count(*) FROM (SELECT DISTINCT count, data FROM items)"),
            std::to_string(kThreads * kPerThread));
}

TEST_F(OrmTest, ASecondWriterOnTheSameThreadFailsAtOnce) {
  auto tx = engine_->Begin(TxKind::kWrite);
  ASSERT_TRUE(tx.Ok());
  auto second = engine_->Begin(TxKind::kWrite);
  ASSERT_FALSE(second.Ok());
  EXPECT_EQ(second.Err().Message(), "a write transaction of this thread is still open");
  Item i = Make(0, "outside");
  EXPECT_FALSE(Insert(*engine_, Items(), i).Ok());
  // Reading beside it is fine.
  EXPECT_TRUE(Select(*engine_, Items(), Where()).Ok());
  ASSERT_TRUE(tx->Commit().Ok());
  EXPECT_TRUE(Insert(*engine_, Items(), i).Ok());
}

TEST_F(OrmTest, ConcurrentStatementsOutsideTransactionsLoseNothing) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 30;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) {
        Item i = Make(0, "s", t);
        if (!Insert(*engine_, Items(), i).Ok()) ++failures;
        if (!engine_->Exec("UPDATE items SET done = 1 WHERE id = ?", {i.ID}).Ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Text("SELECT count(*) FROM items WHERE done = 1"), std::to_string(kThreads * kPerThread));
}

struct Settings {
  int64_t Id = 0;
  bool IsShown = false;
  std::string Message;
  Time Until;
  bool IsEdit = false;
};

TEST_F(OrmTest, SyncCreatesAndExtendsButNeverDrops) {
  static const Table<Settings> small("sync_settings", {{"Id", &Settings::Id}, {"IsShown", &Settings::IsShown}});
  ASSERT_TRUE(SyncTable(*engine_, small).Ok());
  ASSERT_TRUE(engine_->Exec("INSERT INTO sync_settings (is_shown) VALUES (1)").Ok());
  ASSERT_TRUE(engine_->Exec("ALTER TABLE sync_settings ADD COLUMN extra TEXT").Ok());

  static const Table<Settings> full("sync_settings", {{"Id", &Settings::Id},
                                                      {"IsShown", &Settings::IsShown},
                                                      {"Message", &Settings::Message},
                                                      {"Until", &Settings::Until},
                                                      {"IsEdit", &Settings::IsEdit, "NOT NULL DEFAULT 0"}});
  ASSERT_TRUE(SyncTable(*engine_, full).Ok());
  ASSERT_TRUE(SyncTable(*engine_, full).Ok());
  EXPECT_EQ(Text("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || ifnull(dflt_value, ''), ' ') "
                 "FROM pragma_table_info('sync_settings')"),
            "id:INTEGER:1: is_shown:INTEGER:0: extra:TEXT:0: message:TEXT:0: until:DATETIME:0: is_edit:INTEGER:1:0");
  EXPECT_EQ(Text("SELECT is_shown || is_edit FROM sync_settings"), "10");
}

}  // namespace
}  // namespace vnx::platform::orm
