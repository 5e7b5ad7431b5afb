#pragma once

// The users of the system. A user signs in, can be a member of projects and
// owns projects; its name shares one name space with the groups.

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/id/id.h"
#include "domain/id/json_fields.h"
#include "platform/base/time.h"

namespace vnx::domain::user {

namespace base = vnx::platform::base;

struct User {
  std::string DisplayName;
  std::string Name;  // unique among users and groups
  std::string Email;
  base::Time RegistrationDate;  // UTC, whole seconds
  bool IsAdmin = false;
  // Replaced by the user store with every new password; a session carries
  // the stamp of its sign-in and ends once the stamp changes. Not part of
  // the JSON form: it belongs to the sign-in, not to what pages show.
  int64_t CredentialStamp = 0;

  id::ActorID ID() const { return id::ActorID(Name); }

  friend bool operator==(const User&, const User&) = default;
};

// A new account and the password as entered; the user store keeps only a
// hash of it. Never written as JSON, so the password cannot leak that way.
struct PasswordUser {
  user::User User;
  std::string Password;

  id::ActorID ID() const { return User.ID(); }
  const std::string& DisplayName() const { return User.DisplayName; }
  const std::string& Name() const { return User.Name; }
  const std::string& Email() const { return User.Email; }
  const base::Time& RegistrationDate() const { return User.RegistrationDate; }
  bool IsAdmin() const { return User.IsAdmin; }
};

// A new user: the three texts trimmed of surrounding Unicode white space,
// registered now (UTC, rounded to the second). Nothing is checked.
User New(std::string_view displayName, std::string_view name, std::string_view email, bool isAdmin);

// {"DisplayName","Name","Email","RegistrationDate","IsAdmin"}: the user as
// every answer, page and cached copy has it. Without the CredentialStamp,
// which belongs to the sign-in. The e-mail address is shown to some readers
// only: the writers that are handed UserForReader leave it empty for the
// others.
constexpr auto FieldsOf(const User&) {
  using base::Field;
  return base::Fields{Field{"DisplayName", &User::DisplayName}, Field{"Name", &User::Name},
                      Field{"Email", &User::Email, base::Shown::ToSomeReaders},
                      Field{"RegistrationDate", &User::RegistrationDate}, Field{"IsAdmin", &User::IsAdmin}};
}
id::Json ToJson(const User& u);
base::Result<void> FromJson(const id::Json& json, User& u);

// Who may read a user's e-mail address in what the system answers: the
// user themself and the administrators, nobody else (null: an anonymous
// visitor). Public projects show their testers to every visitor, and an
// address handed out there is an address for spam and phishing. This is
// the one place of the rule; every answer that carries users is written
// with the hook UserForReader.
bool MaySeeEmail(const User& shown, const User* reader);

// A hook of base::WriteJsonValue: every User in the written value goes out
// as its field table has it, the e-mail address empty where MaySeeEmail
// says the reader may not see it.
struct UserForReader {
  const User* reader = nullptr;

  bool Withholds(const User& shown) const { return !MaySeeEmail(shown, reader); }
};

}  // namespace vnx::domain::user
