#pragma once

// What the edit handlers save and check names against, by name. The
// routing fills in one record and hands it to every handler of the family;
// each constructor takes the fields it names and refuses to be built
// without them.

#include <memory>

#include "domain/id/id.h"
#include "store/system_settings_store.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::update {

struct Stores {
  // CasePut: the renamed or edited case, whether the project has a case of
  // the new name, and the case's comments for the page it answers with.
  std::shared_ptr<const TestCaseUpdater> cases{};
  std::shared_ptr<const domain::id::TestExistenceChecker> caseNames{};
  // SequencePut: the cases the new version lists, the renamed or edited
  // sequence and whether the project has a sequence of the new name.
  std::shared_ptr<const TestCaseGetter> caseGetter{};
  std::shared_ptr<const TestSequenceUpdater> sequences{};
  std::shared_ptr<const domain::id::TestExistenceChecker> sequenceNames{};
  // Both: the comments below the page and the testers the test is
  // assigned to; CasePut: the sequences its deletion dialog names.
  std::shared_ptr<const store::Comments> comments{};
  std::shared_ptr<const store::TaskAssigneeLister> assignees{};
  std::shared_ptr<const store::SequenceHolderLister> holders{};
  // SystemSettingsPut: the one settings record, read and written whole.
  std::shared_ptr<const store::SystemSettings> systemSettings{};
  // MemberUpdate: the member whose role changes. MemberUpdate, ProjectPost
  // and ProjectRolesPut: the changed project.
  std::shared_ptr<const UserRetriever> users{};
  std::shared_ptr<const ProjectAdder> projectAdder{};
};

}  // namespace vnx::web::handler::update
