#pragma once

// What a route needs before its handler runs, declared where the route is
// registered (web/routing/routes.cpp), and the one place that answers a
// handler's failure:
//
//   del(testcase, "", {.needs = Records::Case, .may = &Permissions::DeleteCase},
//       deletion::CaseDelete(h.deletion));
//
// Serve checks, in this order:
//   1. the records of `needs`, attached by the route's loading steps: a
//      missing one is the 500 with an empty body of ContextError, a fault
//      of the route table (the loading steps answer a missing owner,
//      project, test or protocol themselves; routes.cpp derives the steps
//      from `needs`, or checks the ones it is given when the table is
//      built);
//   2. `inputFirst`, a check of the request whose fault is told to anybody,
//      signed in or not;
//   3. with `.visitor = Visitor::Refused`, a signed-in user: 403
//      "Unauthorized" (or `visitorAnswer`) for anybody else, whatever the
//      flag says;
//   4. `administrator`: 403 "Unauthorized" for anybody but an
//      administrator, always or when the form asks for what only an
//      administrator may do;
//   5. the flag `may` of the user's permissions in the project, which the
//      project's owner need not hold with `.owner = Owner::Admitted`: 403
//      "Unauthorized" without it.
// Then it calls the handler with the records as references. The handler
// writes its answer and returns Answered(), or returns what failed: an
// error answer (errors::HandlerError) as it was built; a store's error of
// a test or project deleted meanwhile (store::IsGone of a case or
// sequence, store::IsProjectMissing) as the 404 of one that does not
// exist; any other error as the 500 page "Not yet recognized error!" whose
// log names the place the handler returned it from.
//
// A declaration that could never change an answer is refused when the table
// is built (Serve throws std::logic_error): a flag without a project, the
// owner admitted without a flag, a visitor's answer without refusing
// visitors, and refusing visitors where the administrator's rule or the flag
// refuses every visitor anyway.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/project/role.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"

namespace vnx::web::handler {

// The records a handler works on; each includes the ones above it.
enum class Records {
  None,              // routes outside a project
  Project,           // the project (and its owner)
  Case,              // the project and one of its test cases
  Sequence,          // the project and one of its test sequences
  CaseProtocol,      // the case and one of its protocols
  SequenceProtocol,  // the sequence and one of its protocols
};

// Whether the records `have` include the records `needs`.
constexpr bool Includes(Records have, Records needs) {
  switch (needs) {
    case Records::None:
      return true;
    case Records::Project:
      return have != Records::None;
    case Records::Case:
      return have == Records::Case || have == Records::CaseProtocol;
    case Records::Sequence:
      return have == Records::Sequence || have == Records::SequenceProtocol;
    case Records::CaseProtocol:
    case Records::SequenceProtocol:
      return have == needs;
  }
  return false;
}

// What a visitor (nobody signed in) meets before the permission is asked.
enum class Visitor {
  AsPermitted,  // the permissions of a visitor decide, as for anybody
  Refused,      // refused before the permission is asked
};

// Whether the project's owner passes without the route's flag.
enum class Owner {
  AsPermitted,  // the owner holds the flags of the owner's role, as anybody
  Admitted,     // the owner passes whatever the role says
};

// Who must be an administrator of the system, which is no flag of a project.
struct Administrator {
  enum class When { Never, Always, FormAsks };
  When when = When::Never;
  // With FormAsks: the form value that asks for what only an administrator
  // may do when it is exactly "true".
  const char* formKey = nullptr;

  static constexpr Administrator Always() { return {When::Always, nullptr}; }
  static constexpr Administrator WhenFormAsks(const char* key) { return {When::FormAsks, key}; }
};

using Permissions = domain::project::Permissions;

// A check of the request, or the answer to its fault.
using RequestCheck = platform::base::Result<void> (*)(const platform::http::Request&);
// An answer built for the request.
using RequestAnswer = platform::base::Error (*)(const platform::http::Request&);

// The fields stand in the order Serve checks them.
struct Route {
  Records needs = Records::None;
  // Answered before anybody is asked who they are; none when null.
  RequestCheck inputFirst = nullptr;
  Visitor visitor = Visitor::AsPermitted;
  // What a refused visitor is answered instead of 403 "Unauthorized"; none
  // when null.
  RequestAnswer visitorAnswer = nullptr;
  Administrator administrator = {};
  // The flag the user must hold in the project; none when null. A route with
  // a flag needs a project.
  bool Permissions::*may = nullptr;
  Owner owner = Owner::AsPermitted;
};

// The records of the request, non-null as the route declared them.
class Entities {
 public:
  explicit Entities(ContextEntities c) : c_(std::move(c)) {}

  // The signed-in user; null for a visitor (never on a route that refuses
  // visitors).
  domain::user::User* User() const { return c_.User.get(); }
  // The name of the addressed user or group; empty outside project routes.
  const domain::id::ActorID& Container() const { return c_.ContainerID; }
  // Each of these is there when the route's `needs` includes it.
  domain::project::Project& Project() const { return *c_.Project; }
  domain::test::Case& Case() const { return *c_.Case; }
  domain::test::Sequence& Sequence() const { return *c_.Sequence; }
  domain::test::CaseExecutionProtocol& CaseProtocol() const { return *c_.CaseProtocol; }
  domain::test::SequenceExecutionProtocol& SequenceProtocol() const { return *c_.SequenceProtocol; }
  // The user's permissions in the project.
  Permissions Permitted() const { return c_.Project->GetPermissions(c_.User.get()); }
  // The same records as shared pointers, for what keeps one beyond the
  // call or hands it to code that takes the shared form.
  const ContextEntities& Shared() const { return c_; }

 private:
  ContextEntities c_;
};

// What a handler returns: its answer written, or the failure to answer.
class [[nodiscard]] Outcome {
 public:
  // A failure; the place is where the handler returned it.
  Outcome(platform::base::Error err,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current())
      : err_(std::move(err)), where_(where) {}
  Outcome(const errors::HandlerError& answer,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current())
      : err_(answer.AsError()), where_(where) {}
  Outcome(const ContextError& missing,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current())
      : err_(missing.AsError(where)), where_(where) {}
  // A failure when the result is one, otherwise Answered().
  Outcome(platform::base::Result<void> result,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current());

  // The handler wrote its answer.
  static Outcome Answered() { return Outcome(); }

  bool Failed() const { return err_.has_value(); }
  // Writes the failure's answer; nothing when the handler answered.
  void Answer(platform::http::ResponseWriter& w, const platform::http::Request& r) const;

 private:
  Outcome() = default;
  std::optional<platform::base::Error> err_;
  std::source_location where_;
};

inline Outcome Answered() { return Outcome::Answered(); }
// The request's client has gone (Request::ClientGone) before its answer
// was built: nothing is written, and the server sends nothing.
inline Outcome Abandoned() { return Outcome::Answered(); }

// A handler under a declared route.
using Body = std::function<Outcome(const Entities&, platform::http::ResponseWriter&, platform::http::Request&)>;

// The route's checks, then the handler, then its failure answered.
platform::http::Handler Serve(Route route, Body body);

}  // namespace vnx::web::handler
