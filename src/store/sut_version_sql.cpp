/*
 * Keeps the SUT versions of a project and their variants in two tables, where a variant row points
 * to its version row. Saving goes from project to version to variants and brings the rows in line
 * with what is given: names no longer wanted are deleted, known names keep their row and id, new
 * ones are inserted. Reading goes the same way down. The first error ends a call, and no
 * transaction is opened here, so undoing earlier steps is up to the caller.
 */
#include "store/sut_version_sql.h"

#include <cassert>
#include <set>

#include "platform/base/strconv.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::project::Variant;
using domain::project::Version;

const orm::Table<sutVersionRow>& sutVersionTable() {
  static const orm::Table<sutVersionRow> table(
      "project_versions",
      {{"ID", &sutVersionRow::ID}, {"ProjectID", &sutVersionRow::ProjectID}, {"Name", &sutVersionRow::Name}});
  return table;
}

const orm::Table<sutVariantRow>& sutVariantTable() {
  static const orm::Table<sutVariantRow> table(
      "project_variants",
      {{"ID", &sutVariantRow::ID}, {"VersionID", &sutVariantRow::VersionID}, {"Name", &sutVariantRow::Name}});
  return table;
}

// The map's key decides which stored rows go, while saving uses the Name of the version, so the
// two must be equal.
Result<void> saveSUTVersions(orm::Handle& h, int64_t projectID, const std::map<std::string, Version>& versions) {
  assert(projectID > 0 && "the SUT versions of a stored project");
  auto stored = orm::Select(h, sutVersionTable(), orm::Where().Eq("project_id", projectID));
  if (!stored) return std::move(stored).Err();
  std::vector<int64_t> gone;
  for (const auto& row : *stored) {
    if (!versions.contains(row.Name)) gone.push_back(row.ID);
  }
  if (auto d = orm::Delete(h, sutVersionTable(), orm::Where().In("id", gone)); !d) return std::move(d).Err();
  for (const auto& [name, version] : versions) {
    if (auto r = saveSUTVersion(h, projectID, version); !r) return r;
  }
  return {};
}

Result<void> saveSUTVersion(orm::Handle& h, int64_t projectID, const Version& version) {
  auto stored = orm::First(h, sutVersionTable(), orm::Where().Eq("project_id", projectID).Eq("name", version.Name));
  if (!stored) return std::move(stored).Err();
  // The id 0 stands for a row not yet stored. It is replaced by the stored id, or has to be set by
  // Insert, because the variants are saved under it.
  sutVersionRow row{0, projectID, version.Name};
  if (stored->has_value()) {
    row.ID = (*stored)->ID;
    if (auto r = updateOneByID(h, sutVersionTable(), row); !r) return r;
  } else if (auto r = orm::Insert(h, sutVersionTable(), row); !r) {
    return r;
  }
  return saveSUTVariants(h, row.ID, version.Variants);
}

// With A, B, A stored and B, C, B given, the row of B stays, both rows of A go and C is added
// once. Kept rows are not reordered: if just the order of the list changes, listSUTVariants still
// returns the old one.
Result<void> saveSUTVariants(orm::Handle& h, int64_t versionID, const std::vector<Variant>& variants) {
  assert(versionID > 0 && "the variants of a stored SUT version");
  auto stored = orm::Select(h, sutVariantTable(), orm::Where().Eq("version_id", versionID), orm::OrderBy("id"));
  if (!stored) return std::move(stored).Err();

  // Each name once, in list order.
  std::vector<std::string> wanted;
  std::set<std::string> wantedSet;
  for (const auto& v : variants) {
    if (wantedSet.insert(v.Name).second) wanted.push_back(v.Name);
  }
  // The first stored row of a wanted name stays; every other stored row goes.
  std::set<std::string> kept;
  std::vector<int64_t> gone;
  std::vector<sutVariantRow> stay;
  for (const auto& row : *stored) {
    // The name enters kept only if it is wanted, and the insert fails for a second row of the same
    // name, which sends that duplicate to gone.
    if (wantedSet.contains(row.Name) && kept.insert(row.Name).second) {
      stay.push_back(row);
    } else {
      gone.push_back(row.ID);
    }
  }
  std::vector<sutVariantRow> added;
  for (const auto& name : wanted) {
    if (!kept.contains(name)) added.push_back({0, versionID, name});
  }

  if (auto d = orm::Delete(h, sutVariantTable(), orm::Where().In("id", gone)); !d) return std::move(d).Err();
  for (const auto& row : stay) {
    if (auto r = updateOneByID(h, sutVariantTable(), row); !r) return r;
  }
  return orm::InsertMany(h, sutVariantTable(), added);
}

// Runs one query for the variants of each version. The map orders by name, and if two rows share a
// name, the one with the higher id wins.
Result<std::map<std::string, Version>> listSUTVersions(orm::Handle& h, int64_t projectID) {
  auto rows = orm::Select(h, sutVersionTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::map<std::string, Version> versions;
  for (const auto& row : *rows) {
    auto variants = listSUTVariants(h, row.ID);
    if (!variants) return std::move(variants).Err();
    versions[row.Name] = Version{row.Name, std::move(*variants)};
  }
  return versions;
}

Result<std::vector<Variant>> listSUTVariants(orm::Handle& h, int64_t versionID) {
  auto rows = orm::Select(h, sutVariantTable(), orm::Where().Eq("version_id", versionID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::vector<Variant> variants;
  variants.reserve(rows->size());
  for (const auto& row : *rows) variants.push_back(Variant{row.Name});
  return variants;
}

// An unknown name is an error here, not an empty result.
Result<int64_t> lookupSUTVersionRowID(orm::Handle& h, int64_t projectID, const std::string& name) {
  auto row = orm::First(h, sutVersionTable(), orm::Where().Eq("project_id", projectID).Eq("name", name));
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return Error(fmt::format("no version with name {}", base::Quote(name)));
  return (*row)->ID;
}

// Names without a row are left out silently, so the result can be shorter than the names given.
Result<std::vector<int64_t>> lookupSUTVariantRowIDs(orm::Handle& h, int64_t versionID,
                                                    const std::vector<std::string>& names) {
  return orm::SelectDistinctIntegers(h, sutVariantTable(), "id",
                                     orm::Where().Eq("version_id", versionID).In("name", names));
}

}  // namespace vnx::store
