#pragma once

// The group store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/group_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/group_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class groupsSQL final : public Groups {
 public:
  explicit groupsSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}
  base::Result<void> Add(const domain::group::Group& group) const override;
  base::Result<void> Create(const domain::group::Group& group) const override;
  base::Result<std::optional<domain::group::Group>> Get(const domain::id::ActorID& name) const override;
  base::Result<std::vector<domain::group::Group>> List() const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

}  // namespace vnx::store
