/*
 * Runs the settings store against a test database and checks each save in two places: the stored
 * row, read back through the store or by plain SQL, and the process-wide current record. The cases
 * go from an empty table through insert and update to an update that finds no row.
 */
#include "store/system_settings_rows.h"
#include "store/system_settings_sql.h"

#include <gmock/gmock.h>

#include "domain/contextdomain/contextdomain.h"
#include "store/store_test_support.h"

namespace vnx::store {
namespace {

using domain::contextdomain::GetGlobalSystemSettings;
using Settings = domain::system::SystemSettings;
using platform::base::Time;

using SettingsStoreTest = testing::StoreTest;

TEST_F(SettingsStoreTest, ANewDatabaseGivesTheEmptyRecord) {
  auto s = systemSettingsSQL(engine_).GetSystemSettings();
  ASSERT_TRUE(s.Ok());
  EXPECT_EQ(*s, Settings{});
}

TEST_F(SettingsStoreTest, InsertThenUpdateWriteEveryColumnAndMakeTheRecordCurrent) {
  systemSettingsSQL store(engine_);
  Settings s;
  s.IsDisplayGlobalMessage = true;
  s.IsAccessAllowed = true;
  s.GlobalMessage = "Hello";
  s.GlobalMessageType = "info";
  s.GlobalMessageExpirationDate = Time::Date(2030, 1, 2, 3, 4, 5);
  ASSERT_TRUE(store.InsertSystemSettings(s).Ok());
  EXPECT_EQ(s.Id, 1);
  EXPECT_EQ(*GetGlobalSystemSettings(), s);
  // Read by SQL, because a round trip through the store would not show in which form the date is
  // kept.
  EXPECT_EQ(Scalar("SELECT global_message_expiration_date FROM system_settings"), "2030-01-02 03:04:05");

  auto read = store.GetSystemSettings();
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(*read, s);

  // A switched-off flag, an emptied message and a removed expiry date are
  // all saved.
  Settings changed = *read;
  changed.IsAccessAllowed = false;
  changed.GlobalMessage = "";
  // A default Time is the unset date; the column must then hold NULL, not a zero date.
  changed.GlobalMessageExpirationDate = Time();
  ASSERT_TRUE(store.UpdateSystemSettings(changed).Ok());
  EXPECT_EQ(*GetGlobalSystemSettings(), changed);
  auto again = store.GetSystemSettings();
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(*again, changed);
  EXPECT_EQ(Scalar("SELECT is_access_allowed FROM system_settings"), "0");
  EXPECT_EQ(Scalar("SELECT global_message_expiration_date FROM system_settings"), "NULL");
}

TEST_F(SettingsStoreTest, AnUpdateThatChangesNoRowIsAnErrorAndKeepsTheCurrentRecord) {
  systemSettingsSQL store(engine_);
  // The current record belongs to the process, so another test may have left its own there. This
  // resets it to the empty one that the last line expects.
  domain::contextdomain::InitializeContextDomain();
  Settings s;
  s.Id = 1;
  s.GlobalMessage = "nowhere";
  auto r = store.UpdateSystemSettings(s);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "invalid number of affected rows (0) when updating");
  EXPECT_EQ(*GetGlobalSystemSettings(), Settings{});
}

TEST_F(SettingsStoreTest, UpdateWritesTheRowTheRecordWasReadFrom) {
  // Id 5 rather than 1, so that an update which fell back to the first row would be noticed.
  Exec("INSERT INTO system_settings (id, global_message) VALUES (5, 'five')");
  systemSettingsSQL store(engine_);
  auto s = store.GetSystemSettings();
  ASSERT_TRUE(s.Ok());
  EXPECT_EQ(s->Id, 5);
  s->GlobalMessage = "changed";
  ASSERT_TRUE(store.UpdateSystemSettings(*s).Ok());
  EXPECT_EQ(Scalar("SELECT global_message FROM system_settings WHERE id = 5"), "changed");
}

}  // namespace
}  // namespace vnx::store
