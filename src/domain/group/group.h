#pragma once

// Groups: named actors that own projects and describe themselves. Their
// names share one name space with the users.

#include <map>
#include <string>
#include <string_view>

#include "domain/id/id.h"
#include "domain/user/user.h"
#include "domain/visibility/visibility.h"
#include "platform/base/time.h"

namespace vnx::domain::group {

namespace base = vnx::platform::base;

struct Group {
  std::string Name;  // unique among users and groups
  std::string Description;
  visibility::Visibility Visibility = visibility::Visibility::Invalid;
  // Given at creation; neither stored nor loaded, so a group read back has none.
  std::map<std::string, user::User> Members;
  base::Time CreationDate;  // UTC, whole seconds

  id::ActorID ID() const { return id::ActorID(Name); }
  const std::string& ItemName() const { return Name; }
  visibility::Visibility ItemVisibility() const { return Visibility; }

  friend bool operator==(const Group&, const Group&) = default;
};

// A new group: name and description trimmed, created now (UTC, whole
// seconds). Nothing is checked, not even the visibility.
Group NewGroup(std::string_view name, std::string_view description, visibility::Visibility visibility,
               std::map<std::string, user::User> members);

// {"Name","Description","Visibility","Members","CreationDate"}.
id::Json ToJson(const Group& g);
base::Result<void> FromJson(const id::Json& json, Group& g);

}  // namespace vnx::domain::group
