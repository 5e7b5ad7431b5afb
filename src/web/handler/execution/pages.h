#pragma once

// The pages of the execution wizard and the readers of the form values the
// wizard posts back on every page.
//
//   page         file                               data keys beside the user's
//   start page   tab-project/execution/startpage    isSequence isInSequenceExecution case
//                                                   Project TestObject TestObjectVersion
//                                                   EstimatedMin EstimatedHours ProgressBar*
//                                                   inputSUTVersion inputSUTVariant hours
//                                                   minutes seconds isAnonymous caseProtocol
//                                                   seqProtocol
//   step page    tab-project/execution/step         isSequence isInSequenceExecution Project
//                                                   TestObject TestObjectVersion step case
//                                                   ProgressBar* Action ExpectedResult hours
//                                                   minutes seconds stepProtocol
//   summary      tab-project/execution/summary      isInSequenceExecution isSequence
//                                                   TestObjectVersion Project TestObject
//                                                   SubObjects case step ProgressBar* hours
//                                                   minutes seconds
//
// ProgressBar* are "ProgressBarCurrent", "ProgressBarTotal" and
// "ProgressBarPercent". Every page also carries "executeURL", the path the
// page posts to: inside a sequence run that of the sequence, whose flow
// serves the pages of its cases too; it is made of the test's names as
// they are now, so that a run across a rename goes on at the new path. And
// "testId", the row id of that test, which the client posts back with
// every page as the form value "testId" (middleware::kRunTestValue): the
// run stays with its test whatever it is named. The sequence's start and summary
// pages use the start and summary files with "isSequence" true; the
// summary lists caseSummary (Result Name Comment NeededTime). Every page carries the dialogs "modal/execution-abort"
// and "modal/wrong-file"; with fragment=true only its "tab-content" is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/result.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/template/value.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/route.h"

namespace vnx::web::handler::execution {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;
namespace test = vnx::domain::test;
namespace duration = vnx::domain::duration;

// The form values of the wizard's state.
inline constexpr std::string_view kDurationValue = "duration";
inline constexpr std::string_view kCaseProtocolValue = "caseProtocol";
inline constexpr std::string_view kSeqProtocolValue = "seqProtocol";
inline constexpr std::string_view kInSequenceValue = "isInSequenceExecution";

// One line of the case summary.
struct stepSummary {
  std::string Action;
  test::Result Result = test::Result::NotAssessed;
  std::string ObservedBehavior;
  std::string Comment;
  duration::Duration NeededTime;
};
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const stepSummary>& s);

// One line of the sequence summary: a case of the run and its protocol.
struct caseSummary {
  test::Result Result = test::Result::NotAssessed;
  std::string Name;
  std::string Comment;
  duration::Duration NeededTime;
};
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const caseSummary>& s);

// A duration as the pages show it: whole hours (not reduced modulo 24),
// minutes and seconds modulo 60, each cut toward zero.
struct durationParts {
  int64_t Hours = 0;
  int64_t Minutes = 0;
  int64_t Seconds = 0;
};
durationParts splitDuration(const duration::Duration& d);

// The escaped path of the execute route of the run's test under its name as
// loaded for this request: of the sequence when one is attached (the run of
// a sequence), otherwise of the case. Empty without a project.
std::string ExecutePath(const ContextEntities& e);

// The 404 answer to the save of a run whose test of that kind was deleted
// while it ran: it says so, and that the page keeps the entries.
errors::HandlerError runTestGone(const http::Request& r, domain::id::TestKind kind, const platform::base::Error& cause);

// The form value isInSequenceExecution is exactly "true".
bool inSequence(const http::Request& r);
// The time needed so far from the JSON form value "duration"
// ({"hours","minutes","seconds"}); the 400 answer "Invalid input" when it
// is absent, unreadable or no time from zero to below 2^63 ns.
base::Result<duration::Duration> getCurrentDuration(const http::Request& r);
// The same for the pages of a sequence run that follow a case: a null is
// refused as well (the 400 answer "Invalid input").
base::Result<duration::Duration> getRunDuration(const http::Request& r);
// The sequence protocol from "seqProtocol": none for an absent or empty
// value; the 400 answer "Invalid input" (and none) for one that cannot be
// read.
base::Result<std::optional<test::SequenceExecutionProtocol>> GetCurrentSequenceProtocol(const http::Request& r);

// The wizard's 404 answer "Couldn't get requested page!" for a page number
// or posted state that names no page of the run.
errors::HandlerError executionPageNotFound(const http::Request& r);

// The 400 answer "Invalid protocol" for a posted protocol that cannot be
// stored as it is; `what` names it in the log ("protocol", "sequence
// protocol").
errors::HandlerError invalidProtocol(const http::Request& r, std::string_view what, std::string_view why,
                                     std::source_location where = std::source_location::current());
// The 500 answer "Saving input failed" for a protocol the store could not
// save.
errors::HandlerError protocolSaveFailed(const http::Request& r, const platform::base::Error& cause);

// Renders a page of the wizard: its file with the two dialogs, as the
// fragment or below the project's tabs.
void printExecutionPage(const context::Context& data, std::string_view pageFile, http::ResponseWriter& w,
                        const http::Request& r);

// The protocol the client fills in during a case run: the version's
// identifier, the signed-in user's display name, one empty result per
// precondition and an empty step list; everything else zero.
test::CaseExecutionProtocol prepareCaseProtocol(const ContextEntities& c, const test::CaseVersion& version);

// The same for a sequence run: its version's identifier, the tester, one
// empty result per precondition of the sequence version and no case
// protocols yet.
test::SequenceExecutionProtocol prepareSequenceProtocol(const ContextEntities& c, const test::SequenceVersion& version);

// Which step page of a case run to show and how far the run has come.
struct stepPagePosition {
  int Step = 0;     // from 1
  int Current = 0;  // the progress bar's value
  int Total = 0;    // and its maximum
  duration::Duration NeededSoFar{};
};

// The case pages. Each writes the page and returns Answered(), or returns
// the error that answers the request instead.
class caseExecutionPrinter {
 public:
  // Inside a sequence run (a sequence protocol handed over or posted) the
  // page goes on with the time needed so far: a "duration" that is absent,
  // null or unreadable is the 400 answer "Invalid input".
  Outcome printStartPage(http::ResponseWriter& w, const http::Request& r, const std::shared_ptr<const test::Case>& c,
                         const test::CaseVersion& version, int current, int total,
                         const std::optional<test::SequenceExecutionProtocol>& seqProtocol) const;
  // The step of the version at the position.
  Outcome printStepPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& version,
                        const stepPagePosition& at) const;
  Outcome printSummaryPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& version,
                           int current, int total, duration::Duration neededSoFar) const;
};

// The sequence's own pages: its start page and, after the sequence
// protocol is saved, its summary with one line per case protocol; as the
// case pages, each writes its page or returns its error.
class sequenceExecutionPrinter {
 public:
  Outcome printStartPage(http::ResponseWriter& w, const http::Request& r, const test::SequenceVersion& version) const;
  // Loads the listed case protocols through the lister; a list shorter
  // than the version's cases is the wizard's 404.
  Outcome printSummaryPage(http::ResponseWriter& w, const http::Request& r, const test::SequenceVersion& version,
                           const test::CaseProtocolGetter& lister,
                           const std::optional<test::SequenceExecutionProtocol>& seqProtocol) const;
};

}  // namespace vnx::web::handler::execution
