/*
 * Renders the start, step and summary pages of case and sequence runs and reads the run state that
 * the client posts back. The printers hold no fields: protocols, needed time and case number reach
 * them as form values or arguments of the request. A print method first takes the request's
 * entities, then checks what it is going to show, and only then fills a context begun by
 * newPageData and hands it to printExecutionPage. That order matters because a returned error
 * answers the request in place of the page, so nothing may be written before the last check.
 */
#include "web/handler/execution/pages.h"

#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/execution/progress.h"
#include "web/handler/project_page.h"
#include "web/handler/protocol_records.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_records.h"
#include "web/middleware/middleware.h"
#include "web/slugs/slugs.h"

namespace vnx::web::handler::execution {

namespace tmpl = platform::tmpl;
using domain::id::TestKind;

namespace {

constexpr std::string_view kNotFoundTitle = "Couldn't get requested page!";
// Ends in "our " with its blank because executionPageNotFound appends the issue tracker link and a
// full stop.
constexpr std::string_view kNotFoundMessage =
    "It seems your client requested a page that doesn't exist. If you believe this is a bug please contact us via "
    "our ";
constexpr std::string_view kNotFoundLog = "Client requested invalid page number!";

// Shared by protocolSaveFailed and by both 500 answers of the sequence summary.
constexpr std::string_view kSavingFailedTitle = "Saving input failed";

constexpr const char* kStartPage = "tab-project/execution/startpage";
constexpr const char* kStepPage = "tab-project/execution/step";
constexpr const char* kSummaryPage = "tab-project/execution/summary";

// The description is built on the first call and reused after that; initialization of a local
// static is thread-safe. The object is never deleted, so references to it stay valid until the
// process ends. A member added to stepSummary has to be registered here as well before a page can
// read it by name.
const tmpl::RecordType<stepSummary>& StepSummaryType() {
  static const auto* type = &(new tmpl::RecordType<stepSummary>("stepSummary"))
                                 ->Field("Action", &stepSummary::Action)
                                 .Field("Result", &stepSummary::Result)
                                 .Field("ObservedBehavior", &stepSummary::ObservedBehavior)
                                 .Field("Comment", &stepSummary::Comment)
                                 .Field("NeededTime", &stepSummary::NeededTime);
  return *type;
}

const tmpl::RecordType<caseSummary>& CaseSummaryType() {
  static const auto* type = &(new tmpl::RecordType<caseSummary>("caseSummary"))
                                 ->Field("Result", &caseSummary::Result)
                                 .Field("Name", &caseSummary::Name)
                                 .Field("Comment", &caseSummary::Comment)
                                 .Field("NeededTime", &caseSummary::NeededTime);
  return *type;
}

// The page data every wizard page starts from. The page posts to the path
// of the run's test as it is named now (a sequence's flow serves the pages
// of its cases), with the test's row.
context::Context newPageData(const http::Request& r) {
  context::Context data = context::New();
  data.WithUserInformation(r);
  const ContextEntities e = GetContextEntities(r);
  // Empty without a project or a test. The page then posts back to the path it was requested
  // under.
  const std::string path = ExecutePath(e);
  data.With("executeURL", path.empty() ? r.EscapedPath() : path);
  // The sequence is tested first, as in ExecutePath, so that "testId" and "executeURL" name the
  // same test when a case is attached along with its sequence.
  if (e.Sequence != nullptr) {
    data.With("testId", e.Sequence->Id);
  } else if (e.Case != nullptr) {
    data.With("testId", e.Case->Id);
  }
  return data;
}

constexpr std::string_view kSummaryMessage =
    "We were unable to load the information for the summary of this test case. This is our fault. We don't know how "
    "this happened and are terribly sorry :|";
constexpr std::string_view kNoProtocolLog = "Error while trying to get current protocol.";
constexpr std::string_view kProtocolLoadLog = "Error while trying to get protocol.";

// Sets the three progress keys together so that the percentage cannot drift from its two numbers:
// 3 of 8 gives 37, the fraction being cut.
void withProgress(context::Context& data, int current, int total) {
  data.With("ProgressBarCurrent", current)
      .With("ProgressBarTotal", total)
      .With("ProgressBarPercent", progressPercent(current, total));
}

void withNeededTime(context::Context& data, const duration::Duration& d) {
  durationParts parts = splitDuration(d);
  data.With("hours", parts.Hours).With("minutes", parts.Minutes).With("seconds", parts.Seconds);
}

constexpr std::string_view kProtocolInput = "the protocol";
constexpr std::string_view kNeededTimeInput = "the time needed so far";
constexpr std::string_view kSequenceProtocolInput = "the protocol of the sequence";

// Fails in two ways: text that is no JSON, and JSON that does not decode into a protocol. Unlike
// GetCurrentSequenceProtocol it has no branch for an empty value, since the case summary cannot be
// built without a protocol.
base::Result<test::CaseExecutionProtocol> decodeCaseProtocol(const http::Request& r) {
  auto json = base::ParseJson(r.FormValue(kCaseProtocolValue));
  if (!json.Ok()) return UnreadableInput(r, kProtocolInput, json.Err());
  test::CaseExecutionProtocol protocol;
  if (auto decoded = FromJson(*json, protocol); !decoded.Ok()) {
    return AsUnreadableInput(r, kProtocolInput, decoded.Err());
  }
  return protocol;
}

}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const stepSummary>& s) { return StepSummaryType().Wrap(s); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const caseSummary>& s) { return CaseSummaryType().Wrap(s); }

durationParts splitDuration(const duration::Duration& d) {
  const duration::HHMMSS parts = d.ConvertToHHMMSS();
  return durationParts{.Hours = parts.Hours, .Minutes = parts.Minutes, .Seconds = parts.Seconds};
}

// Other spellings such as "TRUE" or "1" count as false. The case start page does not ask this;
// there the presence of a sequence protocol decides.
bool inSequence(const http::Request& r) { return r.FormValue(kInSequenceValue) == "true"; }

std::string ExecutePath(const ContextEntities& e) {
  if (e.Project == nullptr) return std::string();
  // The sequence wins over the case, because the sequence's flow also serves the pages of its
  // cases. A sequence "smoke" in project "shop" of owner "team" gives
  // /team/shop/testsequences/smoke/execute. Each name is encoded by itself, before the separating
  // slashes are added.
  const bool isSequence = e.Sequence != nullptr;
  if (!isSequence && e.Case == nullptr) return std::string();
  return fmt::format("/{}/{}/{}/{}/execute", slugs::URLEncode(e.Project->Owner.Actor()),
                     slugs::URLEncode(e.Project->Name), isSequence ? "testsequences" : "testcases",
                     slugs::URLEncode(isSequence ? e.Sequence->Name : e.Case->Name));
}

// A kind other than Case gets the sequence's title and message.
errors::HandlerError runTestGone(const http::Request& r, TestKind kind, const base::Error& cause) {
  const bool isCase = kind == TestKind::Case;
  return errors::ConstructStd(http::kStatusNotFound, isCase ? middleware::kNoCaseTitle : middleware::kNoSequenceTitle,
                              isCase ? middleware::kRunCaseGoneMessage : middleware::kRunSequenceGoneMessage, &r)
      .WithLogf("The {} of a run was deleted while the run was under way.", domain::id::TestKindName(kind))
      .WithStackTrace(1)
      .WithCause(cause)
      .Finish();
}

namespace {

// What a JSON null in place of the needed time means: Zero lets it through to the decoder, Refused
// turns it into an error. getCurrentDuration uses the first, getRunDuration the second.
enum class nullTime { Zero, Refused };

// Checks from the outside in: the text must parse, null is judged by the mode, other values must
// be objects, and only then are the fields decoded. A posted 90 is therefore refused with its JSON
// kind named, while null gets past the first three checks in Zero mode only.
base::Result<duration::Duration> decodeDuration(const http::Request& r, nullTime null) {
  auto json = base::ParseJson(r.FormValue(kDurationValue));
  if (!json.Ok()) return UnreadableInput(r, kNeededTimeInput, json.Err());
  if (json->is_null() && null == nullTime::Refused) {
    return UnreadableInput(r, kNeededTimeInput, base::Error("the time needed so far is null"));
  }
  // null reads as zero, as for every duration.
  if (!json->is_null() && !json->is_object()) {
    return UnreadableInput(r, kNeededTimeInput,
                           base::Errorf("the time needed so far is no object but {}", domain::id::JsonKind(*json)));
  }
  duration::Duration d;
  if (auto decoded = FromJson(*json, d); !decoded.Ok()) return AsUnreadableInput(r, kNeededTimeInput, decoded.Err());
  return d;
}

}  // namespace

base::Result<duration::Duration> getCurrentDuration(const http::Request& r) {
  return decodeDuration(r, nullTime::Zero);
}

base::Result<duration::Duration> getRunDuration(const http::Request& r) {
  // The time of a sequence run goes on from case to case; a null in its
  // place is no time but a client that lost it.
  return decodeDuration(r, nullTime::Refused);
}

// Has three outcomes that callers must keep apart: an error, success with an empty optional (no
// sequence protocol was posted), and success with a protocol. Ok() alone does not tell that there
// is one.
base::Result<std::optional<test::SequenceExecutionProtocol>> GetCurrentSequenceProtocol(const http::Request& r) {
  const std::string& raw = r.FormValue(kSeqProtocolValue);
  // Has to come before the parser, since an empty text is no JSON document and a case run on its
  // own posts no sequence protocol.
  if (raw.empty()) return std::optional<test::SequenceExecutionProtocol>();
  auto json = base::ParseJson(raw);
  if (!json.Ok()) return UnreadableInput(r, kSequenceProtocolInput, json.Err());
  test::SequenceExecutionProtocol protocol;
  if (auto decoded = FromJson(*json, protocol); !decoded.Ok()) {
    return AsUnreadableInput(r, kSequenceProtocolInput, decoded.Err());
  }
  return std::optional<test::SequenceExecutionProtocol>(std::move(protocol));
}

// The reason goes both into the answer and into the log, so it must be worded for the tester too.
// The default argument for the location is evaluated at the call, so the stack trace starts from
// the caller that refused the protocol.
errors::HandlerError invalidProtocol(const http::Request& r, std::string_view what, std::string_view why,
                                     std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, "Invalid protocol", why, &r)
      .WithLogf("Refused a posted {}: {}", what, why)
      .WithStackTrace(1, where)
      .Finish();
}

errors::HandlerError protocolSaveFailed(const http::Request& r, const base::Error& cause) {
  return errors::ConstructStd(
             http::kStatusInternalServerError, kSavingFailedTitle,
             "We were unable to save the information for this test case. This is our fault. We don't know "
             "how this happened and are terribly sorry :|",
             &r)
      .WithLog("Error while trying to save protocol into store.")
      .WithStackTrace(1)
      .WithCause(cause)
      .WithRequestDump(r)
      .Finish();
}

errors::HandlerError executionPageNotFound(const http::Request& r) {
  return errors::ConstructStd(http::kStatusNotFound, kNotFoundTitle,
                              fmt::format("{}{}.", kNotFoundMessage, IssueTrackerLink()), &r)
      .WithLog(kNotFoundLog)
      .WithStackTrace(1)
      .WithRequestDump(r)
      .Finish();
}

void printExecutionPage(const context::Context& data, std::string_view pageFile, http::ResponseWriter& w,
                        const http::Request& r) {
  RenderProjectPage(data, {std::string(pageFile), "modal/execution-abort", "modal/wrong-file"}, w, r);
}

test::CaseExecutionProtocol prepareCaseProtocol(const ContextEntities& c, const test::CaseVersion& version) {
  test::CaseExecutionProtocol protocol;
  protocol.TestVersion = version.ID();
  // Without a signed-in user the name keeps its default.
  if (c.User != nullptr) protocol.UserName = c.User->DisplayName;
  protocol.PreconditionResults.reserve(version.Preconditions.size());
  // Each precondition is copied with its id, by which KeepVersionPreconditions matches a posted
  // result to the version again. The empty text is the result still to be given.
  for (const auto& p : version.Preconditions) protocol.PreconditionResults.push_back({p, ""});
  return protocol;
}

test::SequenceExecutionProtocol prepareSequenceProtocol(const ContextEntities& c,
                                                        const test::SequenceVersion& version) {
  test::SequenceExecutionProtocol protocol;
  // With a sequence attached, the identifier is formed from that sequence's own ID and the version
  // number; the version's ID() is only the fallback.
  protocol.TestVersion =
      c.Sequence != nullptr ? domain::id::NewTestVersionID(c.Sequence->ID(), version.VersionNr) : version.ID();
  if (c.User != nullptr) protocol.UserName = c.User->DisplayName;
  protocol.PreconditionResults.reserve(version.Preconditions.size());
  for (const auto& p : version.Preconditions) protocol.PreconditionResults.push_back({p, ""});
  return protocol;
}

// Serves a case run on its own as well as a case within a sequence run. The two differ by whether
// a sequence protocol is at hand, which decides the needed time, the prefilled SUT fields and the
// anonymity flag.
Outcome caseExecutionPrinter::printStartPage(http::ResponseWriter& w, const http::Request& r,
                                             const std::shared_ptr<const test::Case>& c,
                                             const test::CaseVersion& version, int current, int total,
                                             const std::optional<test::SequenceExecutionProtocol>& handedOver) const {
  ContextEntities entities = GetContextEntities(r);
  if (entities.Project == nullptr) return entities.Err;

  std::optional<test::SequenceExecutionProtocol> seqProtocol = handedOver;
  // A protocol handed over by the caller takes precedence; the form value is read only when there
  // is none.
  if (!seqProtocol) {
    auto read = GetCurrentSequenceProtocol(r);
    if (read.Ok()) seqProtocol = std::move(*read);
  }

  duration::Duration neededSoFar;
  // Only a sequence run has time to carry over. A case run on its own starts at zero, and its
  // "duration" value is not looked at.
  if (seqProtocol) {
    auto d = getRunDuration(r);
    if (!d.Ok()) return d.Err();
    neededSoFar = *d;
  }

  // Only hours and minutes of the estimate are shown: 1 h 30 min 20 s appears as 1 and 30.
  durationParts estimated = splitDuration(version.Duration);
  context::Context data = newPageData(r);
  // The case number moves on by one here: the sequence's start page carries 0, so the first case's
  // start page carries 1. Step and summary pages pass the number on unchanged. The sum is formed
  // in 64 bits because the posted number may be the largest 32-bit value. An absent value reads as
  // -2 and becomes -1.
  data.With("isSequence", false)
      .With("isInSequenceExecution", seqProtocol.has_value())
      .With("case", int64_t{getFormValueInt(r, kCaseValue)} + 1)
      .With("Project", entities.Project)
      .With("TestObject", c)
      .With("TestObjectVersion", version)
      .With("EstimatedMin", estimated.Minutes)
      .With("EstimatedHours", estimated.Hours);
  withProgress(data, current, total);
  // Within a sequence run the SUT version and variant come from the sequence protocol; otherwise
  // both fields start empty.
  data.With("inputSUTVersion", seqProtocol ? seqProtocol->SUTVersion : std::string())
      .With("inputSUTVariant", seqProtocol ? seqProtocol->SUTVariant : std::string());
  withNeededTime(data, neededSoFar);
  data.With("isAnonymous", seqProtocol ? seqProtocol->IsAnonymous : false)
      .With("caseProtocol", prepareCaseProtocol(entities, version))
      .With("seqProtocol", seqProtocol);
  printExecutionPage(data, kStartPage, w, r);
  return Answered();
}

// Shows one step, chosen by at.Step. The progress values and the needed time come ready from the
// caller and are not checked here.
Outcome caseExecutionPrinter::printStepPage(http::ResponseWriter& w, const http::Request& r,
                                            const test::CaseVersion& version, const stepPagePosition& at) const {
  const int k = at.Step;
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err;
  // Must stand before the element access below. Testing k < 1 first keeps a negative number from
  // becoming a huge index in the cast. With three steps, 1 to 3 are pages and 0 or 4 is the 404; a
  // version without steps has no step page at all.
  if (k < 1 || static_cast<std::size_t>(k) > version.Steps.size()) return executionPageNotFound(r);
  const test::Step& step = version.Steps[static_cast<std::size_t>(k) - 1];

  context::Context data = newPageData(r);
  data.With("isSequence", false)
      .With("isInSequenceExecution", inSequence(r))
      .With("Project", c.Project)
      .With("TestObject", c.Case)
      .With("TestObjectVersion", version)
      .With("step", k)
      .With("case", getFormValueInt(r, kCaseValue));
  withProgress(data, at.Current, at.Total);
  data.With("Action", step.Action).With("ExpectedResult", step.ExpectedResult);
  withNeededTime(data, at.NeededSoFar);
  // A blank step protocol for the client to fill in; nothing entered earlier for this step is put
  // back.
  data.With("stepProtocol", test::StepExecutionProtocol{});
  printExecutionPage(data, kStepPage, w, r);
  return Answered();
}

// Joins the posted case protocol with the version's steps by position, one line per step.
Outcome caseExecutionPrinter::printSummaryPage(http::ResponseWriter& w, const http::Request& r,
                                               const test::CaseVersion& version, int current, int total,
                                               duration::Duration neededSoFar) const {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err;
  auto protocol = decodeCaseProtocol(r);
  if (!protocol.Ok()) return protocol.Err();
  // The loop below indexes both lists by the version's step count, so a shorter protocol has to be
  // turned away first. Surplus step protocols are ignored.
  if (protocol->StepProtocols.size() < version.Steps.size()) return executionPageNotFound(r);

  std::vector<stepSummary> summaries;
  summaries.reserve(version.Steps.size());
  for (std::size_t i = 0; i < version.Steps.size(); ++i) {
    const test::StepExecutionProtocol& s = protocol->StepProtocols[i];
    // The action text comes from the version, the rest from the posted protocol. The values are
    // assigned by position, so their order must match the members of stepSummary.
    summaries.push_back({version.Steps[i].Action, s.Result, s.ObservedBehavior, s.Comment, s.NeededTime});
  }

  context::Context data = newPageData(r);
  // The summary counts as the step after the last: a version with four steps sets "step" to 5, one
  // without steps sets it to 1.
  data.With("isInSequenceExecution", inSequence(r))
      .With("isSequence", false)
      .With("TestObjectVersion", version)
      .With("Project", c.Project)
      .With("TestObject", c.Case)
      .With("SubObjects", std::move(summaries))
      .With("case", getFormValueInt(r, kCaseValue))
      .With("step", static_cast<int>(version.Steps.size()) + 1);
  withProgress(data, current, total);
  withNeededTime(data, neededSoFar);
  printExecutionPage(data, kSummaryPage, w, r);
  return Answered();
}

}  // namespace vnx::web::handler::execution

namespace vnx::web::handler::execution {

Outcome sequenceExecutionPrinter::printStartPage(http::ResponseWriter& w, const http::Request& r,
                                                 const test::SequenceVersion& version) const {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Sequence == nullptr) return c.Err;
  // UpdateInfo changes its argument, so it works on a copy and the caller's version stays as it
  // is. The estimate, the total, the page data and the prepared protocol below all use this copy.
  test::SequenceVersion updated = version;
  test::UpdateInfo(updated);
  // Minutes come first in this pair, hours second.
  const auto [minutes, hours] = updated.ItemEstimatedDuration();
  const int total = totalWorkSteps(updated);

  context::Context data = newPageData(r);
  data.With("isSequence", true)
      .With("isInSequenceExecution", true)
      .With("case", 0)
      .With("Project", c.Project)
      .With("TestObject", c.Sequence)
      .With("TestObjectVersion", updated);
  // The sequence's start page is the first work step: with two cases and six included steps in
  // all, the bar stands at 1 of 13, or 7 percent.
  withProgress(data, 1, total);
  data.With("EstimatedMin", minutes).With("EstimatedHours", hours);
  withNeededTime(data, duration::Duration());
  data.With("seqProtocol", prepareSequenceProtocol(c, updated));
  printExecutionPage(data, kStartPage, w, r);
  return Answered();
}

// Builds one line per case from the stored case protocols that the sequence protocol refers to. It
// needs the sequence protocol as an argument and does not fall back to the form value.
Outcome sequenceExecutionPrinter::printSummaryPage(
    http::ResponseWriter& w, const http::Request& r, const test::SequenceVersion& version,
    const test::CaseProtocolGetter& lister, const std::optional<test::SequenceExecutionProtocol>& seqProtocol) const {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Sequence == nullptr) return c.Err;
  if (!seqProtocol) {
    return errors::ConstructStd(http::kStatusInternalServerError, kSavingFailedTitle, kSummaryMessage, &r)
        .WithLog(kNoProtocolLog)
        .WithStackTrace(1)
        .WithRequestDump(r)
        .Finish();
  }
  // Reads null as zero, unlike getRunDuration, which the case start page uses within a sequence
  // run.
  auto neededSoFar = getCurrentDuration(r);
  if (!neededSoFar.Ok()) return neededSoFar.Err();
  // Guards the indexing in the loop; entries beyond the version's cases are ignored.
  if (seqProtocol->CaseExecutionProtocols.size() < version.Cases.size()) return executionPageNotFound(r);

  std::vector<caseSummary> summaries;
  summaries.reserve(version.Cases.size());
  for (std::size_t i = 0; i < version.Cases.size(); ++i) {
    // The pairing is by position: entry i must be the protocol of case i, because the line takes
    // its name from the version and its result from the protocol. The first protocol that fails to
    // load ends the request, and the lines gathered so far are dropped.
    auto protocol = lister.GetCaseExecutionProtocol(seqProtocol->CaseExecutionProtocols[i]);
    if (!protocol.Ok()) {
      return errors::ConstructStd(http::kStatusInternalServerError, kSavingFailedTitle, kSummaryMessage, &r)
          .WithLog(kProtocolLoadLog)
          .WithStackTrace(1)
          .WithCause(protocol.Err())
          .WithRequestDump(r)
          .Finish();
    }
    summaries.push_back({protocol->Result, version.Cases[i].Name, protocol->Comment, protocol->GetNeededTime()});
  }

  // At least 3 even for a sequence without cases, so the full bar below comes out at 100 percent
  // and not at the 0 that progressPercent gives for an empty total.
  const int total = totalWorkSteps(version);
  context::Context data = newPageData(r);
  data.With("isSequence", true)
      .With("isInSequenceExecution", true)
      .With("Project", c.Project)
      .With("TestObjectVersion", version)
      .With("TestObject", c.Sequence)
      .With("SubObjects", std::move(summaries))
      .With("case", 0)
      .With("step", 1);
  // The run is saved: the bar is full.
  withProgress(data, total, total);
  withNeededTime(data, *neededSoFar);
  printExecutionPage(data, kSummaryPage, w, r);
  return Answered();
}

}  // namespace vnx::web::handler::execution
