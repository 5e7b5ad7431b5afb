#pragma once

// What the middleware attached to the current request, gathered into one
// record. Serve (route.h) reads it for every declared route, checks what
// the route needs and hands the handler the records as references; the
// steps of the execution wizard read it again, since a sequence run
// attaches each of its cases to the request in turn.
//
// Every entity is the record the middleware loaded for this request
// (shared, so a handler that changes one changes what later readers of the
// same request see), or null when the request has none.

#include <memory>
#include <source_location>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::web::errors {
class HandlerError;
}

namespace vnx::web::handler {

// The ready answer for a needed entity that is missing: 500 with an empty
// body, the log "error retrieving the entities of the context" with a dump
// of the request. It is built when it is answered, so gathering the
// entities costs no dump; it refers to the request, which must outlive it.
// The body stays empty on purpose: the loading steps of a route answer a
// missing owner, project or test themselves, so a handler that still lacks
// one sits on a route without its step, a fault of the route table that
// the client can do nothing about; the log holds what is needed to find it.
class ContextError {
 public:
  ContextError() = default;
  explicit ContextError(const platform::http::Request* r) : request_(r) {}

  // The finished answer; the log names the place that asks for it.
  errors::HandlerError Finish(std::source_location where = std::source_location::current()) const;
  // Logs the answer and writes it.
  void Respond(platform::http::ResponseWriter& w, std::source_location where = std::source_location::current()) const;

  platform::base::Error AsError(std::source_location where = std::source_location::current()) const;
  operator platform::base::Error() const { return AsError(); }  // NOLINT: implicit by design
  template <class T>
  operator platform::base::Result<T>() const {  // NOLINT: implicit by design
    return AsError();
  }

 private:
  const platform::http::Request* request_ = nullptr;
};

struct ContextEntities {
  // The signed-in user; null when nobody is signed in.
  std::shared_ptr<domain::user::User> User;
  // The name of the addressed user or group; empty outside such routes.
  domain::id::ActorID ContainerID;
  std::shared_ptr<domain::project::Project> Project;
  std::shared_ptr<domain::test::Case> Case;
  std::shared_ptr<domain::test::Sequence> Sequence;
  std::shared_ptr<domain::test::CaseExecutionProtocol> CaseProtocol;
  std::shared_ptr<domain::test::SequenceExecutionProtocol> SequenceProtocol;
  // The answer for a needed entity that is missing (500, empty body).
  ContextError Err;
};

// The entities attached to the request; a key that is absent or holds
// another kind of value leaves its field empty. Never fails, reads no store.
ContextEntities GetContextEntities(const platform::http::Request& r);

}  // namespace vnx::web::handler
