#pragma once

// What the creation handlers store and check names against, by name. The
// routing fills in one record and hands it to every handler of the family;
// each constructor takes the fields it names and refuses to be built
// without them.

#include <memory>

#include "domain/id/id.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::creation {

// The registration looks accounts up by name and by e-mail and creates one
// that must not exist yet: operations of the user store alone.
using RegisterServer = store::Users;

struct Stores {
  // ProjectPost: the new project, and whether its owner has one of that name.
  std::shared_ptr<const ProjectCreator> projects{};
  std::shared_ptr<const domain::id::ProjectExistenceChecker> projectNames{};
  // CasePost: the new case, and whether the project has one of that name.
  std::shared_ptr<const TestCaseCreator> cases{};
  std::shared_ptr<const domain::id::TestExistenceChecker> caseNames{};
  // SequencePost: the cases the new sequence lists, the new sequence, and
  // whether the project has a sequence of that name.
  std::shared_ptr<const TestCaseGetter> caseGetter{};
  std::shared_ptr<const TestSequenceCreator> sequences{};
  std::shared_ptr<const domain::id::TestExistenceChecker> sequenceNames{};
  // GroupPost: the new group, and whether a user or group bears its name.
  std::shared_ptr<const GroupCreator> groups{};
  std::shared_ptr<const domain::id::ActorExistenceChecker> actorNames{};
  // GroupPost, register: the names of the site's own first path segments,
  // which no user or group may bear.
  std::shared_ptr<const domain::id::ReservedNames> reservedNames{};
  // register: the accounts by name and e-mail, and the insert-only creation
  // of a new one (actorNames above answers for the names of groups).
  std::shared_ptr<const RegisterServer> accounts{};
  // MemberPut: the users to add, and the project saved after each.
  std::shared_ptr<const UserRetriever> users{};
  std::shared_ptr<const ProjectAdder> projectAdder{};
  // CaseCommentPut, SequenceCommentPut: the new comment.
  std::shared_ptr<const CommentAdder> comments{};
};

}  // namespace vnx::web::handler::creation
