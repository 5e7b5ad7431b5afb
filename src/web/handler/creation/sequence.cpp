#include "web/handler/creation/sequence.h"

#include <utility>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/creation/case.h"
#include "web/handler/creation/names.h"
#include "web/handler/creation/project.h"
#include "web/handler/ready_errors.h"
#include "web/handler/sequence_cases.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// Where a new sequence leads: the sequence list, as a fragment.
constexpr const char* kSequenceListFragment = ".?fragment=true";

constexpr std::string_view kLabelsTitle = "Unable to read labels from request.";
constexpr std::string_view kLabelsMessage =
    "The labels of the testsequence couldn't be read from your request. If you believe this is a bug please "
    "contact us via our ";
constexpr std::string_view kPreconditionsTitle = "Unable to read preconditions from request";
constexpr std::string_view kPreconditionsMessage =
    "The preconditions of the test sequence couldn't be read from your requestIf you believe this is a bug please "
    "contact us via our ";

base::Error unreadable(std::string_view title, std::string_view message, std::string log, const base::Error& cause,
                       const http::Request& r, std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, title, std::string(message) + IssueTrackerLink() + ".", &r)
      .WithLog(log)
      .WithCause(cause)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

}  // namespace

base::Result<std::vector<domain::project::Label>> getTestSequenceLabels(const http::Request& r,
                                                                        std::source_location where) {
  const std::string& text = r.FormValue(kSequenceLabelsKey);
  std::vector<domain::project::Label> labels;
  auto json = base::ParseJson(text);
  base::Result<void> read = json.Ok() ? domain::id::FromJson(*json, labels) : base::Result<void>(json.Err());
  if (!read.Ok()) {
    return unreadable(kLabelsTitle, kLabelsMessage, fmt::format("Client send invalid json for labels '{}'.", text),
                      read.Err(), r, where);
  }
  return labels;
}

base::Result<std::vector<test::Precondition>> getTestSequencePreconditions(const http::Request& r,
                                                                           std::source_location where) {
  const std::string& text = r.FormValue(kSequencePreconditionsKey);
  std::vector<std::string> texts;
  if (text.empty()) return handlePreconditions(texts);
  auto json = base::ParseJson(text);
  base::Result<void> read = json.Ok() ? domain::id::FromJson(*json, texts) : base::Result<void>(json.Err());
  if (!read.Ok()) {
    return unreadable(kPreconditionsTitle, kPreconditionsMessage,
                      fmt::format("Client send invalid json for preconditions '{}'.", text), read.Err(), r, where);
  }
  return handlePreconditions(texts);
}

base::Result<TestSequenceInput> GetTestSequenceInput(const http::Request& r, std::source_location where) {
  auto labels = getTestSequenceLabels(r, where);
  if (!labels.Ok()) return std::move(labels).Err();
  auto preconditions = getTestSequencePreconditions(r, where);
  if (!preconditions.Ok()) return std::move(preconditions).Err();
  return TestSequenceInput{
      .InputTestSequenceName = r.FormValue(kSequenceNameKey),
      .InputTestSequenceDescription = r.FormValue(kSequenceDescriptionKey),
      .InputTestSequencePreconditions = std::move(*preconditions),
      .InputTestSequenceTestCase = r.FormValue(kSequenceCasesKey),
      .InputTestSequenceLabels = std::move(*labels),
  };
}

base::Result<test::Sequence> createTestSequence(const TestCaseGetter& t, const domain::id::TestExistenceChecker& tec,
                                                const domain::project::Project& project,
                                                const TestSequenceInput& in, const http::Request& r) {
  auto names = SplitCaseNames(in.InputTestSequenceTestCase, r);
  if (!names.Ok()) return std::move(names).Err();
  auto cases = LoadCases(t, project.ID(), *names);
  if (!cases.Ok()) return std::move(cases).Err();

  test::Sequence s = test::NewTestSequence(in.InputTestSequenceName, in.InputTestSequenceDescription,
                                           in.InputTestSequencePreconditions, in.InputTestSequenceLabels,
                                           std::move(*cases), project.ID());
  if (auto valid = s.ID().Validate(tec); !valid.Ok()) return std::move(valid).Err();
  if (auto clean = RefuseControlCharacters(s.Name); !clean.Ok()) return std::move(clean).Err();
  return s;
}

http::Handler SequencePost(const Stores& stores) {
  return [t = Require(stores.caseGetter, "SequencePost", "caseGetter"),
          tsc = Require(stores.sequences, "SequencePost", "sequences"),
          tec = Require(stores.sequenceNames, "SequencePost", "sequenceNames")](http::ResponseWriter& w,
                                                                                http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).CreateSequence) return errors::Respond(UnauthorizedAccess(r), w);

    auto input = GetTestSequenceInput(r);
    if (!input.Ok()) return errors::Handle(input.Err(), w, r);

    auto sequence = createTestSequence(*t, *tec, *c.Project, *input, r);
    if (!sequence.Ok()) return errors::Handle(sequence.Err(), w, r);

    // A name taken since the check above is refused here, never overwritten.
    if (auto created = tsc->Create(*sequence); !created.Ok()) return errors::Handle(created.Err(), w, r);

    httputil::SetHeaderValue(w, kNewNameHeader, sequence->Name);
    SeeOther(w, r, kSequenceListFragment);
  };
}

}  // namespace vnx::web::handler::creation
