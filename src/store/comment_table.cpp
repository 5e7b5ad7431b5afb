/*
 * Maps the stored fields of Comment to the table "comment" in one shared object, from which the
 * start-up synchronisation makes the table or adds the columns it lacks.
 */
#include "store/comment_table.h"

namespace vnx::store {

using domain::comment::Comment;
namespace orm = vnx::platform::orm;

// The static local is built on the first call and lives until the process ends, so callers may
// keep the reference. SQLite adds a NOT NULL column to an existing table only with a default,
// hence the one of IsEdit.
const orm::Table<Comment>& commentTable() {
  static const orm::Table<Comment> table("comment", {{"Id", &Comment::Id},
                                                     {"CreatedAt", &Comment::CreatedAt},
                                                     {"UpdatedAt", &Comment::UpdatedAt},
                                                     {"DeletedAt", &Comment::DeletedAt},
                                                     {"TestId", &Comment::TestId},
                                                     {"AuthorId", &Comment::AuthorId},
                                                     {"Text", &Comment::Text},
                                                     {"TestVersionNr", &Comment::TestVersionNr},
                                                     {"IsCase", &Comment::IsCase},
                                                     {"IsEdit", &Comment::IsEdit, "NOT NULL DEFAULT 0"}});
  return table;
}

}  // namespace vnx::store
