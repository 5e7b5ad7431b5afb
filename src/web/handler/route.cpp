#include "web/handler/route.h"

#include <stdexcept>

#include "store/gone_error.h"
#include "store/project_store.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler {

namespace http = platform::http;
using domain::id::TestKind;

namespace {

bool hasRecords(const ContextEntities& c, Records needs) {
  const bool project = c.Project != nullptr;
  switch (needs) {
    case Records::None:
      return true;
    case Records::Project:
      return project;
    case Records::Case:
      return project && c.Case != nullptr;
    case Records::Sequence:
      return project && c.Sequence != nullptr;
    case Records::CaseProtocol:
      return project && c.Case != nullptr && c.CaseProtocol != nullptr;
    case Records::SequenceProtocol:
      return project && c.Sequence != nullptr && c.SequenceProtocol != nullptr;
  }
  return false;
}

// The most a visitor may ever hold: the flags of a visitor in a public
// project, which no other visibility or membership raises.
bool visitorMayHold(bool Permissions::*may) {
  domain::project::Project open;
  open.Visibility = domain::visibility::Visibility::Public;
  return open.GetPermissions(nullptr).*may;
}

// The faults of a declaration that would make it say what no request meets.
void checkDeclaration(const Route& route) {
  if (route.may != nullptr && route.needs == Records::None) {
    throw std::logic_error("A route asks for a permission without a project to hold it in.");
  }
  if (route.owner == Owner::Admitted && route.may == nullptr) {
    throw std::logic_error("A route admits the owner beside no flag.");
  }
  if (route.visitorAnswer != nullptr && route.visitor != Visitor::Refused) {
    throw std::logic_error("A route answers visitors it does not refuse.");
  }
  if (route.administrator.when == Administrator::When::FormAsks && route.administrator.formKey == nullptr) {
    throw std::logic_error("A route asks for an administrator by no form value.");
  }
  // Refusing visitors changes an answer only where a visitor could pass
  // otherwise, or where a visitor is answered otherwise.
  if (route.visitor == Visitor::Refused && route.visitorAnswer == nullptr) {
    const bool administratorOnly = route.administrator.when == Administrator::When::Always;
    const bool flagRefuses = route.may != nullptr && !visitorMayHold(route.may);
    if (administratorOnly || flagRefuses) {
      throw std::logic_error("A route refuses visitors whom its other checks refuse anyway.");
    }
  }
}

bool isAdministrator(const ContextEntities& c) { return c.User != nullptr && c.User->IsAdmin; }

bool administratorAsked(const Administrator& rule, http::Request& r) {
  switch (rule.when) {
    case Administrator::When::Never:
      return false;
    case Administrator::When::Always:
      return true;
    case Administrator::When::FormAsks:
      return r.FormValue(rule.formKey) == "true";
  }
  return true;
}

bool permitted(const Route& route, const ContextEntities& c) {
  if (route.may == nullptr) return true;
  if (route.owner == Owner::Admitted && c.Project->IsOwner(c.User.get())) return true;
  return c.Project->GetPermissions(c.User.get()).*route.may;
}

}  // namespace

Outcome::Outcome(platform::base::Result<void> result, std::source_location where) : where_(where) {
  if (!result.Ok()) err_ = std::move(result).Err();
}

void Outcome::Answer(http::ResponseWriter& w, const http::Request& r) const {
  if (!err_) return;
  // A write that found its test or project deleted after the request loaded
  // it is answered as the request of one that does not exist, wherever the
  // handler handed the store's error on: never as the server's fault.
  // A sequence's save that names a case gone meanwhile saved nothing.
  if (const auto* chosen = err_->As<store::ChosenCaseGone>(); chosen != nullptr) {
    return errors::Respond(ChosenCaseGone(r, chosen->Name(), &*err_, where_), w);
  }
  if (const auto* gone = err_->As<store::GoneError>(); gone != nullptr && gone->What() != store::Gone::Record) {
    const TestKind kind = gone->What() == store::Gone::Case ? TestKind::Case : TestKind::Sequence;
    return errors::Respond(TestGone(r, kind, *err_, where_), w);
  }
  if (store::IsProjectMissing(*err_)) return errors::Respond(ProjectGone(r, *err_, where_), w);
  errors::Handle(*err_, w, r, where_);
}

http::Handler Serve(Route route, Body body) {
  checkDeclaration(route);
  return [route, body = std::move(body)](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (!hasRecords(c, route.needs)) return c.Err.Respond(w);
    if (route.inputFirst != nullptr) {
      if (auto valid = route.inputFirst(r); !valid.Ok()) return Outcome(std::move(valid)).Answer(w, r);
    }
    if (route.visitor == Visitor::Refused && c.User == nullptr) {
      if (route.visitorAnswer != nullptr) return Outcome(route.visitorAnswer(r)).Answer(w, r);
      return errors::Respond(UnauthorizedAccess(r), w);
    }
    if (administratorAsked(route.administrator, r) && !isAdministrator(c)) {
      return errors::Respond(UnauthorizedAccess(r), w);
    }
    // A signed-in user is told what is missing: most often the rights
    // changed while the page was open.
    if (!permitted(route, c)) return errors::Respond(MissingPermission(r, *c.Project, c.User.get(), route.may), w);
    body(Entities(std::move(c)), w, r).Answer(w, r);
  };
}

}  // namespace vnx::web::handler
