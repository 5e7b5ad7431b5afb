#pragma once

// The project store: one row per project in "projects", stored with its
// SUT versions and variants, labels, roles and memberships, and loaded
// whole. A change of a stored project is made on the project as it is
// stored at that moment, inside the transaction that writes it (Change), so
// that two changes made at once both stand and a deleted project stays
// deleted. A project is found by its owner and name; its row id stays for
// its lifetime and is never given to another project, and deleting the row
// removes everything that hangs from it (the schema cascades). Changes and
// deletions address the project the request loaded by that row, never by
// its name looked up again: a project deleted meanwhile and one created
// under its name since are not the same project.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/visibility/visibility.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::store {

namespace base = vnx::platform::base;

// The detail of the error of a change to a project that does not exist
// (any more): nothing was written.
class ProjectMissing final : public base::ErrorDetail {};
bool IsProjectMissing(const base::Error& err);

// A change to a project: given the project as stored, changes it in place
// or fails; a failure is handed back as it is and nothing is written.
using ProjectChange = std::function<base::Result<void>(domain::project::Project&)>;

// The narrow views of the project store that the handlers and the
// middleware hold.

class ProjectAdder {
 public:
  virtual ~ProjectAdder() = default;
  // Saves a new or changed project whole: its row by owner and name
  // (inserted when there is none; otherwise every text is written, emptied
  // ones included), then its SUT versions and variants, labels, roles and
  // memberships, each compared with the stored ones by name. For setting
  // up a project; a change of a stored one goes through Change.
  virtual base::Result<void> Add(const domain::project::Project& project) const = 0;
  // Reads the project the record was loaded from (by its row; a record
  // made by hand, without a row id, by its owner and name), applies the
  // change and writes what the change made different (the description,
  // visibility and image of its row, its SUT versions, labels, roles,
  // memberships), all in one write transaction, so that no other write
  // falls in between. The name, owner and creation date stay. A project
  // that does not exist (any more) is changed not at all: the error carries
  // ProjectMissing.
  virtual base::Result<void> Change(const domain::project::Project& project, const ProjectChange& change) const = 0;
};

class ProjectCreator {
 public:
  virtual ~ProjectCreator() = default;
  // Stores a new project as Add does, but only when its owner has no
  // project of that name yet: the test and the insert are one write, so of
  // two creations of one name exactly one succeeds. A taken name is the
  // "Invalid name" refusal of domain::id::AlreadyExists, and nothing is
  // written.
  virtual base::Result<void> Create(const domain::project::Project& project) const = 0;
};

class ProjectDeleter {
 public:
  virtual ~ProjectDeleter() = default;
  // Deletes the project the record was loaded from (as Change finds it) and
  // everything that hangs from it. A project deleted already is an error
  // that carries ProjectMissing.
  virtual base::Result<void> Delete(const domain::project::Project& project) const = 0;
};

// What the middleware loads a project with.
class ProjectStore {
 public:
  virtual ~ProjectStore() = default;
  // The project with its SUT versions, labels, members and roles; none when
  // the owner has no project of that name. An unknown owner is an error.
  virtual base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID& id) const = 0;
};

// Every list is sorted by project name in byte order and loads each project
// whole. An unknown actor, member or owner is an error.
class ProjectLister {
 public:
  virtual ~ProjectLister() = default;
  // All projects.
  virtual base::Result<std::vector<domain::project::Project>> ListAll() const = 0;
  // The public and internal projects and those the actor is a member of,
  // each once. A private project shows only to its members, its owner
  // included.
  virtual base::Result<std::vector<domain::project::Project>> ListForActor(const domain::id::ActorID& actor) const = 0;
  virtual base::Result<std::vector<domain::project::Project>> ListForMember(
      const domain::id::ActorID& member) const = 0;
  virtual base::Result<std::vector<domain::project::Project>> ListForOwner(const domain::id::ActorID& owner) const = 0;
  virtual base::Result<std::vector<domain::project::Project>> ListInternal() const = 0;
  // The actor's own private projects.
  virtual base::Result<std::vector<domain::project::Project>> ListPrivate(const domain::id::ActorID& actor) const = 0;
  virtual base::Result<std::vector<domain::project::Project>> ListPublic() const = 0;
};

// The project store with all its operations.
class Projects : public ProjectAdder,
                 public ProjectCreator,
                 public ProjectDeleter,
                 public ProjectStore,
                 public ProjectLister,
                 public domain::id::ProjectExistenceChecker {
 public:
  // Whether the owner has a project of that name; an unknown owner is an
  // error.
  base::Result<bool> Exists(const domain::id::ProjectID& id) const override = 0;
};

}  // namespace vnx::store
