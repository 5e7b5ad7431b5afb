#pragma once

// Tester assignment to a case (CasePut) or a sequence (SequencePut) with the
// form value "newtesters", a JSON array of user names. Each tester gets one
// new open item on their task list, naming the test; the test itself is not
// saved, so the assignment is not kept with it. The answer is 200 with an
// empty body.

#include <vector>

#include "domain/task/task.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/assignment/stores.h"
#include "web/handler/context_entities.h"
#include "web/handler/route.h"

namespace vnx::web::handler::assignment {

// The users "newtesters" names, in its order. Every name is looked up
// before anything is assigned: a value that is no JSON array of strings is
// the 400 answer "Invalid input", a name without a user the 500 answer
// "assignment failed".
platform::base::Result<std::vector<domain::user::User>> getTesters(const platform::http::Request& r,
                                                                   const store::UserRetriever& us);

// Adds one item about the request's test to each tester's list, list by
// list; a failure ends the loop and leaves the lists before it stored.
platform::base::Result<void> createTaskForTesters(const TaskListAdder& taskListAdder,
                                                  const TaskListGetter& taskListGetter, const ContextEntities& c,
                                                  const std::vector<domain::user::User>& testers,
                                                  domain::task::Type taskType,
                                                  domain::task::ReferenceType referenceType);

// Checks the testers (getTesters); then adds the items.
Body CasePut(const Stores& stores);  // users, taskListAdder, taskListGetter
// The same for a sequence.
Body SequencePut(const Stores& stores);  // users, taskListAdder, taskListGetter

}  // namespace vnx::web::handler::assignment
