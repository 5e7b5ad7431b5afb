#include "domain/test/protocol_nr.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace vnx::domain::test {
namespace {

// The numbering table lives for the whole process, so every test uses
// tests of its own project.
id::TestID TestOf(const std::string& project, bool isCase, const std::string& name = "Login") {
  return id::NewTestID(id::NewProjectID(id::ActorID("alice"), project), name, isCase);
}

class Lister : public ProtocolLister {
 public:
  explicit Lister(std::vector<int32_t> stored = {}) : stored_(std::move(stored)) {}
  base::Result<CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID&) const override {
    return base::Error("not used");
  }
  base::Result<std::vector<id::ProtocolID>> GetTestVersionProtocols(
      const id::TestVersionID& testVersion) const override {
    ++calls;
    if (failures > 0) {
      --failures;
      return base::Error("database is locked");
    }
    std::vector<id::ProtocolID> ids;
    for (int32_t nr : stored_) ids.emplace_back(testVersion, nr);
    return ids;
  }
  mutable std::atomic<int> calls = 0;
  mutable int failures = 0;

 private:
  std::vector<int32_t> stored_;
};

int32_t Next(const Lister& l, const id::TestID& test, int32_t version) {
  auto nr = GetProtocolNr(l, id::NewTestVersionID(test, version));
  EXPECT_TRUE(nr.Ok()) << nr.Err().Message();
  return nr.Ok() ? *nr : -1;
}

TEST(GetProtocolNr, CountsFromOneWithoutStoredProtocols) {
  Lister none;
  const auto t = TestOf("Fresh", true);
  EXPECT_EQ(Next(none, t, 1), 1);
  EXPECT_EQ(Next(none, t, 1), 2);
  EXPECT_EQ(Next(none, t, 1), 3);
  EXPECT_EQ(none.calls, 1);  // the store is asked once per run
}

TEST(GetProtocolNr, ContinuesAfterTheHighestStoredNumberAcrossVersions) {
  Lister stored({3, 1, 5, 2, 4});
  const auto t = TestOf("Stored", true);
  EXPECT_EQ(Next(stored, t, 3), 6);
  EXPECT_EQ(Next(stored, t, 1), 7);
  EXPECT_EQ(Next(stored, t, 2), 8);
  EXPECT_EQ(Next(stored, t, 1), 9);
}

TEST(GetProtocolNr, CountsCasesAndSequencesOfOneNameSeparately) {
  Lister none;
  EXPECT_EQ(Next(none, TestOf("Twins", true), 1), 1);
  EXPECT_EQ(Next(none, TestOf("Twins", false), 1), 1);
  EXPECT_EQ(Next(none, TestOf("Twins", true), 2), 2);
  EXPECT_EQ(Next(none, TestOf("Twins", false), 1), 2);
}

TEST(GetProtocolNr, AStoreFailureReservesNothing) {
  Lister stored({1, 2});
  stored.failures = 1;
  const auto t = TestOf("Flaky", true);
  auto first = GetProtocolNr(stored, id::NewTestVersionID(t, 1));
  ASSERT_FALSE(first.Ok());
  EXPECT_EQ(first.Err().Message(), "database is locked");
  EXPECT_EQ(Next(stored, t, 1), 3);
  EXPECT_EQ(stored.calls, 2);
}

TEST(GetProtocolNr, ConcurrentCallersGetDistinctConsecutiveNumbers) {
  Lister stored({10});
  const auto t = TestOf("Busy", true);
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        auto nr = GetProtocolNr(stored, id::NewTestVersionID(t, 1 + (k % 3)));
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
  EXPECT_EQ(stored.calls, 1);
}

}  // namespace
}  // namespace vnx::domain::test
