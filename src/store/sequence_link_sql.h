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

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct sequenceRow;

struct sequenceVersionTesterRow {
  int64_t ID = 0;
  int64_t TestSequenceVersion = 0;
  int64_t UserID = 0;
};
const orm::Table<sequenceVersionTesterRow>& sequenceVersionTesterTable();

struct sequenceLabelRow {
  int64_t ID = 0;
  int64_t TestSequence = 0;
  int64_t Label = 0;
};
const orm::Table<sequenceLabelRow>& sequenceLabelTable();

// Links the version to the users named in the map (by each user's Name;
// names without an account are dropped). Called once, right after the
// version row is inserted.
base::Result<void> saveTestersForSequenceVersion(orm::Handle& h, int64_t versionRowID,
                                                 const std::map<std::string, domain::user::User>& testers);
// The testers of each of the sequence versions (by version row id) by user
// name, read from the users rows; versions without testers are absent.
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>>
listTestersForSequenceVersions(orm::Handle& h, const std::vector<int64_t>& versionRowIDs);

// Replaces the sequence's label links by the project's labels named in the
// list (each at most once; names the project lacks are dropped).
base::Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence,
                                      const std::vector<domain::project::Label>& labels);
// The labels of each of the sequences (by sequence row id) ordered by name;
// sequences without labels are absent.
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> listSequenceLabels(
    orm::Handle& h, const std::vector<int64_t>& sequenceRowIDs);

}  // namespace vnx::store
