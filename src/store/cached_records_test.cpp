// The records the stores keep between reads: every write, through a store,
// another connection or another process, is seen by the next read, and
// nothing half-written or rolled back is ever handed out.

#include "store/cached_records.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "domain/user/user.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/records_test_support.h"
#include "store/user_rows.h"
#include "store/user_sql.h"

namespace vnx::store {
namespace {

using base::Result;
using domain::id::ActorID;
using domain::id::NewProjectID;
using domain::id::NewTestID;
using domain::id::TestKind;

// alice with the project "demo" and its case "Login" (one version).
class CachedRecordsTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to stop
    // by itself before it touches engine_.
    if (HasFatalFailure()) return;
    users_ = std::make_unique<usersSQL>(engine_);
    projects_ = std::make_unique<projectsSQL>(engine_);
    cases_ = std::make_unique<casesSQL>(engine_);
    // The order matters: the project is owned by alice and the case lives in the project, so each
    // record finds the one it refers to.
    AddUser("alice", "Alice");
    ASSERT_TRUE(projects_->Add(ProjectRecord("alice", "demo")).Ok());
    ASSERT_TRUE(cases_->Add(CaseRecord(demo(), "Login", 1)).Ok());
  }

  static domain::id::ProjectID demo() { return NewProjectID(ActorID("alice"), "demo"); }
  static domain::id::TestID login() { return NewTestID(demo(), "Login", TestKind::Case); }

  // What one record kind shows of itself, and how it is changed.
  struct Kind {
    const char* name;
    std::function<std::string()> read;              // the field that changes; "<none>" when missing
    std::function<void(const std::string&)> write;  // through the store
    std::string sql;                                // the same change in SQL, the new text as ?1
  };
  // Tests pick entries by position, [1] for the project and [2] for the case, so the order is
  // fixed. The functions capture the fixture and use its stores when called, so they must not
  // outlive the test.
  std::vector<Kind> kinds() {
    return {
        {"user",
         [this] {
           auto u = users_->Get(ActorID("alice"));
           EXPECT_TRUE(u.Ok()) << u.Err().Message();
           return u.Ok() && u->has_value() ? (*u)->DisplayName : "<none>";
         },
         [this](const std::string& text) {
           // Starts from the stored record and changes one field, so that the write leaves the
           // other fields as they were.
           auto u = users_->Get(ActorID("alice"));
           ASSERT_TRUE(u.Ok() && u->has_value());
           domain::user::User changed = **u;
           changed.DisplayName = text;
           ASSERT_TRUE(users_->Add({changed, "a long enough password"}).Ok());
         },
         "UPDATE users SET display_name = ?1 WHERE name = 'alice'"},
        {"project",
         [this] {
           auto p = projects_->Get(demo());
           EXPECT_TRUE(p.Ok()) << p.Err().Message();
           return p.Ok() && p->has_value() ? (*p)->Description : "<none>";
         },
         [this](const std::string& text) {
           auto p = projects_->Get(demo());
           ASSERT_TRUE(p.Ok() && p->has_value());
           domain::project::Project changed = **p;
           changed.Description = text;
           ASSERT_TRUE(projects_->Add(changed).Ok());
         },
         "UPDATE projects SET description = ?1 WHERE name = 'demo'"},
        {"case",
         [this] {
           auto c = cases_->Get(login());
           EXPECT_TRUE(c.Ok()) << c.Err().Message();
           return c.Ok() && c->has_value() ? (*c)->TestCaseVersions.front().Description : "<none>";
         },
         [this](const std::string& text) {
           auto c = cases_->Get(login());
           ASSERT_TRUE(c.Ok() && c->has_value());
           domain::test::Case changed = **c;
           domain::test::CaseVersion next = changed.TestCaseVersions.front();
           // A case changes by gaining a version: the copy takes the next number, since a repeated
           // one makes Add fail, and goes in front, where read looks. The SQL change instead
           // rewrites every version, so the front one shows it however many there are.
           next.VersionNr += 1;
           next.Description = text;
           changed.TestCaseVersions.insert(changed.TestCaseVersions.begin(), next);
           ASSERT_TRUE(cases_->Add(changed).Ok());
         },
         "UPDATE test_case_versions SET description = ?1"},
    };
  }

  std::unique_ptr<usersSQL> users_;
  std::unique_ptr<projectsSQL> projects_;
  std::unique_ptr<casesSQL> cases_;
};

TEST_F(CachedRecordsTest, EveryWriteIsSeenByTheNextRead) {
  for (const Kind& k : kinds()) {
    // The first read lets the record be kept and the second may be answered from the cache.
    // Without them the reads after each write could not show that a kept record is given up.
    const std::string first = k.read();
    EXPECT_EQ(k.read(), first) << k.name;

    k.write("through the store");
    EXPECT_EQ(k.read(), "through the store") << k.name;

    // Another connection of this process, as a second engine on the file.
    {
      // This engine has its own records, so engine_ can learn of the change only through the file.
      // The block closes it before the fork below.
      auto other = platform::orm::Engine::Open(engine_->Path());
      ASSERT_TRUE(other.Ok());
      ASSERT_TRUE((*other)->Exec(k.sql, {std::string("by another connection")}).Ok()) << k.name;
    }
    EXPECT_EQ(k.read(), "by another connection") << k.name;

    // Another process, as the operator's tool writes beside the server.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens its own engine, because an SQLite connection must not be used across a
      // fork. It leaves through _exit, which skips the destructors and exit handlers inherited
      // from the test process.
      auto e = platform::orm::Engine::Open(engine_->Path());
      const bool ok = e.Ok() && (*e)->Exec(k.sql, {std::string("by another process")}).Ok();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting ensures the child's write is over before the read. A child ended by a signal fails
    // the WIFEXITED check.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k.name;
    EXPECT_EQ(k.read(), "by another process") << k.name;
  }
}

TEST_F(CachedRecordsTest, AReadBesideAWriteTransactionIsNotKeptPastItsEnd) {
  for (const bool commit : {true, false}) {
    for (const Kind& k : kinds()) {
      const std::string before = k.read();
      const std::string text = std::string("changed in a transaction of ") + k.name;
      // The change stays uncommitted while k.read() goes through the engine, outside this
      // transaction.
      auto tx = engine_->Begin(platform::orm::TxKind::kWrite);
      ASSERT_TRUE(tx.Ok());
      ASSERT_TRUE(tx->Exec(k.sql, {text}).Ok()) << k.name;
      // Read (and kept) beside the open transaction: the old record.
      EXPECT_EQ(k.read(), before) << k.name;
      ASSERT_TRUE(commit ? tx->Commit().Ok() : tx->Rollback().Ok());
      // After a commit, the old record read a moment ago must no longer be handed out, even though
      // it was read after the change was made.
      EXPECT_EQ(k.read(), commit ? text : before) << k.name << (commit ? " committed" : " rolled back");
    }
  }
}

TEST_F(CachedRecordsTest, AFailedStoreWriteLeavesTheRecordAsStored) {
  const std::string before = kinds()[2].read();
  // A case whose version repeats a number fails inside its transaction.
  auto c = cases_->Get(login());
  ASSERT_TRUE(c.Ok() && c->has_value());
  domain::test::Case broken = **c;
  // Changed before the copy is pushed, so both versions with the same number carry the new text
  // and either would show if it leaked.
  broken.TestCaseVersions.front().Description = "half-written";
  broken.TestCaseVersions.push_back(broken.TestCaseVersions.front());
  platform::base::ScopedLogCapture quiet;
  EXPECT_FALSE(cases_->Add(broken).Ok());
  EXPECT_EQ(kinds()[2].read(), before);
}

TEST_F(CachedRecordsTest, EveryReaderGetsItsOwnCopy) {
  auto first = projects_->Get(demo());
  ASSERT_TRUE(first.Ok() && first->has_value());
  (*first)->Description = "changed by one request";
  (*first)->Roles.clear();
  // cachedRead keeps a separate copy of what it builds and copies again on a hit, so edits to the
  // first result cannot reach this one.
  auto second = projects_->Get(demo());
  ASSERT_TRUE(second.Ok() && second->has_value());
  EXPECT_EQ((*second)->Description, "about demo");
  EXPECT_FALSE((*second)->Roles.empty());
}

TEST_F(CachedRecordsTest, ReadersBesideAWriterNeverSeeAnOlderRecordThanCommitted) {
  constexpr int kWrites = 150;
  constexpr int kReaders = 4;
  std::atomic<int> committed{0};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // "v 12" gives 12; a text without the prefix, such as the fixture's "about demo", gives 0, which
  // satisfies readers until the first commit is announced.
  auto number = [](const std::string& s) { return s.rfind("v ", 0) == 0 ? std::stoi(s.substr(2)) : 0; };
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // Loaded before the reads, as a lower bound. With 7 loaded, "v 7" or a later "v 8" is
        // right, since the writer may go on meanwhile, but "v 6" is a stale record.
        const int atLeast = committed.load();
        auto p = projects_->Get(demo());
        auto c = cases_->Get(login());
        // A failed or missing read counts as a failure as well, and the checks come first so that
        // nothing empty is dereferenced.
        if (!p.Ok() || !p->has_value() || !c.Ok() || !c->has_value() || number((*p)->Description) < atLeast ||
            number((*c)->TestCaseVersions.front().Description) < atLeast) {
          ++failures;
        }
      }
    });
  }
  for (int i = 1; i <= kWrites; ++i) {
    // Both records change in one transaction, so a single number can bound the project and the
    // case.
    auto r = platform::orm::InTransaction(
        *engine_, platform::orm::TxKind::kWrite, [&](platform::orm::Transaction& tx) -> Result<void> {
          const std::string text = "v " + std::to_string(i);
          if (auto n = tx.Exec("UPDATE projects SET description = ?1", {text}); !n) return std::move(n).Err();
          if (auto n = tx.Exec("UPDATE test_case_versions SET description = ?1", {text}); !n) {
            return std::move(n).Err();
          }
          return {};
        });
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
    // Announced only after the commit; any earlier, a reader could demand a number that the file
    // does not hold yet.
    committed.store(i);
  }
  // The readers loop until this is set, so it must come before the joins.
  done.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(kinds()[1].read(), "v " + std::to_string(kWrites));
}

TEST(RecordKey, NoTwoNamesGiveOneKey) {
  // Plain joining would give "abc" for both; the lengths make them 1:a, 2:bc and 2:ab, 1:c, each
  // part after a \x1f.
  EXPECT_NE(recordKey("case", {"a", "bc"}), recordKey("case", {"ab", "c"}));
  // A part that imitates the separator and a length is still one part of 5 bytes, so its key
  // starts with 5:, not 1:. The literal is split because "\x1f1" would be read as one longer hex
  // escape.
  EXPECT_NE(recordKey("case", {"a\x1f"
                               "1:b"}),
            recordKey("case", {"a", "b"}));
  EXPECT_NE(recordKey("user", {"x"}), recordKey("project", {"x"}));
  EXPECT_EQ(recordKey("user", {"x"}), recordKey("user", {"x"}));
}

}  // namespace
}  // namespace vnx::store
