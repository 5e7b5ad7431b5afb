#pragma once

// The store operations the middleware steps read through, one narrow
// interface each: the views the stores declare and implement, so a store
// value is handed to a step as it is, and the session check, which the
// routing implements over the session store:
//
//   middleware::Container(users, groups);
//   middleware::Project(std::make_shared<const store::projectsSQL>(engine));
//
// Lookups give the record, none when it does not exist (no error), or the
// error of a failed read.

#include <memory>
#include <optional>
#include <vector>

#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "store/case_store.h"
#include "store/group_store.h"
#include "store/project_store.h"
#include "store/protocol_store.h"
#include "store/sequence_store.h"
#include "store/user_store.h"

namespace vnx::web::middleware {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

class SessionHandler {
 public:
  virtual ~SessionHandler() = default;
  // The signed-in user of the request, or none; an error for a session
  // cookie that cannot be read or names a user that cannot be found.
  virtual base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const = 0;
};

using UserRetriever = store::UserRetriever;    // Get(ActorID)
using GroupRetriever = store::GroupRetriever;  // Get(ActorID)

// The views the stores declare and implement themselves.
using ProjectStore = store::ProjectStore;                    // Get(ProjectID)
using TestCaseStore = store::TestCaseStore;                  // Get(TestID): all versions, newest first
using TestSequenceStore = store::TestSequenceStore;          // Get(TestID): all versions, newest first
using TestCaseRowGetter = store::TestCaseRowGetter;          // GetByRow(Project, row id)
using TestSequenceRowGetter = store::TestSequenceRowGetter;  // GetByRow(Project, row id)
using CaseProtocolStore = store::CaseProtocolStore;          // GetCaseExecutionProtocols(TestID)
using SequenceProtocolStore = store::SequenceProtocolStore;  // GetSequenceExecutionProtocols(TestID)

}  // namespace vnx::web::middleware
