#include "store/project_rows.h"
#include "store/project_sql.h"

#include <cassert>
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/strconv.h"
#include "platform/orm/query.h"
#include "store/cached_records.h"
#include "store/database.h"
#include "store/label_sql.h"
#include "store/membership_sql.h"
#include "store/owner_rows.h"
#include "store/project_files_rows.h"
#include "store/project_files_sql.h"
#include "store/role_sql.h"
#include "store/sql_util.h"
#include "store/storeuploads/storeuploads.h"
#include "store/sut_version_sql.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::id::ActorID;
using domain::id::ProjectID;
using domain::project::Project;
using domain::visibility::Visibility;

const orm::Table<projectRow>& projectTable() {
  static const orm::Table<projectRow> table("projects", base::kFieldsOf<projectRow>);
  return table;
}

std::shared_ptr<projectsSQL> GetProjectStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<projectsSQL>(std::move(e));
}

namespace {

using ProjectList = std::vector<Project>;

// A project that a request names and that is not stored (it may have been
// deleted since the request loaded it): answered as a missing project.
Error noProjectError(const std::string& name) {
  return Error(fmt::format("no project with name {}", base::Quote(name)), std::make_shared<const ProjectMissing>());
}

Project projectFromRow(const projectRow& row) {
  Project p;
  base::CopyFields(row, p);
  p.Image = storeuploads::GetProjectImagePath(row.Image);
  p.Id = row.ID;
  return p;
}

void sortProjects(ProjectList& projects) {
  std::stable_sort(projects.begin(), projects.end(),
                   [](const Project& a, const Project& b) { return a.Name < b.Name; });
}

// Each row whole, its Owner the name of its owner row, sorted by name.
Result<ProjectList> buildProjects(orm::Handle& h, const std::vector<projectRow>& rows) {
  ProjectList projects;
  projects.reserve(rows.size());
  for (const auto& row : rows) {
    auto p = buildProject(h, row);
    if (!p) return std::move(p).Err();
    auto owner = getOwnerRowByID(h, row.OwnerID);
    if (!owner) return std::move(owner).Err();
    p->Owner = ActorID(std::move(*owner));
    projects.push_back(std::move(*p));
  }
  sortProjects(projects);
  return projects;
}

Result<std::vector<projectRow>> ownerRows(orm::Handle& h, int64_t ownerRowID, std::optional<Visibility> visibility) {
  orm::Where where;
  where.Eq("owner_id", ownerRowID);
  if (visibility) where.Eq("visibility", static_cast<int64_t>(*visibility));
  return orm::Select(h, projectTable(), where, orm::OrderBy("id"));
}

// For every owner in the order of their names, its rows (of one visibility).
Result<std::vector<projectRow>> rowsOfEveryOwner(orm::Handle& h, std::optional<Visibility> visibility) {
  auto owners = listOwnerRows(h);
  if (!owners) return std::move(owners).Err();
  std::vector<projectRow> rows;
  for (const auto& owner : *owners) {
    auto some = ownerRows(h, owner.ID, visibility);
    if (!some) return std::move(some).Err();
    rows.insert(rows.end(), some->begin(), some->end());
  }
  return rows;
}

Result<std::vector<projectRow>> memberRows(orm::Handle& h, const ActorID& member) {
  auto userID = lookupOwnerRowID(h, member.Actor());
  if (!userID) return std::move(userID).Err();
  auto memberships = listUserMemberShipsForMember(h, *userID);
  if (!memberships) return std::move(memberships).Err();
  std::vector<projectRow> rows;
  rows.reserve(memberships->size());
  for (const auto& m : *memberships) {
    auto row = getProjectRowByID(h, m.ProjectID);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return Error(fmt::format("no project with the id {}", m.ProjectID));
    rows.push_back(std::move(**row));
  }
  return rows;
}

// A list's work in a read transaction of its own.
template <class F>
Result<ProjectList> listIn(orm::Engine& e, F&& rowsOf) {
  return orm::InTransaction(e, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<ProjectList> {
    Result<std::vector<projectRow>> rows = rowsOf(tx);
    if (!rows) return std::move(rows).Err();
    return buildProjects(tx, *rows);
  });
}

}  // namespace

Result<std::optional<projectRow>> getProjectRow(orm::Handle& h, const ProjectID& id) {
  auto owner = lookupOwnerRowID(h, id.Owner());
  if (!owner) return std::move(owner).Err();
  return orm::First(h, projectTable(), orm::Where().Eq("owner_id", *owner).Eq("name", id.Project()));
}

Result<std::optional<int64_t>> getProjectRowID(orm::Handle& h, const ProjectID& id) {
  // The owner and the project in one statement of a fixed text, which each
  // connection prepares once: the pages that read a project's tests ask
  // for its row id by name several times a request. As getProjectRow: no
  // such owner is an error, no such project none.
  std::optional<int64_t> owner;
  std::optional<int64_t> project;
  auto scanned = h.Scan(
      "SELECT o.id, p.id FROM owners o LEFT JOIN projects p ON p.owner_id = o.id AND p.name = ? WHERE o.name = ?",
      {orm::Value(id.Project()), orm::Value(id.Owner())}, [&](const orm::Cursor& c) -> Result<void> {
        if (owner.has_value()) return {};
        owner = c.Integer(0);
        project = c.StoredInteger(1);
        return {};
      });
  if (!scanned) return std::move(scanned).Err();
  if (!owner.has_value()) return noOwnerError(id.Owner());
  return project;
}

Result<int64_t> lookupProjectRowID(orm::Handle& h, const ProjectID& id) {
  auto row = getProjectRowID(h, id);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return noProjectError(id.Project());
  return **row;
}

Result<std::optional<projectRow>> getProjectRowByID(orm::Handle& h, int64_t id) {
  return orm::FindByID(h, projectTable(), id);
}

namespace {

Error projectMissingError(const ProjectID& id) {
  return Error(fmt::format("no project {} to change", id.String()), std::make_shared<const ProjectMissing>());
}

}  // namespace

Result<std::optional<projectRow>> getLoadedProjectRow(orm::Handle& h, int64_t rowID, const ProjectID& id) {
  if (rowID != 0) return getProjectRowByID(h, rowID);
  auto owner = getOwnerRowID(h, id.Owner());
  if (!owner) return std::move(owner).Err();
  if (!owner->has_value()) return std::optional<projectRow>();
  return orm::First(h, projectTable(), orm::Where().Eq("owner_id", **owner).Eq("name", id.Project()));
}

Result<int64_t> loadedProjectRowID(orm::Handle& h, int64_t rowID, const ProjectID& id) {
  // A record never loaded names its project: one that is not stored, or
  // whose owner is not, is said so by name.
  if (rowID == 0) return lookupProjectRowID(h, id);
  auto row = getLoadedProjectRow(h, rowID, id);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return projectMissingError(id);
  return (*row)->ID;
}

Result<Project> buildProject(orm::Handle& h, const projectRow& row) {
  Project p = projectFromRow(row);
  auto versions = listSUTVersions(h, row.ID);
  if (!versions) return std::move(versions).Err();
  p.Versions = std::move(*versions);
  auto labels = listProjectLabels(h, row.ID);
  if (!labels) return std::move(labels).Err();
  p.Labels = std::move(*labels);
  auto members = listProjectMemberships(h, row.ID);
  if (!members) return std::move(members).Err();
  p.UserMembers = std::move(*members);
  auto roles = listProjectRoles(h, row.ID);
  if (!roles) return std::move(roles).Err();
  p.Roles = std::move(*roles);
  return p;
}

namespace {

// Writes the project whole inside the transaction; with `insertOnly` a
// stored project of the name refuses the write instead of being updated.
Result<void> saveProject(orm::Transaction& tx, const Project& project, bool insertOnly) {
  assert(tx.InWriteTransaction() && "the project and its parts are read, compared and written in one write");
  auto owner = lookupOwnerRowID(tx, project.Owner.Actor());
  if (!owner) return std::move(owner).Err();
  projectRow row;
  base::CopyFields(project, row);
  row.OwnerID = *owner;
  auto stored = orm::First(tx, projectTable(), orm::Where().Eq("owner_id", *owner).Eq("name", project.Name));
  if (!stored) return std::move(stored).Err();
  if (stored->has_value() && insertOnly) return domain::id::AlreadyExists(project.ID());
  if (stored->has_value()) {
    // Texts are written as they stand, so that a description or image can
    // be cleared; a visibility or creation date the record lacks keeps the
    // stored one.
    const projectRow& old = **stored;
    row.ID = old.ID;
    if (row.Visibility == Visibility::Invalid) row.Visibility = old.Visibility;
    if (row.CreationDate.IsZero()) row.CreationDate = old.CreationDate;
    if (auto r = updateOneByID(tx, projectTable(), row, orm::UpdateMode::kAll); !r) return r;
  } else if (auto r = orm::Insert(tx, projectTable(), row); !r) {
    return r;
  }
  if (auto r = saveSUTVersions(tx, row.ID, project.Versions); !r) return r;
  if (auto r = saveProjectLabels(tx, row.ID, project.Labels); !r) return r;
  if (auto r = saveProjectRoles(tx, row.ID, project.Roles); !r) return r;
  return saveProjectMembers(tx, row, project.UserMembers);
}

}  // namespace

Result<void> projectsSQL::Add(const Project& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveProject(tx, project, /*insertOnly=*/false); });
}

bool IsProjectMissing(const Error& err) { return err.As<ProjectMissing>() != nullptr; }

namespace {

// Writes the parts in which the changed project differs from the stored one.
Result<void> saveChanges(orm::Transaction& tx, projectRow row, const Project& before, const Project& after) {
  assert(tx.InWriteTransaction() && "the change is made on the project as the same write read it");
  assert(row.ID > 0 && "a change addresses a stored project");
  if (after.Description != before.Description || after.Image != before.Image || after.Visibility != before.Visibility) {
    // The image as loaded is the placeholder's path for none: only a new
    // image replaces the stored text.
    row.Description = after.Description;
    if (after.Image != before.Image) row.Image = after.Image;
    if (after.Visibility != Visibility::Invalid) row.Visibility = after.Visibility;
    if (auto r = updateOneByID(tx, projectTable(), row, orm::UpdateMode::kAll); !r) return r;
  }
  if (after.Versions != before.Versions) {
    if (auto r = saveSUTVersions(tx, row.ID, after.Versions); !r) return r;
  }
  if (after.Labels != before.Labels) {
    if (auto r = saveProjectLabels(tx, row.ID, after.Labels); !r) return r;
  }
  if (after.Roles != before.Roles) {
    if (auto r = saveProjectRoles(tx, row.ID, after.Roles); !r) return r;
  }
  if (after.UserMembers != before.UserMembers) return saveProjectMembers(tx, row, after.UserMembers);
  return {};
}

}  // namespace

Result<void> projectsSQL::Change(const Project& project, const ProjectChange& change) const {
  const ProjectID id = project.ID();
  // The change's own failure leaves the transaction unchanged; it is handed
  // back as it is, not as the failure of the transaction.
  std::optional<Error> refused;
  auto done = orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto row = getLoadedProjectRow(tx, project.Id, id);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) {
      refused = projectMissingError(id);
      return *refused;
    }
    auto stored = buildProject(tx, **row);
    if (!stored) return std::move(stored).Err();
    // Owners keep their projects: the project's owner is its owner row's.
    auto owner = getOwnerRowByID(tx, (*row)->OwnerID);
    if (!owner) return std::move(owner).Err();
    stored->Owner = ActorID(std::move(*owner));
    Project changed = *stored;
    if (auto r = change(changed); !r) {
      refused = r.Err();
      return r;
    }
    return saveChanges(tx, **row, *stored, changed);
  });
  if (refused) return *refused;
  return done;
}

Result<void> projectsSQL::Create(const Project& project) const {
  // Writers take turns, so no other write falls between the test for the
  // name and the insert.
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveProject(tx, project, /*insertOnly=*/true); });
}

Result<std::optional<Project>> projectsSQL::Get(const ProjectID& id) const {
  return cachedRead<Project>(*e_, recordKey("project", {id.Owner(), id.Project()}), [&] {
    return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Project>> {
      auto row = getProjectRow(tx, id);
      if (!row) return std::move(row).Err();
      if (!row->has_value()) return std::optional<Project>();
      auto p = buildProject(tx, **row);
      if (!p) return std::move(p).Err();
      p->Owner = id.GetActorID();
      return std::optional<Project>(std::move(*p));
    });
  });
}

Result<bool> projectsSQL::Exists(const ProjectID& id) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<bool> {
    auto row = getProjectRowID(tx, id);
    if (!row) return std::move(row).Err();
    return row->has_value();
  });
}

Result<void> projectsSQL::Delete(const Project& project) const {
  const ProjectID id = project.ID();
  // The records go first and the files after them, never the other way:
  // a process that ends in between has noted the folders in the same
  // transaction, and its next start removes them (RecoverProjectFiles), so
  // no project is ever left without its files.
  int64_t rowID = 0;
  std::vector<std::string> folders;
  auto deleted = orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto found = getLoadedProjectRow(tx, project.Id, id);
    if (!found) return std::move(found).Err();
    // A second deletion (two requests at once) finds nothing to delete.
    if (!found->has_value()) {
      return noProjectError(id.Project());
    }
    const int64_t row = (*found)->ID;
    auto noted = noteFoldersOfDeletedProject(tx, row);
    if (!noted) return std::move(noted).Err();
    // Comments hang on no foreign key, so no cascade reaches them.
    auto comments = tx.Exec(
        "DELETE FROM comment WHERE (is_case = 1 AND test_id IN (SELECT id FROM test_cases WHERE project_id = ?1)) "
        "OR (is_case = 0 AND test_id IN (SELECT id FROM test_sequences WHERE project_id = ?1))",
        {orm::Value(row)});
    if (!comments) return std::move(comments).Err();
    auto n = orm::Delete(tx, projectTable(), orm::Where().Eq("id", row));
    if (!n) return std::move(n).Err();
    rowID = row;
    folders = std::move(*noted);
    return {};
  });
  if (!deleted) return deleted;
  // The project is gone; from here on no write reaches its folder.
  if (auto removed = storeuploads::RemoveFilesOfDeletedProject(rowID, folders); !removed) {
    base::LogPrintf("Couldn't remove the files of the deleted project {}, the next start removes them: {}", id.String(),
                    removed.Err().Message());
    return {};
  }
  if (auto forgotten = forgetRemovedFolders(*e_, folders); !forgotten) {
    base::LogPrintf("Couldn't forget the removed folders of the deleted project {}: {}", id.String(),
                    forgotten.Err().Message());
  }
  return {};
}

Result<ProjectList> projectsSQL::ListForOwner(const ActorID& owner) const {
  return listIn(*e_, [&](orm::Handle& h) -> Result<std::vector<projectRow>> {
    auto ownerID = lookupOwnerRowID(h, owner.Actor());
    if (!ownerID) return std::move(ownerID).Err();
    return ownerRows(h, *ownerID, std::nullopt);
  });
}

Result<ProjectList> projectsSQL::ListForMember(const ActorID& member) const {
  return listIn(*e_, [&](orm::Handle& h) { return memberRows(h, member); });
}

Result<ProjectList> projectsSQL::ListForActor(const ActorID& actor) const {
  return listIn(*e_, [&](orm::Handle& h) -> Result<std::vector<projectRow>> {
    if (auto known = lookupOwnerRowID(h, actor.Actor()); !known) return std::move(known).Err();
    std::vector<projectRow> rows;
    for (Visibility v : {Visibility::Public, Visibility::Internal}) {
      auto some =
          orm::Select(h, projectTable(), orm::Where().Eq("visibility", static_cast<int64_t>(v)), orm::OrderBy("id"));
      if (!some) return std::move(some).Err();
      rows.insert(rows.end(), some->begin(), some->end());
    }
    auto member = memberRows(h, actor);
    if (!member) return std::move(member).Err();
    rows.insert(rows.end(), member->begin(), member->end());

    std::set<int64_t> seen;
    std::vector<projectRow> unique;
    unique.reserve(rows.size());
    for (auto& row : rows) {
      if (seen.insert(row.ID).second) unique.push_back(std::move(row));
    }
    return unique;
  });
}

Result<ProjectList> projectsSQL::ListAll() const {
  return listIn(*e_, [](orm::Handle& h) { return rowsOfEveryOwner(h, std::nullopt); });
}

Result<ProjectList> projectsSQL::ListPublic() const {
  return listIn(*e_, [](orm::Handle& h) { return rowsOfEveryOwner(h, Visibility::Public); });
}

Result<ProjectList> projectsSQL::ListInternal() const {
  return listIn(*e_, [](orm::Handle& h) { return rowsOfEveryOwner(h, Visibility::Internal); });
}

Result<ProjectList> projectsSQL::ListPrivate(const ActorID& actor) const {
  return listIn(*e_, [&](orm::Handle& h) -> Result<std::vector<projectRow>> {
    auto ownerID = lookupOwnerRowID(h, actor.Actor());
    if (!ownerID) return std::move(ownerID).Err();
    return ownerRows(h, *ownerID, Visibility::Private);
  });
}

}  // namespace vnx::store
