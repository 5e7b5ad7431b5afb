/*
 * Tests the column check on a migrated schema left as it is, on one with a column and a table
 * dropped, and through a server start whose migrations drop a column. The first two use the
 * fixture's engine_, the last a configuration and data folder of its own. The expected texts are
 * pieces of the message built in checkStoreColumns, so the wording has to change in both places.
 */
#include "store/schema_check.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "config/config.h"
#include "store/database.h"
#include "store/store_test_support.h"

namespace vnx::store {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SchemaCheckTest : public testing::StoreTest {};

// Every column that a row of the store names, the migrations make.
TEST_F(SchemaCheckTest, TheMigrationsMakeEveryColumnTheStoreNames) {
  auto missing = missingStoreColumns(*engine_);
  ASSERT_TRUE(missing.Ok()) << missing.Err().Message();
  EXPECT_THAT(*missing, ElementsAre());
  EXPECT_TRUE(checkStoreColumns(*engine_).Ok());
}

TEST_F(SchemaCheckTest, AMissingColumnOrTableIsNamed) {
  Exec("ALTER TABLE test_case_versions DROP COLUMN message");
  Exec("DROP TABLE todo_items");
  auto missing = missingStoreColumns(*engine_);
  ASSERT_TRUE(missing.Ok()) << missing.Err().Message();
  ASSERT_FALSE(missing->empty());
  EXPECT_EQ(missing->front(), (missingColumn{.table = "test_case_versions", .column = "message"}));
  // Only the table is compared, so the test does not depend on which of its columns is listed
  // first.
  EXPECT_EQ(missing->at(1).table, "todo_items");
  auto refused = checkStoreColumns(*engine_);
  ASSERT_FALSE(refused.Ok());
  // The first text runs on into the next entry to check the separator; "them" is the plural ending
  // for more than one gap.
  EXPECT_THAT(refused.Err().Message(),
              AllOf(HasSubstr("the database lacks the column message of the table test_case_versions, the column "),
                    HasSubstr("of the table todo_items"), HasSubstr("a migration that makes them is missing")));
}

// A migration folder that lacks the migration of a column: the server
// does not start, and says which column is missing.
TEST_F(SchemaCheckTest, TheStartIsRefusedWithTheMissingColumnNamed) {
  // The migrations are copied to the test's folder so that the extra one never lands in the source
  // tree.
  const fs::path base = dir_ / "base";
  fs::create_directories(base / "migrations" / "sqlite3");
  for (const auto& e : fs::directory_iterator(fs::path(testing::SourceDir()) / "migrations" / "sqlite3")) {
    fs::copy_file(e.path(), base / "migrations" / "sqlite3" / e.path().filename());
  }
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // InitializeDatabase runs. The high number places it after the others, when the column already
  // exists.
  std::ofstream(base / "migrations" / "sqlite3" / "9999_drop.sql")
      << "-- +migrate Up\nALTER TABLE test_case_versions DROP COLUMN description;\n";
  config::Configuration c = config::DefaultConfiguration();
  c.BasePath = base.string();
  c.DataDir = (dir_ / "other-data").string();
  config::SetConfigurationForTesting(c);
  // The call runs in a child process, so its exit with code 2 does not end the test run; the text
  // is matched against the child's stderr.
  EXPECT_EXIT(InitializeDatabase(), ::testing::ExitedWithCode(2),
              HasSubstr("the database lacks the column description of the table test_case_versions, which the "
                        "server reads and writes; a migration that makes it is missing"));
}

}  // namespace
}  // namespace vnx::store
