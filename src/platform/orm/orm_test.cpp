/*
 * Checks the database layer against real SQLite files: storing, finding, changing and deleting
 * rows through a field table, transactions, key-by-key batches, table syncing, kept prepared
 * statements and typed reading by cursor. The fixture gives a test its own folder and an engine
 * with an items table, and the tests then act through the typed calls and look at the stored
 * result through a plain query turned into text. So a fault in writing is not hidden by the same
 * fault in reading. Tests that need other engine options close the engine first and open the same
 * file again. The thread tests count failures inside the threads and assert after joining them.
 */
#include <atomic>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/orm/batches.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"
#include "platform/orm/snake_case.h"
#include "platform/orm/sync.h"

namespace vnx::platform::orm {
namespace {

using base::Result;
using base::Time;
namespace fs = std::filesystem;

// A run of capitals counts as one word, and its last capital starts the next word when a small
// letter follows: "SUTVersion" splits before the V into "sut_version", while the "ID" that ends
// "TestCaseVersionID" stays whole. Column names come from field names by this rule, so a change to
// it would make existing tables look as if their columns were missing.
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
  // The input is printed on a mismatch, as otherwise the message would not tell which pair of the
  // table failed.
  for (const auto& [in, want] : cases) EXPECT_EQ(SnakeCase(in), want) << in;
}

// A row with one field for each kind of value the tests store: 64-bit and 32-bit integers, text,
// flag, time and bytes. The 32-bit Count matters for the range tests, since SQLite's integers are
// 64 bits wide and can hold values this field cannot.
struct Item {
  int64_t ID = 0;
  std::string Name;
  int32_t Count = 0;
  bool Done = false;
  Time When;
  Blob Data;
};

// An id of 0 means "not stored yet": Insert then lets the database choose the id and writes it
// back into the item. Any other id given here is kept. Done, When and Data stay at their defaults.
Item Make(int64_t id, std::string name, int32_t count = 0) {
  Item i;
  i.ID = id;
  i.Name = std::move(name);
  i.Count = count;
  return i;
}

// The table description is a function's static, so it is built once, at the first use, and threads
// that call this at the same time wait for that one construction. The column order here is relied
// on by the test that walks the columns beside a SELECT listing them in the same order.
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
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("vnx-orm-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and a process id can come back, so a folder
    // left over from then is cleared before it is used.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Open({});
  }
  void TearDown() override {
    // The engine goes before its folder, so that its connections are closed before the database,
    // WAL and shared-memory files under them are deleted.
    engine_.reset();
    fs::remove_all(dir_);
  }
  // Tests that want other options call this a second time on the same file, after resetting
  // engine_; hence CREATE TABLE IF NOT EXISTS below. An ASSERT that fails here returns from this
  // function only, so the caller runs on. The column "when" is quoted because WHEN is an SQL
  // keyword.
  void Open(EngineOptions options) {
    auto e = Engine::Open((dir_ / "test.db").string(), options);
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    engine_ = *e;
    ASSERT_TRUE(engine_
                    ->ExecScript("CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "name TEXT, count INTEGER, done INTEGER, \"when\" DATETIME, data BLOB)")
                    .Ok());
  }
  // Stores "item 1" to "item 7" and lists them by id, a batch at a time; a
  // batch read while `fail` is set fails with "no more".
  Result<KeyedBatches<int64_t, Item>> SevenItemsInBatches(const bool& fail) {
    // The ids are generated in an empty table, so "item 1" gets id 1 and so on up to 7; the tests
    // rely on that when they delete or change rows by number.
    for (int i = 1; i <= 7; ++i) {
      Item item = Make(0, "item " + std::to_string(i), i);
      if (auto r = Insert(*engine_, Items(), item); !r) return std::move(r).Err();
    }
    // The flag is captured by reference, so the caller's bool must outlive the batches, and
    // setting it later makes the next read fail. The failing path returns before out is cleared:
    // when a test finds its vector empty after a failure, the batches have emptied it, not this
    // reader.
    auto readItems = [&fail](Handle& h, const std::vector<int64_t>& ids, std::vector<Item>& out) -> Result<void> {
      if (fail) return base::Error("no more");
      out.clear();
      auto got = Select(h, Items(), Where().In("id", ids), OrderBy("id"));
      if (!got) return std::move(got).Err();
      out = std::move(*got);
      return {};
    };
    // Only the keys are kept from this listing; the rows read here are dropped, and readItems
    // fetches them anew for each batch.
    auto listIDs = [](Handle& h) -> Result<std::vector<int64_t>> {
      auto all = Select(h, Items(), Where(), OrderBy("id"));
      if (!all) return std::move(all).Err();
      std::vector<int64_t> ids;
      for (const Item& i : *all) ids.push_back(i.ID);
      return ids;
    };
    return KeyedBatches<int64_t, Item>::Open(engine_, listIDs, readItems);
  }
  // Gives the first column of the last row as text. NULL becomes "NULL" and a real "?", but an
  // answer without rows gives "", the same as an empty text, so a test that must tell the two
  // apart has to count rows instead.
  std::string Text(const std::string& sql) {
    std::string out;
    auto r = engine_->Query(sql, {}, [&](const Record& rec) -> Result<void> {
      // The first column is taken with at(0), which throws on a record without values instead of
      // reading past its end.
      out = std::visit(
          [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
              return "NULL";
            else if constexpr (std::is_same_v<T, int64_t>)
              return std::to_string(v);
            else if constexpr (std::is_same_v<T, std::string>)
              return v;
            else if constexpr (std::is_same_v<T, Blob>)
              return "blob:" + std::string(v.begin(), v.end());
            else
              return "?";
          },
          rec.values.at(0));
      return {};
    });
    // The message is read only on failure, since a result that is Ok has no error to ask for. This
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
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
  // The time carries 700 milliseconds and the bytes a zero in the middle. The stored time has
  // whole seconds only, so it reads back as 10:20:30, while the blob must come back with all three
  // bytes, which shows that it is not cut at the zero.
  Item b{0, "b", 7, true, Time::Date(2018, 5, 4, 10, 20, 30, 700'000'000), {'x', 0, 'y'}};
  ASSERT_TRUE(Insert(*engine_, Items(), b).Ok());
  EXPECT_EQ(b.ID, 2);
  EXPECT_EQ(Text("SELECT name FROM items WHERE id = 1"), "");
  EXPECT_EQ(Text("SELECT done FROM items WHERE id = 1"), "0");
  // An unset time is stored as NULL and not as a date, and the check at the end of the test shows
  // NULL turning into the unset time again. The empty name, by contrast, is stored as an empty
  // text.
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

  // An item with nothing but its id tells the three modes apart, because what each mode does with
  // empty fields is the whole difference between them.
  Item empty{a.ID, "", 0, false, Time(), {}};
  auto n = UpdateByID(*engine_, Items(), empty);
  ASSERT_TRUE(n.Ok());
  EXPECT_EQ(*n, 1);  // the row is hit even when nothing is set
  // The columns are joined into one text: "old", 5, 1 and the time give "old512020-01-01
  // 00:00:00". SQLite's || gives NULL as soon as one part is NULL, so this one comparison also
  // shows that no column was cleared.
  EXPECT_EQ(Text("SELECT name || count || done || \"when\" FROM items"), "old512020-01-01 00:00:00");

  // This mode writes the flag even when it is false, so done goes from 1 to 0, while the empty
  // name and the zero count are still left alone: "old", 5, 0.
  ASSERT_TRUE(UpdateByID(*engine_, Items(), empty, UpdateMode::kNonEmptyAndFlags).Ok());
  EXPECT_EQ(Text("SELECT name || count || done FROM items"), "old50");

  // Now every field is written: an empty name, 0, 0 and a NULL time give "00null". The time needs
  // ifnull, or the whole joined text would be NULL.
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
  // An empty text or a zero in Eq is a real condition and is not dropped as "not set". The row
  // with the empty name was the third insert, so its id is 3; id 0 matches nothing, whereas a
  // dropped condition would have given the first row.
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
  // The order is that of the bytes, where "Z" (0x5A) comes before "a" (0x61), so "Zeta" stands
  // before "alpha"; an order that ignores case would put it last.
  EXPECT_THAT(names, ::testing::ElementsAre("", "Zeta", "alpha", "beta"));

  // A column name becomes part of the SQL text and cannot be bound like a value, so a text that is
  // not a plain column name has to end in an error.
  auto bad = Select(*engine_, Items(), Where().Eq("name; DROP TABLE items", std::string()));
  EXPECT_FALSE(bad.Ok());
}

// An empty list matches no row. Were the condition left out instead, the Delete below would empty
// the table, so the count at the end matters more than the number Delete returns.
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
  // With at most ten values in a statement, 37 rows and a list of 19 ids each need several
  // statements, and the calls have to put the partial answers together again.
  Open({.maxBoundValues = 10});
  std::vector<Item> rows;
  // The names count down from "n100" to "n64" while the ids count up, so the order by name differs
  // from the order by id and the sorted answer cannot come out right by accident.
  for (int i = 0; i < 37; ++i) rows.push_back(Make(0, fmt::format("n{}", 100 - i), i));
  ASSERT_TRUE(InsertMany(*engine_, Items(), rows).Ok());
  // The generated ids must land on the items in the order they were given, also across the borders
  // between statements.
  for (int i = 0; i < 37; ++i) EXPECT_EQ(rows[i].ID, i + 1);
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "37");
  EXPECT_EQ(Text("SELECT count FROM items WHERE id = 37"), "36");

  std::vector<int64_t> ids;
  // The odd numbers from 1 to 37 are 19 ids. The Eq beside the list takes up a bound value in
  // every part as well, so the parts must leave room for it.
  for (int64_t i = 1; i <= 37; i += 2) ids.push_back(i);
  auto got = Select(*engine_, Items(), Where().Eq("done", int64_t{0}).In("id", ids), OrderBy("name"));
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  ASSERT_EQ(got->size(), ids.size());
  // Joining sorted parts one after another would not be sorted: in byte order the names run
  // "n100", "n64", "n66" up to "n98", and "n100" belongs to id 1 while "n64" belongs to id 37, at
  // the other end of the list.
  for (std::size_t k = 1; k < got->size(); ++k) EXPECT_LT((*got)[k - 1].Name, (*got)[k].Name);

  // Each part finds the value 0 by itself, so duplicates have to be removed across the parts too,
  // not only by the DISTINCT inside one statement.
  auto distinct = SelectDistinctIntegers(*engine_, Items(), "done", Where().In("id", ids));
  ASSERT_TRUE(distinct.Ok());
  EXPECT_THAT(*distinct, ::testing::ElementsAre(0));

  auto deleted = Delete(*engine_, Items(), Where().In("id", ids));
  ASSERT_TRUE(deleted.Ok());
  // The numbers of deleted rows are summed over the parts: 19 go, and 37 - 19 = 18 stay.
  EXPECT_EQ(*deleted, static_cast<int64_t>(ids.size()));
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "18");
}

TEST_F(OrmTest, FailedWorkRollsBackWithTheCombinedError) {
  // The insert succeeds and only then does the work fail, so an empty table afterwards proves the
  // rollback and not a failed insert. The message lists one error because the rollback itself went
  // well.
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
  // The work's own value is handed through after the commit; here it is the id generated inside
  // the transaction.
  auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<int64_t> {
    Item i = Make(0, "kept");
    if (auto ins = Insert(tx, Items(), i); !ins) return std::move(ins).Err();
    return i.ID;
  });
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(*r, 1);
  EXPECT_EQ(Text("SELECT name FROM items"), "kept");
}

// The store asserts a write transaction where it reads, decides and writes
// as one step: only a write transaction still open is one.
TEST_F(OrmTest, OnlyAnOpenWriteTransactionSaysItIsOne) {
  EXPECT_FALSE(engine_->InWriteTransaction());
  auto read = engine_->Begin(TxKind::kRead);
  ASSERT_TRUE(read.Ok());
  EXPECT_FALSE(read->InWriteTransaction());
  ASSERT_TRUE(read->Commit().Ok());
  for (bool commit : {true, false}) {
    auto write = engine_->Begin(TxKind::kWrite);
    ASSERT_TRUE(write.Ok());
    EXPECT_TRUE(write->InWriteTransaction());
    // Both ways of ending are tried, because each has to let go of the write lock: if the commit
    // in the first round kept it, the Begin of the second round on this thread would fail.
    ASSERT_TRUE((commit ? write->Commit() : write->Rollback()).Ok());
    EXPECT_FALSE(write->InWriteTransaction()) << (commit ? "after the commit" : "after the rollback");
  }
}

TEST_F(OrmTest, AnAbandonedTransactionRollsBack) {
  {
    // The block's end destroys the transaction without commit or rollback. The destructor also has
    // to give the write lock and the connection back.
    auto tx = engine_->Begin(TxKind::kWrite);
    ASSERT_TRUE(tx.Ok());
    Item i = Make(0, "lost");
    ASSERT_TRUE(Insert(*tx, Items(), i).Ok());
  }
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "0");
}

// While a reader holds its snapshot, the WAL keeps every page written
// meanwhile; once it lets go, the WAL goes back to nothing.
TEST_F(OrmTest, AWALGrownWhileAReaderHeldItShrinksOnceTheReaderLetsGo) {
  engine_.reset();
  constexpr int64_t kBound = 256 * 1024;
  // With a look interval of zero, a connection checks the WAL's size whenever it is done with its
  // work, so the test need not wait out the default second.
  Open({.walTruncateBytes = kBound, .walLookEvery = std::chrono::milliseconds(0)});
  const fs::path wal = dir_ / "test.db-wal";
  Item first = Make(0, "first");
  ASSERT_TRUE(Insert(*engine_, Items(), first).Ok());

  auto reader = engine_->Begin(TxKind::kRead);
  ASSERT_TRUE(reader.Ok()) << reader.Err().Message();
  // A deferred BEGIN takes no snapshot yet; the first read does. Without this Select the reader
  // would hold nothing back and the WAL would not have to grow.
  auto seen = Select(*reader, Items(), Where());
  ASSERT_TRUE(seen.Ok());
  EXPECT_EQ(seen->size(), 1u);
  for (int i = 0; i < 200; ++i) {
    Item big = Make(0, "big " + std::to_string(i));
    big.Data.assign(4096, static_cast<unsigned char>(i));
    ASSERT_TRUE(Insert(*engine_, Items(), big).Ok());
  }
  // The blobs alone are 200 * 4096 = 819200 bytes, just above 3 * 262144 = 786432, so a smaller
  // row count or blob size would break this check. The writes went through although the reader was
  // open.
  EXPECT_GT(static_cast<int64_t>(fs::file_size(wal)), 3 * kBound) << "the reader let the checkpoints pass";

  ASSERT_TRUE(reader->Commit().Ok());
  // No further write is needed for the shrinking: ending the reader's transaction is itself the
  // moment at which the size is looked at.
  EXPECT_LE(static_cast<int64_t>(fs::file_size(wal)), kBound);
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "201");
  EXPECT_EQ(Text("PRAGMA journal_size_limit"), std::to_string(kBound));
}

// A list read batch by batch holds no transaction between two batches:
// writers go on and a checkpoint passes, and each batch reads its records
// as they are then. A failed batch ends the list.
TEST_F(OrmTest, KeyedBatchesHoldNoTransactionBetweenBatches) {
  bool fail = false;
  auto batches = SevenItemsInBatches(fail);
  ASSERT_TRUE(batches.Ok()) << batches.Err().Message();
  std::vector<Item> got;
  // The keys were listed when the batches were opened, so this takes keys 1 and 2, and a row added
  // later is not part of the list.
  ASSERT_TRUE(batches->NextInto(2, got).Ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Name, "item 2");

  // Between batches: 3 and 4 go (their batch then reads none, and the next
  // keys follow), 5 changes, 8 comes.
  ASSERT_TRUE(engine_->Exec("DELETE FROM items WHERE id IN (3, 4)").Ok());
  ASSERT_TRUE(engine_->Exec("UPDATE items SET name = 'changed' WHERE id = 5").Ok());
  Item late = Make(0, "late");
  ASSERT_TRUE(Insert(*engine_, Items(), late).Ok());
  EXPECT_EQ(Text("PRAGMA wal_checkpoint(TRUNCATE)"), "0") << "a transaction still holds a part of the WAL";

  // The batch of keys 3 and 4 finds no rows, and an empty answer would look like the end of the
  // list, so NextInto moves on to keys 5 and 6 by itself. Row 8 came after the listing, which
  // leaves key 7 as the only one still to read.
  ASSERT_TRUE(batches->NextInto(2, got).Ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "changed");
  EXPECT_EQ(got[1].Name, "item 6");
  EXPECT_FALSE(batches->Done());
  fail = true;
  auto failed = batches->NextInto(2, got);
  ASSERT_FALSE(failed.Ok());
  EXPECT_THAT(failed.Err().Message(), ::testing::HasSubstr("no more"));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(batches->Done());
  // The flag is still set, so an Ok with no rows shows that the reader is not asked again once the
  // list has ended by a failure.
  ASSERT_TRUE(batches->NextInto(2, got).Ok());
  EXPECT_TRUE(got.empty());
}

// Batches taken in the list's order may be read in any order, each as its
// records are when it is read; the takes go on from where NextInto ended
// and end with the keys.
TEST_F(OrmTest, KeyedBatchesTakenAreReadApart) {
  bool fail = false;
  auto batches = SevenItemsInBatches(fail);
  ASSERT_TRUE(batches.Ok()) << batches.Err().Message();
  std::vector<Item> got;
  ASSERT_TRUE(batches->NextInto(2, got).Ok());
  // Taking only moves the position in the key list and reads no rows. After keys 1 and 2 went to
  // NextInto, the takes get 3 and 4, then 5 and 6, then 7 alone, so the last range has the length
  // 1 although 2 were asked for.
  const TakenKeys second = batches->Take(2);
  const TakenKeys third = batches->Take(2);
  const TakenKeys last = batches->Take(2);
  EXPECT_TRUE(batches->Done());
  EXPECT_TRUE(batches->Take(2).Empty());
  EXPECT_EQ(last.last - last.first, 1u);

  auto names = [](const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.Name);
    return out;
  };
  ASSERT_TRUE(engine_->Exec("DELETE FROM items WHERE id IN (3, 4)").Ok());
  ASSERT_TRUE(batches->ReadTaken(last, got).Ok());
  EXPECT_EQ(names(got), std::vector<std::string>{"item 7"});
  ASSERT_TRUE(batches->ReadTaken(second, got).Ok());
  // Unlike NextInto, reading a taken range does not go on to the next keys when its rows are gone:
  // the range stands for itself and gives an empty batch.
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(batches->ReadTaken(third, got).Ok());
  EXPECT_EQ(names(got), (std::vector<std::string>{"item 5", "item 6"}));
  fail = true;
  auto failed = batches->ReadTaken(third, got);
  ASSERT_FALSE(failed.Ok());
  EXPECT_THAT(failed.Err().Message(), ::testing::HasSubstr("no more"));
  // The vector still held items 5 and 6 from the read before; a failed read must not leave them
  // there to be mistaken for its answer.
  EXPECT_TRUE(got.empty());
}

TEST_F(OrmTest, ConnectionsGrowOnDemandAndForeignKeysAreOn) {
  ASSERT_TRUE(engine_
                  ->ExecScript("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                               "CREATE TABLE child (id INTEGER PRIMARY KEY, "
                               "parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE)")
                  .Ok());
  // It has to be a read transaction: with a write transaction open on this thread, the insert on
  // the engine would be refused because the thread already holds the write lock.
  auto tx = engine_->Begin(TxKind::kRead);
  ASSERT_TRUE(tx.Ok());
  // While the transaction holds its connection, the engine opens another.
  EXPECT_TRUE(engine_->Exec("INSERT INTO parent (id) VALUES (1)").Ok());
  EXPECT_GE(engine_->ConnectionCount(), 2u);
  ASSERT_TRUE(tx->Commit().Ok());
  // There is no parent 5, so this fails only on a connection with foreign keys switched on. SQLite
  // keeps that setting per connection and has it off by default, so every new connection of the
  // pool must set it.
  EXPECT_FALSE(engine_->Exec("INSERT INTO child (parent_id) VALUES (5)").Ok());
  ASSERT_TRUE(engine_->Exec("INSERT INTO child (parent_id) VALUES (1)").Ok());
  ASSERT_TRUE(engine_->Exec("DELETE FROM parent").Ok());
  // The child went with its parent through ON DELETE CASCADE, which also works only with foreign
  // keys on.
  EXPECT_EQ(Text("SELECT count(*) FROM child"), "0");
  EXPECT_EQ(Text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Text("PRAGMA synchronous"), "1");  // NORMAL
}

// The database file is opened by URI; a folder name that holds what a URI
// gives a meaning to ("%", "?", "#", control characters) still names the
// folder, and adds no parameter.
TEST_F(OrmTest, AFolderNameIsNeverReadAsPartOfTheURI) {
  // Put into the URI as it is, "50%25" would be decoded to "50%", "a?mode=ro" would end the path
  // at the question mark and ask for a read-only file, and "b#c" would be cut at the hash.
  for (const char* folder : {"50% off", "50%25", "a?mode=ro", "b#c", "tab\there", "new\nline"}) {
    const fs::path path = dir_ / folder / "test.db";
    fs::create_directories(path.parent_path());
    auto e = Engine::Open(path.string());
    ASSERT_TRUE(e.Ok()) << folder << ": " << e.Err().Message();
    std::shared_ptr<Engine> engine = *e;
    ASSERT_TRUE(engine->ExecScript("CREATE TABLE t (id INTEGER PRIMARY KEY)").Ok()) << folder;
    EXPECT_TRUE(engine->Exec("INSERT INTO t (id) VALUES (1)").Ok()) << folder;
    std::string foreignKeys;
    ASSERT_TRUE(engine
                    ->Query("PRAGMA foreign_keys", {},
                            [&](const Record& rec) -> Result<void> {
                              foreignKeys = std::to_string(std::get<int64_t>(rec.values.at(0)));
                              return {};
                            })
                    .Ok());
    EXPECT_EQ(foreignKeys, "1") << folder;
    engine.reset();
    // Working statements alone would not show which file was opened, so the file is looked for
    // under the literal folder name.
    EXPECT_TRUE(fs::exists(path)) << folder;
  }
}

// A time is written only when its stored form reads back: the years 0 to
// 9999 in UTC. Any other time fails the write of its row, which leaves no
// row (or no change) behind and no transaction half done.
TEST_F(OrmTest, TimesThatCannotBeReadBackAreRefusedWhenWritten) {
  struct Case {
    Time when;
    bool storable;
  };
  // The limit holds for the time in UTC and not for its local year: 23:00 on the last day of 9999
  // at an offset of -3600 seconds is midnight of the year 10000. The last two cases are far
  // outside the calendar range in both directions.
  const Case cases[] = {
      {Time::Date(9999, 12, 31, 23, 59, 59), true},
      {Time::Date(1, 1, 1, 0, 0, 1), true},
      {Time::Date(0, 6, 1, 12, 0, 0), true},
      {Time::Date(10000, 1, 1, 0, 0, 0), false},
      {Time::Date(9999, 12, 31, 23, 0, 0, 0, -3600), false},  // the year 10000 in UTC
      {Time::Date(-1, 12, 31, 0, 0, 0), false},
      {Time::FromUnix(std::numeric_limits<int64_t>::max() / 4), false},
      {Time::FromUnix(std::numeric_limits<int64_t>::min() / 4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when.RFC3339());
    ASSERT_TRUE(engine_->Exec("DELETE FROM items").Ok());
    Item one = Make(0, "one");
    one.When = c.when;
    auto inserted = Insert(*engine_, Items(), one);
    EXPECT_EQ(inserted.Ok(), c.storable);
    if (!c.storable) {
      // The error comes from converting the value and names the column, so the caller learns which
      // field was refused.
      EXPECT_THAT(inserted.Err().Message(), ::testing::HasSubstr("column when: the time"));
      EXPECT_EQ(Text("SELECT count(*) FROM items"), "0");
    } else {
      auto back = FindByID(*engine_, Items(), one.ID);
      ASSERT_TRUE(back.Ok() && back->has_value()) << (back.Ok() ? "none" : back.Err().Message());
      EXPECT_EQ((*back)->When, c.when.Truncate());
    }

    std::vector<Item> many{Make(0, "a"), Make(0, "b")};
    // The second of two rows carries the time, so a refusal must also undo the row before it in
    // the same call and the row inserted earlier in the transaction.
    many[1].When = c.when;
    auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<void> {
      Item first = Make(0, "first");
      if (auto f = Insert(tx, Items(), first); !f) return f;
      return InsertMany(tx, Items(), many);
    });
    EXPECT_EQ(r.Ok(), c.storable);
    // For a storable time the table holds "one", "first", "a" and "b", which makes 4. Otherwise
    // "one" was refused as well and the transaction left nothing, so it holds 0.
    EXPECT_EQ(Text("SELECT count(*) FROM items"), c.storable ? "4" : "0");

    Item kept = Make(0, "kept");
    kept.When = Time::Date(2020, 1, 1, 0, 0, 0);
    ASSERT_TRUE(Insert(*engine_, Items(), kept).Ok());
    Item changed = kept;
    changed.When = c.when;
    // The name changes together with the time, so an old name afterwards shows that the refused
    // update wrote none of the columns, not just that it skipped the time.
    changed.Name = "changed";
    EXPECT_EQ(UpdateByID(*engine_, Items(), changed).Ok(), c.storable);
    auto after = FindByID(*engine_, Items(), kept.ID);
    ASSERT_TRUE(after.Ok() && after->has_value());
    EXPECT_EQ((*after)->Name, c.storable ? "changed" : "kept");
  }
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
          // Each thread counts only the rows that carry its own number and stores that count in
          // the new row's byte. With 40 rows per thread the byte runs from 0 to 39, so it cannot
          // overflow.
          auto n = Select(tx, Items(), Where().Eq("count", int64_t{t}));
          if (!n) return std::move(n).Err();
          Item i = Make(0, "t" + std::to_string(t), t);
          i.Data.push_back(static_cast<unsigned char>(n->size()));
          return Insert(tx, Items(), i);
        });
        if (!r) {
          ++failures;
          // The counter is atomic but the text is not, so the text needs the mutex. It is read
          // after the joins, when no thread can write it any more.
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
  // Waiting here could never end, as the only thread that can free the lock is the one that would
  // wait. So this must be an error at once and not a time-out after writeWaitMs.
  auto second = engine_->Begin(TxKind::kWrite);
  ASSERT_FALSE(second.Ok());
  EXPECT_EQ(second.Err().Message(), "a write transaction of this thread is still open");
  Item i = Make(0, "outside");
  // A single writing statement on the engine needs the same lock and is refused as well; it would
  // have to go through the open transaction.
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
        // The update uses the id the insert just gave. An id taken from another thread's insert
        // would mark one row twice and leave another at 0, and the final count would fall short of
        // 16 * 30 = 480.
        if (!engine_->Exec("UPDATE items SET done = 1 WHERE id = ?", {i.ID}).Ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Text("SELECT count(*) FROM items WHERE done = 1"), std::to_string(kThreads * kPerThread));
}

// One struct described by two tables of the same name below: the first lists only two fields, as
// if the struct had grown since the table was made.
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
  // A column that no field stands for; syncing must leave it where it is.
  ASSERT_TRUE(engine_->Exec("ALTER TABLE sync_settings ADD COLUMN extra TEXT").Ok());

  // The added flag is NOT NULL and therefore needs its default: SQLite refuses to add a NOT NULL
  // column without one, since the rows already there would have no value for it.
  static const Table<Settings> full("sync_settings", {{"Id", &Settings::Id},
                                                      {"IsShown", &Settings::IsShown},
                                                      {"Message", &Settings::Message},
                                                      {"Until", &Settings::Until},
                                                      {"IsEdit", &Settings::IsEdit, "NOT NULL DEFAULT 0"}});
  ASSERT_TRUE(SyncTable(*engine_, full).Ok());
  // The second run finds nothing left to add and must still succeed, as syncing is meant to be
  // repeatable.
  ASSERT_TRUE(SyncTable(*engine_, full).Ok());
  // Each column is written as name:type:notnull:default. New columns are added at the end, so
  // "extra" stands between the old and the new ones.
  EXPECT_EQ(Text("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || ifnull(dflt_value, ''), ' ') "
                 "FROM pragma_table_info('sync_settings')"),
            "id:INTEGER:1: is_shown:INTEGER:0: extra:TEXT:0: message:TEXT:0: until:DATETIME:0: is_edit:INTEGER:1:0");
  // The row from before the change keeps its 1, and its new flag reads as the default 0.
  EXPECT_EQ(Text("SELECT is_shown || is_edit FROM sync_settings"), "10");
}

// ---- Prepared statements kept per connection ------------------------------

class StatementTest : public OrmTest {
 protected:
  // In an empty table the generated ids run from 1 to n like the counts, so the count of a row
  // equals its id; the tests below use either for the other.
  void Fill(int n) {
    std::vector<Item> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(Make(0, "n" + std::to_string(i), i));
    ASSERT_TRUE(InsertMany(*engine_, Items(), rows).Ok());
  }
  // The counts of the rows a query gives, reading at most `stopAfter` rows
  // when it is set.
  static Result<std::vector<int64_t>> Counts(Handle& h, const std::string& sql, int stopAfter = -1) {
    std::vector<int64_t> out;
    auto r = h.Scan(sql, {}, [&](const Cursor& c) -> Result<void> {
      // The check comes before the row is added, so the error is raised on the row after the last
      // one wanted: with 2, the third row ends the query, and an answer of only two rows would end
      // without error. The default -1 never equals a size.
      if (static_cast<int>(out.size()) == stopAfter) return base::Error("stop");
      out.push_back(c.Integer(0));
      return {};
    });
    if (!r) return std::move(r).Err();
    return out;
  }
};

TEST_F(StatementTest, ManyMoreTextsThanTheCacheKeepsGiveRightAnswers) {
  Fill(3);
  // With 128 kept statements this makes 263 texts, more than twice what one connection keeps, so
  // statements are dropped and prepared again all the time.
  const int texts = static_cast<int>(kCachedStatements) * 2 + 7;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < texts; ++k) {
      // Each text is its own statement; every round runs all of them again,
      // so the kept ones are reused and the others prepared anew.
      int64_t got = -1;
      auto r = engine_->Scan("SELECT count + " + std::to_string(k) + " FROM items WHERE id = ?", {int64_t{2}},
                             [&](const Cursor& c) -> Result<void> {
                               got = c.Integer(0);
                               return {};
                             });
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      // Row 2 has the count 2, so text k must give 2 + k; a statement mixed up with another text
      // would show a different sum.
      ASSERT_EQ(got, 2 + k) << "round " << round;
    }
    // A long IN list: prepared for its run only.
    std::vector<int64_t> ids(1000);
    // The thousand values repeat 0, 1, 2 and 3. No row has the id 0, and a repeated value must not
    // repeat its row, so three rows come back.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i) % 4;
    auto some = Select(*engine_, Items(), Where().In("id", ids), OrderBy("id"));
    ASSERT_TRUE(some.Ok()) << some.Err().Message();
    EXPECT_EQ(some->size(), 3u);
  }
}

TEST_F(StatementTest, AQueryEndedByItsCallbackStartsAtTheFirstRowNextTime) {
  Fill(5);
  const std::string sql = "SELECT count FROM items ORDER BY id";
  auto stopped = Counts(*engine_, sql, 2);
  ASSERT_FALSE(stopped.Ok());
  EXPECT_EQ(stopped.Err().Message(), "stop");
  // The first run was left at the third row. Without a reset the same kept statement would go on
  // from there and skip the first rows.
  auto again = Counts(*engine_, sql);
  ASSERT_TRUE(again.Ok());
  EXPECT_THAT(*again, ::testing::ElementsAre(1, 2, 3, 4, 5));

  // The same through the records.
  int seen = 0;
  auto r = engine_->Query(sql, {}, [&](const Record& rec) -> Result<void> {
    EXPECT_EQ(std::get<int64_t>(rec.values.at(0)), ++seen);
    return seen == 3 ? base::Error("enough") : Result<void>();
  });
  EXPECT_FALSE(r.Ok());
  auto rows = Select(*engine_, Items(), Where(), OrderBy("id"));
  ASSERT_TRUE(rows.Ok());
  EXPECT_EQ(rows->size(), 5u);
}

TEST_F(StatementTest, AStatementLeftByAnErrorOrExceptionHoldsNothing) {
  Fill(4);
  auto tx = engine_->Begin(TxKind::kWrite);
  ASSERT_TRUE(tx.Ok());
  const std::string sql = "SELECT count FROM items ORDER BY id";
  ASSERT_FALSE(Counts(*tx, sql, 1).Ok());
  // An exception from the callback must not pass through with the statement still stepping: Scan
  // turns it into an error with the exception's text, and the transaction stays usable.
  auto thrown =
      tx->Scan(sql, {}, [&](const Cursor&) -> Result<void> { throw std::runtime_error("the callback broke"); });
  ASSERT_FALSE(thrown.Ok());
  EXPECT_EQ(thrown.Err().Message(), "the callback broke");
  // A statement still stepping on this connection would make SQLite refuse
  // to drop the table it reads ("database table is locked").
  auto again = Counts(*tx, sql);
  ASSERT_TRUE(again.Ok());
  EXPECT_THAT(*again, ::testing::ElementsAre(1, 2, 3, 4));
  // Leaves the statement in the middle of the table once more, right before the DROP, so that the
  // drop really meets a run that was cut short.
  ASSERT_FALSE(Counts(*tx, sql, 2).Ok());
  auto dropped = tx->Exec("DROP TABLE items");
  EXPECT_TRUE(dropped.Ok()) << dropped.Err().Message();
  ASSERT_TRUE(tx->Rollback().Ok());
  // Dropping a table is part of the transaction in SQLite, so the rollback brings back the table
  // with its four rows.
  EXPECT_EQ(Text("SELECT count(*) FROM items"), "4");
}

TEST_F(StatementTest, KeptStatementsServeTransactionsAfterCommitAndRollback) {
  Fill(2);
  const std::string count = "SELECT count(*) FROM items";
  // Only the middle round commits, so the two rows become three. The rounds around it check that a
  // rollback leaves no trace in the statement's next answer.
  for (bool commit : {false, true, false}) {
    auto tx = engine_->Begin(TxKind::kWrite);
    ASSERT_TRUE(tx.Ok());
    auto before = Counts(*tx, count);
    ASSERT_TRUE(before.Ok());
    Item i = Make(0, "tx");
    ASSERT_TRUE(Insert(*tx, Items(), i).Ok());
    auto inside = Counts(*tx, count);
    ASSERT_TRUE(inside.Ok());
    EXPECT_EQ(inside->at(0), before->at(0) + 1);
    ASSERT_TRUE((commit ? tx->Commit() : tx->Rollback()).Ok());
    auto after = Counts(*engine_, count);
    ASSERT_TRUE(after.Ok());
    EXPECT_EQ(after->at(0), before->at(0) + (commit ? 1 : 0));
  }
  EXPECT_EQ(Text(count), "3");
  // A single connection served the transactions and the statements between them. Without this
  // check the test could pass with a fresh connection, and so a fresh statement, each time.
  EXPECT_EQ(engine_->ConnectionCount(), 1u);
}

TEST_F(StatementTest, AQueryInsideAQueryOfTheSameTransactionRunsApart) {
  Fill(3);
  auto tx = engine_->Begin(TxKind::kRead);
  ASSERT_TRUE(tx.Ok());
  const std::string sql = "SELECT count FROM items ORDER BY id";
  std::vector<int64_t> outer;
  auto r = tx->Scan(sql, {}, [&](const Cursor& c) -> Result<void> {
    outer.push_back(c.Integer(0));
    // The same text while the outer statement steps, and more other texts
    // than the cache keeps: the outer statement is neither reset nor dropped.
    auto inner = Counts(*tx, sql);
    if (!inner) return std::move(inner).Err();
    EXPECT_THAT(*inner, ::testing::ElementsAre(1, 2, 3));
    // The loop runs 129 texts, one more than the cache holds, for every outer row, so the outer
    // statement would be the least recently used one if it could be dropped while it runs.
    for (std::size_t k = 0; k <= kCachedStatements; ++k) {
      auto other = Counts(*tx, "SELECT " + std::to_string(k));
      if (!other) return std::move(other).Err();
    }
    return {};
  });
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  EXPECT_THAT(outer, ::testing::ElementsAre(1, 2, 3));
}

TEST_F(StatementTest, KeptStatementsFollowSchemaChanges) {
  ASSERT_TRUE(engine_->ExecScript("CREATE TABLE shapes (id INTEGER PRIMARY KEY, a TEXT)").Ok());
  ASSERT_TRUE(engine_->Exec("INSERT INTO shapes (id, a) VALUES (1, 'x')").Ok());
  const std::string sql = "SELECT * FROM shapes";
  // Writes the last row as "name=value " pairs, taking the names from the record, or gives the
  // error's text. So one comparison covers the columns, the values and a failing query.
  auto names = [&](Handle& h) {
    std::string out;
    auto r = h.Query(sql, {}, [&](const Record& rec) -> Result<void> {
      out.clear();
      for (std::size_t i = 0; i < rec.names->size(); ++i) {
        out += (*rec.names)[i] + "=" + (IsNull(rec.values[i]) ? "NULL" : *LoadText(rec.values[i])) + " ";
      }
      return {};
    });
    return r.Ok() ? out : "error: " + r.Err().Message();
  };
  EXPECT_EQ(names(*engine_), "id=1 a=x ");

  // Changed on the same connection.
  ASSERT_TRUE(engine_->Exec("ALTER TABLE shapes ADD COLUMN b INTEGER DEFAULT 7").Ok());
  EXPECT_EQ(names(*engine_), "id=1 a=x b=7 ");

  // Changed on another connection while this one keeps the statement.
  {
    // The transaction takes the idle connection, which forces the script below onto another one.
    // Its BEGIN is deferred and it has not read yet, so its first query still sees the table as
    // the script left it.
    auto tx = engine_->Begin(TxKind::kRead);
    ASSERT_TRUE(tx.Ok());
    ASSERT_TRUE(engine_
                    ->ExecScript("DROP TABLE shapes; CREATE TABLE shapes (id INTEGER PRIMARY KEY, c TEXT);"
                                 "INSERT INTO shapes VALUES (5, 'y')")
                    .Ok());
    EXPECT_EQ(names(*tx), "id=5 c=y ");
  }
  EXPECT_EQ(names(*engine_), "id=5 c=y ");

  ASSERT_TRUE(engine_->Exec("DROP TABLE shapes").Ok());
  // A kept statement for a table that is gone must report that and not give old columns, and it
  // must recover once a table of that name exists again.
  EXPECT_EQ(names(*engine_), "error: no such table: shapes");
  ASSERT_TRUE(engine_->ExecScript("CREATE TABLE shapes (z INTEGER); INSERT INTO shapes VALUES (9)").Ok());
  EXPECT_EQ(names(*engine_), "z=9 ");

  // Rows read into records follow the new columns too.
  ASSERT_TRUE(engine_->Exec("DELETE FROM items").Ok());
  Item one = Make(0, "one", 1);
  ASSERT_TRUE(Insert(*engine_, Items(), one).Ok());
  auto before = Query(*engine_, Items(), "SELECT * FROM items", {});
  ASSERT_TRUE(before.Ok());
  // The new table has the same names at other positions and some fields without a column. A reader
  // that kept the old positions would take the text 'e' for the id; the count is raised from 1 to
  // 2 to show that the new table is read.
  ASSERT_TRUE(engine_
                  ->ExecScript("ALTER TABLE items RENAME TO old_items;"
                               "CREATE TABLE items (extra TEXT, name TEXT, id INTEGER PRIMARY KEY, count INTEGER);"
                               "INSERT INTO items SELECT 'e', name, id, count + 1 FROM old_items")
                  .Ok());
  auto after = Query(*engine_, Items(), "SELECT * FROM items", {});
  ASSERT_TRUE(after.Ok()) << after.Err().Message();
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].Name, "one");
  EXPECT_EQ((*after)[0].Count, 2);
}

TEST_F(StatementTest, ThreadsUseTheirOwnStatements) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  Fill(50);
  std::atomic<int> wrong{0};
  std::string firstFailure;
  std::mutex mu;
  // May be called from several threads: the first text is kept under the mutex, while the counter
  // is atomic.
  auto fail = [&](const std::string& what) {
    ++wrong;
    std::lock_guard lock(mu);
    if (firstFailure.empty()) firstFailure = what;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        // The same texts in every thread, with each thread's own values.
        const int64_t id = 1 + (t * kRounds + k) % 50;
        auto row = FindByID(*engine_, Items(), id);
        if (!row || !row->has_value() || (*row)->Count != id) fail("find " + std::to_string(id));
        // The first fifty rows have counts equal to their ids, so "count <= id" gives exactly id
        // rows and the last one has that id. Rows added by the threads have counts from 1000 up
        // and never match.
        auto some = Select(*engine_, Items(), Where().Sql("count <= ?", {id}), OrderBy("id"));
        if (!some || static_cast<int64_t>(some->size()) != id || some->back().ID != id) fail("select");
        if (k % 20 == 0) {
          auto r = InTransaction(*engine_, TxKind::kWrite, [&](Transaction& tx) -> Result<void> {
            Item i = Make(0, "t" + std::to_string(t), 1000 + t);
            if (auto ins = Insert(tx, Items(), i); !ins) return ins;
            // Reads the row back inside the same transaction, before the commit, where only this
            // transaction can see it.
            auto back = FindByID(tx, Items(), i.ID);
            if (!back) return std::move(back).Err();
            if (!back->has_value() || (*back)->Count != 1000 + t) return base::Error("own row not read back");
            return {};
          });
          if (!r) fail(r.Err().Message());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0) << firstFailure;
  // A thread writes in every twentieth round, 10 times in 200, so 8 threads add 80 rows to the
  // first 50.
  EXPECT_EQ(Text("SELECT count(*) FROM items"), std::to_string(50 + kThreads * kRounds / 20));
}

// ---- Reading rows by column index -----------------------------------------

TEST_F(OrmTest, CursorsReadTypedColumnsByIndex) {
  // Without this flag the test would also pass when no row came and none of the checks in the
  // callback ran.
  bool called = false;
  auto r = engine_->Scan("SELECT NULL, 42, 2.5, 'text', x'00ff' AS raw", {}, [&](const Cursor& c) -> Result<void> {
    called = true;
    EXPECT_EQ(c.ColumnCount(), 5);
    EXPECT_EQ(c.Names().back(), "raw");
    EXPECT_EQ(c.Type(0), StoredType::kNull);
    EXPECT_EQ(c.Type(1), StoredType::kInteger);
    EXPECT_EQ(c.Integer(1), 42);
    EXPECT_EQ(c.Type(2), StoredType::kReal);
    EXPECT_EQ(c.Real(2), 2.5);
    EXPECT_EQ(c.Type(3), StoredType::kText);
    EXPECT_EQ(c.Text(3), "text");
    EXPECT_EQ(c.Type(4), StoredType::kBlob);
    auto bytes = c.Bytes(4);
    EXPECT_EQ(Blob(bytes.begin(), bytes.end()), (Blob{0x00, 0xff}));
    EXPECT_EQ(c.Get(4), Value(Blob{0x00, 0xff}));
    // A column index outside the row reads as NULL and as the empty value of the type asked for.
    // The row has columns 0 to 4, so 5 is the first one past the end.
    for (int outside : {-1, 5, 1000}) {
      EXPECT_EQ(c.Type(outside), StoredType::kNull);
      EXPECT_EQ(c.Integer(outside), 0);
      EXPECT_EQ(c.Text(outside), "");
      EXPECT_TRUE(IsNull(c.Get(outside)));
    }
    return {};
  });
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  EXPECT_TRUE(called);
}

// The stored-type accessors give a value only of their own type, unchanged,
// and never convert one of another type.
TEST_F(OrmTest, CursorsGiveStoredIntegersAndTextsOnlyOfTheirType) {
  auto r = engine_->Scan("SELECT NULL, 42, 2.5, 'text', x'00ff', '', '7', -9223372036854775808, 'a' || char(0) || 'b'",
                         {}, [&](const Cursor& c) -> Result<void> {
                           // An empty optional means that the column does not hold that type. So
                           // the empty text in column 5 is a value and differs from no text, '7'
                           // is a text and no integer, and the text with a zero inside must keep
                           // its length of 3.
                           const struct {
                             int column;
                             std::optional<int64_t> integer;
                             std::optional<std::string_view> text;
                           } cases[] = {
                               {0, {}, {}},
                               {1, 42, {}},
                               {2, {}, {}},
                               {3, {}, "text"},
                               {4, {}, {}},
                               {5, {}, ""},
                               {6, {}, "7"},
                               {7, std::numeric_limits<int64_t>::min(), {}},
                               {8, {}, std::string_view("a\0b", 3)},
                               {-1, {}, {}},
                               {9, {}, {}},
                           };
                           for (const auto& k : cases) {
                             SCOPED_TRACE(k.column);
                             EXPECT_EQ(c.StoredInteger(k.column), k.integer);
                             EXPECT_EQ(c.StoredText(k.column), k.text);
                           }
                           return {};
                         });
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
}

// Reading a column straight from the cursor must give what converting its
// stored value gives, for every stored type in every kind of field.
TEST_F(OrmTest, ReadingFromTheCursorEqualsReadingTheStoredValue) {
  // The column types change some of these values as they are stored: '7' in count becomes the
  // integer 7 and 42 in name the text '42', while 'yes' in done stays a text. The rows so mix
  // fitting, convertible and unfitting values for each field.
  ASSERT_TRUE(engine_
                  ->ExecScript("INSERT INTO items (id, name, count, done, \"when\", data) VALUES "
                               "(1, NULL, NULL, NULL, NULL, NULL),"
                               "(2, 'x', 5, 1, '2020-01-02 03:04:05', x'0001'),"
                               "(3, 42, '7', 2, 1600000000, 'text as bytes'),"
                               "(4, 1.5, 3.0, 0.0, '2020-01-02T03:04:05+02:00', 12),"
                               "(5, x'6869', 2.5, 'yes', 'garbage', 1.5),"
                               "(6, '', 9999999999, -1, '2024-02-29 23:59:59', x''),"
                               "(7, 'é', -2147483648, 0, '2023-02-29 10:00:00', ''),"
                               "(8, 'y', 1, 1, '', NULL)")
                  .Ok());
  int rows = 0;
  auto r = engine_->Scan("SELECT id, name, count, done, \"when\", data FROM items ORDER BY id", {},
                         [&](const Cursor& c) -> Result<void> {
                           ++rows;
                           // The SELECT lists the columns in the order of the field table, so one
                           // index serves both.
                           for (std::size_t i = 0; i < Items().Columns().size(); ++i) {
                             const auto& col = Items().Columns()[i];
                             Item direct, converted;
                             auto a = col.Load(direct, c, static_cast<int>(i));
                             auto b = col.Write(converted, c.Get(static_cast<int>(i)));
                             const std::string where = "row " + std::to_string(rows) + " column " + col.Name();
                             EXPECT_EQ(a.Ok(), b.Ok()) << where;
                             if (!a.Ok() && !b.Ok()) {
                               EXPECT_EQ(a.Err().Message(), b.Err().Message()) << where;
                             }
                             // Compared even after an error: both ways must leave the field in the
                             // same state, not only give the same message.
                             EXPECT_EQ(col.Read(direct), col.Read(converted)) << where;
                             if (col.Name() == "when") {
                               EXPECT_TRUE(direct.When.Identical(converted.When)) << where;
                             }
                           }
                           return {};
                         });
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  EXPECT_EQ(rows, 8);
}

// A row with a field table of its own: its table's columns and its plain
// reader come from it.
struct PlainItem {
  int64_t ID = 0;
  std::string Name;
  int32_t Count = 0;
  bool Done = false;
  Time When;
};
// The parameter has no name because only its type matters: it picks the overload, and no item is
// read. Data is left out, so the table built from it has five of the six columns.
constexpr auto FieldsOf(const PlainItem&) {
  using base::Field;
  return base::Fields{Field{"ID", &PlainItem::ID}, Field{"Name", &PlainItem::Name}, Field{"Count", &PlainItem::Count},
                      Field{"Done", &PlainItem::Done}, Field{"When", &PlainItem::When}};
}

TEST_F(OrmTest, ARowWithAFieldTableIsReadPlainWhereItsColumnsHoldTheirTypes) {
  static const Table<PlainItem> plainItems("items", base::kFieldsOf<PlainItem>);
  EXPECT_EQ(plainItems.ColumnNames(), (std::vector<std::string>{"id", "name", "count", "done", "when"}));
  ASSERT_TRUE(engine_
                  ->ExecScript("INSERT INTO items (id, name, count, done, \"when\") VALUES "
                               "(1, 'x', 5, 1, '2020-01-02 03:04:05'),"
                               "(2, '', -2147483648, 0, '2024-02-29 23:59:59'),"
                               "(3, NULL, 5, 1, '2020-01-02 03:04:05'),"
                               "(4, 'x', 'seven', 1, '2020-01-02 03:04:05'),"
                               "(5, 'x', 9999999999, 1, '2020-01-02 03:04:05'),"
                               "(6, 'x', 5, 1, 'garbage'),"
                               "(7, 'x', 5, 1.5, '2020-01-02 03:04:05'),"
                               "(8, 'x', 5, 1, 1600000000)")
                  .Ok());
  std::vector<bool> plain;
  auto r = engine_->Scan("SELECT " + plainItems.SelectList() + " FROM items ORDER BY id", {},
                         [&](const Cursor& c) -> Result<void> {
                           PlainItem direct, general;
                           // False means that some column does not hold exactly what its field
                           // takes, and the row is left to the general reader. That is no error,
                           // so the callback goes on to the next row.
                           plain.push_back(ReadPlainRow(c, direct));
                           if (!plain.back()) return {};
                           // Where the plain way accepts a row, it must give the same fields as
                           // the general reader, which is the one that defines the right result.
                           detail::RowReader<PlainItem> reader(plainItems);
                           if (auto read = reader.Read(c, general); !read) return read;
                           EXPECT_EQ(direct.ID, general.ID);
                           EXPECT_EQ(direct.Name, general.Name);
                           EXPECT_EQ(direct.Count, general.Count);
                           EXPECT_EQ(direct.Done, general.Done);
                           EXPECT_TRUE(direct.When.Identical(general.When)) << direct.ID;
                           return {};
                         });
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  // NULL, a text for a number, a number beyond the field, an unreadable
  // time, a real for a flag and a number for a time are left to the general
  // reader.
  EXPECT_EQ(plain, (std::vector<bool>{true, true, false, false, false, false, false, false}));
}

TEST_F(OrmTest, StoredTimesReadLikeTheFullParserReadsThem) {
  // Valid and nearly valid texts around the calendar's rules: 2000 was a leap year and 1900 was
  // not, since a century is one only when 400 divides it. The others go one past a limit, leave
  // out a digit or use a digit that is not ASCII.
  const char* texts[] = {"2020-01-02 03:04:05",  "0001-01-01 00:00:00", "9999-12-31 23:59:59", "2024-02-29 12:00:00",
                         "2000-02-29 00:00:00",  "1900-02-29 00:00:00", "2023-02-29 00:00:00", "2023-04-31 00:00:00",
                         "2023-13-01 00:00:00",  "2023-00-10 00:00:00", "2023-01-00 00:00:00", "2023-01-01 24:00:00",
                         "2023-01-01 23:60:00",  "2023-01-01 23:59:60", "0000-01-01 00:00:00", "2023-01-01 10:00:00.5",
                         "2023-01-01T10:00:00Z", "2023-1-01 10:00:00",  "２023-01-01 10:00:00"};
  for (const char* text : texts) {
    auto got = LoadTime(Value(std::string(text)));
    // The full parsers serve as the reference, tried in this order: the stored layout first, then
    // RFC 3339. A text that neither accepts must be an error for LoadTime too.
    auto full = Time::Parse(base::kLayoutDateTime, text);
    if (full) {
      ASSERT_TRUE(got.Ok()) << text;
      EXPECT_TRUE(got->Identical(full->UTC())) << text;
    } else if (auto rfc = Time::ParseRFC3339(text)) {
      ASSERT_TRUE(got.Ok()) << text;
      EXPECT_TRUE(got->Identical(*rfc)) << text;
    } else {
      EXPECT_FALSE(got.Ok()) << text;
    }
  }
}

TEST_F(OrmTest, ColumnReadErrorsNameTheColumnAndTable) {
  // The INTEGER column keeps 'many' as a text, because SQLite converts only what looks like a
  // number, so the mismatch shows up at reading.
  ASSERT_TRUE(engine_->Exec("INSERT INTO items (id, name, count) VALUES (1, 'a', 'many')").Ok());
  auto bad = Select(*engine_, Items(), Where());
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Err().Message(), "reading column count of items: the stored value is not an integer");
  // This is 2 to the power of 40. It fits SQLite's 64-bit integer but not the 32-bit Count, whose
  // largest value is 2147483647, and it must be refused rather than cut down to its low bits.
  ASSERT_TRUE(engine_->Exec("UPDATE items SET count = 1099511627776").Ok());
  auto wide = FindByID(*engine_, Items(), 1);
  ASSERT_FALSE(wide.Ok());
  EXPECT_EQ(wide.Err().Message(), "reading column count of items: value 1099511627776 of column count is out of range");
  // Here count is the second column instead of the third, and the message stays the same: it names
  // the column by its name, not by its place in the answer.
  auto joined = Query(*engine_, Items(), "SELECT name, count FROM items", {});
  ASSERT_FALSE(joined.Ok());
  EXPECT_EQ(joined.Err().Message(), wide.Err().Message());
}

}  // namespace
}  // namespace vnx::platform::orm
