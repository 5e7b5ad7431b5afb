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
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/label_sql.h"
#include "store/user_sql.h"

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
// The version's testers by user name, read from the users rows.
base::Result<std::map<std::string, domain::user::User>> listTestersForSequenceVersion(orm::Handle& h,
                                                                                       int64_t versionRowID);
base::Result<std::vector<userRow>> listUserRowsForSequenceVersion(orm::Handle& h, int64_t versionRowID);

// Replaces the sequence's label links by the project's labels named in the
// list (each at most once; names the project lacks are dropped).
base::Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence,
                                      const std::vector<domain::project::Label>& labels);
// The sequence's labels ordered by name.
base::Result<std::vector<domain::project::Label>> listSequenceLabels(orm::Handle& h, int64_t sequenceRowID);
base::Result<std::vector<projectLabelRow>> listLabelRowsForSequence(orm::Handle& h, int64_t sequenceRowID);

}  // namespace vnx::store
