#pragma once

// Groups in the table "groups". A groups row is written only together with
// its owners row and takes its id; members are not stored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/visibility/visibility.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The narrow views of the group store that the middleware and the
// handlers hold.
class GroupAdder {
 public:
  virtual ~GroupAdder() = default;
  virtual base::Result<void> Add(const domain::group::Group& group) const = 0;
};

class GroupCreator {
 public:
  virtual ~GroupCreator() = default;
  // Stores a new group (with its owners row) only when no user and no group
  // bears its name (one name space for both): the test and the insert are
  // one write, so of two creations of one name exactly one succeeds. A
  // taken name is the "Invalid name" refusal of domain::id::AlreadyExists,
  // and nothing is written.
  virtual base::Result<void> Create(const domain::group::Group& group) const = 0;
};

class GroupRetriever {
 public:
  virtual ~GroupRetriever() = default;
  virtual base::Result<std::optional<domain::group::Group>> Get(const domain::id::ActorID& name) const = 0;
};

class GroupLister {
 public:
  virtual ~GroupLister() = default;
  virtual base::Result<std::vector<domain::group::Group>> List() const = 0;
};

class Groups : public GroupAdder, public GroupCreator, public GroupRetriever, public GroupLister {
 public:
  // Saves the group by name: a new name makes a new group (with its owners
  // row); an existing group gets the given non-empty description,
  // visibility and creation date.
  virtual base::Result<void> Add(const domain::group::Group& group) const = 0;
  // The group of that name, without members; none for an unknown name or a
  // user's name.
  virtual base::Result<std::optional<domain::group::Group>> Get(const domain::id::ActorID& name) const = 0;
  // All groups ordered by name (byte order).
  virtual base::Result<std::vector<domain::group::Group>> List() const = 0;
};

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

struct groupRow {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  domain::visibility::Visibility Visibility = domain::visibility::Visibility::Invalid;
  base::Time CreationDate;
};
const orm::Table<groupRow>& groupTable();

base::Result<void> insertOwnerForGroup(orm::Handle& h, groupRow& row);
base::Result<void> updateOwnerForGroup(orm::Handle& h, const groupRow& row);

}  // namespace vnx::store
