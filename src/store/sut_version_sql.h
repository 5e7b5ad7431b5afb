#pragma once

// The SUT versions of a project ("project_versions") and their variants
// ("project_variants"). Saving compares the project's map with the stored
// rows by name: names that stay keep their rows and ids, removed names lose
// theirs (with everything that refers to them), new names get new rows.
// Every function runs on the caller's handle, normally the project store's
// transaction.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct sutVersionRow {
  int64_t ID = 0;
  int64_t ProjectID = 0;
  std::string Name;
};
const orm::Table<sutVersionRow>& sutVersionTable();

struct sutVariantRow {
  int64_t ID = 0;
  int64_t VersionID = 0;
  std::string Name;
};
const orm::Table<sutVariantRow>& sutVariantTable();

base::Result<void> saveSUTVersions(orm::Handle& h, int64_t projectID,
                                   const std::map<std::string, domain::project::Version>& versions);
base::Result<void> saveSUTVersion(orm::Handle& h, int64_t projectID, const domain::project::Version& version);
// A variant name given more than once is stored once.
base::Result<void> saveSUTVariants(orm::Handle& h, int64_t versionID,
                                   const std::vector<domain::project::Variant>& variants);

base::Result<std::map<std::string, domain::project::Version>> listSUTVersions(orm::Handle& h, int64_t projectID);
// In the order the variants were first stored.
base::Result<std::vector<domain::project::Variant>> listSUTVariants(orm::Handle& h, int64_t versionID);

// The row id of the project's version of that name; none is the error
// "no version with name %#v".
base::Result<int64_t> lookupSUTVersionRowID(orm::Handle& h, int64_t projectID, const std::string& name);
// The distinct row ids of the version's variants of these names; unknown
// names are skipped.
base::Result<std::vector<int64_t>> lookupSUTVariantRowIDs(orm::Handle& h, int64_t versionID,
                                                          const std::vector<std::string>& names);

}  // namespace vnx::store
