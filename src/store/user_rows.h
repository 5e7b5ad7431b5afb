#pragma once

// What the store's own sources share of the user store: its rows and
// tables and the lookups that run on a caller's handle. Nothing above the
// store includes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/user_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The row of an account: the user's own fields under their names, and the
// stamp of its credentials, which the user's table leaves out.
struct userRow {
  int64_t ID = 0;
  std::string Name;
  std::string DisplayName;
  std::string Email;
  base::Time RegistrationDate;
  bool IsAdmin = false;
  int64_t CredentialStamp = 0;
};
constexpr auto FieldsOf(const userRow&) {
  using base::Field;
  using R = userRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"Name", &R::Name},
                      Field{"DisplayName", &R::DisplayName},
                      Field{"Email", &R::Email},
                      Field{"RegistrationDate", &R::RegistrationDate},
                      Field{"IsAdmin", &R::IsAdmin},
                      Field{"CredentialStamp", &R::CredentialStamp}};
}
constexpr auto KeysByHand(const userRow&) { return base::Keys{"ID", "CredentialStamp"}; }
static_assert(base::kFitsIn<userRow, domain::user::User>);
const orm::Table<userRow>& userTable();

// The same row with the hash of the password.
struct userPasswordRow {
  int64_t ID = 0;
  std::string Name;
  std::string DisplayName;
  std::string Email;
  base::Time RegistrationDate;
  bool IsAdmin = false;
  int64_t CredentialStamp = 0;
  orm::Blob PasswordHash;

  userRow asUserRow() const;
};
constexpr auto FieldsOf(const userPasswordRow&) {
  using base::Field;
  using R = userPasswordRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"Name", &R::Name},
                      Field{"DisplayName", &R::DisplayName},
                      Field{"Email", &R::Email},
                      Field{"RegistrationDate", &R::RegistrationDate},
                      Field{"IsAdmin", &R::IsAdmin},
                      Field{"CredentialStamp", &R::CredentialStamp},
                      Field{"PasswordHash", &R::PasswordHash}};
}
constexpr auto KeysByHand(const userPasswordRow&) { return base::Keys{"ID", "CredentialStamp", "PasswordHash"}; }
static_assert(base::kFitsIn<userPasswordRow, domain::user::User>);
static_assert(base::kFitsIn<userRow, userPasswordRow>);
inline userRow userPasswordRow::asUserRow() const {
  userRow row;
  base::CopyFields(*this, row);
  return row;
}
const orm::Table<userPasswordRow>& userPasswordTable();

domain::user::User userFromRow(const userRow& row);

// Lookups for the other stores, on the caller's handle.

// Inserts the owners row of a new user (id 0: generated) and writes its id
// into the row; updates the owners row of an existing one.
base::Result<void> insertOwnerForUser(orm::Handle& h, userPasswordRow& row);
base::Result<void> updateOwnerForUser(orm::Handle& h, const userPasswordRow& row);

base::Result<std::optional<userRow>> getUserRow(orm::Handle& h, const std::string& name);
base::Result<std::optional<userRow>> getUserRowByID(orm::Handle& h, int64_t id);
base::Result<std::optional<domain::user::User>> getUserByID(orm::Handle& h, int64_t id);
// The users row id of a name; 0 and no error when there is none. A failed
// query gives -1 and its error, whose text also goes to standard output.
base::Result<int64_t> lookupUserRowIDForUser(orm::Handle& h, const std::string& name);
// The distinct users row ids of the names (matched exactly, unknown names
// skipped), in the database's order.
base::Result<std::vector<int64_t>> lookupUserRowIDs(orm::Handle& h, const std::vector<std::string>& names);

}  // namespace vnx::store
