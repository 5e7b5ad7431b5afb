#pragma once

// The task list store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/task_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/task_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class taskSQL final : public Tasks {
 public:
  explicit taskSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> Add(const domain::task::List& list) const override;
  base::Result<void> AddAll(const std::vector<domain::task::List>& lists) const override;
  base::Result<std::optional<domain::task::List>> Get(const std::string& username) const override;
  base::Result<std::vector<Assignee>> Assignees(const domain::id::TestID& test) const override;
  base::Result<std::vector<Assignee>> LoadedAssignees(const domain::id::TestID& test, int64_t projectRowID,
                                                      int64_t testRowID) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The task list store on the engine.
std::shared_ptr<taskSQL> GetTaskStore(std::shared_ptr<orm::Engine> e);

}  // namespace vnx::store
