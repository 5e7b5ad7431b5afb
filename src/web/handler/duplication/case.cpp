/*
 * Duplicates a test case within its project, up to a chosen version. CasePost builds an unsaved
 * copy, checks its name, cuts the versions newer than the requested one and only then creates it,
 * so a refused request stores nothing. The answer is 201 with the page of the new case.
 */
#include "web/handler/duplication/case.h"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/base/text.h"
#include "platform/base/unicode.h"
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

// The source as a new case of the same project under the name, trimmed as
// a new case's name is: no row ids, every version re-addressed to the new
// name.
test::Case copyOf(const test::Case& source, std::string_view name) {
  test::Case copy = source;
  copy.Id = 0;
  // Must come before the loop, which reads the new name through copy.ID().
  copy.Rename(base::NormalName(name));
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

// A missing version becomes 0, which cutNewerVersions refuses, so the caller has to name one.
int32_t getFormValueVersion(const http::Request& r) { return GetVersion(r, 0); }

base::Result<void> cutNewerVersions(test::Case& copy, int32_t v) {
  const auto n = static_cast<int64_t>(copy.TestCaseVersions.size());
  if (v < 1 || v > n) return InvalidTCVersion();
  // Versions lie newest first, so the surplus is at the front: with 5 versions and v = 3 the first
  // two go and 3, 2, 1 stay. With v = n nothing is erased.
  copy.TestCaseVersions.erase(copy.TestCaseVersions.begin(), copy.TestCaseVersions.begin() + (n - v));
  return base::Success();
}

Body CasePost(const Stores& stores) {
  return [ta = Require(stores.cases, "CasePost", "cases"),
          caseChecker = Require(stores.caseNames, "CasePost", "caseNames")](const Entities& e, http::ResponseWriter& w,
                                                                            http::Request& r) -> Outcome {
    auto copy = std::make_shared<test::Case>(copyOf(e.Case(), r.FormValue(kNameKey)));
    if (auto valid = copy->ID().Validate(*caseChecker); !valid.Ok()) return valid.Err();
    if (auto clean = RefuseControlCharacters(copy->Name); !clean.Ok()) return clean.Err();
    if (auto cut = cutNewerVersions(*copy, getFormValueVersion(r)); !cut.Ok()) return cut.Err();

    if (auto added = ta->Create(*copy); !added.Ok()) return added.Err();

    // Headers have to be set before WriteHeader sends the status.
    httputil::SetHeaderValue(w, kNewNameHeader, copy->Name);
    w.WriteHeader(http::kStatusCreated);
    ShowCase(e.Shared().Project, copy, {}, w, r);
    return Answered();
  };
}

}  // namespace vnx::web::handler::duplication
