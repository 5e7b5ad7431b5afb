// Saving the system settings over the real server, route table and store.

#include "web/handler/update/system_settings.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/system_settings_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kXss;
using ::testing::HasSubstr;
using ::testing::Not;

using Values = std::vector<std::pair<std::string, std::string>>;

// A form every field of which is valid.
Values validForm() {
  // Tests change a few values of this form, so a rejection can be pinned to the changed fields.
  // The empty expiration date is accepted as no date, and "0" is read as a boolean just as "false"
  // is.
  return {{"globalMessage", "Maintenance tonight"},
          {"globalMessageType", "system-message-warning"},
          {"isDisplayMessage", "true"},
          {"isGlobalMessageExpirationDate", "false"},
          {"isAccessAllowed", "true"},
          {"isRegistrationAllowed", "false"},
          {"isEmailVerification", "0"},
          {"globalMessageTimeStamp", "2025-03-01T10:00:00.000Z"},
          {"globalMessageExpirationDateUnix", ""},
          {"globalMessageExpirationDate", ""}};
}

// Works on its own copy, so calls can be nested to change several fields. A key the form doesn't
// hold changes nothing, and the form is then sent as it was.
Values with(Values form, const std::string& key, const std::string& value) {
  for (auto& [k, v] : form) {
    if (k == key) v = value;
  }
  return form;
}

// Drops the pair altogether, so the handler sees a missing field rather than an empty one.
Values without(Values form, const std::string& key) {
  std::erase_if(form, [&](const auto& kv) { return kv.first == key; });
  return form;
}

class SystemSettingsPutTest : public routing::testing::AppTest {
 protected:
  static routing::testing::Answer Save(const Values& form, const char* as = kAda) {
    return SendForm("PUT", "/settings", form, as);
  }
  // Reads the record back through a separate store object on the same engine, so the tests check
  // what was saved and not what the handler answered. A failed read marks the test as failed and
  // yields default settings, which lets the remaining checks run.
  static domain::system::SystemSettings Stored() {
    store::systemSettingsSQL settings(Engine());
    auto s = settings.GetSystemSettings();
    EXPECT_TRUE(s.Ok());
    return s.Ok() ? *s : domain::system::SystemSettings{};
  }
};

TEST_F(SystemSettingsPutTest, OnlyAnAdministratorSaves) {
  const domain::system::SystemSettings before = Stored();
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop's
  // list without one common type. The null user stands for a request without sign-in.
  for (const char* as : {static_cast<const char*>(nullptr), kAnn}) {
    auto a = Save(validForm(), as);
    EXPECT_EQ(a.status, 403) << (as ? as : "anonymous");
    EXPECT_THAT(a.body, HasSubstr("Unauthorized"));
  }
  // Compares whole records, so a partial write by a refused request would show as well.
  EXPECT_EQ(Stored(), before);
}

TEST_F(SystemSettingsPutTest, InsertsFirstThenUpdatesAndEveryPageShowsTheMessage) {
  // The first save finds no record and inserts it; later saves update it.
  auto first = Save(validForm());
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, "");
  domain::system::SystemSettings s = Stored();
  // The form itself yields Id 0, so the 1 comes from the inserted record.
  EXPECT_EQ(s.Id, 1);
  EXPECT_EQ(s.GlobalMessage, "Maintenance tonight");
  EXPECT_EQ(s.GlobalMessageType, "system-message-warning");
  EXPECT_TRUE(s.IsDisplayGlobalMessage);
  EXPECT_TRUE(s.IsAccessAllowed);
  EXPECT_FALSE(s.IsRegistrationAllowed);
  EXPECT_FALSE(s.IsEmailVerification);
  EXPECT_EQ(s.GlobalMessageTimeStamp, "2025-03-01T10:00:00.000Z");

  // Requested right after the save and without a user: the new message has to reach anonymous
  // visitors without a restart.
  auto page = Get("/explore/projects");
  EXPECT_THAT(page.body, HasSubstr("Maintenance tonight"));
  EXPECT_THAT(page.body, HasSubstr("vnx-global-message--system-message-warning"));

  // The message and its type reach the page as text only.
  auto second = Save(with(with(validForm(), "globalMessage", kXss), "globalMessageType", "x\" data-evil=\"1"));
  ASSERT_EQ(second.status, 200) << second.body;
  // The same Id after the second save shows that the record was updated and no second one added.
  EXPECT_EQ(Stored().Id, 1);
  page = Get("/explore/projects", kAnn);
  EXPECT_THAT(page.body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(page.body, Not(HasSubstr(kXss)));
  // Left unescaped, the quote after the x in the type would close the attribute, and data-evil
  // would become an attribute of its own.
  EXPECT_THAT(page.body, Not(HasSubstr("data-evil=\"1\"")));
}

// Bodies are compared exactly: each text is preceded by " - ", the lines are joined by a newline,
// and none follows the last. Cases with several bad fields fix the order of the tests, such as the
// message before AccessAllowed.
TEST_F(SystemSettingsPutTest, ListsEveryInvalidFieldInOrderAndStoresNothing) {
  struct Case {
    Values form;
    std::string body;
  };
  const std::string tooLong(300, 'x');
  std::string twoByteCharacters;
  // 130 characters would pass a limit of 250 counted in characters, so this case fails only where
  // bytes are counted. It relies on "é" being stored as two bytes, as in UTF-8.
  for (int i = 0; i < 130; ++i) twoByteCharacters += "é";
  const domain::system::SystemSettings before = Stored();
  for (const Case& c : std::vector<Case>{
           {with(validForm(), "globalMessage", std::string(251, 'm')), " - GlobalMessage is too long"},
           // 130 two-byte characters are 260 bytes.
           {with(validForm(), "globalMessage", twoByteCharacters), " - GlobalMessage is too long"},
           {without(validForm(), "isEmailVerification"), " - EmailVerification is not a boolean"},
           {with(with(validForm(), "globalMessage", tooLong), "isAccessAllowed", "yes"),
            " - GlobalMessage is too long\n - AccessAllowed is not a boolean"},
           {with(with(with(validForm(), "isDisplayMessage", ""), "isGlobalMessageExpirationDate", "on"),
                 "isRegistrationAllowed", "TRUE "),
            " - DisplayGlobalMessage is not a boolean\n - UseExpirationDate is not a boolean\n"
            " - RegistrationAllowed is not a boolean"},
           {with(validForm(), "globalMessageExpirationDate", "1/02/2025"), " - ExpirationDate is not a valid date"},
           {with(validForm(), "globalMessageExpirationDate", "02/30/2025"), " - ExpirationDate is not a valid date"},
           {with(validForm(), "globalMessageExpirationDate", "02/29/2025"), " - ExpirationDate is not a valid date"},
           {with(validForm(), "globalMessageExpirationDate", "2025-12-31"), " - ExpirationDate is not a valid date"},
           {with(validForm(), "globalMessageExpirationDate", "13/01/2025"), " - ExpirationDate is not a valid date"},
       }) {
    auto a = Save(c.form);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.body, c.body);
    EXPECT_THAT(a.header.Get("Content-Type"), HasSubstr("text/plain"));
  }
  // Checked once after all the cases: any one of them that stored something would make the record
  // differ.
  EXPECT_EQ(Stored(), before);
}

TEST_F(SystemSettingsPutTest, StoresWhatTheSwitchesMeanWithTheValuesTheyNeed) {
  // 250 bytes are allowed.
  ASSERT_EQ(Save(with(validForm(), "globalMessage", std::string(250, 'm'))).status, 200);
  EXPECT_EQ(Stored().GlobalMessage.size(), 250u);

  // Shown only with a message; an empty type is the notification.
  ASSERT_EQ(Save(with(with(validForm(), "globalMessage", ""), "globalMessageType", "")).status, 200);
  // The form still asks for the message to be displayed, so the false comes from the empty message
  // alone.
  EXPECT_FALSE(Stored().IsDisplayGlobalMessage);
  EXPECT_EQ(Stored().GlobalMessageType, kDefaultMessageType);

  // The expiry switch counts only with a date, read as midnight UTC.
  ASSERT_EQ(Save(with(validForm(), "isGlobalMessageExpirationDate", "true")).status, 200);
  // The switch was sent as true with an empty date. The save succeeds, but the switch is stored as
  // off, so no message is left with an expiry that has no day.
  EXPECT_FALSE(Stored().IsGlobalMessageExpirationDate);
  EXPECT_TRUE(Stored().GlobalMessageExpirationDate.IsZero());

  auto dated = Save(with(
      with(with(validForm(), "isGlobalMessageExpirationDate", "true"), "globalMessageExpirationDate", "12/31/2025"),
      "globalMessageExpirationDateUnix", "1767139200"));
  ASSERT_EQ(dated.status, 200) << dated.body;
  domain::system::SystemSettings s = Stored();
  EXPECT_TRUE(s.IsGlobalMessageExpirationDate);
  // Midnight UTC of 12/31/2025 is 1767139200, the same instant as the Unix value sent beside it.
  // The date is compared as a time and the Unix field as the text that was sent.
  EXPECT_EQ(s.GlobalMessageExpirationDate.Unix(), base::Time::Date(2025, 12, 31, 0, 0, 0).Unix());
  EXPECT_EQ(s.GlobalMessageExpirationDateUnix, "1767139200");
  // Closes the circle: the stored time is written back in the mm/dd/yyyy form that the parser
  // accepts.
  EXPECT_EQ(s.GetExpirationDateForDatePicker(), "12/31/2025");
}

// The leap-year cases cover the century rule: 2000 is divisible by 400 and has a February 29,
// while 1900 is divisible by 100 only and has none. "+3/15/2025" has the right length of ten, so a
// check of length and slashes alone, or a number parser that takes signs, would let it through.
TEST(ParseExpirationDate, TakesOnlyRealDaysWrittenMonthDayYear) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"03/15/2025", true},
                                         {"02/29/2024", true},
                                         {"02/29/2000", true},
                                         {"02/29/1900", false},
                                         {"04/31/2025", false},
                                         {"00/10/2025", false},
                                         {"10/00/2025", false},
                                         {"3/15/2025", false},
                                         {"03/15/25", false},
                                         {"03-15-2025", false},
                                         {"03/15/2025 ", false},
                                         {"+3/15/2025", false},
                                         {"", false}}) {
    EXPECT_EQ(ParseExpirationDate(c.text).has_value(), c.ok) << c.text;
  }
}

}  // namespace
}  // namespace vnx::web::handler::update
