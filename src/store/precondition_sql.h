#pragma once

// The preconditions of test case versions ("test_case_preconditions") and
// of test sequence versions ("test_sequence_preconditions"). A version's
// preconditions are inserted once, when the version is first stored, and
// never changed; each new version gets rows of its own. Every function runs
// on the caller's handle, normally the transaction of a version store.

#include <cstdint>
#include <vector>

#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The record is its own row: Id, TestVersion (the version's row id), Content.
const orm::Table<domain::test::Precondition>& casePreconditionTable();
const orm::Table<domain::test::Precondition>& sequencePreconditionTable();

// Inserts one new row per precondition, in list order, for the version row
// id; the Id and TestVersion the records carry are not used, and the records
// are not changed.
base::Result<void> savePreconditionsCase(orm::Handle& h, int64_t versionRowID,
                                         const std::vector<domain::test::Precondition>& preconditions);
base::Result<void> savePreconditionsSequence(orm::Handle& h, int64_t versionRowID,
                                             const std::vector<domain::test::Precondition>& preconditions);

// The version's preconditions in the order they were saved.
base::Result<std::vector<domain::test::Precondition>> getPreconditionsCase(orm::Handle& h, int64_t versionRowID);
base::Result<std::vector<domain::test::Precondition>> getPreconditionsSequence(orm::Handle& h, int64_t versionRowID);

// The preconditions of all the versions (by row id) in the order they were
// saved, each carrying its version's row id in TestVersion.
base::Result<std::vector<domain::test::Precondition>> getPreconditionsCaseForVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs);
base::Result<std::vector<domain::test::Precondition>> getPreconditionsSequenceForVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs);

// One case precondition by its row id; an empty one (id 0) when there is
// none.
base::Result<domain::test::Precondition> getPreconditionCaseById(orm::Handle& h, int64_t id);

}  // namespace vnx::store
