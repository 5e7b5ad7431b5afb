/*
 * Exercises the migration runner at three levels: the ordering of file names, the parsing of one
 * file's text, and whole runs against a real SQLite database. The first two need no disk, while
 * the run tests share a fixture that gives each test its own temporary folder, with the database
 * beside the scanned subfolder "m". Those tests write files, call ApplyUp, then check its outcome
 * against both the tables that exist and the ids that Applied returns.
 */
#include "platform/migrate/migrate.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vnx::platform::migrate {
namespace {

namespace fs = std::filesystem;
using base::Result;

TEST(MigrationOrder, ComparesLeadingNumbersAsNumbers) {
  // Three names share the number 2, and their expected order is that of the whole names:
  // "002_b.sql" comes first because '0' sorts below '2', and "2_a.sql" precedes "2_a2.sql" because
  // '.' sorts below '2'.
  std::vector<std::string> names = {"10_b.sql", "2_a.sql", "x.sql", "002_b.sql", "1.sql", "2_a2.sql"};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return Before(a, b); });
  EXPECT_THAT(names, ::testing::ElementsAre("1.sql", "002_b.sql", "2_a.sql", "2_a2.sql", "10_b.sql", "x.sql"));
}

TEST(MigrationParse, TakesTheUpSectionOnly) {
  auto m = Parse("1.sql",
                 "-- a comment before\n-- +migrate Up\nCREATE TABLE a (id INTEGER);\n"
                 "-- +migrate StatementBegin\nCREATE TABLE b (id INTEGER);\n-- +migrate StatementEnd\n"
                 "-- +migrate Down\nDROP TABLE a;\n");
  ASSERT_TRUE(m.Ok()) << m.Err().Message();
  EXPECT_EQ(m->up, "CREATE TABLE a (id INTEGER);\nCREATE TABLE b (id INTEGER);\n");
  EXPECT_TRUE(m->inTransaction);

  // VACUUM is a statement SQLite refuses inside a transaction, hence the flag.
  auto nt = Parse("2.sql", "-- +migrate Up notransaction\nVACUUM;\n");
  ASSERT_TRUE(nt.Ok());
  EXPECT_FALSE(nt->inTransaction);

  // Three rejected inputs: statements with no Up section, an unknown direction, and a second Up
  // section.
  EXPECT_FALSE(Parse("3.sql", "CREATE TABLE a (id INTEGER);\n").Ok());
  EXPECT_FALSE(Parse("4.sql", "-- +migrate Sideways\n").Ok());
  EXPECT_FALSE(Parse("5.sql", "-- +migrate Up\n-- +migrate Up\n").Ok());
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("vnx-migrate-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "m");
    auto e = orm::Engine::Open((dir_ / "test.db").string());
    ASSERT_TRUE(e.Ok());
    engine_ = *e;
  }
  void TearDown() override {
    // The engine goes first, so that its connections are closed before their files are deleted.
    engine_.reset();
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is on file before ApplyUp
  // reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "m" / name) << text; }
  std::string Folder() const { return (dir_ / "m").string(); }
  bool HasTable(const std::string& name) {
    bool found = false;
    auto r = engine_->Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name},
                            [&](const orm::Record&) -> Result<void> {
                              found = true;
                              return {};
                            });
    // Without this check a failed query would look like a missing table.
    EXPECT_TRUE(r.Ok());
    return found;
  }

  fs::path dir_;
  std::shared_ptr<orm::Engine> engine_;
};

TEST_F(MigrateTest, AppliesPendingFilesOnceAndRecordsThem) {
  // SQLite accepts a reference to a table that does not exist yet, so only the recorded ids below
  // prove the order.
  Write("10_second.sql", "-- +migrate Up\nCREATE TABLE second (id INTEGER, first_id INTEGER REFERENCES first(id));\n");
  Write("2_first.sql",
        "-- +migrate Up\nCREATE TABLE first (id INTEGER PRIMARY KEY);\n-- +migrate Down\nDROP TABLE first;\n");
  Write("README.txt", "not a migration");
  auto out = ApplyUp(*engine_, Folder());
  ASSERT_FALSE(out.error) << out.error->Message();
  EXPECT_EQ(out.applied, 2);
  EXPECT_TRUE(HasTable("first"));
  EXPECT_TRUE(HasTable("second"));
  auto applied = Applied(*engine_);
  ASSERT_TRUE(applied.Ok());
  EXPECT_THAT(*applied, ::testing::ElementsAre("2_first.sql", "10_second.sql"));

  // The files lack IF NOT EXISTS, so running one again would fail.
  auto again = ApplyUp(*engine_, Folder());
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.applied, 0);

  Write("11_third.sql", "-- +migrate Up\nCREATE TABLE third (id INTEGER);\n");
  auto third = ApplyUp(*engine_, Folder());
  EXPECT_FALSE(third.error);
  EXPECT_EQ(third.applied, 1);
}

TEST_F(MigrateTest, AFailingFileLeavesNothingOfItself) {
  Write("1_good.sql", "-- +migrate Up\nCREATE TABLE good (id INTEGER);\n");
  // The first statement is valid and the second is not, so "half" can be absent only if the file's
  // work was rolled back.
  Write("2_bad.sql", "-- +migrate Up\nCREATE TABLE half (id INTEGER);\nCREATE TABLE broken (;\n");
  Write("3_later.sql", "-- +migrate Up\nCREATE TABLE later (id INTEGER);\n");
  auto out = ApplyUp(*engine_, Folder());
  ASSERT_TRUE(out.error);
  EXPECT_THAT(out.error->Message(), ::testing::HasSubstr("2_bad.sql"));
  EXPECT_EQ(out.applied, 1);
  EXPECT_TRUE(HasTable("good"));
  EXPECT_FALSE(HasTable("half"));
  EXPECT_FALSE(HasTable("later"));
  auto applied = Applied(*engine_);
  ASSERT_TRUE(applied.Ok());
  EXPECT_THAT(*applied, ::testing::ElementsAre("1_good.sql"));
}

TEST_F(MigrateTest, AMissingFolderFailsTheRun) {
  auto out = ApplyUp(*engine_, (dir_ / "nothing").string());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.applied, 0);
}

}  // namespace
}  // namespace vnx::platform::migrate
