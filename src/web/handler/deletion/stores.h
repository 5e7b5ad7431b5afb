#pragma once

// What the deletion handlers remove and save, by name. The routing fills in
// one record and hands it to every handler of the family; each constructor
// takes the fields it names and refuses to be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::deletion {

struct Stores {
  // MemberDelete: the users to remove, and the project saved after each.
  std::shared_ptr<const UserRetriever> users;
  std::shared_ptr<const ProjectAdder> projectAdder;
};

}  // namespace vnx::web::handler::deletion
