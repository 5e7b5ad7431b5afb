#pragma once

// What the store's own sources share of the project store: its rows and
// tables and the lookups that run on a caller's handle. Nothing above the
// store includes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/visibility/visibility.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/project_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The row of a project: the project's own texts, visibility and creation
// date under their names; its owner by the owner row's id, its image by the
// file's name (the record has the path it is served under), and the rest in
// rows of their own.
struct projectRow {
  int64_t ID = 0;
  int64_t OwnerID = 0;
  std::string Name;
  std::string Description;
  std::string Image;
  domain::visibility::Visibility Visibility = domain::visibility::Visibility::Invalid;
  base::Time CreationDate;
};
constexpr auto FieldsOf(const projectRow&) {
  using base::Field;
  using R = projectRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"OwnerID", &R::OwnerID},
                      Field{"Name", &R::Name},
                      Field{"Description", &R::Description},
                      Field{"Image", &R::Image},
                      Field{"Visibility", &R::Visibility},
                      Field{"CreationDate", &R::CreationDate}};
}
constexpr auto KeysByHand(const projectRow&) { return base::Keys{"ID", "OwnerID"}; }
static_assert(base::kFitsIn<projectRow, domain::project::Project>);
const orm::Table<projectRow>& projectTable();

// Lookups for the other stores, on the caller's handle. An unknown owner is
// the error "no owner with name %#v".

// The project's row, or none.
base::Result<std::optional<projectRow>> getProjectRow(orm::Handle& h, const domain::id::ProjectID& id);
base::Result<std::optional<int64_t>> getProjectRowID(orm::Handle& h, const domain::id::ProjectID& id);
// The row id; a missing project is the error "no project with name %#v"
// (of IsProjectMissing).
base::Result<int64_t> lookupProjectRowID(orm::Handle& h, const domain::id::ProjectID& id);
base::Result<std::optional<projectRow>> getProjectRowByID(orm::Handle& h, int64_t id);
// The row of the project a record was loaded from: by its row id when it
// has one, otherwise by owner and name; none when it is not stored (any
// more), its owner included.
base::Result<std::optional<projectRow>> getLoadedProjectRow(orm::Handle& h, int64_t rowID,
                                                            const domain::id::ProjectID& id);
// Its row id; a loaded project that is not stored any more is the error of
// IsProjectMissing, for a write into it that must not land elsewhere. A
// record without a row id is looked up as lookupProjectRowID does.
base::Result<int64_t> loadedProjectRowID(orm::Handle& h, int64_t rowID, const domain::id::ProjectID& id);

// The whole project of the row, its Owner left for the caller to set.
base::Result<domain::project::Project> buildProject(orm::Handle& h, const projectRow& row);

}  // namespace vnx::store
