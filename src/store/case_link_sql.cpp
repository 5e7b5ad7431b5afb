#include "store/case_link_sql.h"

#include <algorithm>

#include "platform/orm/query.h"
#include "store/label_sql.h"
#include "store/sut_version_sql.h"
#include "store/user_sql.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::project::Variant;
using domain::project::Version;
using domain::user::User;

const orm::Table<caseVersionSUTVariantRow>& caseVersionSUTVariantTable() {
  static const orm::Table<caseVersionSUTVariantRow> table(
      "test_case_version_project_variants", {{"ID", &caseVersionSUTVariantRow::ID},
                                             {"TestCaseVersion", &caseVersionSUTVariantRow::TestCaseVersion},
                                             {"ProjectVariant", &caseVersionSUTVariantRow::ProjectVariant}});
  return table;
}

const orm::Table<caseVersionTesterRow>& caseVersionTesterTable() {
  static const orm::Table<caseVersionTesterRow> table("test_case_version_testers",
                                                      {{"ID", &caseVersionTesterRow::ID},
                                                       {"TestCaseVersion", &caseVersionTesterRow::TestCaseVersion},
                                                       {"UserID", &caseVersionTesterRow::UserID}});
  return table;
}

const orm::Table<caseLabelRow>& caseLabelTable() {
  static const orm::Table<caseLabelRow> table(
      "test_case_labels",
      {{"ID", &caseLabelRow::ID}, {"TestCase", &caseLabelRow::TestCase}, {"Label", &caseLabelRow::Label}});
  return table;
}

Result<void> saveSUTVersionsForCaseVersion(orm::Handle& h, int64_t projectRowID, int64_t versionRowID,
                                           const domain::test::SUTVersions& versions) {
  for (const auto& [key, version] : versions) {
    auto sutVersion = lookupSUTVersionRowID(h, projectRowID, version.Name);
    if (!sutVersion) return std::move(sutVersion).Err();
    if (auto r = saveSUTVariantsForCaseVersion(h, versionRowID, *sutVersion, version.Variants); !r) return r;
  }
  return {};
}

Result<void> saveSUTVariantsForCaseVersion(orm::Handle& h, int64_t versionRowID, int64_t sutVersionRowID,
                                           const std::vector<Variant>& variants) {
  std::vector<std::string> names;
  names.reserve(variants.size());
  for (const auto& v : variants) names.push_back(v.Name);
  auto ids = lookupSUTVariantRowIDs(h, sutVersionRowID, names);
  if (!ids) return std::move(ids).Err();
  std::vector<caseVersionSUTVariantRow> rows;
  rows.reserve(ids->size());
  for (int64_t id : *ids) rows.push_back({0, versionRowID, id});
  return orm::InsertMany(h, caseVersionSUTVariantTable(), rows);
}

Result<domain::test::SUTVersions> listSUTVersionsForCaseVersion(orm::Handle& h, int64_t versionRowID) {
  auto ids = orm::SelectDistinctIntegers(h, caseVersionSUTVariantTable(), "project_variant",
                                         orm::Where().Eq("test_case_version", versionRowID));
  if (!ids) return std::move(ids).Err();
  auto variants = orm::Select(h, sutVariantTable(), orm::Where().In("id", *ids), orm::OrderBy("id"));
  if (!variants) return std::move(variants).Err();

  // Groups in the order of their first variant, variants in row order.
  std::vector<std::pair<int64_t, std::vector<Variant>>> groups;
  for (const auto& row : *variants) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == row.VersionID; });
    if (g == groups.end()) {
      groups.push_back({row.VersionID, {}});
      g = std::prev(groups.end());
    }
    g->second.push_back(Variant{row.Name});
  }
  domain::test::SUTVersions out;
  for (auto& [versionID, group] : groups) {
    auto version = orm::FindByID(h, sutVersionTable(), versionID);
    if (!version) return std::move(version).Err();
    if (!version->has_value()) continue;
    const std::string& name = (*version)->Name;
    out[name] = Version{name, std::move(group)};
  }
  return out;
}

Result<void> saveTestersForCaseVersion(orm::Handle& h, int64_t versionRowID,
                                       const std::map<std::string, User>& testers) {
  std::vector<std::string> names;
  names.reserve(testers.size());
  for (const auto& [key, user] : testers) names.push_back(user.Name);
  auto ids = lookupUserRowIDs(h, names);
  if (!ids) return std::move(ids).Err();
  std::vector<caseVersionTesterRow> rows;
  rows.reserve(ids->size());
  for (int64_t id : *ids) rows.push_back({0, versionRowID, id});
  return orm::InsertMany(h, caseVersionTesterTable(), rows);
}

Result<std::map<std::string, User>> listTestersForCaseVersion(orm::Handle& h, int64_t versionRowID) {
  auto ids = orm::SelectDistinctIntegers(h, caseVersionTesterTable(), "user_id",
                                         orm::Where().Eq("test_case_version", versionRowID));
  if (!ids) return std::move(ids).Err();
  auto users = orm::Select(h, userTable(), orm::Where().In("id", *ids));
  if (!users) return std::move(users).Err();
  std::map<std::string, User> out;
  for (const auto& row : *users) out[row.Name] = userFromRow(row);
  return out;
}

Result<void> saveCaseLabels(orm::Handle& h, const caseRow& testCase, const std::vector<Label>& labels) {
  if (auto d = orm::Delete(h, caseLabelTable(), orm::Where().Eq("test_case", testCase.Id)); !d) {
    return std::move(d).Err();
  }
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& l : labels) names.push_back(l.Name);
  auto ids = lookupProjectLabelRowIDs(h, testCase.ProjectID, names);
  if (!ids) return std::move(ids).Err();
  std::vector<caseLabelRow> rows;
  rows.reserve(ids->size());
  for (int64_t id : *ids) rows.push_back({0, testCase.Id, id});
  return orm::InsertMany(h, caseLabelTable(), rows);
}

Result<std::vector<Label>> listCaseLabels(orm::Handle& h, const caseRow& testCase) {
  auto ids = orm::SelectDistinctIntegers(h, caseLabelTable(), "label", orm::Where().Eq("test_case", testCase.Id));
  if (!ids) return std::move(ids).Err();
  auto rows = orm::Select(h, projectLabelTable(), orm::Where().In("id", *ids), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();
  std::vector<Label> labels;
  labels.reserve(rows->size());
  for (const auto& row : *rows) labels.push_back(labelFromRow(row));
  std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.Name < b.Name; });
  return labels;
}

}  // namespace vnx::store
