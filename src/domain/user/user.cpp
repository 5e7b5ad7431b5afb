/*
 * Builds users, converts them to and from JSON by way of the record's field table, and decides who
 * may read an e-mail address.
 */
#include "domain/user/user.h"

#include "platform/base/text.h"
#include "platform/base/unicode.h"

namespace vnx::domain::user {

using id::FromJson;
using id::ToJson;

User New(std::string_view displayName, std::string_view name, std::string_view email, bool isAdmin) {
  // CredentialStamp is not named here, so it keeps its default of 0.
  return User{
      .DisplayName = base::NormalName(displayName),
      .Name = base::NormalName(name),
      .Email = std::string(base::TrimSpace(email)),
      .RegistrationDate = base::Time::Now().Round(),
      .IsAdmin = isAdmin,
  };
}

id::Json ToJson(const User& u) { return id::FieldsToJson(u); }

base::Result<void> FromJson(const id::Json& json, User& u) { return id::FieldsFromJson(json, u, "a user"); }

// The null check comes first, as both other conditions read the reader.
bool MaySeeEmail(const User& shown, const User* reader) {
  return reader != nullptr && (reader->IsAdmin || reader->Name == shown.Name);
}

}  // namespace vnx::domain::user
