#pragma once

// The links of the test case store: the SUT variants of a case version
// ("test_case_version_project_variants"), its testers
// ("test_case_version_testers") and the labels of a case
// ("test_case_labels"). Only row ids are stored; names, display names,
// e-mails, label descriptions and colours are read from the linked rows on
// every load, so a link follows its row and is lost with it. The functions
// run on the caller's handle, inside the case store's transaction.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/case_rows.h"
#include "store/link_sql.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct caseVersionSUTVariantRow {
  int64_t ID = 0;
  int64_t TestCaseVersion = 0;
  int64_t ProjectVariant = 0;
};
const orm::Table<caseVersionSUTVariantRow>& caseVersionSUTVariantTable();

// The tester and label links, kept as the sequences keep theirs (link_sql.h).
const orm::Table<linkRow>& caseVersionTesterTable();
const orm::Table<linkRow>& caseLabelTable();

// Links the new version to the project's variants named in the map: each
// entry's Version (not its key) is looked up by name in the project, where a
// name the project lacks is the error "no version with name %#v"; variant
// names the SUT version lacks are dropped, a name given twice is linked once.
base::Result<void> saveSUTVersionsForCaseVersion(orm::Handle& h, int64_t projectRowID, int64_t versionRowID,
                                                 const domain::test::SUTVersions& versions);
base::Result<void> saveSUTVariantsForCaseVersion(orm::Handle& h, int64_t versionRowID, int64_t sutVersionRowID,
                                                 const std::vector<domain::project::Variant>& variants);
// The linked variants of each of the case versions (by version row id),
// grouped under their SUT versions' names, each group in the variants' row
// order; a SUT version without a linked variant is absent, and so is a case
// version without any. Each distinct set of linked variants is built once:
// the versions of a case, and the cases of a project made alike, mostly
// link the same variants, and a reader that only compares or copies the
// SUT versions need not build them for every version.
struct caseVersionSUTSets {
  std::vector<domain::test::SUTVersions> sets;     // each distinct one once, none empty
  std::unordered_map<int64_t, std::size_t> setOf;  // version row id → its place in sets

  // The SUT versions of the version, or null for a version without any.
  const domain::test::SUTVersions* Of(int64_t versionRowID) const {
    auto at = setOf.find(versionRowID);
    return at == setOf.end() ? nullptr : &sets[at->second];
  }
};
base::Result<caseVersionSUTSets> listSUTVersionSetsForCaseVersions(orm::Handle& h,
                                                                   const std::vector<int64_t>& versionRowIDs);

// saveTesterLinks, listTesterLinks, replaceLabelLinks and listLabelLinks on
// the case tables.
base::Result<void> saveTestersForCaseVersion(orm::Handle& h, int64_t versionRowID,
                                             const std::map<std::string, domain::user::User>& testers);
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>> listTestersForCaseVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs);

base::Result<void> saveCaseLabels(orm::Handle& h, const caseRow& testCase,
                                  const std::vector<domain::project::Label>& labels);
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> listCaseLabels(
    orm::Handle& h, const std::vector<int64_t>& caseRowIDs);

}  // namespace vnx::store
