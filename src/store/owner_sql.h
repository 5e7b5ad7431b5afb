#pragma once

// Whether a user or group of a name exists, over the table "owners" (see
// store/owner_rows.h): the concrete check that the wiring builds.

#include <memory>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// Answers whether a user or group of a name exists (one name space).
class ownersSQL final : public domain::id::ActorExistenceChecker {
 public:
  explicit ownersSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}
  base::Result<bool> Exists(const domain::id::ActorID& id) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

}  // namespace vnx::store
