/*
 * Looks up the request's attached values by key and type and gathers them into one record,
 * together with a ready error for whatever is missing. A failed lookup gives null, so callers test
 * the field they need and answer with Err, whose forms all go through Finish.
 */
#include "web/handler/context_entities.h"

#include "domain/group/group.h"
#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {

namespace http = platform::http;
namespace base = platform::base;
namespace middleware = web::middleware;

errors::HandlerError ContextError::Finish(std::source_location where) const { return InvalidRequest(request_, where); }

void ContextError::Respond(http::ResponseWriter& w, std::source_location where) const {
  errors::Respond(Finish(where), w);
}

base::Error ContextError::AsError(std::source_location where) const { return Finish(where).AsError(); }

ContextEntities GetContextEntities(const http::Request& r) {
  ContextEntities c;
  c.User = middleware::FromContext<domain::user::User>(r, middleware::kUserKey);
  // Users and groups share one key, so the stored type decides which branch fills the name.
  if (auto u = middleware::FromContext<domain::user::User>(r, middleware::kContainerKey)) {
    c.ContainerID = u->ID();
  } else if (auto g = middleware::FromContext<domain::group::Group>(r, middleware::kContainerKey)) {
    c.ContainerID = g->ID();
  }
  c.Project = middleware::FromContext<domain::project::Project>(r, middleware::kProjectKey);
  c.Case = middleware::FromContext<domain::test::Case>(r, middleware::kTestCaseKey);
  c.Sequence =
      middleware::FromContext<domain::test::Sequence>(r, middleware::testSequenceKey, middleware::kTestSequenceKey);
  // Both protocols share a key too: the stored type fits at most one of these fields, and the
  // other stays null.
  c.CaseProtocol = middleware::FromContext<domain::test::CaseExecutionProtocol>(r, middleware::kProtocolKey);
  c.SequenceProtocol = middleware::FromContext<domain::test::SequenceExecutionProtocol>(r, middleware::kProtocolKey);
  c.Err = ContextError(&r);
  return c;
}

}  // namespace vnx::web::handler
