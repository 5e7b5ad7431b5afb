/*
 * Turns the settings record into JSON and back, and formats its expiry date for the date picker.
 * FromJson reads each field under the key ToJson writes it to, so a key has to change in both
 * places or the value is lost on the way. The expiry date and its Unix text are separate fields
 * here: neither is computed from the other, and a caller changing one must set the other too.
 */
#include "domain/system/system.h"

namespace vnx::domain::system {

using id::FromJson;
using id::ToJson;

std::string SystemSettings::GetExpirationDateForDatePicker() const {
  // The layout is a sample date: 01 marks the month, 02 the day and 2006 the year, so 5 March 2019
  // gives 03/05/2019.
  return GlobalMessageExpirationDate.Format("01/02/2006");
}

id::Json ToJson(const SystemSettings& s) {
  id::Json json = id::Json::object();
  json["Id"] = s.Id;
  json["IsDisplayGlobalMessage"] = s.IsDisplayGlobalMessage;
  json["IsAccessAllowed"] = s.IsAccessAllowed;
  json["IsRegistrationAllowed"] = s.IsRegistrationAllowed;
  json["IsEmailVerification"] = s.IsEmailVerification;
  json["IsGlobalMessageExpirationDate"] = s.IsGlobalMessageExpirationDate;
  json["GlobalMessage"] = s.GlobalMessage;
  json["GlobalMessageType"] = s.GlobalMessageType;
  json["GlobalMessageTimeStamp"] = s.GlobalMessageTimeStamp;
  json["GlobalMessageExpirationDate"] = ToJson(s.GlobalMessageExpirationDate);
  json["GlobalMessageExpirationDateUnix"] = s.GlobalMessageExpirationDateUnix;
  return json;
}

base::Result<void> FromJson(const id::Json& json, SystemSettings& s) {
  if (auto r = id::ExpectObject(json, "system settings"); !r.Ok()) return r;
  // The braced list is complete before the loop starts, so every field is read even when an early
  // one fails, and s may be partly filled when an error is returned.
  for (auto r :
       {id::ReadField(json, "Id", s.Id), id::ReadField(json, "IsDisplayGlobalMessage", s.IsDisplayGlobalMessage),
        id::ReadField(json, "IsAccessAllowed", s.IsAccessAllowed),
        id::ReadField(json, "IsRegistrationAllowed", s.IsRegistrationAllowed),
        id::ReadField(json, "IsEmailVerification", s.IsEmailVerification),
        id::ReadField(json, "IsGlobalMessageExpirationDate", s.IsGlobalMessageExpirationDate),
        id::ReadField(json, "GlobalMessage", s.GlobalMessage),
        id::ReadField(json, "GlobalMessageType", s.GlobalMessageType),
        id::ReadField(json, "GlobalMessageTimeStamp", s.GlobalMessageTimeStamp),
        id::ReadField(json, "GlobalMessageExpirationDate", s.GlobalMessageExpirationDate),
        id::ReadField(json, "GlobalMessageExpirationDateUnix", s.GlobalMessageExpirationDateUnix)}) {
    // With several bad fields, the first in list order is reported.
    if (!r.Ok()) return r;
  }
  return base::Success();
}

}  // namespace vnx::domain::system
