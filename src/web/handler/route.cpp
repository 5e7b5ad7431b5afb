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
  switch (needs) {
    case Records::None:
      return true;
    case Records::Project:
      return c.Project != nullptr;
    case Records::Case:
      return c.Project != nullptr && c.Case != nullptr;
    case Records::Sequence:
      return c.Project != nullptr && c.Sequence != nullptr;
    case Records::CaseProtocol:
      return c.Project != nullptr && c.Case != nullptr && c.CaseProtocol != nullptr;
    case Records::SequenceProtocol:
      return c.Project != nullptr && c.Sequence != nullptr && c.SequenceProtocol != nullptr;
  }
  return false;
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
  if (const auto* gone = err_->As<store::GoneError>(); gone != nullptr && gone->What() != store::Gone::Record) {
    const TestKind kind = gone->What() == store::Gone::Case ? TestKind::Case : TestKind::Sequence;
    return errors::Respond(TestGone(r, kind, *err_, where_), w);
  }
  if (store::IsProjectMissing(*err_)) return errors::Respond(ProjectGone(r, *err_, where_), w);
  errors::Handle(*err_, w, r, where_);
}

http::Handler Serve(Route route, Body body) {
  if (route.may != nullptr && route.needs == Records::None) {
    throw std::logic_error("A route asks for a permission without a project to hold it in.");
  }
  return [route, body = std::move(body)](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (!hasRecords(c, route.needs)) return c.Err.Respond(w);
    if (route.visitor == Visitor::Refused && c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);
    if (route.may != nullptr && !(c.Project->GetPermissions(c.User.get()).*route.may)) {
      return errors::Respond(UnauthorizedAccess(r), w);
    }
    body(Entities(std::move(c)), w, r).Answer(w, r);
  };
}

}  // namespace vnx::web::handler
