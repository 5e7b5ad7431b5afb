#pragma once

// The table "comment" as the record Comment defines it; the author, the
// author's role and the requester are not stored.

#include "domain/comment/comment.h"
#include "platform/orm/table.h"

namespace vnx::store {

const vnx::platform::orm::Table<domain::comment::Comment>& commentTable();

}  // namespace vnx::store
