/*
 * Replaces the stored system settings with those of a submitted form. The form is read completely
 * first, and every field that can't be used adds a text to a list instead of ending the reading,
 * so one answer names all of them. Only when that list is empty does the handler turn to the
 * store, where it loads the present record for its id and then writes the new one whole.
 */
#include "web/handler/update/system_settings.h"

#include <string>
#include <utility>

#include "platform/base/strconv.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;

namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month has to be within 1 to 12, as it indexes the table; the caller checks that first.
int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The digits of text[from, from + n) as a number; -1 when one is no digit.
int digits(std::string_view text, std::size_t from, std::size_t n) {
  int value = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The plain-text answer to invalid fields: each text after " - ", one per line.
std::string invalidFieldList(const std::vector<std::string>& invalid) {
  std::string body;
  for (const std::string& text : invalid) {
    if (!body.empty()) body += '\n';
    body += " - ";
    body += text;
  }
  return body;
}

}  // namespace

// Takes exactly MM/DD/YYYY with leading zeros. The length is tested first, so the fixed positions
// read afterwards exist. "02/29/2024" is accepted, "02/29/2023" is not, since that February has 28
// days.
std::optional<base::Time> ParseExpirationDate(std::string_view text) {
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
  const int month = digits(text, 0, 2);
  const int day = digits(text, 3, 2);
  const int year = digits(text, 6, 4);
  // A part with a non-digit arrives as -1 and fails its lower bound. The month's range must be
  // tested before daysIn is called with it.
  if (month < 1 || month > 12 || year < 0 || day < 1 || day > daysIn(month, year)) return std::nullopt;
  return base::Time::Date(year, month, day, 0, 0, 0);
}

// The settings are meant for saving only while Invalid is empty; otherwise they hold fillers for
// the fields that failed.
SettingsInput ReadSystemSettings(const http::Request& r) {
  SettingsInput in;
  domain::system::SystemSettings& s = in.Settings;
  auto boolean = [&](const char* key, const char* invalidText) {
    auto value = base::ParseBool(r.FormValue(key));
    if (!value.Ok()) {
      in.Invalid.emplace_back(invalidText);
      return false;
    }
    return *value;
  };

  s.GlobalMessage = r.FormValue("globalMessage");
  // The limit counts bytes, so a UTF-8 message with non-ASCII characters reaches it with fewer
  // characters.
  if (s.GlobalMessage.size() > kMaxGlobalMessageBytes) in.Invalid.emplace_back(kMessageTooLong);
  s.GlobalMessageType = r.FormValue("globalMessageType");
  if (s.GlobalMessageType.empty()) s.GlobalMessageType = kDefaultMessageType;
  const bool display = boolean("isDisplayMessage", kDisplayNotBoolean);
  const bool expires = boolean("isGlobalMessageExpirationDate", kExpirationNotBoolean);
  s.IsAccessAllowed = boolean("isAccessAllowed", kAccessNotBoolean);
  s.IsRegistrationAllowed = boolean("isRegistrationAllowed", kRegistrationNotBoolean);
  s.IsEmailVerification = boolean("isEmailVerification", kVerificationNotBoolean);
  s.GlobalMessageTimeStamp = r.FormValue("globalMessageTimeStamp");
  s.GlobalMessageExpirationDateUnix = r.FormValue("globalMessageExpirationDateUnix");
  const std::string& date = r.FormValue("globalMessageExpirationDate");
  // An empty date is no error; the record then keeps its default date.
  if (!date.empty()) {
    if (auto parsed = ParseExpirationDate(date)) {
      s.GlobalMessageExpirationDate = *parsed;
    } else {
      in.Invalid.emplace_back(kDateInvalid);
    }
  }

  // A message that is switched on but empty would show an empty bar; an
  // expiry switch without a date would hide the message at the zero time.
  s.IsDisplayGlobalMessage = display && !s.GlobalMessage.empty();
  s.IsGlobalMessageExpirationDate = expires && !date.empty();
  return in;
}

Body SystemSettingsPut(const Stores& stores) {
  return [systemSettingsStore = Require(stores.systemSettings, "SystemSettingsPut", "systemSettings")](
             const Entities&, http::ResponseWriter& w, http::Request& r) -> Outcome {
    SettingsInput in = ReadSystemSettings(r);
    if (!in.Invalid.empty()) {
      w.Header().Set("Content-Type", "text/plain; charset=utf-8");
      w.WriteHeader(http::kStatusBadRequest);
      w.Write(invalidFieldList(in.Invalid));
      return Answered();
    }

    auto loaded = systemSettingsStore->GetSystemSettings();
    if (!loaded.Ok()) return loaded.Err();
    // Only the id is taken over from the stored record; everything else comes from the form.
    in.Settings.Id = loaded->Id;

    // An id of 0 means that there is no record to update yet, so the first save inserts one.
    auto saved = in.Settings.Id != 0 ? systemSettingsStore->UpdateSystemSettings(in.Settings)
                                     : systemSettingsStore->InsertSystemSettings(in.Settings);
    if (!saved.Ok()) return saved.Err();
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
