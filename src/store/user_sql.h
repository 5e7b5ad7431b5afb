#pragma once

// The user store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/user_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/user_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class usersSQL final : public Users {
 public:
  explicit usersSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<std::vector<domain::user::User>> List() const override;
  base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& name) const override;
  base::Result<std::optional<domain::user::User>> GetByMail(const std::string& email) const override;
  base::Result<void> Add(const domain::user::PasswordUser& user) const override;
  base::Result<void> Create(const domain::user::PasswordUser& user) const override;
  base::Result<std::optional<domain::user::User>> Validate(const std::string& identifier,
                                                           const std::string& password) const override;
  base::Result<std::optional<domain::user::User>> SignInAccount(const std::string& identifier) const override;

  // Whether any account is an administrator (for the operator's tool).
  base::Result<bool> HasAdministrator() const;

 private:
  std::shared_ptr<orm::Engine> e_;
};

}  // namespace vnx::store
