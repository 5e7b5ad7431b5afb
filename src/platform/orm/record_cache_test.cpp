// The engine's generation (which writes move it on, and when) and the
// bounded cache of records kept under it.

#include "platform/orm/record_cache.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/orm/engine.h"

namespace vnx::platform::orm {
namespace {

using base::Result;
namespace fs = std::filesystem;

// Each test works on its own database file, in a directory named after the process and the test,
// so that tests run in parallel do not meet. The table t starts with one row, id 1 and v 'a'.
class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vnx-generation-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Goes first because a directory left by an aborted run with the same process id would still
    // hold table t, and CREATE TABLE would fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine_ = OpenEngine();
    ASSERT_TRUE(
        engine_->ExecScript("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a')").Ok());
  }
  void TearDown() override {
    // The fixture's engine is given up before its file is deleted.
    engine_.reset();
    fs::remove_all(dir_);
  }
  // Each call opens a separate engine on the same file; the tests use a second one as the other
  // process. EXPECT is used because ASSERT cannot return from a function with a result, so a
  // failure is recorded and nullptr returned.
  std::shared_ptr<Engine> OpenEngine() {
    auto e = Engine::Open((dir_ / "test.db").string());
    EXPECT_TRUE(e.Ok()) << e.Err().Message();
    return e.Ok() ? *e : nullptr;
  }
  // A failed read gives 0 and marks the test as failed, so a comparison made with that 0 cannot
  // let it pass.
  uint64_t Generation() {
    auto g = engine_->Generation();
    EXPECT_TRUE(g.Ok()) << g.Err().Message();
    return g.Ok() ? *g : 0;
  }

  fs::path dir_;
  std::shared_ptr<Engine> engine_;
};

// The steps run in order on one database, each starting from the row the last one left. A move is
// expected even where the row ends up unchanged, as after a failure or a rollback: a needless move
// costs a cached record, a missed one would serve a stale record.
TEST_F(GenerationTest, MovesOnAfterEveryWriteAndOnlyThen) {
  struct Step {
    const char* what;
    std::function<void(Engine&)> run;
    bool movesOn;
  };
  // Takes a Handle so that the same query runs on the engine itself and inside a transaction.
  auto read = [](Handle& h) {
    EXPECT_TRUE(h.Query("SELECT v FROM t", {}, [](const Record&) -> Result<void> { return {}; }).Ok());
  };
  // An ASSERT inside a step returns from that lambda only; the loop still makes its checks and
  // goes on to the next step.
  const std::vector<Step> steps = {
      {"a query", [&](Engine& e) { read(e); }, false},
      {"a read transaction",
       [&](Engine& e) {
         auto tx = e.Begin(TxKind::kRead);
         ASSERT_TRUE(tx.Ok());
         read(*tx);
         ASSERT_TRUE(tx->Commit().Ok());
       },
       false},
      {"a statement that writes", [](Engine& e) { ASSERT_TRUE(e.Exec("UPDATE t SET v = 'b'").Ok()); }, true},
      {"a statement that fails", [](Engine& e) { EXPECT_FALSE(e.Exec("INSERT INTO t VALUES (1, 'again')").Ok()); },
       true},
      {"a script", [](Engine& e) { ASSERT_TRUE(e.ExecScript("UPDATE t SET v = 'c'").Ok()); }, true},
      {"a committed write transaction",
       [](Engine& e) {
         ASSERT_TRUE(InTransaction(e, TxKind::kWrite, [](Transaction& tx) -> Result<void> {
                       auto n = tx.Exec("UPDATE t SET v = 'd'");
                       if (!n) return std::move(n).Err();
                       return {};
                     }).Ok());
       },
       true},
      {"a rolled-back write transaction",
       [](Engine& e) {
         auto tx = e.Begin(TxKind::kWrite);
         ASSERT_TRUE(tx.Ok());
         ASSERT_TRUE(tx->Exec("UPDATE t SET v = 'never'").Ok());
         ASSERT_TRUE(tx->Rollback().Ok());
       },
       true},
      {"an abandoned write transaction",
       [](Engine& e) {
         // Neither committed nor rolled back: the transaction ends when tx is destroyed at the end
         // of the lambda, before the generation is read again.
         auto tx = e.Begin(TxKind::kWrite);
         ASSERT_TRUE(tx.Ok());
         ASSERT_TRUE(tx->Exec("UPDATE t SET v = 'never'").Ok());
       },
       true},
      {"a read transaction that writes",
       [](Engine& e) {
         // The write inside counts, not the kind the transaction was begun with.
         auto tx = e.Begin(TxKind::kRead);
         ASSERT_TRUE(tx.Ok());
         ASSERT_TRUE(tx->Exec("UPDATE t SET v = 'e'").Ok());
         ASSERT_TRUE(tx->Commit().Ok());
       },
       true},
      {"a write by another engine on the file",
       [&](Engine&) {
         // This engine is closed again when the step ends, so engine_ can learn of the write only
         // through the file.
         auto other = OpenEngine();
         ASSERT_NE(other, nullptr);
         ASSERT_TRUE(other->Exec("UPDATE t SET v = 'f'").Ok());
       },
       true},
  };
  for (const Step& s : steps) {
    // Every pooled connection has looked at the data version once.
    const uint64_t before = Generation();
    s.run(*engine_);
    const uint64_t after = Generation();
    // Only a difference is tested, not a direction: nothing here relies on generations growing by
    // a certain step.
    EXPECT_EQ(after != before, s.movesOn) << s.what;
    EXPECT_EQ(Generation(), after) << s.what << ": nothing happened since";
  }
}

TEST_F(GenerationTest, AGenerationReadDuringAWriteIsOverOnceItCommits) {
  auto tx = engine_->Begin(TxKind::kWrite);
  ASSERT_TRUE(tx.Ok());
  ASSERT_TRUE(tx->Exec("UPDATE t SET v = 'b'").Ok());
  // A reader beside the writer still sees 'a' and may keep it under this
  // generation, but not beyond the commit.
  const uint64_t during = Generation();
  ASSERT_TRUE(tx->Commit().Ok());
  // Were the generation moved on by the UPDATE alone and not by the commit, it would still equal
  // the one read in between, and an 'a' cached then would hide the committed 'b'.
  EXPECT_NE(Generation(), during);
}

// Within a scope the file's data version is asked once: this process's
// writes still move the generation on at once, another's only from the next
// scope on.
TEST_F(GenerationTest, AScopeAsksForOtherProcessesCommitsOnce) {
  auto other = OpenEngine();
  ASSERT_NE(other, nullptr);
  // Read before the scope opens, so that the first comparison inside shows that opening a scope
  // does not itself move the generation on.
  const uint64_t start = Generation();
  uint64_t first = 0;
  {
    GenerationScope scope;
    first = Generation();
    EXPECT_EQ(first, start);
    // Must come after the first read in the scope, which is the one that asks the file; a commit
    // made before it would be seen.
    ASSERT_TRUE(other->Exec("UPDATE t SET v = 'other'").Ok());
    EXPECT_EQ(Generation(), first) << "another's commit, asked for again within the scope";
    {
      GenerationScope inner;
      EXPECT_EQ(Generation(), first) << "an inner scope asks no more";
    }
    ASSERT_TRUE(engine_->Exec("UPDATE t SET v = 'own'").Ok());
    const uint64_t afterOwn = Generation();
    EXPECT_NE(afterOwn, first) << "this process's own write";
    // Takes the engine's own write into the value compared below; otherwise the last check would
    // pass because of that write alone.
    first = afterOwn;
  }
  ASSERT_TRUE(other->Exec("UPDATE t SET v = 'other again'").Ok());
  EXPECT_NE(Generation(), first) << "outside the scope, another's commit is seen";
}

// Keep takes the key, the generation, the record and the size to charge for it. The size is the
// caller's word: the cache is told 10 for "seven" and for "nine" alike.
TEST(RecordCache, HandsOutOnlyTheSameKindAtTheSameGeneration) {
  RecordCache cache;
  cache.Keep<std::string>("k", 7, std::make_shared<const std::string>("seven"), 10);
  ASSERT_NE(cache.Find<std::string>("k", 7), nullptr);
  EXPECT_EQ(*cache.Find<std::string>("k", 7), "seven");
  EXPECT_EQ(cache.Find<std::string>("k", 8), nullptr);
  // An older generation misses as well: the match is exact, not "at least as new".
  EXPECT_EQ(cache.Find<std::string>("k", 6), nullptr);
  // Asking for another type under a key in use gives nullptr, not a pointer to the wrong type.
  EXPECT_EQ(cache.Find<int>("k", 7), nullptr);
  EXPECT_EQ(cache.Find<std::string>("other", 7), nullptr);

  // A record built under an older generation does not replace a newer one.
  cache.Keep<std::string>("k", 6, std::make_shared<const std::string>("six"), 10);
  EXPECT_EQ(*cache.Find<std::string>("k", 7), "seven");
  cache.Keep<std::string>("k", 9, std::make_shared<const std::string>("nine"), 10);
  EXPECT_EQ(cache.Find<std::string>("k", 7), nullptr);
  EXPECT_EQ(*cache.Find<std::string>("k", 9), "nine");
  // One entry per key: the record of generation 9 took the place of that of 7 and its 10 bytes
  // were released, or the sum would be 20.
  EXPECT_EQ(cache.Entries(), 1u);
  EXPECT_EQ(cache.Bytes(), 10u);
}

// The three cases make a different bound the tight one: 64 entries with bytes to spare, 16,000
// bytes with entries to spare (160 records of 100), and both set, where 300 bytes each allow at
// most 53 records, fewer than 64.
TEST(RecordCache, StaysWithinItsBoundsUnderManyDistinctKeys) {
  struct Bound {
    RecordCacheLimits limits;
    std::size_t bytesEach;
  };
  for (const Bound& b :
       {Bound{{.entries = 64, .bytes = 1 << 30}, 100}, Bound{{.entries = 1 << 20, .bytes = 16000}, 100},
        Bound{{.entries = 64, .bytes = 16000}, 300}}) {
    RecordCache cache(b.limits);
    for (int i = 0; i < 5000; ++i) {
      // All keys differ and share generation 1, so room can come only from eviction, not from
      // replacement.
      cache.Keep<int>("key " + std::to_string(i), 1, std::make_shared<const int>(i), b.bytesEach);
      // Checked after each Keep, so going over a bound even briefly between two calls would fail.
      ASSERT_LE(cache.Entries(), b.limits.entries) << i;
      ASSERT_LE(cache.Bytes(), b.limits.bytes) << i;
    }
    // The newest stay, the oldest went.
    ASSERT_NE(cache.Find<int>("key 4999", 1), nullptr);
    EXPECT_EQ(*cache.Find<int>("key 4999", 1), 4999);
    EXPECT_EQ(cache.Find<int>("key 0", 1), nullptr);
    EXPECT_GT(cache.Entries(), 0u);
  }
  // A record beyond the bound of one large record is never kept.
  RecordCache small({.entries = 64, .bytes = 1600});
  // The record is exactly as large as the whole cache's byte bound and is still refused.
  small.Keep<int>("huge", 1, std::make_shared<const int>(1), 1600);
  EXPECT_EQ(small.Find<int>("huge", 1), nullptr);
  EXPECT_EQ(small.Bytes(), 0u);
}

TEST(RecordCache, KeepsRecordsLargerThanAShardsShareWithinTheirOwnBound) {
  // 16,000 bytes: 500 per shard, 8,000 for large records, 2,000 at most each.
  RecordCache cache({.entries = 1 << 20, .bytes = 16000});
  // Over a shard's 500 bytes but under the 2,000 allowed for one large record, so it is kept among
  // the large ones.
  cache.Keep<int>("long history", 1, std::make_shared<const int>(1), 1900);
  ASSERT_NE(cache.Find<int>("long history", 1), nullptr);
  EXPECT_EQ(cache.Find<int>("long history", 2), nullptr);
  // Refused for its own size: 1,900 and 2,100 together would fit the 8,000 bytes for large
  // records.
  cache.Keep<int>("too long", 1, std::make_shared<const int>(2), 2100);
  EXPECT_EQ(cache.Find<int>("too long", 1), nullptr);

  // A key moves between the two parts when its record grows or shrinks,
  // and is found once, in its newest generation.
  cache.Keep<int>("long history", 2, std::make_shared<const int>(3), 100);
  ASSERT_NE(cache.Find<int>("long history", 2), nullptr);
  EXPECT_EQ(*cache.Find<int>("long history", 2), 3);
  // The 1,900 bytes of the large record are released when its key moves to a shard; a leftover
  // would make this 2,000.
  EXPECT_EQ(cache.Bytes(), 100u);
  cache.Keep<int>("long history", 3, std::make_shared<const int>(4), 1500);
  EXPECT_EQ(*cache.Find<int>("long history", 3), 4);
  EXPECT_EQ(cache.Bytes(), 1500u);
  // The newer record is among the large ones while this one would fit a shard, so the ages must be
  // compared across both parts.
  cache.Keep<int>("long history", 2, std::make_shared<const int>(5), 100);  // older: ignored
  EXPECT_EQ(*cache.Find<int>("long history", 3), 4);

  // Many large records: the oldest go, the bounds hold.
  for (int i = 0; i < 200; ++i) {
    // Sizes run from 1,000 to 1,199, all too large for a shard. At most 8 fit into 8,000 bytes, so
    // nearly all of the 200 must go again.
    cache.Keep<int>("large " + std::to_string(i), 3, std::make_shared<const int>(i), 1000 + i);
    ASSERT_LE(cache.Bytes(), 16000u) << i;
  }
  ASSERT_NE(cache.Find<int>("large 199", 3), nullptr);
  EXPECT_EQ(cache.Find<int>("large 0", 3), nullptr);
  // Its generation, 3, is the one asked for, so the miss shows eviction and not age.
  EXPECT_EQ(cache.Find<int>("long history", 3), nullptr);
}

}  // namespace
}  // namespace vnx::platform::orm
