#pragma once

// The comment store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/comment_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/comment_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class commentsSql final : public Comments {
 public:
  explicit commentsSql(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> InsertComment(domain::comment::Comment& comment, CommentedTest test,
                                   const domain::user::User& author) const override;
  base::Result<domain::comment::Comment> GetComment(int64_t id, const domain::project::Project* project) const override;
  base::Result<std::vector<domain::comment::Comment>> GetCommentsForTest(CommentedTest test,
                                                                         const CommentReader* reader) const override;
  base::Result<void> UpdateComment(domain::comment::Comment& comment) const override;
  base::Result<void> DeleteCommentsForTest(CommentedTest test) const override;
  base::Result<void> UpdateCommentText(domain::comment::Comment& comment) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The comment store on the engine.
std::shared_ptr<commentsSql> GetCommentStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
