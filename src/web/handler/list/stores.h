#pragma once

// What the list pages read, by name. The routing fills in one record and
// hands it to every list of the family; each list's constructor takes the
// fields it names and refuses to be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::list {

struct Stores {
  std::shared_ptr<const ProjectLister> projects{};        // ProjectsGet
  std::shared_ptr<const UserLister> users{};              // UsersGet
  std::shared_ptr<const GroupLister> groups{};            // GroupsGet
  std::shared_ptr<const TestCaseLister> cases{};          // CasesGet, ProtocolsGet
  std::shared_ptr<const TestSequenceLister> sequences{};  // SequencesGet, ProtocolsGet
};

}  // namespace vnx::web::handler::list
