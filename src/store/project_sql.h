/*
 * Gathers the narrow store interfaces into one class over a shared engine, so whichever interface
 * a caller holds, its calls end at the same database. The object keeps no project data between
 * calls: what one call writes, another sees only by reading it back through the engine.
 */
#pragma once

// The project store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/project_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/project_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class projectsSQL final : public Projects {
 public:
  // The pointer is taken by value and moved in, so the store holds its own share and the engine
  // outlives it.
  explicit projectsSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> Add(const domain::project::Project& project) const override;
  base::Result<void> Change(const domain::project::Project& project, const ProjectChange& change) const override;
  base::Result<void> Create(const domain::project::Project& project) const override;
  // Has three outcomes: an error, a success without a project and a success with one. Test the
  // result first, then the optional.
  base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID& id) const override;
  base::Result<bool> Exists(const domain::id::ProjectID& id) const override;
  base::Result<void> Delete(const domain::project::Project& project) const override;
  base::Result<std::vector<domain::project::Project>> ListForOwner(const domain::id::ActorID& owner) const override;
  base::Result<std::vector<domain::project::Project>> ListForMember(const domain::id::ActorID& member) const override;
  base::Result<std::vector<domain::project::Project>> ListForActor(const domain::id::ActorID& actor) const override;
  base::Result<std::vector<domain::project::Project>> ListAll() const override;
  base::Result<std::vector<domain::project::Project>> ListPublic() const override;
  base::Result<std::vector<domain::project::Project>> ListInternal() const override;
  base::Result<std::vector<domain::project::Project>> ListPrivate(const domain::id::ActorID& actor) const override;

 private:
  // The only state. Const methods can write through it, because their constness covers the pointer
  // and not the engine it points to.
  std::shared_ptr<orm::Engine> e_;
};

// The project store on the engine.
std::shared_ptr<projectsSQL> GetProjectStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
