#pragma once

// What the store's own sources share of the comment store: the removal of
// a deleted test's comments, on a caller's handle. Nothing above the store
// includes it.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "store/comment_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// Removes the comments of the test row of that kind; for the stores that
// delete tests.
base::Result<void> deleteCommentsForTestRow(orm::Handle& h, int64_t testRowID, domain::id::TestKind kind);

}  // namespace vnx::store
