#pragma once

// Saving the site-wide settings with the form values of the settings page.
// Every field is checked; any invalid one is answered 400 with a plain-text
// list of all of them, and nothing is stored. Otherwise the one settings
// record is written and becomes, whole, the settings that every page receives
// from then on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/system/system.h"
#include "platform/base/time.h"
#include "platform/http/request.h"
#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

// The texts of the invalid fields, in the order in which they are tested.
inline constexpr const char* kMessageTooLong = "GlobalMessage is too long";
inline constexpr const char* kDisplayNotBoolean = "DisplayGlobalMessage is not a boolean";
inline constexpr const char* kExpirationNotBoolean = "UseExpirationDate is not a boolean";
inline constexpr const char* kAccessNotBoolean = "AccessAllowed is not a boolean";
inline constexpr const char* kRegistrationNotBoolean = "RegistrationAllowed is not a boolean";
inline constexpr const char* kVerificationNotBoolean = "EmailVerification is not a boolean";
inline constexpr const char* kDateInvalid = "ExpirationDate is not a valid date";

// The longest global message, in bytes.
inline constexpr std::size_t kMaxGlobalMessageBytes = 250;
// The type of a message sent without one.
inline constexpr const char* kDefaultMessageType = "system-message-notification";

// The settings the form values give (Id 0), and the texts of every invalid
// field in order; the settings count only when there is none.
struct SettingsInput {
  domain::system::SystemSettings Settings;
  std::vector<std::string> Invalid;
};
SettingsInput ReadSystemSettings(const platform::http::Request& r);

// A date written mm/dd/yyyy (two, two and four digits) that is a day of the
// calendar, as midnight UTC of that day; none for any other text.
std::optional<platform::base::Time> ParseExpirationDate(std::string_view text);

// The handler of the settings: 400 with the list of invalid fields; a failure
// of the store as the handler's failure; 200 with an empty body on success.
Body SystemSettingsPut(const Stores& stores);  // systemSettings

}  // namespace vnx::web::handler::update
