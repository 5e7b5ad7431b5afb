#pragma once

// What the deletion handlers delete and save, by name. The routing fills
// in one record and hands it to every handler of the family; each
// constructor takes the fields it names and refuses to be built without
// them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::deletion {

struct Stores {
  // MemberDelete: the users to remove.
  std::shared_ptr<const UserRetriever> users{};
  // CaseDelete: the deleted case.
  std::shared_ptr<const TestCaseDeleter> cases{};
  // SequenceDelete: the deleted sequence.
  std::shared_ptr<const TestSequenceDeleter> sequences{};
  // ProjectDelete: the deleted project.
  std::shared_ptr<const ProjectDeleter> projects{};
  // ProjectRoleDelete, MemberDelete: the project saved without the removed
  // role or members.
  std::shared_ptr<const ProjectAdder> projectAdder{};
};

}  // namespace vnx::web::handler::deletion
