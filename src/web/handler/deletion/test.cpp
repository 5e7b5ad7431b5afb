#include "web/handler/deletion/test.h"

#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::deletion {

namespace http = platform::http;
using domain::id::TestKind;

namespace {
// Where a deletion leads: the list the test was in, as a fragment.
constexpr const char* kTestListFragment = "..?fragment=true";
}  // namespace

Body CaseDelete(const Stores& stores) {
  return [tcd = Require(stores.cases, "CaseDelete", "cases")](const Entities& e, http::ResponseWriter& w,
                                                              http::Request& r) -> Outcome {
    // A second deletion at the same moment finds the case gone: 404.
    if (auto deleted = tcd->Delete(e.Case()); !deleted.Ok()) return AsTestGone(r, TestKind::Case, deleted.Err());
    SeeOther(w, r, kTestListFragment);
    return Answered();
  };
}

Body SequenceDelete(const Stores& stores) {
  return [tsd = Require(stores.sequences, "SequenceDelete", "sequences")](const Entities& e, http::ResponseWriter& w,
                                                                          http::Request& r) -> Outcome {
    if (auto deleted = tsd->Delete(e.Sequence()); !deleted.Ok())
      return AsTestGone(r, TestKind::Sequence, deleted.Err());
    SeeOther(w, r, kTestListFragment);
    return Answered();
  };
}

}  // namespace vnx::web::handler::deletion
