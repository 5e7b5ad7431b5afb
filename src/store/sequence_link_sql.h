#pragma once

// The links of the test sequence store: the testers of a sequence version
// ("test_sequence_version_testers") and the labels of a sequence
// ("test_sequence_labels"). Only row ids are stored; names, display names,
// e-mails, label descriptions and colours are read from the linked rows on
// every load. The functions run on the caller's handle, inside the sequence
// store's transaction.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/link_sql.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct sequenceRow;

// The links, kept as the cases keep theirs (link_sql.h).
const orm::Table<linkRow>& sequenceVersionTesterTable();
const orm::Table<linkRow>& sequenceLabelTable();

// saveTesterLinks, listTesterLinks, replaceLabelLinks and listLabelLinks on
// the sequence tables. The testers are saved once, right after the version
// row is inserted.
base::Result<void> saveTestersForSequenceVersion(orm::Handle& h, int64_t versionRowID,
                                                 const std::map<std::string, domain::user::User>& testers);
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>> listTestersForSequenceVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs);

base::Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence,
                                      const std::vector<domain::project::Label>& labels);
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> listSequenceLabels(
    orm::Handle& h, const std::vector<int64_t>& sequenceRowIDs);

}  // namespace vnx::store
