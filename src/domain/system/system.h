#pragma once

// The site-wide settings: a global message with its type and optional
// expiry date, and three switches that are stored and handed to the pages
// (the server does not act on them). There is one record; once stored its
// Id is 1.

#include <cstdint>
#include <string>

#include "domain/id/json_fields.h"
#include "platform/base/time.h"

namespace vnx::domain::system {

namespace base = vnx::platform::base;

struct SystemSettings {
  int64_t Id = 0;  // 0 until stored
  bool IsDisplayGlobalMessage = false;
  bool IsAccessAllowed = false;
  bool IsRegistrationAllowed = false;
  bool IsEmailVerification = false;
  bool IsGlobalMessageExpirationDate = false;
  std::string GlobalMessage;
  std::string GlobalMessageType;
  std::string GlobalMessageTimeStamp;
  base::Time GlobalMessageExpirationDate;
  std::string GlobalMessageExpirationDateUnix;

  // The expiry date as the settings page's date picker shows it: mm/dd/yyyy
  // in the zone the date carries; 01/01/0001 when there is none.
  std::string GetExpirationDateForDatePicker() const;

  friend bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

id::Json ToJson(const SystemSettings& s);
base::Result<void> FromJson(const id::Json& json, SystemSettings& s);

}  // namespace vnx::domain::system
