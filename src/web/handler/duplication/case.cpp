#include "web/handler/duplication/case.h"

#include <memory>
#include <utility>

#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_pages.h"
#include "web/handler/version.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::duplication {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

constexpr std::string_view kNameKey = "inputTestCaseName";

// The source as a new case of the same project under the name: no row ids,
// every version re-addressed to the new name.
test::Case copyOf(const test::Case& source, const std::string& name) {
  test::Case copy = source;
  copy.Id = 0;
  copy.Rename(name);
  for (test::CaseVersion& v : copy.TestCaseVersions) {
    v.Case = copy.ID();
    for (test::Precondition& p : v.Preconditions) {
      p.Id = 0;
      p.TestVersion = 0;
    }
  }
  return copy;
}

}  // namespace

int32_t getFormValueVersion(const http::Request& r) { return GetVersion(r, 0); }

base::Result<void> cutNewerVersions(test::Case& copy, int32_t v) {
  const auto n = static_cast<int64_t>(copy.TestCaseVersions.size());
  if (v < 1 || v > n) return InvalidTCVersion();
  copy.TestCaseVersions.erase(copy.TestCaseVersions.begin(), copy.TestCaseVersions.begin() + (n - v));
  return base::Success();
}

http::Handler CasePost(const Stores& stores) {
  return [ta = Require(stores.cases, "CasePost", "cases"),
          caseChecker = Require(stores.caseNames, "CasePost", "caseNames")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DuplicateCase) return errors::Respond(UnauthorizedAccess(r), w);

    auto copy = std::make_shared<test::Case>(copyOf(*c.Case, r.FormValue(kNameKey)));
    if (auto valid = copy->ID().Validate(*caseChecker); !valid.Ok()) return errors::Handle(valid.Err(), w, r);
    if (auto clean = RefuseControlCharacters(copy->Name); !clean.Ok()) {
      return errors::Handle(clean.Err(), w, r);
    }
    if (auto cut = cutNewerVersions(*copy, getFormValueVersion(r)); !cut.Ok()) return errors::Handle(cut.Err(), w, r);

    if (auto added = ta->Create(*copy); !added.Ok()) return errors::Handle(added.Err(), w, r);

    httputil::SetHeaderValue(w, kNewNameHeader, copy->Name);
    w.WriteHeader(http::kStatusCreated);
    ShowCase(c.Project, copy, {}, w, r);
  };
}

}  // namespace vnx::web::handler::duplication
