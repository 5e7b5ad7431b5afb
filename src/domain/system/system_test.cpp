/*
 * Checks the date picker's text for an unset, a plain and a zone-shifted date, and that settings
 * survive the trip through JSON text.
 */
#include "domain/system/system.h"

#include <gtest/gtest.h>

namespace vnx::domain::system {
namespace {

TEST(DatePicker, ShowsMonthDayYear) {
  SystemSettings s;
  EXPECT_EQ(s.GetExpirationDateForDatePicker(), "01/01/0001");
  s.GlobalMessageExpirationDate = base::Time::Date(2019, 3, 5, 0, 0, 0);
  EXPECT_EQ(s.GetExpirationDateForDatePicker(), "03/05/2019");
  // The offset is in seconds: one hour added to 23:30 on the 4th gives 00:30 on the 5th.
  s.GlobalMessageExpirationDate = base::Time::Date(2018, 7, 4, 23, 30, 0).In(3600);  // 5th of July there
  EXPECT_EQ(s.GetExpirationDateForDatePicker(), "07/05/2018");
}

TEST(SystemSettingsJson, RoundTrips) {
  // Neighbouring switches hold opposite values, so two of them swapped on one side would show.
  SystemSettings s{1,
                   true,
                   false,
                   true,
                   false,
                   true,
                   "Maintenance <today>",
                   "system-message-notification",
                   "t",
                   base::Time::Date(2024, 1, 2, 0, 0, 0),
                   "1704153600"};
  SystemSettings back;
  ASSERT_TRUE(FromJson(*base::ParseJson(base::ToJsonText(ToJson(s))), back).Ok());
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace vnx::domain::system
