#include "web/handler/deletion/test.h"

#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::deletion {

namespace http = platform::http;

namespace {
// Where a deletion leads: the list the test was in, as a fragment.
constexpr const char* kTestListFragment = "..?fragment=true";
}  // namespace

http::Handler CaseDelete(const Stores& stores) {
  return [tcd = Require(stores.cases, "CaseDelete", "cases")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DeleteCase) return errors::Respond(UnauthorizedAccess(r), w);

    // A second deletion at the same moment finds the case gone: 404.
    if (auto deleted = tcd->Delete(*c.Case); !deleted.Ok()) {
      return errors::Handle(AsTestGone(r, true, deleted.Err()), w, r);
    }
    SeeOther(w, r, kTestListFragment);
  };
}

http::Handler SequenceDelete(const Stores& stores) {
  return [tsd = Require(stores.sequences, "SequenceDelete", "sequences")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Sequence == nullptr) return c.Err.Respond(w);
    if (c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);
    if (!c.Project->GetPermissions(c.User.get()).DeleteSequence) return errors::Respond(UnauthorizedAccess(r), w);

    if (auto deleted = tsd->Delete(*c.Sequence); !deleted.Ok()) {
      return errors::Handle(AsTestGone(r, false, deleted.Err()), w, r);
    }
    SeeOther(w, r, kTestListFragment);
  };
}

}  // namespace vnx::web::handler::deletion
