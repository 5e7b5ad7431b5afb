#pragma once

// The labels of a project ("project_labels"). Saving compares the list with
// the stored rows by name: a label keeps its row id while its name stays, so
// the label links of test cases and sequences survive a change of
// description or colour; a removed or renamed label loses its row and its
// links. Every function runs on the caller's handle.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The row of a label: the label's own fields under their names.
struct projectLabelRow {
  int64_t ID = 0;
  int64_t ProjectID = 0;
  std::string Name;
  std::string Description;
  std::string Color;
};
constexpr auto FieldsOf(const projectLabelRow&) {
  using base::Field;
  using R = projectLabelRow;
  return base::Fields{Field{"ID", &R::ID}, Field{"ProjectID", &R::ProjectID}, Field{"Name", &R::Name},
                      Field{"Description", &R::Description}, Field{"Color", &R::Color}};
}
constexpr auto KeysByHand(const projectLabelRow&) { return base::Keys{"ID", "ProjectID"}; }
static_assert(base::kFitsIn<projectLabelRow, domain::project::Label>);
const orm::Table<projectLabelRow>& projectLabelTable();

domain::project::Label labelFromRow(const projectLabelRow& row);

base::Result<void> saveProjectLabels(orm::Handle& h, int64_t projectID,
                                     const std::vector<domain::project::Label>& labels);
// Ordered by name (byte order).
base::Result<std::vector<domain::project::Label>> listProjectLabels(orm::Handle& h, int64_t projectID);
// The distinct row ids of the project's labels of these names; unknown
// names are skipped.
base::Result<std::vector<int64_t>> lookupProjectLabelRowIDs(orm::Handle& h, int64_t projectID,
                                                            const std::vector<std::string>& names);

}  // namespace vnx::store
