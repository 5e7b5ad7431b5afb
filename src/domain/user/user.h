#pragma once

// The users of the system. A user signs in, can be a member of projects and
// owns projects; its name shares one name space with the groups.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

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

// {"DisplayName","Name","Email","RegistrationDate","IsAdmin"}.
// Without the CredentialStamp, which belongs to the sign-in.
constexpr auto JsonFieldsOf(const User&) {
  using base::JsonField;
  return base::JsonFields{JsonField{"DisplayName", &User::DisplayName}, JsonField{"Name", &User::Name},
                          JsonField{"Email", &User::Email}, JsonField{"RegistrationDate", &User::RegistrationDate},
                          JsonField{"IsAdmin", &User::IsAdmin}};
}
id::Json ToJson(const User& u);
base::Result<void> FromJson(const id::Json& json, User& u);

// Who may read a user's e-mail address in what the system answers: the
// user themself and the administrators, nobody else (null: an anonymous
// visitor). Public projects show their testers to every visitor, and an
// address handed out there is an address for spam and phishing. This is
// the one place of the rule; every answer that carries users writes them
// through UserForReader.
bool MaySeeEmail(const User& shown, const User* reader);

// A hook of base::WriteJsonValue: every User in the written value goes out
// as its field table has it, the e-mail address empty where MaySeeEmail
// says the reader may not see it. The key stays, so that a document has
// the same shape for every reader.
struct UserForReader {
  const User* reader = nullptr;

  template <class Writer>
  void operator()(Writer& w, const User& u) const {
    const bool shown = MaySeeEmail(u, reader);
    w.BeginObject();
    JsonFieldsOf(u).ForEach(u, [&](std::string_view key, const auto& value) {
      w.Key(key);
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
        if (!shown && &value == &u.Email) {
          w.String("");
          return;
        }
      }
      base::WriteJsonValue(w, value);
    });
    w.EndObject();
  }
};

}  // namespace vnx::domain::user
