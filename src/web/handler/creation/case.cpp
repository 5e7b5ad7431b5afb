/*
 * Turns a posted test case document into a stored case and sends the client on to the case list.
 * CasePost picks its stores while the handler is built; the function it returns then runs per
 * request: read the input, compare versions and labels with the project, build the case, store it,
 * answer. Each step returns a result, and the first failure ends the request. The one call that
 * writes comes after the checks, so a refused input leaves the store untouched.
 */
#include "web/handler/creation/case.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <utility>

#include "domain/duration/duration.h"
#include "domain/id/bad_request.h"
#include "domain/id/json_fields.h"
#include "platform/base/strconv.h"
#include "platform/base/time.h"
#include "platform/http/response.h"
#include "web/handler/creation/project.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
using domain::id::Json;
using domain::id::ReadField;

namespace {
// Where a new case leads: the case list, as a fragment.
constexpr const char* kCaseListFragment = ".?fragment=true";

constexpr std::string_view kUnknownSUTVersionTitle = "Unknown SUT version";
// Completes the sentence shown for an unreadable body: "We could not read the test case".
constexpr std::string_view kCaseInput = "the test case";
}  // namespace

base::Result<test::Case> createCase(const domain::id::ProjectID& project, const TestCaseInput& in) {
  // The content is built before the case exists, so a bad duration is reported ahead of a bad
  // name, which is looked at later in addCase.
  auto content = CaseContentOf(in);
  if (!content.Ok()) return std::move(content).Err();
  return test::NewTestCase(in.InputTestCaseName, std::move(*content), in.InputTestCaseLabels, project);
}

base::Result<void> addCase(const TestCaseCreator& ta, const domain::id::TestExistenceChecker& caseChecker,
                           const test::Case& testCase) {
  // The order decides which message a name with two faults gets: a taken "abc/def" is reported as
  // taken, not for its slash. Create can still fail after both checks, because another request may
  // take the name in between.
  if (auto valid = testCase.ID().Validate(caseChecker); !valid.Ok()) return valid;
  if (auto clean = RefuseControlCharacters(testCase.Name); !clean.Ok()) return clean;
  return ta.Create(testCase);
}

base::Result<void> CheckSUTVersions(const domain::project::Project& project, const test::SUTVersions& versions,
                                    std::source_location caller) {
  // The name comes from the client, so it is escaped for the HTML message, while the second text
  // carries it as sent.
  auto unknown = [&](const std::string& what) -> base::Result<void> {
    return domain::id::BadRequest(
        std::string(kUnknownSUTVersionTitle),
        "The test case names the SUT " + http::HTMLEscape(what) +
            ", which the project does not have. Please reload the page and choose among the project's versions",
        "The client sent a test case with the SUT " + what + ", which the project does not have.", caller);
  };
  // An empty map passes. The lookup goes by the map's key, and a variant has to belong to that
  // same version: "Linux" under "1.0" does not vouch for "Linux" under "2.0".
  for (const auto& [name, version] : versions) {
    auto known = project.Versions.find(name);
    if (known == project.Versions.end()) return unknown("version " + base::Quote(name));
    for (const domain::project::Variant& v : version.Variants) {
      const auto& variants = known->second.Variants;
      if (std::find(variants.begin(), variants.end(), v) == variants.end()) {
        return unknown("variant " + base::Quote(v.Name) + " of the version " + base::Quote(name));
      }
    }
  }
  return base::Success();
}

base::Result<void> CheckLabelNames(const std::vector<domain::project::Label>& labels, std::source_location caller) {
  for (const domain::project::Label& label : labels) {
    if (auto r = domain::id::validateNameText(label.Name, caller); !r.Ok()) return r;
  }
  return base::Success();
}

Body CasePost(const Stores& stores) {
  return [ta = Require(stores.cases, "CasePost", "cases"),
          caseChecker = Require(stores.caseNames, "CasePost", "caseNames")](const Entities& e, http::ResponseWriter& w,
                                                                            http::Request& r) -> Outcome {
    auto input = getCaseInput(r);
    if (!input.Ok()) return AsUnreadableInput(r, kCaseInput, input.Err());
    if (auto known = CheckSUTVersions(e.Project(), input->InputTestCaseSUTVersions); !known.Ok()) return known;
    if (auto labels = CheckLabelNames(input->InputTestCaseLabels); !labels.Ok()) return labels;

    auto testCase = createCase(e.Project().ID(), *input);
    if (!testCase.Ok()) return testCase.Err();
    // Into the project this request loaded, by its row: not into another
    // created under its name after a deletion.
    testCase->ProjectID = e.Project().Id;

    if (auto added = addCase(*ta, *caseChecker, *testCase); !added.Ok()) return added.Err();

    // Taken from the built case rather than the input, so the client learns the trimmed name.
    httputil::SetHeaderValue(w, kNewNameHeader, testCase->Name);
    SeeOther(w, r, kCaseListFragment);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
