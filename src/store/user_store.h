#pragma once

// User accounts in the table "users", with the bcrypt hash of each password.
// A users row is written only together with its owners row and takes its id.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::store {

namespace base = vnx::platform::base;

// The narrow views of the user store that the middleware and the handlers
// hold.
class UserRetriever {
 public:
  virtual ~UserRetriever() = default;
  virtual base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& name) const = 0;
};

class UserLister {
 public:
  virtual ~UserLister() = default;
  // All accounts ordered by name (byte order).
  virtual base::Result<std::vector<domain::user::User>> List() const = 0;
};

// The user store. Lookups give the user, or none when there is no such
// account; a missing account is not an error.
class Users : public UserRetriever, public UserLister {
 public:
  // All accounts ordered by name (byte order).
  virtual base::Result<std::vector<domain::user::User>> List() const = 0;
  virtual base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& name) const = 0;
  virtual base::Result<std::optional<domain::user::User>> GetByMail(const std::string& email) const = 0;
  // Saves the account by name: a new name makes a new account; an existing
  // account gets the given display name, e-mail, registration date and
  // password (the non-empty ones) and keeps its admin flag.
  virtual base::Result<void> Add(const domain::user::PasswordUser& user) const = 0;
  // Makes a new account and never touches an existing one: a name that a
  // user or group has, or that is another account's e-mail address, also
  // one taken a moment earlier by a concurrent request, is refused with an
  // error (IsNameTaken tells it); so is an e-mail address that is another
  // account's address or name (IsMailTaken). The registration uses this.
  // Add refuses the same for a new account, and for an address it gives an
  // existing one.
  virtual base::Result<void> Create(const domain::user::PasswordUser& user) const = 0;
  // The account whose name, or else whose e-mail, is the identifier, when
  // the password matches. A wrong password, an unknown identifier and a
  // failed lookup all give none without an error; only a stored hash that is
  // no bcrypt hash is an error.
  virtual base::Result<std::optional<domain::user::User>> Validate(const std::string& identifier,
                                                                   const std::string& password) const = 0;
  // The account that Validate checks the password of for the identifier,
  // or none.
  virtual base::Result<std::optional<domain::user::User>> SignInAccount(const std::string& identifier) const = 0;
};
// The messages of a name that is taken, for Create and Add: by a user or
// group, or as another account's e-mail address.
inline constexpr const char* kNameTakenFormat = "the name {} is already taken";
inline constexpr const char* kNameIsMailFormat =
    "the name {} is already taken as the e-mail address of another account";
// The messages of an e-mail address that another account has, as its
// address or as its name.
inline constexpr const char* kMailTakenFormat = "the e-mail address {} is already in use";
inline constexpr const char* kMailIsNameFormat =
    "the e-mail address {} is already in use as the name of another account";

// The details of the errors for a name that is taken and for an e-mail
// address in use.
class NameTakenError : public base::ErrorDetail {};
class MailTakenError : public base::ErrorDetail {};
// Whether the error (also when wrapped by a failed transaction) is the
// refusal of a name that is taken, respectively of an address in use.
inline bool IsNameTaken(const base::Error& err) { return err.As<NameTakenError>() != nullptr; }
inline bool IsMailTaken(const base::Error& err) { return err.As<MailTakenError>() != nullptr; }

}  // namespace vnx::store
