/*
 * Ties projects to the folders that hold their files, and cleans up after deletions that did not
 * finish. A deletion first notes its folders inside its own transaction, the files are removed
 * after that, and the notes are then forgotten; whatever is still noted at start-up is removed
 * then. The table "project_name_folders" decides who shares a folder of names, so its empty
 * columns are filled in before anything is compared with them. Database errors end an operation,
 * while errors of the file system during recovery are logged and passed over.
 */
#include "store/project_files_rows.h"
#include "store/project_files_sql.h"

#include <cassert>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "store/cached_records.h"
#include "store/owner_rows.h"
#include "store/project_rows.h"
#include "store/storeuploads/storeuploads.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::project::Project;

namespace {

// The project of the row, whole, with the name of its owner.
Result<Project> projectOfRow(orm::Handle& h, const projectRow& row) {
  // The row holds only the owner's id, so the name is looked up separately; a row whose owner
  // cannot be found is an error, not a project without an owner.
  auto p = buildProject(h, row);
  if (!p) return std::move(p).Err();
  auto owner = getOwnerRowByID(h, row.OwnerID);
  if (!owner) return std::move(owner).Err();
  p->Owner = domain::id::ActorID(std::move(*owner));
  return std::move(*p);
}

// The folder names are those of the names the project had when they were
// filled in; a project keeps its folder whatever becomes of its names.
Result<void> fillNameFolders(orm::Handle& h) {
  struct named {
    int64_t id;
    std::string owner;
    std::string project;
  };
  // The rows are gathered first and updated afterwards, so no update runs while the scan of the
  // same table is still open.
  std::vector<named> open;
  // Rows that have both folders are not picked again, which is what keeps a folder fixed after a
  // rename and makes a repeated run harmless.
  auto read = h.Scan(
      "SELECT f.project_id, o.name, p.name FROM project_name_folders f JOIN projects p ON p.id = f.project_id "
      "JOIN owners o ON o.id = p.owner_id WHERE f.owner_folder IS NULL OR f.project_folder IS NULL",
      {}, [&](const orm::Cursor& c) -> Result<void> {
        open.push_back({c.Integer(0), std::string(c.Text(1)), std::string(c.Text(2))});
        return {};
      });
  if (!read) return read;
  for (const auto& n : open) {
    // FolderName can map different names to one folder: "Rel.2.0" and "Rel-2-0" both give
    // "Rel-2-0", which is how projects come to share one.
    auto set = h.Exec("UPDATE project_name_folders SET owner_folder = ?, project_folder = ? WHERE project_id = ?",
                      {orm::Value(storeuploads::FolderName(n.owner)), orm::Value(storeuploads::FolderName(n.project)),
                       orm::Value(n.id)});
    if (!set) return std::move(set).Err();
  }
  return {};
}

Result<std::vector<std::string>> notedFolders(orm::Handle& h) {
  std::vector<std::string> folders;
  auto read = h.Scan("SELECT folder FROM removed_project_folders ORDER BY folder", {},
                     [&](const orm::Cursor& c) -> Result<void> {
                       folders.emplace_back(c.Text(0));
                       return {};
                     });
  if (!read) return std::move(read).Err();
  return folders;
}

Result<std::set<int64_t>> projectRowIDs(orm::Handle& h) {
  std::set<int64_t> ids;
  auto read = h.Scan("SELECT id FROM projects", {}, [&](const orm::Cursor& c) -> Result<void> {
    ids.insert(c.Integer(0));
    return {};
  });
  if (!read) return std::move(read).Err();
  return ids;
}

Result<std::set<std::pair<std::string, std::string>>> nameFolders(orm::Handle& h) {
  std::set<std::pair<std::string, std::string>> folders;
  auto read = h.Scan(
      "SELECT owner_folder, project_folder FROM project_name_folders "
      "WHERE owner_folder IS NOT NULL AND project_folder IS NOT NULL",
      {}, [&](const orm::Cursor& c) -> Result<void> {
        folders.emplace(std::string(c.Text(0)), std::string(c.Text(1)));
        return {};
      });
  if (!read) return std::move(read).Err();
  return folders;
}

}  // namespace

Result<std::optional<Project>> projectFilesSQL::GetByRowID(int64_t id) const {
  // Every image of a page asks for its project: read through the cache as
  // the pages' own lookups are.
  return cachedRead<Project>(*e_, recordKey("project of row", {std::to_string(id)}), [&] {
    // One read transaction covers the row, the project's parts and the owner's name, so they all
    // belong to the same state of the database.
    return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Project>> {
      auto row = getProjectRowByID(tx, id);
      if (!row) return std::move(row).Err();
      // A missing project is an empty optional, not an error.
      if (!row->has_value()) return std::optional<Project>();
      auto p = projectOfRow(tx, **row);
      if (!p) return std::move(p).Err();
      return std::optional<Project>(std::move(*p));
    });
  });
}

Result<std::vector<Project>> projectFilesSQL::InNameFolder(const std::string& ownerFolder,
                                                           const std::string& projectFolder) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Project>> {
    std::vector<int64_t> ids;
    auto read = tx.Scan(
        "SELECT project_id FROM project_name_folders WHERE owner_folder = ? AND project_folder = ? "
        "ORDER BY project_id",
        {orm::Value(ownerFolder), orm::Value(projectFolder)}, [&](const orm::Cursor& c) -> Result<void> {
          ids.push_back(c.Integer(0));
          return {};
        });
    if (!read) return std::move(read).Err();
    std::vector<Project> projects;
    for (int64_t id : ids) {
      auto row = getProjectRowByID(tx, id);
      if (!row) return std::move(row).Err();
      // An id without a project row is left out of the list instead of failing the whole lookup.
      if (!row->has_value()) continue;
      auto p = projectOfRow(tx, **row);
      if (!p) return std::move(p).Err();
      projects.push_back(std::move(*p));
    }
    return projects;
  });
}

Result<std::vector<std::string>> noteFoldersOfDeletedProject(orm::Handle& h, int64_t projectRowID) {
  assert(h.InWriteTransaction() && "the folders are noted in the write that deletes the project");
  assert(projectRowID > 0 && "the folders of a stored project");
  // The folder of the row id is noted whether or not it exists on disk, and comes first in the
  // result.
  std::vector<std::string> folders{storeuploads::ProjectFolderKey(projectRowID)};
  // This has to come before the count below. A NULL folder equals nothing in SQL, so a sharing
  // project whose columns were still empty would not be counted, and its files would be removed
  // with this project's.
  if (auto filled = fillNameFolders(h); !filled) return std::move(filled).Err();
  std::optional<std::pair<std::string, std::string>> named;
  auto read = h.Scan("SELECT owner_folder, project_folder FROM project_name_folders WHERE project_id = ?",
                     {orm::Value(projectRowID)}, [&](const orm::Cursor& c) -> Result<void> {
                       named.emplace(std::string(c.Text(0)), std::string(c.Text(1)));
                       return {};
                     });
  if (!read) return std::move(read).Err();
  if (named) {
    // A folder of names that another project shares holds its files too,
    // and nothing tells whose a file is: it stays.
    int64_t others = 0;
    // The project itself is excluded, so with two projects in "alice/Rel-2-0" the first deletion
    // counts 1 and leaves the folder, and the second counts 0 and notes it.
    auto count = h.Scan(
        "SELECT count(*) FROM project_name_folders WHERE owner_folder = ? AND project_folder = ? AND project_id <> ?",
        {orm::Value(named->first), orm::Value(named->second), orm::Value(projectRowID)},
        [&](const orm::Cursor& c) -> Result<void> {
          others = c.Integer(0);
          return {};
        });
    if (!count) return std::move(count).Err();
    if (others == 0) folders.push_back(named->first + "/" + named->second);
  }
  for (const auto& folder : folders) {
    // A folder may still be noted from before; OR IGNORE keeps that note instead of failing the
    // deletion.
    auto noted = h.Exec("INSERT OR IGNORE INTO removed_project_folders (folder) VALUES (?)", {orm::Value(folder)});
    if (!noted) return std::move(noted).Err();
  }
  return folders;
}

Result<void> forgetRemovedFolders(orm::Engine& e, const std::vector<std::string>& folders) {
  // Spares a write transaction when there is nothing to forget.
  if (folders.empty()) return {};
  return orm::InTransaction(e, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    for (const auto& folder : folders) {
      auto gone = tx.Exec("DELETE FROM removed_project_folders WHERE folder = ?", {orm::Value(folder)});
      if (!gone) return std::move(gone).Err();
    }
    return {};
  });
}

Result<void> RecoverProjectFiles(orm::Engine& e) {
  // Filling in comes first because the last step compares set-aside folders with these names: a
  // project whose columns were still NULL would be missed there, and its files removed instead of
  // put back.
  if (auto filled =
          orm::InTransaction(e, orm::TxKind::kWrite, [](orm::Transaction& tx) { return fillNameFolders(tx); });
      !filled) {
    return filled;
  }

  // The deletions that held, but whose files were still there.
  auto noted = orm::InTransaction(e, orm::TxKind::kRead, [](orm::Transaction& tx) { return notedFolders(tx); });
  if (!noted) return std::move(noted).Err();
  std::vector<std::string> removed;
  for (const auto& folder : *noted) {
    // A folder that cannot be removed keeps its note, so the next start tries it again; only those
    // in "removed" are forgotten.
    if (auto r = storeuploads::RemoveProjectFolder(folder); !r) {
      base::LogPrintf("Couldn't remove the files of a deleted project: {}", r.Err().Message());
      continue;
    }
    removed.push_back(folder);
  }
  if (auto r = forgetRemovedFolders(e, removed); !r) return r;

  // The ids are read before the folders are listed, which is sound only while no project is being
  // added: a folder made in between would have an id missing from this set and be removed.
  auto ids = orm::InTransaction(e, orm::TxKind::kRead, [](orm::Transaction& tx) { return projectRowIDs(tx); });
  if (!ids) return std::move(ids).Err();
  auto keys = storeuploads::ListProjectFolderKeys();
  // A failed listing skips only this step; the set-aside folders are still settled.
  if (!keys) {
    base::LogPrintf("Couldn't look through the folders of the projects: {}", keys.Err().Message());
  } else {
    for (int64_t id : *keys) {
      // An existing project loses just its unfinished writes; a folder such as "id.9002" with no
      // project 9002 goes entirely.
      auto r = ids->contains(id) ? storeuploads::RemoveUnfinishedWrites(id)
                                 : storeuploads::RemoveProjectFolder(storeuploads::ProjectFolderKey(id));
      if (!r) base::LogPrintf("Couldn't tidy the folder of the project with the row id {}: {}", id, r.Err().Message());
    }
  }

  auto named = orm::InTransaction(e, orm::TxKind::kRead, [](orm::Transaction& tx) { return nameFolders(tx); });
  if (!named) return std::move(named).Err();
  auto aside = storeuploads::ListSetAsideFolders();
  if (!aside) {
    base::LogPrintf("Couldn't look for the folders of unfinished deletions: {}", aside.Err().Message());
    return {};
  }
  for (const auto& folder : *aside) {
    // The names a set-aside folder had before decide its fate: "alice/.deleted.4711.0.Old-1" is
    // put back if some project has the folder "alice/Old-1". Sharing does not matter here, one
    // project is enough.
    const bool kept = named->contains({folder.ownerFolder, folder.projectFolder});
    auto r = kept ? storeuploads::RestoreSetAsideFolder(folder) : storeuploads::RemoveProjectFolder(folder.aside);
    if (r) {
      base::LogPrintf("{} the files of the unfinished deletion in {}", kept ? "Put back" : "Removed", folder.aside);
    } else {
      base::LogPrintf("Couldn't settle the files of the unfinished deletion in {}: {}", folder.aside,
                      r.Err().Message());
    }
  }
  return {};
}

}  // namespace vnx::store
