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

namespace vnx::store {

namespace base = vnx::platform::base;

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

}  // namespace vnx::store
