#include "domain/test/protocol_nr.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace vnx::domain::test {
namespace {

// The numbering table lives for the whole process, so every test uses
// rows of its own.
NumberedTest CaseRow(int64_t row) { return {.Kind = id::TestKind::Case, .RowID = row}; }
NumberedTest SequenceRow(int64_t row) { return {.Kind = id::TestKind::Sequence, .RowID = row}; }

class Lister : public ProtocolLister {
 public:
  explicit Lister(int32_t highest = 0, std::string scope = "") : scope_(std::move(scope)), highest_(highest) {}
  std::string NumberingScope() const override { return scope_; }
  base::Result<CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID&) const override {
    return base::Error("not used");
  }
  base::Result<int32_t> GetHighestProtocolNr(const NumberedTest&) const override {
    ++calls;
    if (failures > 0) {
      --failures;
      return base::Error("database is locked");
    }
    return highest_.load();
  }
  // Another writer stored numbers the table never handed out.
  void Store(int32_t highest) { highest_ = highest; }
  mutable std::atomic<int> calls = 0;
  mutable int failures = 0;

 private:
  std::string scope_;
  std::atomic<int32_t> highest_;
};

int32_t Next(const Lister& l, const NumberedTest& test) {
  auto nr = GetProtocolNr(l, test);
  EXPECT_TRUE(nr.Ok()) << nr.Err().Message();
  return nr.Ok() ? *nr : -1;
}

TEST(GetProtocolNr, CountsFromOneWithoutStoredProtocols) {
  Lister none;
  const auto t = CaseRow(1);
  EXPECT_EQ(Next(none, t), 1);
  EXPECT_EQ(Next(none, t), 2);
  EXPECT_EQ(Next(none, t), 3);
  EXPECT_EQ(none.calls, 1);  // the store is asked once per run
}

TEST(GetProtocolNr, ContinuesAfterTheHighestStoredNumber) {
  Lister stored(5);
  const auto t = CaseRow(2);
  EXPECT_EQ(Next(stored, t), 6);
  EXPECT_EQ(Next(stored, t), 7);
  EXPECT_EQ(Next(stored, t), 8);
  EXPECT_EQ(Next(stored, t), 9);
}

TEST(GetProtocolNr, CountsEveryRowAndCasesAndSequencesOfOneRowSeparately) {
  Lister none;
  EXPECT_EQ(Next(none, CaseRow(3)), 1);
  EXPECT_EQ(Next(none, SequenceRow(3)), 1);
  EXPECT_EQ(Next(none, CaseRow(3)), 2);
  EXPECT_EQ(Next(none, SequenceRow(3)), 2);
  EXPECT_EQ(Next(none, CaseRow(4)), 1);
}

// The rows of two stores (database files) are other tests, whatever their
// row ids.
TEST(GetProtocolNr, CountsTheRowsOfEachStoreApart) {
  Lister one(0, "one.db");
  Lister other(4, "other.db");
  const auto t = CaseRow(10);
  EXPECT_EQ(Next(one, t), 1);
  EXPECT_EQ(Next(other, t), 5);
  EXPECT_EQ(Next(one, t), 2);
  ProtocolNrTaken(other, t);
  EXPECT_EQ(Next(one, t), 3);
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(Next(other, t), 6);
  EXPECT_EQ(other.calls, 2);
}

TEST(GetProtocolNr, AStoreFailureReservesNothing) {
  Lister stored(2);
  stored.failures = 1;
  const auto t = CaseRow(5);
  auto first = GetProtocolNr(stored, t);
  ASSERT_FALSE(first.Ok());
  EXPECT_EQ(first.Err().Message(), "database is locked");
  EXPECT_EQ(Next(stored, t), 3);
  EXPECT_EQ(stored.calls, 2);
}

TEST(GetProtocolNr, ANumberTakenInTheStoreMakesTheNextOneContinueAboveTheStoreAndTheTable) {
  Lister stored(0);
  const auto t = CaseRow(6);
  EXPECT_EQ(Next(stored, t), 1);
  EXPECT_EQ(Next(stored, t), 2);
  // Numbers up to 7 were stored without the table: 3 is refused.
  stored.Store(7);
  EXPECT_EQ(Next(stored, t), 3);
  ProtocolNrTaken(stored, t);
  EXPECT_EQ(Next(stored, t), 8);
  EXPECT_EQ(Next(stored, t), 9);
  EXPECT_EQ(stored.calls, 2);

  // Numbers handed out and not yet stored are never handed out again, even
  // when the store, asked again, holds fewer.
  const auto u = CaseRow(7);
  Lister behind(1);
  EXPECT_EQ(Next(behind, u), 2);
  EXPECT_EQ(Next(behind, u), 3);
  ProtocolNrTaken(behind, u);
  EXPECT_EQ(Next(behind, u), 4);
  EXPECT_EQ(behind.calls, 2);

  // A failing store keeps the test to be asked again.
  ProtocolNrTaken(behind, u);
  behind.failures = 1;
  EXPECT_FALSE(GetProtocolNr(behind, u).Ok());
  behind.Store(10);
  EXPECT_EQ(Next(behind, u), 11);
}

// Callers on many threads, some of them after a refused number (`taken`):
// every number once, and together the numbers after the stored ones.
void ExpectDistinctConsecutiveNumbers(const NumberedTest& t, bool taken) {
  Lister stored(10);
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        if (taken && k % 7 == 3) ProtocolNrTaken(stored, t);
        auto nr = GetProtocolNr(stored, t);
        got[i].push_back(nr.Ok() ? *nr : -1);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int32_t> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 11);
  EXPECT_EQ(*all.rbegin(), 10 + kThreads * kEach);
  if (!taken) {
    EXPECT_EQ(stored.calls, 1);
  }
}

TEST(GetProtocolNr, ConcurrentCallersGetDistinctConsecutiveNumbers) {
  ExpectDistinctConsecutiveNumbers(CaseRow(8), false);
}

TEST(GetProtocolNr, ConcurrentCallersMeetingRefusedNumbersStillGetDistinctConsecutiveNumbers) {
  ExpectDistinctConsecutiveNumbers(CaseRow(9), true);
}

}  // namespace
}  // namespace vnx::domain::test
