/*
 * Writes and reads the rows that link a case version to SUT variants and testers, and a case to
 * its labels. The variant side is worked out here: saving turns names into row ids and inserts a
 * link for each id, while loading goes from links to variants to SUT versions and lets versions
 * with equal variants share one set. Testers and labels are passed on to the general link
 * functions with the matching table. No transaction is opened here; the first error goes back to
 * the caller.
 */
#include "store/case_link_sql.h"

#include <cassert>
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "platform/orm/query.h"
#include "store/label_sql.h"
#include "store/batch_sql.h"
#include "store/sut_version_sql.h"
#include "store/user_rows.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::project::Variant;
using domain::project::Version;
using domain::user::User;

// Built on the first call and kept for the life of the program. The mapped TestCaseVersion is the
// column test_case_version that readVariantLinks selects by.
const orm::Table<caseVersionSUTVariantRow>& caseVersionSUTVariantTable() {
  static const orm::Table<caseVersionSUTVariantRow> table(
      "test_case_version_project_variants", {{"ID", &caseVersionSUTVariantRow::ID},
                                             {"TestCaseVersion", &caseVersionSUTVariantRow::TestCaseVersion},
                                             {"ProjectVariant", &caseVersionSUTVariantRow::ProjectVariant}});
  return table;
}

// The shared linkRow gets its meaning from the mapping: here Record is the case version's row id
// and Target the user's.
const orm::Table<linkRow>& caseVersionTesterTable() {
  static const orm::Table<linkRow> table(
      "test_case_version_testers",
      {{"ID", &linkRow::ID}, {"TestCaseVersion", &linkRow::Record}, {"UserID", &linkRow::Target}});
  return table;
}

const orm::Table<linkRow>& caseLabelTable() {
  static const orm::Table<linkRow> table(
      "test_case_labels", {{"ID", &linkRow::ID}, {"TestCase", &linkRow::Record}, {"Label", &linkRow::Target}});
  return table;
}

Result<void> saveSUTVersionsForCaseVersion(orm::Handle& h, int64_t projectRowID, int64_t versionRowID,
                                           const domain::test::SUTVersions& versions) {
  assert(projectRowID > 0 && versionRowID > 0 && "the links of a stored version");
  for (const auto& [key, version] : versions) {
    // Entries are saved one by one, so a failed lookup ends the loop after earlier entries have
    // inserted their links; the caller's transaction has to take those back.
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
  // Rows are made from the ids found, not from the names given, so there can be fewer of them. The
  // 0 is the link's own ID, not yet given.
  for (int64_t id : *ids) rows.push_back({0, versionRowID, id});
  return orm::InsertMany(h, caseVersionSUTVariantTable(), rows);
}

namespace {

// The variant links of the versions. A version of every case of a project
// is read at once, each with a few links: the two numbers are read straight
// from the cursor (the covering index answers them), and anything but two
// integers is left to the general row reader and its errors.
Result<std::vector<caseVersionSUTVariantRow>> readVariantLinks(orm::Handle& h, const std::vector<int64_t>& versionIDs) {
  const auto& table = caseVersionSUTVariantTable();
  std::vector<caseVersionSUTVariantRow> links;
  const idStatement st =
      selectByIDRanges(table.Name(), {"test_case_version", "project_variant"}, "test_case_version", versionIDs);
  if (st.none) return links;
  orm::detail::RowReader<caseVersionSUTVariantRow> reader(table);
  auto r = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> Result<void> {
    const auto version = c.StoredInteger(0);
    const auto variant = c.StoredInteger(1);
    if (version && variant) {
      links.push_back({0, *version, *variant});
      return {};
    }
    if (!st.Named(c)) return {};
    // The row is filled in place at the end of links. If the reader fails, the Scan fails too and
    // the whole list is given up, half-read link included.
    return reader.Read(c, links.emplace_back());
  });
  if (!r) return std::move(r).Err();
  return links;
}

}  // namespace

Result<caseVersionSUTSets> listSUTVersionSetsForCaseVersions(orm::Handle& h,
                                                             const std::vector<int64_t>& versionRowIDs) {
  auto links = readVariantLinks(h, versionRowIDs);
  if (!links) return std::move(links).Err();
  // Each version's links in a run, each variant once, in row order.
  std::sort(links->begin(), links->end(), [](const auto& a, const auto& b) {
    return std::tie(a.TestCaseVersion, a.ProjectVariant) < std::tie(b.TestCaseVersion, b.ProjectVariant);
  });
  // unique drops only equal neighbours, so it depends on the sort above. Links (5,2), (5,1),
  // (5,2), (6,1) are sorted to (5,1), (5,2), (5,2), (6,1) and end as (5,1), (5,2), (6,1).
  links->erase(std::unique(links->begin(), links->end(),
                           [](const auto& a, const auto& b) {
                             return a.TestCaseVersion == b.TestCaseVersion && a.ProjectVariant == b.ProjectVariant;
                           }),
               links->end());

  std::vector<int64_t> variantIDs;
  variantIDs.reserve(links->size());
  for (const auto& l : *links) variantIDs.push_back(l.ProjectVariant);
  auto variants = selectRowsByIDs(h, sutVariantTable(), "id", variantIDs);
  if (!variants) return std::move(variants).Err();
  // The map points into *variants, and sutName below into *suts, so neither vector may be changed
  // or moved from until the sets are built.
  std::unordered_map<int64_t, const sutVariantRow*> variantByID;
  std::vector<int64_t> sutIDs;
  for (const auto& row : *variants) {
    variantByID.emplace(row.ID, &row);
    sutIDs.push_back(row.VersionID);
  }
  auto suts = selectRowsByIDs(h, sutVersionTable(), "id", sutIDs);
  if (!suts) return std::move(suts).Err();
  std::unordered_map<int64_t, const std::string*> sutName;
  for (const auto& row : *suts) sutName.emplace(row.ID, &row.Name);

  caseVersionSUTSets out;
  out.setOf.reserve(versionRowIDs.size());
  // The variants each set was built of; those that give no SUT version
  // (their rows are gone) stand for none.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Keyed by the sorted variant ids of a version. If versions 5 and 6 both link variants 1 and 2,
  // the key {1, 2} is built once as sets[0], and setOf maps 5 and 6 to 0.
  std::map<std::vector<int64_t>, std::size_t> setOfVariants;
  std::vector<int64_t> runVariants;
  std::vector<std::pair<int64_t, std::vector<Variant>>> groups;
  for (auto run = links->begin(); run != links->end();) {
    const int64_t versionRowID = run->TestCaseVersion;
    const auto end = std::find_if(run, links->end(), [&](const auto& l) { return l.TestCaseVersion != versionRowID; });
    runVariants.clear();
    for (auto l = run; l != end; ++l) runVariants.push_back(l->ProjectVariant);
    run = end;
    // A new key starts as kNone and keeps it if no SUT version comes out, so a later version with
    // the same variants skips the build as well.
    auto [known, fresh] = setOfVariants.try_emplace(runVariants, kNone);
    if (fresh) {
      // Groups in the order of their first variant, variants in row order.
      groups.clear();
      for (int64_t variantID : runVariants) {
        auto variant = variantByID.find(variantID);
        if (variant == variantByID.end()) continue;
        const sutVariantRow& row = *variant->second;
        // Variants of one SUT version need not be neighbours: ids 1, 2, 3 under SUT versions 10,
        // 11, 10 give the group of 10 with variants 1 and 3, then that of 11 with variant 2.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == row.VersionID; });
        if (g == groups.end()) g = groups.insert(groups.end(), {row.VersionID, {}});
        g->second.push_back(Variant{row.Name});
      }
      domain::test::SUTVersions versions;
      for (auto& [sutID, group] : groups) {
        auto name = sutName.find(sutID);
        if (name == sutName.end()) continue;
        versions[*name->second] = Version{*name->second, std::move(group)};
      }
      if (!versions.empty()) {
        known->second = out.sets.size();
        out.sets.push_back(std::move(versions));
      }
    }
    // No entry is made for a version whose set is empty, which is how Of comes to return null for
    // it.
    if (known->second != kNone) out.setOf.emplace(versionRowID, known->second);
  }
  return out;
}

Result<void> saveTestersForCaseVersion(orm::Handle& h, int64_t versionRowID,
                                       const std::map<std::string, User>& testers) {
  assert(versionRowID > 0 && "the testers of a stored version");
  return saveTesterLinks(h, caseVersionTesterTable(), versionRowID, testers);
}

Result<std::unordered_map<int64_t, std::map<std::string, User>>> listTestersForCaseVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs) {
  return listTesterLinks(h, caseVersionTesterTable(), versionRowIDs);
}

Result<void> saveCaseLabels(orm::Handle& h, const caseRow& testCase, const std::vector<Label>& labels) {
  // Both asserts vanish in a build with NDEBUG, so the open write transaction and the stored case
  // remain the caller's duty.
  assert(h.InWriteTransaction() && "the labels are replaced in the write that addresses the case");
  assert(testCase.Id > 0 && "the labels of a stored case");
  return replaceLabelLinks(h, caseLabelTable(), testCase.Id, testCase.ProjectID, labels);
}

Result<std::unordered_map<int64_t, std::vector<Label>>> listCaseLabels(orm::Handle& h,
                                                                       const std::vector<int64_t>& caseRowIDs) {
  return listLabelLinks(h, caseLabelTable(), caseRowIDs);
}

}  // namespace vnx::store
