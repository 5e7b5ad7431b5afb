#include "web/handler/update/case.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "domain/id/bad_request.h"
#include "domain/id/json_fields.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"
#include "web/handler/form_input.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_pages.h"
#include "web/handler/update/answers.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
using domain::id::Json;
using domain::id::ReadField;
using domain::id::TestKind;

namespace {

constexpr std::string_view kUnknownSUTVersionTitle = "Invalid SUT version";

// Gives the case the entered name, trimmed of surrounding white space as a
// new case's name is (else "Login " would stand beside "Login"), when it
// differs from its name, and checks it as a new name of the project.
base::Result<void> handleCaseRename(test::Case& c, std::string_view entered,
                                    const domain::id::TestExistenceChecker& caseChecker) {
  const std::string name = base::NormalName(entered);
  // A name stored before in another form, sent back as it is, stays.
  if (name == c.Name || name == base::NormalName(c.Name)) return base::Success();
  c.Rename(name);
  if (auto valid = c.ID().Validate(caseChecker); !valid.Ok()) return valid;
  if (auto clean = RefuseControlCharacters(name); !clean.Ok()) return clean;
  for (test::CaseVersion& v : c.TestCaseVersions) v.Case = c.ID();
  return base::Success();
}

// Every SUT version the edit names must be one of the project: the store
// could link no other, and would fail the whole save.
base::Result<void> knownSUTVersions(const domain::test::SUTVersions& entered, const domain::project::Project& p) {
  for (const auto& [key, version] : entered) {
    if (!p.Versions.contains(version.Name)) {
      return domain::id::BadRequest(
          std::string(kUnknownSUTVersionTitle),
          "The test case names a version of the system under test that the project does not have. Please reload "
          "the page and choose its versions again.",
          fmt::format("The client named the SUT version \"{}\" (under the key \"{}\"), which the project {} lacks.",
                      version.Name, key, p.ID().String()),
          std::source_location::current());
    }
  }
  return base::Success();
}

// Steps 4 to 9 of the edit: the rename, the checks, the new version and
// the save. The result is the case as saved.
base::Result<test::Case> updateTestCase(const http::Request& r, const TestCaseUpdater& t,
                                        const domain::id::TestExistenceChecker& caseChecker,
                                        const domain::project::Project& project, const test::Case& loaded,
                                        const testCaseEditInput& input) {
  const domain::id::TestID oldID = loaded.ID();
  test::Case c = loaded;
  if (auto renamed = handleCaseRename(c, input.Data.InputTestCaseName, caseChecker); !renamed.Ok()) {
    return std::move(renamed).Err();
  }
  if (c.TestCaseVersions.empty()) return InvalidTCVersion();
  const int32_t newest = c.TestCaseVersions.front().VersionNr;
  if (input.EditedVersion != 0 && input.EditedVersion != newest) {
    return StaleEdit(TestKind::Case, r, {.edited = input.EditedVersion, .newest = newest});
  }

  // The new version is the newest with the entered content laid over it.
  // The editor shows a duration as hours and minutes below 60: content
  // whose duration is out of bounds, or entered with 60 minutes or more,
  // differs from every version.
  auto content = CaseContentOf(input.Data);
  std::optional<test::CaseVersion> next;
  if (content.Ok()) next = test::WithContent(c.TestCaseVersions.front(), std::move(*content));
  const bool changed = !next || input.Data.InputMinutes >= 60 || !test::SameVersion(*next, c.TestCaseVersions.front());
  if (changed) {
    if (auto known = knownSUTVersions(input.Data.InputTestCaseSUTVersions, project); !known.Ok()) {
      return std::move(known).Err();
    }
    if (!next) return std::move(content).Err();
    c.AddVersion(test::NewVersionFrom(
        std::move(*next),
        {.VersionNr = c.NextVersionNr(), .IsMinor = input.IsMinor, .Message = input.InputCommitMessage}, c.ID()));
  }
  const bool renamed = c.Name != oldID.Test();
  if (!changed && !renamed) return c;
  if (auto saved = t.RenameAndAdd(oldID, c); !saved.Ok()) {
    return SaveFailed({.what = TestKind::Case,
                       .renameOnly = !changed,
                       .oldID = oldID.String(),
                       .newID = c.ID().String(),
                       .namedVersion = input.EditedVersion != 0},
                      saved.Err(), r);
  }
  return c;
}

}  // namespace

base::Result<void> FromJson(const Json& json, testCaseEditInput& in) {
  if (!json.is_object()) {
    return base::Errorf("json: cannot read {} into the edit of a test case", domain::id::JsonKind(json));
  }
  if (auto r = ReadField(json, "IsMinor", in.IsMinor); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputCommitMessage", in.InputCommitMessage); !r.Ok()) return r;
  if (auto r = ReadField(json, "EditedVersion", in.EditedVersion); !r.Ok()) return r;
  const Json* data = domain::id::FindField(json, "Data");
  if (data == nullptr || data->is_null()) return base::Success();
  auto read = FromJson(*data, in.Data);
  if (!read.Ok()) return base::Errorf("json: field \"Data\": {}", read.Err().Message());
  return read;
}

base::Result<testCaseEditInput> getTestCaseEditingInput(const http::Request& r) {
  auto json = ReadFirstJsonValue(r.Body());
  if (!json.Ok()) return UnreadableEdit(TestKind::Case, r, json.Err());
  testCaseEditInput input;
  if (auto read = FromJson(*json, input); !read.Ok()) return UnreadableEdit(TestKind::Case, r, read.Err());
  return input;
}

Body CasePut(const Stores& stores) {
  return
      [t = Require(stores.cases, "CasePut", "cases"), caseChecker = Require(stores.caseNames, "CasePut", "caseNames"),
       commentStore = Require(stores.comments, "CasePut", "comments"),
       assignees = Require(stores.assignees, "CasePut", "assignees"),
       holders = Require(stores.holders, "CasePut", "holders")](const Entities& e, http::ResponseWriter& w,
                                                                http::Request& r) -> Outcome {
        auto input = getTestCaseEditingInput(r);
        if (!input.Ok()) return input.Err();
        if (auto named = RefuseRenamedMeanwhile(TestKind::Case, r, e.Case().Name); !named.Ok()) return named.Err();

        auto edited = updateTestCase(r, *t, *caseChecker, e.Project(), e.Case(), *input);
        if (!edited.Ok()) return edited.Err();
        auto saved = std::make_shared<const test::Case>(std::move(*edited));

        const store::CommentReader reader{.Project = &e.Project(), .User = e.User()};
        auto comments = commentStore->GetCommentsForTest(*saved, &reader);
        if (!comments.Ok()) return comments.Err();

        httputil::SetHeaderValue(w, kNewNameHeader, saved->Name);
        w.WriteHeader(http::kStatusCreated);
        ShowCase(e.Shared().Project, saved, std::move(*comments), w, r,
                 {.assignees = assignees.get(), .holders = holders.get()});
        return Answered();
      };
}

}  // namespace vnx::web::handler::update
