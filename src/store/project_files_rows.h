#pragma once

// What the project store's deletion shares with the project files (see
// store/project_files_sql.h): the folders a deletion notes and forgets.
// Nothing above the store includes it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// For the deletion of a project, in its transaction and before its row
// goes: notes the folders that hold its files and no other project's, to be
// removed once the deletion holds, and gives them (relative to the
// projects' folder).
base::Result<std::vector<std::string>> noteFoldersOfDeletedProject(orm::Handle& h, int64_t projectRowID);
// Forgets the noted folders once they are removed.
base::Result<void> forgetRemovedFolders(orm::Engine& e, const std::vector<std::string>& folders);

}  // namespace vnx::store
