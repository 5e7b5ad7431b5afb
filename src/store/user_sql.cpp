#include "store/user_rows.h"
#include "store/user_sql.h"

#include <cassert>
#include <iostream>

#include "platform/base/strconv.h"
#include "platform/crypto/bcrypt.h"
#include "platform/crypto/random.h"
#include "store/cached_records.h"
#include "store/owner_rows.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::user::PasswordUser;
using domain::user::User;

const orm::Table<userRow>& userTable() {
  static const orm::Table<userRow> table("users", base::kFieldsOf<userRow>);
  return table;
}

const orm::Table<userPasswordRow>& userPasswordTable() {
  static const orm::Table<userPasswordRow> table("users", base::kFieldsOf<userPasswordRow>);
  return table;
}

User userFromRow(const userRow& row) {
  User u;
  base::CopyFields(row, u);
  u.CredentialStamp = row.CredentialStamp;
  return u;
}

namespace {

ownerRow ownerRowFromUserRow(const userPasswordRow& row) { return {row.ID, row.Name}; }

userPasswordRow rowFromPasswordUser(const PasswordUser& u) {
  userPasswordRow row;
  base::CopyFields(u.User, row);
  return row;
}

// The condition on a column that holds `value`: a name byte for byte, an
// e-mail address without regard to letter case (as mail systems read
// them), so that "ERIN@example.org" is erin's address.
orm::Where holding(const std::string& column, const std::string& value) {
  if (column == "email") return orm::Where().Sql("email = ? COLLATE NOCASE", {value});
  return orm::Where().Eq(column, value);
}

Result<std::optional<userPasswordRow>> getUserPasswordRow(orm::Handle& h, const std::string& column,
                                                          const std::string& value) {
  // By id: of the accounts that share an address from before addresses
  // were unique (or unique without regard to case), the oldest holds it.
  return orm::First(h, userPasswordTable(), holding(column, value), orm::OrderBy("id"));
}

// By name first, then by e-mail.
Result<std::optional<userPasswordRow>> getUserPasswordRowByIDAndMail(orm::Handle& h, const std::string& identifier) {
  auto byName = getUserPasswordRow(h, "name", identifier);
  if (!byName || byName->has_value()) return byName;
  return getUserPasswordRow(h, "email", identifier);
}

Result<void> insertUserRow(orm::Handle& h, userPasswordRow& row) {
  assert(h.InWriteTransaction() && "an account and its owners row are stored together");
  row.ID = 0;
  if (auto r = insertOwnerForUser(h, row); !r) return r;
  return orm::Insert(h, userPasswordTable(), row);
}

Result<void> updateUserRow(orm::Handle& h, const userPasswordRow& row) {
  assert(row.ID > 0 && "the row of a stored account");
  if (auto r = updateOwnerForUser(h, row); !r) return r;
  return updateOneByID(h, userPasswordTable(), row);
}

// A fresh credential stamp: random, so that no stamp of an earlier
// password (or of an earlier account of the same name) comes back; never 0,
// the stamp of rows written before stamps existed.
Result<int64_t> newCredentialStamp() {
  for (;;) {
    auto bytes = platform::crypto::RandomBytes(sizeof(uint64_t));
    if (!bytes) return std::move(bytes).Err();
    uint64_t n = 0;
    for (unsigned char b : *bytes) n = (n << 8) | b;
    const auto stamp = static_cast<int64_t>(n >> 1);
    if (stamp != 0) return stamp;
  }
}

// The row of the account with its password hashed and a new credential
// stamp: every write of a password goes through here, so every one ends
// the sessions started with the password before. Hashing is slow on
// purpose, so it runs before the transaction takes the write lock.
Result<userPasswordRow> hashedRow(const PasswordUser& u) {
  auto row = rowFromPasswordUser(u);
  auto hash = platform::crypto::BcryptHash(u.Password);
  if (!hash) return std::move(hash).Err();
  row.PasswordHash.assign(hash->begin(), hash->end());
  auto stamp = newCredentialStamp();
  if (!stamp) return std::move(stamp).Err();
  row.CredentialStamp = *stamp;
  return row;
}

Error nameTaken(std::string_view format, const std::string& name) {
  return Error(fmt::format(fmt::runtime(format), base::Quote(name)), std::make_shared<const NameTakenError>());
}

Error mailTaken(std::string_view format, const std::string& email) {
  return Error(fmt::format(fmt::runtime(format), base::Quote(email)), std::make_shared<const MailTakenError>());
}

// Whether an account other than the one of row id `self` (0: none) has
// `value` in the column.
Result<bool> heldByAnother(orm::Handle& h, const char* column, const std::string& value, int64_t self) {
  auto row = orm::First(h, userTable(), holding(column, value).Sql("id <> ?", {self}));
  if (!row) return std::move(row).Err();
  return row->has_value();
}

// Sign-in takes a user name or an e-mail address and looks for the name
// first, so an account named like another account's address would catch
// every sign-in by that address. Neither may become another account's: a
// new name no other account's address (`nameIsNew`), a new address no
// other account's name nor address (`mailIsNew`). Pairs that an older
// database holds already are left as they are; checked inside the write
// transaction, so that two saves at once cannot make one either.
Result<void> refuseTakenSignIn(orm::Handle& h, const userPasswordRow& row, bool nameIsNew, bool mailIsNew) {
  if (nameIsNew) {
    auto isMail = heldByAnother(h, "email", row.Name, row.ID);
    if (!isMail) return std::move(isMail).Err();
    if (*isMail) return nameTaken(kNameIsMailFormat, row.Name);
  }
  if (mailIsNew) {
    // Without regard to case too: sign-in by the address in another case
    // would find that account's name first.
    auto isName =
        orm::First(h, userTable(), orm::Where().Sql("name = ? COLLATE NOCASE", {row.Email}).Sql("id <> ?", {row.ID}));
    if (!isName) return std::move(isName).Err();
    if (isName->has_value()) return mailTaken(kMailIsNameFormat, row.Email);
    auto isMail = heldByAnother(h, "email", row.Email, row.ID);
    if (!isMail) return std::move(isMail).Err();
    if (*isMail) return mailTaken(kMailTakenFormat, row.Email);
  }
  return base::Success();
}

// The unique index on the address refused a write: an account of another
// process (the operator's tool) took the address after the check above.
bool violatesUniqueMail(const Error& err) {
  return err.Message().find("UNIQUE constraint failed: users.email") != std::string::npos;
}

}  // namespace

Result<void> insertOwnerForUser(orm::Handle& h, userPasswordRow& row) {
  ownerRow owner = ownerRowFromUserRow(row);
  if (auto r = orm::Insert(h, ownerTable(), owner); !r) return r;
  row.ID = owner.ID;
  return {};
}

Result<void> updateOwnerForUser(orm::Handle& h, const userPasswordRow& row) {
  assert(row.ID > 0 && "the owners row of a stored account");
  return updateOneByID(h, ownerTable(), ownerRowFromUserRow(row));
}

Result<std::vector<User>> usersSQL::List() const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [](orm::Transaction& tx) -> Result<std::vector<User>> {
    auto rows = orm::Select(tx, userTable(), orm::Where(), orm::OrderBy("name"));
    if (!rows) return std::move(rows).Err();
    std::vector<User> users;
    users.reserve(rows->size());
    for (const auto& r : *rows) users.push_back(userFromRow(r));
    return users;
  });
}

Result<std::optional<User>> usersSQL::Get(const domain::id::ActorID& name) const {
  return cachedRead<User>(*e_, recordKey("user", {name.Actor()}), [&]() -> Result<std::optional<User>> {
    auto row = getUserRow(*e_, name.Actor());
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return std::optional<User>();
    return std::optional<User>(userFromRow(**row));
  });
}

Result<std::optional<User>> usersSQL::GetByMail(const std::string& email) const {
  auto row = orm::First(*e_, userTable(), holding("email", email), orm::OrderBy("id"));
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return std::optional<User>();
  return std::optional<User>(userFromRow(**row));
}

Result<void> usersSQL::Add(const PasswordUser& user) const {
  auto hashed = hashedRow(user);
  if (!hashed) return std::move(hashed).Err();
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto stored = getUserPasswordRow(tx, "name", user.User.Name);
    if (!stored) return std::move(stored).Err();
    userPasswordRow row = *hashed;
    if (!stored->has_value()) {
      // An empty address is nobody's (the unique index leaves it out too).
      if (auto free = refuseTakenSignIn(tx, row, true, !row.Email.empty()); !free) return free;
      return insertUserRow(tx, row);
    }
    row.ID = (*stored)->ID;
    // An empty address leaves the stored one (update by id sets only what
    // is given).
    const bool newMail = !row.Email.empty() && row.Email != (*stored)->Email;
    if (auto free = refuseTakenSignIn(tx, row, false, newMail); !free) return free;
    return updateUserRow(tx, row);
  });
}

Result<void> usersSQL::Create(const PasswordUser& user) const {
  auto hashed = hashedRow(user);
  if (!hashed) return std::move(hashed).Err();
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // The write lock is held from the start, so this check sees every
    // account committed before; the unique owner name backs it up.
    auto owner = getOwnerRowID(tx, user.User.Name);
    if (!owner) return std::move(owner).Err();
    if (owner->has_value()) return nameTaken(kNameTakenFormat, user.User.Name);
    userPasswordRow row = *hashed;
    if (auto free = refuseTakenSignIn(tx, row, true, true); !free) return free;
    if (auto inserted = insertUserRow(tx, row); !inserted) {
      if (violatesUniqueMail(inserted.Err())) return mailTaken(kMailTakenFormat, user.User.Email);
      return inserted;
    }
    return base::Success();
  });
}

Result<std::optional<User>> usersSQL::Validate(const std::string& identifier, const std::string& password) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<User>> {
    auto row = getUserPasswordRowByIDAndMail(tx, identifier);
    if (!row || !row->has_value()) {
      // The same work as for a known account, so that the answer's time
      // does not tell which names exist.
      platform::crypto::BcryptDummyCompare(password);
      return std::optional<User>();
    }
    const auto& hash = (*row)->PasswordHash;
    auto match = platform::crypto::BcryptMatches(std::string(hash.begin(), hash.end()), password);
    if (!match) return std::move(match).Err();
    if (!*match) return std::optional<User>();
    return std::optional<User>(userFromRow((*row)->asUserRow()));
  });
}

Result<std::optional<User>> usersSQL::SignInAccount(const std::string& identifier) const {
  auto row = getUserPasswordRowByIDAndMail(*e_, identifier);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return std::optional<User>();
  return std::optional<User>(userFromRow((*row)->asUserRow()));
}

Result<bool> usersSQL::HasAdministrator() const {
  auto row = orm::First(*e_, userTable(), orm::Where().Eq("is_admin", int64_t{1}));
  if (!row) return std::move(row).Err();
  return row->has_value();
}

Result<std::optional<userRow>> getUserRow(orm::Handle& h, const std::string& name) {
  return orm::First(h, userTable(), orm::Where().Eq("name", name));
}

Result<std::optional<userRow>> getUserRowByID(orm::Handle& h, int64_t id) { return orm::FindByID(h, userTable(), id); }

Result<std::optional<User>> getUserByID(orm::Handle& h, int64_t id) {
  auto row = getUserRowByID(h, id);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return std::optional<User>();
  return std::optional<User>(userFromRow(**row));
}

Result<int64_t> lookupUserRowIDForUser(orm::Handle& h, const std::string& name) {
  auto row = getUserRow(h, name);
  if (!row) {
    std::cout << row.Err().Message() << std::endl;
    return std::move(row).Err();
  }
  return row->has_value() ? (*row)->ID : int64_t{0};
}

Result<std::vector<int64_t>> lookupUserRowIDs(orm::Handle& h, const std::vector<std::string>& names) {
  return orm::SelectDistinctIntegers(h, userTable(), "id", orm::Where().In("name", names));
}

}  // namespace vnx::store
