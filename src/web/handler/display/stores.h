#pragma once

// What the display pages read, by name. The routing fills in one record
// and hands it to every page of the family; each page's constructor takes
// the fields it names and refuses to be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::display {

struct Stores {
  // ShowCaseGet: the comments below the case and the sequences its
  // deletion dialog names. ShowCaseGet and ShowSequenceGet: the testers the
  // test is assigned to.
  std::shared_ptr<const store::Comments> comments{};
  std::shared_ptr<const store::SequenceHolderLister> holders{};
  std::shared_ptr<const store::TaskAssigneeLister> assignees{};
  // DashboardGet: the project read anew, its tests and their protocols.
  std::shared_ptr<const ProjectStore> projects{};
  std::shared_ptr<const TestCaseLister> cases{};
  std::shared_ptr<const TestSequenceLister> sequences{};
  std::shared_ptr<const CaseProtocolLister> caseProtocols{};  // also SequenceProtocolsGet: the run's case protocols
  std::shared_ptr<const SequenceProtocolLister> sequenceProtocols{};
  // ShowGroupGet: the accounts the new group can take as members.
  std::shared_ptr<const UserLister> users{};
};

}  // namespace vnx::web::handler::display
