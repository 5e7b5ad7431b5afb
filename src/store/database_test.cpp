/*
 * Runs the start-up against real database files in a folder of each test's own. Most tests play an
 * upgrade: a first start, with part of the migrations held back or a table made by hand, leaves an
 * older database, rows are written into it as SQL, and a second start over the same data folder
 * must convert them. The first engine is confined to a block so that it is released before the
 * second start. What the start-up did is then read from the captured log and by queries on the
 * file.
 */
#include "store/database.h"

#include <sys/stat.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>

#include "config/config.h"
#include "domain/contextdomain/contextdomain.h"
#include "platform/base/log.h"
#include "platform/migrate/migrate.h"
#include "domain/user/user.h"
#include "store/user_rows.h"
#include "store/user_sql.h"
#include "store/store_test_support.h"

namespace vnx::store {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Counts the files instead of naming a number, so the expectations hold when a migration is added.
// Without an argument it counts those of the repository.
int MigrationFileCount(const fs::path& base = testing::SourceDir()) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(base / "migrations" / "sqlite3")) {
    if (e.path().extension() == ".sql") ++n;
  }
  return n;
}

// Gives each test an empty folder, named after the process and the test so that test processes
// running side by side do not share one.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vnx-db-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process number may have left; an old database there
    // would make a first start look like a second.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A base folder of its own whose migration folder holds the repository's
  // files and `extra`.
  std::string BaseWith(const std::string& extraName, const std::string& extra) {
    const fs::path base = dir_ / "base";
    fs::create_directories(base / "migrations" / "sqlite3");
    fs::create_directories(base / "templates");
    fs::create_directories(base / "static");
    for (const auto& e : fs::directory_iterator(fs::path(testing::SourceDir()) / "migrations" / "sqlite3")) {
      fs::copy_file(e.path(), base / "migrations" / "sqlite3" / e.path().filename());
    }
    // With an empty name the folder is a plain copy, which a test may change without touching the
    // repository's files.
    if (!extraName.empty()) std::ofstream(base / "migrations" / "sqlite3" / extraName) << extra;
    return base.string();
  }

  // Gives the first column of the result as text, "<no row>" when there is none and "?" when the
  // value cannot be had as text. Each row overwrites the one before, so a query for several rows
  // has to join them itself, as the group_concat queries below do.
  std::string Scalar(orm::Engine& e, const std::string& sql) {
    std::string out = "<no row>";
    auto r = e.Query(sql, {}, [&](const orm::Record& rec) -> base::Result<void> {
      auto t = orm::LoadText(rec.values.at(0));
      out = t ? *t : "?";
      return {};
    });
    EXPECT_TRUE(r.Ok());
    return out;
  }

  fs::path dir_;
};

TEST_F(DatabaseTest, FirstStartMigratesAndTheSecondAppliesNothing) {
  // Neither "a" nor "b" exists yet, so the start has to make the missing parents as well.
  const std::string data = (dir_ / "a" / "b" / "data").string();
  {
    base::ScopedLogCapture log;
    auto e = openDatabase(data, testing::SourceDir());
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    EXPECT_THAT(log.Lines(), Contains(::testing::EndsWith(" Loading sqlite database from: " + data)));
    EXPECT_THAT(log.Lines(),
                Contains(::testing::EndsWith(" Applied " + std::to_string(MigrationFileCount()) + " migrations")));
  }
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The outermost new folder is checked too: a single recursive call could give the parents a
  // wider mode than the last folder.
  ASSERT_EQ(::stat((dir_ / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(fs::path(data) / "vnx.db"));

  // The first capture ended with its block, so the line found here comes from the second start. It
  // must report 0 because the first start recorded every file as applied.
  base::ScopedLogCapture log;
  auto again = openDatabase(data, testing::SourceDir());
  ASSERT_TRUE(again.Ok()) << again.Err().Message();
  EXPECT_THAT(log.Lines(), Contains(::testing::EndsWith(" Applied 0 migrations")));
  auto applied = platform::migrate::Applied(**again);
  ASSERT_TRUE(applied.Ok());
  EXPECT_EQ(static_cast<int>(applied->size()), MigrationFileCount());
  // The record tables exist, and the settings of a new database are empty.
  EXPECT_EQ(Scalar(**again, "SELECT count(*) FROM sqlite_master WHERE name IN ('comment', 'system_settings')"), "2");
  EXPECT_EQ(domain::contextdomain::GetGlobalSystemSettings()->Id, 0);
}

// Covers the failing start from both sides: the exit status and message of the process, then the
// state of the file it left behind.
TEST_F(DatabaseTest, ABrokenMigrationEndsTheStartWithStatusTwoAndLeavesNothingHalfDone) {
  // The first statement is valid and the second is a syntax error, so half_done would remain if
  // the file's statements were not undone together.
  const std::string base =
      BaseWith("9999_broken.sql", "-- +migrate Up\nCREATE TABLE half_done (id INTEGER);\nCREATE TABLE (;\n");
  const std::string data = (dir_ / "data").string();
  config::Configuration c = config::DefaultConfiguration();
  c.BasePath = base;
  c.DataDir = data;
  // InitializeDatabase takes no arguments and reads both folders from the configuration, so they
  // have to be set there.
  config::SetConfigurationForTesting(c);
  // The call runs in a child process, since it ends the process it is in; the test goes on in the
  // parent and examines the database file that the child wrote.
  EXPECT_EXIT(InitializeDatabase(), ::testing::ExitedWithCode(2), HasSubstr("9999_broken.sql"));

  // Opened directly, because openDatabase would try the broken migration again and give no engine.
  auto e = orm::Engine::Open((fs::path(data) / "vnx.db").string());
  ASSERT_TRUE(e.Ok());
  // The count of files includes the broken one, so one less means that all the others were applied
  // and stayed so.
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM vnx_migrations"), std::to_string(MigrationFileCount(base) - 1));
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM vnx_migrations WHERE id = '9999_broken.sql'"), "0");
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM sqlite_master WHERE name = 'half_done'"), "0");
  // migrateDB synchronises the record tables before it returns the migration's error, so they
  // exist even after this failed start.
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM sqlite_master WHERE name IN ('comment', 'system_settings')"), "2");
}

// Databases of earlier releases may hold case protocols tagged with the
// sequence protocols of deleted sequences, and task items of deleted tests:
// the migration clears the tags and removes the items, and from then on a
// deleted sequence protocol takes its tags with it.
TEST_F(DatabaseTest, TheMigrationClearsTagsAndItemsOfDeletedTests) {
  const std::string base = BaseWith("", "");
  const fs::path folder = fs::path(base) / "migrations" / "sqlite3";
  const fs::path kept = dir_ / "360.sql";
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("360_")) fs::rename(e.path(), kept);
  }
  // Were no file to start with "360_", the first start would apply everything and the rows below
  // would not be old data at all.
  ASSERT_TRUE(fs::exists(kept));
  const std::string data = (dir_ / "data").string();
  {
    base::ScopedLogCapture quiet;
    auto e = openDatabase(data, base);
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    // Case protocol 1 is tagged with the sequence protocol 5, which exists, protocol 2 with 4,
    // which does not, and protocol 3 with 0, which is no tag. Of the items, 0 and 2 refer to the
    // case and the sequence with id 1; item 1 refers to case 2, which has a row but no version,
    // and item 3 to id 9, which no test here has.
    for (const char* sql : {
             "INSERT INTO owners (id, name) VALUES (1, 'ann')",
             "INSERT INTO users (id, name) VALUES (1, 'ann')",
             "INSERT INTO projects (id, owner_id, name) VALUES (1, 1, 'demo')",
             "INSERT INTO test_cases (id, project_id, name) VALUES (1, 1, 'live'), (2, 1, 'deleted')",
             "INSERT INTO test_case_versions (test_case_id, version_nr) VALUES (1, 1)",
             "INSERT INTO test_sequences (id, project_id, name) VALUES (1, 1, 'run')",
             "INSERT INTO test_sequence_protocols (id, protocol_nr, test_sequence, test_version, project_row_id) "
             "VALUES (5, 1, 1, 1, 1)",
             "INSERT INTO test_case_protocols (protocol_nr, test_case, test_version, test_sequence, project_row_id) "
             "VALUES (1, 1, 1, 5, 1), (2, 1, 1, 4, 1), (3, 1, 1, 0, 1)",
             "INSERT INTO todo_lists (id, user_id) VALUES (1, 1)",
             "INSERT INTO todo_items (todo_item_index, list_id, author_id, project_id, reference_id, reference_type) "
             "VALUES (0, 1, 1, 1, 1, 0), (1, 1, 1, 1, 2, 0), (2, 1, 1, 1, 1, 1), (3, 1, 1, 1, 9, 1)",
         }) {
      auto r = (*e)->Exec(sql);
      ASSERT_TRUE(r.Ok()) << sql << ": " << r.Err().Message();
    }
  }
  // Migrations are recorded by file name, so the file put back under its name is pending for the
  // next start and meets the rows written above.
  fs::rename(kept, folder / "360_untag_case_protocols_of_deleted_sequences.sql");
  base::ScopedLogCapture quiet;
  auto e = openDatabase(data, base);
  ASSERT_TRUE(e.Ok()) << e.Err().Message();
  // Only the tag 4 is cleared: protocol 1 keeps its 5 and protocol 3 had none. Of the items, 1 and
  // 3 are gone.
  EXPECT_EQ(Scalar(**e, "SELECT group_concat(protocol_nr || ':' || test_sequence) FROM test_case_protocols"),
            "1:5,2:0,3:0");
  EXPECT_EQ(Scalar(**e, "SELECT group_concat(todo_item_index) FROM todo_items"), "0,2");
  // Sequence 1 owns the sequence protocol 5, so deleting it must clear the last tag, on case
  // protocol 1, while all three case protocols stay.
  ASSERT_TRUE((*e)->Exec("DELETE FROM test_sequences WHERE id = 1").Ok());
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM test_case_protocols"), "3");
}

// The migrations cannot even be listed here, yet the start still logs its count and makes the
// record tables before it gives the error.
TEST_F(DatabaseTest, AMissingMigrationFolderStopsAfterTheRecordTables) {
  const fs::path base = dir_ / "empty-base";
  fs::create_directories(base);
  const std::string data = (dir_ / "data").string();
  base::ScopedLogCapture log;
  auto e = openDatabase(data, base.string());
  ASSERT_FALSE(e.Ok());
  EXPECT_THAT(log.Lines(), Contains(::testing::EndsWith(" Applied 0 migrations")));
  // The failed start handed out no engine, so the file is opened again to look into it.
  auto check = orm::Engine::Open((fs::path(data) / "vnx.db").string());
  ASSERT_TRUE(check.Ok());
  EXPECT_EQ(Scalar(**check, "SELECT count(*) FROM sqlite_master WHERE name IN ('comment', 'system_settings')"), "2");
}

// A database of an earlier release, whose accounts may share an e-mail
// address, still migrates; the oldest account keeps the address for
// sign-in, nobody loses theirs, and no new account can take it.
TEST_F(DatabaseTest, AccountsThatShareAnAddressStillMigrate) {
  const fs::path base = dir_ / "old";
  fs::create_directories(base / "migrations" / "sqlite3");
  for (const auto& e : fs::directory_iterator(fs::path(testing::SourceDir()) / "migrations" / "sqlite3")) {
    // The earlier release knew the migrations before 370.
    if (std::atoi(e.path().filename().c_str()) >= 370) continue;
    fs::copy_file(e.path(), base / "migrations" / "sqlite3" / e.path().filename());
  }
  const std::string data = (dir_ / "data").string();
  fs::create_directories(data);
  {
    base::ScopedLogCapture log;
    auto e = openDatabase(data, base.string());
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    // The rows as the earlier release wrote them (its schema has no
    // column of this one's).
    for (const char* name : {"first", "second", "third", "other"}) {
      // The second differs from the first in case alone.
      const std::string_view n(name);
      // Gives three accounts one address, the second in other letters, and the last an address of
      // its own that must come through the migration unmarked.
      const std::string mail = n == "other"    ? "other@example.org"
                               : n == "second" ? "SHARED@example.org"
                                               : "shared@example.org";
      ASSERT_TRUE((*e)->Exec("INSERT INTO owners (name) VALUES (?)", {std::string(name)}).Ok());
      // The user takes the id of the owner row just written, so the ids rise in the order of the
      // list and "first" is the oldest account.
      auto added = (*e)->Exec(
          "INSERT INTO users (id, name, display_name, email, is_admin) "
          "SELECT id, name, name, ?, 0 FROM owners WHERE name = ?",
          {mail, std::string(name)});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
  }
  base::ScopedLogCapture log;
  auto e = openDatabase(data, testing::SourceDir());
  ASSERT_TRUE(e.Ok()) << e.Err().Message();
  // The subquery sorts by id so that the joined text has a fixed order. The addresses are
  // unchanged; the 1 marks the two younger accounts that share the address of "first".
  EXPECT_EQ(Scalar(**e,
                   "SELECT group_concat(name || ':' || email || ':' || duplicate_email, ' ') FROM "
                   "(SELECT * FROM users ORDER BY id)"),
            "first:shared@example.org:0 second:SHARED@example.org:1 third:shared@example.org:1 "
            "other:other@example.org:0");
  usersSQL users(*e);
  // Each account saved again (with its address unchanged) keeps its place.
  for (const char* name : {"first", "second", "third", "other"}) {
    auto stored = users.Get(domain::id::ActorID(name));
    ASSERT_TRUE(stored.Ok() && stored->has_value());
    // Saving must not be refused for the second and third, although their address belongs to
    // another account. It also gives each account the password that the sign-ins below use.
    auto saved = users.Add({**stored, std::string("pw of ") + name});
    ASSERT_TRUE(saved.Ok()) << saved.Err().Message();
  }
  // However the address is typed, it leads to the oldest account; the password of "first" would
  // fail on either of the others.
  for (const char* typed : {"shared@example.org", "SHARED@example.org", "Shared@Example.ORG"}) {
    auto signedIn = users.Validate(typed, "pw of first");
    ASSERT_TRUE(signedIn.Ok() && signedIn->has_value()) << typed;
    EXPECT_EQ((*signedIn)->Name, "first") << typed;
  }
  // A younger account still gets in by its name, as the shared address leads to "first".
  auto second = users.Validate("second", "pw of second");
  ASSERT_TRUE(second.Ok() && second->has_value());

  // A new account is refused in both spellings, and with the error that IsMailTaken knows, not
  // just any failure of the insert.
  for (const char* mail : {"shared@example.org", "Shared@example.org"}) {
    auto refused = users.Create({domain::user::New("fourth", "fourth", mail, false), "pw"});
    ASSERT_FALSE(refused.Ok()) << mail;
    EXPECT_TRUE(IsMailTaken(refused.Err())) << refused.Err().Message();
  }
  // Below the stores too: the index holds the address of the oldest,
  // without regard to case.
  EXPECT_FALSE((*e)->Exec("UPDATE users SET email = 'shared@example.org' WHERE name = 'other'").Ok());
  EXPECT_FALSE((*e)->Exec("UPDATE users SET email = 'Shared@Example.org' WHERE name = 'other'").Ok());
  // A younger account that moves to a new address is held to it.
  ASSERT_TRUE((*e)->Exec("UPDATE users SET email = 'own@example.org' WHERE name = 'second'").Ok());
  // With its new address the account is no longer marked as a duplicate, so that address counts as
  // taken and the third account cannot move to it.
  EXPECT_EQ(Scalar(**e, "SELECT duplicate_email FROM users WHERE name = 'second'"), "0");
  EXPECT_FALSE((*e)->Exec("UPDATE users SET email = 'own@example.org' WHERE name = 'third'").Ok());
}

TEST_F(DatabaseTest, ACommentTableWithoutIsEditGetsTheColumn) {
  const std::string data = (dir_ / "data").string();
  fs::create_directories(data);
  {
    auto e = orm::Engine::Open((fs::path(data) / "vnx.db").string());
    ASSERT_TRUE(e.Ok());
    // Made by hand before the first start, with only three of the record's columns and one row
    // that has to survive.
    ASSERT_TRUE((*e)->ExecScript("CREATE TABLE comment (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                 "text TEXT, test_id INTEGER);"
                                 "INSERT INTO comment (text, test_id) VALUES ('kept', 7)")
                    .Ok());
  }
  base::ScopedLogCapture log;
  auto e = openDatabase(data, testing::SourceDir());
  ASSERT_TRUE(e.Ok()) << e.Err().Message();
  // The joined text gives the type, the not-null flag and the default: "INTEGER 1 0". The column
  // name notnull is quoted because SQLite also reads it as an operator.
  EXPECT_EQ(Scalar(**e,
                   "SELECT type || ' ' || \"notnull\" || ' ' || dflt_value FROM pragma_table_info('comment') "
                   "WHERE name = 'is_edit'"),
            "INTEGER 1 0");
  // "kept", 7 and 0 joined. A null in is_edit would make the whole text null, so this also shows
  // that the old row got the default.
  EXPECT_EQ(Scalar(**e, "SELECT text || test_id || is_edit FROM comment"), "kept70");
}

TEST_F(DatabaseTest, TheStoredSettingsBecomeCurrentAtStart) {
  const std::string data = (dir_ / "data").string();
  {
    base::ScopedLogCapture log;
    auto e = openDatabase(data, testing::SourceDir());
    ASSERT_TRUE(e.Ok());
    domain::system::SystemSettings s;
    s.GlobalMessage = "maintenance tonight";
    s.IsDisplayGlobalMessage = true;
    ASSERT_TRUE(systemSettingsSQL(*e).InsertSystemSettings(s).Ok());
  }
  // Empties the current settings, which are global to the process, so that the message found below
  // can only have come from the second start.
  domain::contextdomain::InitializeContextDomain();
  base::ScopedLogCapture log;
  auto e = openDatabase(data, testing::SourceDir());
  ASSERT_TRUE(e.Ok());
  EXPECT_EQ(domain::contextdomain::GetGlobalSystemSettings()->GlobalMessage, "maintenance tonight");
  EXPECT_TRUE(domain::contextdomain::GetGlobalSystemSettings()->IsDisplayGlobalMessage);
}

TEST_F(DatabaseTest, MembershipsOfAnOlderDatabaseNameTheirRolesAndOutliveThem) {
  // A database made before memberships named their roles, with two rows
  // of one user in one project (the newer one stays) and one of another.
  const fs::path base = dir_ / "old-base";
  fs::create_directories(base / "migrations" / "sqlite3");
  for (const auto& e : fs::directory_iterator(fs::path(testing::SourceDir()) / "migrations" / "sqlite3")) {
    // Only this one migration is held back; the later ones are applied at the first start, so the
    // second has to apply it after them.
    if (e.path().filename().string().starts_with("350_")) continue;
    fs::copy_file(e.path(), base / "migrations" / "sqlite3" / e.path().filename());
  }
  const std::string data = (dir_ / "data").string();
  {
    base::ScopedLogCapture log;
    auto e = openDatabase(data, base.string());
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    // Ann (1) holds role 1, Owner. Bob (2) has two rows in the same project: Owner since 2 January
    // and Tester since 3 January.
    ASSERT_TRUE(
        (*e)->ExecScript("INSERT INTO owners (id, name) VALUES (1, 'ann'), (2, 'bob');"
                         "INSERT INTO users (id, name) VALUES (1, 'ann'), (2, 'bob');"
                         "INSERT INTO projects (id, owner_id, name) VALUES (1, 1, 'p');"
                         "INSERT INTO project_roles (id, project_id, name) VALUES (1, 1, 'Owner'), (2, 1, 'Tester');"
                         "INSERT INTO project_membership_user (project_id, user_id, role_id, member_since) VALUES "
                         "(1, 1, 1, '2020-01-01 00:00:00'), (1, 2, 1, '2020-01-02 00:00:00'),"
                         "(1, 2, 2, '2020-01-03 00:00:00');")
            .Ok());
  }
  base::ScopedLogCapture log;
  auto e = openDatabase(data, testing::SourceDir());
  ASSERT_TRUE(e.Ok()) << e.Err().Message();
  // Bob is left with the newer of his rows, and the role ids 1 and 2 have become the names "Owner"
  // and "Tester".
  EXPECT_EQ(Scalar(**e,
                   "SELECT group_concat(user_id || ':' || role_name || ':' || member_since, ' ') FROM "
                   "(SELECT * FROM project_membership_user ORDER BY user_id)"),
            "1:Owner:2020-01-01 00:00:00 2:Tester:2020-01-03 00:00:00");
  // A removed role leaves its membership, and a user holds one per project.
  ASSERT_TRUE((*e)->ExecScript("DELETE FROM project_roles WHERE name = 'Tester'").Ok());
  // The name is kept in the membership itself, so it outlives the row of the role.
  EXPECT_EQ(Scalar(**e, "SELECT role_name FROM project_membership_user WHERE user_id = 2"), "Tester");
  // Bob already has a membership in project 1, so a second one is refused although it names
  // another role.
  EXPECT_FALSE((*e)->ExecScript("INSERT INTO project_membership_user (project_id, user_id, role_name) "
                                "VALUES (1, 2, 'Owner')")
                   .Ok());
  // The check gives one row for each reference that points nowhere, so 0 shows that the migration
  // and the removal of the role left none.
  EXPECT_EQ(Scalar(**e, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
  EXPECT_EQ(Scalar(**e, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace vnx::store
