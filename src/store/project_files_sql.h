#pragma once

// The records' side of the project files (store/storeuploads writes them):
// which project a folder of files belongs to, the folders that a project's
// deletion removes, and the start-up step that brings the folders in line
// with the records when a process ended in the middle of its work.
//
// A project's folder is keyed by its row id ("id.<n>"). Projects stored
// before that keep their files in the folder of their owner's and their own
// name, which several of them may share (table "project_name_folders"):
// such a folder is served to those who may display every project that
// shares it, and deleting one of them removes it only when no other one
// shares it. The folders of a deleted project are noted in the deletion's
// transaction ("removed_project_folders") and forgotten once they are
// removed, so a project is whole or gone, its files included, at every
// moment a process may end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

class projectFilesSQL {
 public:
  explicit projectFilesSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  // The project of the row id, whole, its Owner the name of its owner; none
  // when no project has that row id.
  base::Result<std::optional<domain::project::Project>> GetByRowID(int64_t id) const;
  // The projects whose files lie in the folder of names
  // "<ownerFolder>/<projectFolder>", in the order of their row ids.
  base::Result<std::vector<domain::project::Project>> InNameFolder(const std::string& ownerFolder,
                                                                   const std::string& projectFolder) const;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// Run at start-up, before anything is served. Fills in the folders of names
// of the projects that have them, removes the noted folders of deleted
// projects, the folders of row ids that no project has (the record of a
// deletion gone with a database file put back from a copy, for example)
// and the half-written files of writes that never ended, and settles the
// folders that an earlier deletion set aside: put back when their project
// still exists, removed otherwise. A file that cannot be removed is logged
// and left; an error of the database ends the step with that error.
base::Result<void> RecoverProjectFiles(orm::Engine& e);

}  // namespace vnx::store
