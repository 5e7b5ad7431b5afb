#include "domain/user/user.h"

#include "platform/base/text.h"

namespace vnx::domain::user {

using id::FromJson;
using id::ToJson;

User New(std::string_view displayName, std::string_view name, std::string_view email, bool isAdmin) {
  return User{
      .DisplayName = std::string(base::TrimSpace(displayName)),
      .Name = std::string(base::TrimSpace(name)),
      .Email = std::string(base::TrimSpace(email)),
      .RegistrationDate = base::Time::Now().Round(),
      .IsAdmin = isAdmin,
  };
}

id::Json ToJson(const User& u) {
  id::Json json = id::Json::object();
  json["DisplayName"] = u.DisplayName;
  json["Name"] = u.Name;
  json["Email"] = u.Email;
  json["RegistrationDate"] = ToJson(u.RegistrationDate);
  json["IsAdmin"] = u.IsAdmin;
  return json;
}

base::Result<void> FromJson(const id::Json& json, User& u) {
  if (auto r = id::ExpectObject(json, "a user"); !r.Ok()) return r;
  for (auto r : {id::ReadField(json, "DisplayName", u.DisplayName), id::ReadField(json, "Name", u.Name),
                 id::ReadField(json, "Email", u.Email), id::ReadField(json, "RegistrationDate", u.RegistrationDate),
                 id::ReadField(json, "IsAdmin", u.IsAdmin)}) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

}  // namespace vnx::domain::user
