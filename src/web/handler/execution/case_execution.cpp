#include "web/handler/execution/case_execution.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/time.h"
#include "platform/router/router.h"
#include "store/case_store.h"
#include "store/gone_error.h"
#include "web/errors/errors.h"
#include "web/handler/execution/pages.h"
#include "web/handler/execution/numbering.h"
#include "web/handler/execution/preconditions.h"
#include "web/handler/ready_errors.h"
#include "web/handler/stores.h"
#include "web/handler/version.h"
#include "web/middleware/middleware.h"

namespace vnx::web::handler::execution {

namespace id = domain::id;
using domain::id::TestKind;

namespace {

constexpr std::string_view kCaseFragmentTarget = "?fragment=true";
// The number of the protocol just saved, on the way back to the case page:
// the page script confirms the save with a link to it. The case page does
// not read it.
constexpr std::string_view kSavedProtocolParam = "saved";

// A result value of the posted JSON is absent, null or a whole number from
// 0 to 4.
bool validResultValue(const id::Json& object) {
  if (!object.is_object()) return true;
  const id::Json* result = id::FindField(object, "Result");
  if (result == nullptr || result->is_null()) return true;
  if (!result->is_number_integer()) return false;
  if (result->is_number_unsigned()) return result->get<uint64_t>() <= 4;
  const int64_t v = result->get<int64_t>();
  return v >= 0 && v <= 4;
}

bool validResults(const id::Json& protocol) {
  if (!validResultValue(protocol)) return false;
  if (!protocol.is_object()) return true;
  const id::Json* steps = id::FindField(protocol, "StepProtocols");
  if (steps == nullptr || !steps->is_array()) return true;
  for (const id::Json& step : *steps) {
    if (!validResultValue(step)) return false;
  }
  return true;
}

struct postedProtocol {
  test::CaseExecutionProtocol protocol;
  std::optional<errors::HandlerError> refusal;  // a 400 answer, when refused
};

// Decodes "caseProtocol": an absent or unreadable value is an error; a
// result outside the scale is a refusal.
base::Result<postedProtocol> getCurrentCaseProtocol(const http::Request& r) {
  constexpr std::string_view kProtocolInput = "the protocol";
  auto json = base::ParseJson(r.FormValue(kCaseProtocolValue));
  if (!json.Ok()) return UnreadableInput(r, kProtocolInput, json.Err());
  postedProtocol posted;
  if (!validResults(*json)) {
    posted.refusal = invalidProtocol(r, "protocol", "A result of the protocol is none of the five results (0 to 4).");
    return posted;
  }
  if (auto decoded = FromJson(*json, posted.protocol); !decoded.Ok()) {
    // A needed time out of range is the domain's own answer.
    return AsUnreadableInput(r, kProtocolInput, decoded.Err());
  }
  return posted;
}

// The case version the protocol is stored with, read afresh by the case's
// row (a rename meanwhile changes nothing of it): none when the version no
// longer exists, the GoneError when the case does not.
base::Result<std::optional<test::CaseVersion>> getCaseVersionForProtocol(const store::TestCaseRowGetter& getter,
                                                                         const Entities& e, int32_t versionNr) {
  auto found = getter.GetByRow(e.Project(), e.Case().Id);
  if (!found.Ok()) return std::move(found).Err();
  // Loaded for this request a moment ago: deleted since.
  if (!found->has_value()) return store::deletedCaseError(e.Case().Name);
  auto v = (*found)->VersionByNr(versionNr);
  if (!v.Ok()) return std::optional<test::CaseVersion>();
  return std::optional<test::CaseVersion>(**v);
}

struct caseExecution {
  std::shared_ptr<const test::ProtocolLister> lister;
  std::shared_ptr<const CaseProtocolStore> protocols;
  std::shared_ptr<const store::TestCaseRowGetter> cases;
  std::optional<SequenceRun> sequence;
  caseExecutionPrinter printer;

  Outcome Run(const Entities& e, http::ResponseWriter& w, http::Request& r) const;
  // The version this run executes; none for a case of a sequence that has
  // no version.
  base::Result<const test::CaseVersion*> caseVersionOfRun(const http::Request& r, const test::Case& c) const;
  Outcome handleCaseStartPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& v,
                              const progressMeter& meter) const;
  Outcome handleCaseStepPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& v,
                             const progressMeter& meter) const;
  Outcome handleCaseSummaryPage(http::ResponseWriter& w, http::Request& r, const Entities& e,
                                const test::CaseVersion& v) const;
};

Outcome caseExecution::Run(const Entities& e, http::ResponseWriter& w, http::Request& r) const {
  auto version = caseVersionOfRun(r, e.Case());
  if (!version.Ok()) return version.Err();
  if (*version == nullptr) return executionPageNotFound(r);
  const test::CaseVersion& v = **version;
  const int n = static_cast<int>(v.Steps.size());

  std::shared_ptr<progressMeter> meter =
      sequence && sequence->progress ? sequence->progress : std::make_shared<caseProgress>();
  if (auto init = meter->Init(r); !init.Ok()) return init.Err();

  const int s = getFormValueInt(r, kStepValue);
  if (n == 0) return handleCaseSummaryPage(w, r, e, v);
  if (s == 0) return handleCaseStartPage(w, r, v, *meter);
  if (s >= 1 && s <= n) return handleCaseStepPage(w, r, v, *meter);
  if (s == n + 1) return handleCaseSummaryPage(w, r, e, v);
  return executionPageNotFound(r);
}

base::Result<const test::CaseVersion*> caseExecution::caseVersionOfRun(const http::Request& r,
                                                                       const test::Case& c) const {
  if (!sequence) return GetTestCaseVersion(r, c);
  // Inside a sequence run "version" chooses the sequence's version, which
  // holds its cases whole; choosing the case's version by the sequence's
  // number would fit only cases with exactly that many versions. A case
  // runs at the version its start page prepared the protocol for, the
  // newest then: the protocol posted back on every later page names it, so
  // a case edited while the run is inside it keeps the steps it showed and
  // the save agrees with them. Before that protocol exists (the case's
  // start page, reached from the case before) the newest is taken.
  auto newest = c.CurrentVersion();
  if (!newest.Ok()) return static_cast<const test::CaseVersion*>(nullptr);
  auto posted = getCurrentCaseProtocol(r);
  if (!posted.Ok() || posted->refusal) return *newest;
  const id::TestVersionID& named = posted->protocol.TestVersion;
  if (named.GetTestID() != c.ID()) return *newest;
  const int32_t nr = named.TestVersion();
  const int32_t count = static_cast<int32_t>(c.TestCaseVersions.size());
  // A version the case never had is a client's mistake, not a reason to
  // switch the run to other steps.
  if (nr < 1 || nr > count) return InvalidTCVersion();
  return &c.TestCaseVersions[static_cast<std::size_t>(count - nr)];
}

Outcome caseExecution::handleCaseStartPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& v,
                                           const progressMeter& meter) const {
  auto neededSoFar = getCurrentDuration(r);
  if (!neededSoFar.Ok()) return neededSoFar.Err();
  return printer.printStepPage(w, r, v,
                               {.Step = 1, .Current = meter.Get(), .Total = meter.Max(), .NeededSoFar = *neededSoFar});
}

Outcome caseExecution::handleCaseStepPage(http::ResponseWriter& w, const http::Request& r, const test::CaseVersion& v,
                                          const progressMeter& meter) const {
  const int s = getFormValueInt(r, kStepValue);
  auto neededSoFar = getCurrentDuration(r);
  if (!neededSoFar.Ok()) return neededSoFar.Err();
  if (s == static_cast<int>(v.Steps.size())) {
    return printer.printSummaryPage(w, r, v, meter.Get(), meter.Max(), *neededSoFar);
  }
  return printer.printStepPage(
      w, r, v, {.Step = s + 1, .Current = meter.Get(), .Total = meter.Max(), .NeededSoFar = *neededSoFar});
}

Outcome caseExecution::handleCaseSummaryPage(http::ResponseWriter& w, http::Request& r, const Entities& e,
                                             const test::CaseVersion& v) const {
  auto posted = getCurrentCaseProtocol(r);
  if (!posted.Ok()) return posted.Err();
  if (posted->refusal) return *posted->refusal;
  test::CaseExecutionProtocol& protocol = posted->protocol;

  // The protocol is stored for the addressed case only. A run that names
  // its test by row (middleware::kRunTestValue) found the case it began on,
  // whose name may have changed since the protocol was prepared.
  const id::TestID caseID = e.Case().ID();
  const id::TestID& named = protocol.TestVersion.GetTestID();
  if (named.Owner() != caseID.Owner() || named.Project() != caseID.Project() ||
      (named.Test() != caseID.Test() && !middleware::AddressedByRun(r)) || !named.IsCase()) {
    return UnauthorizedAccess(r);
  }
  if (protocol.TestVersion.TestVersion() != v.VersionNr) return InvalidTCVersion();

  // The version it records, read afresh: it must still exist, and the
  // protocol must hold one result per step of it.
  const id::TestVersionID executed = id::NewTestVersionID(caseID, v.VersionNr);
  auto stored = getCaseVersionForProtocol(*cases, e, v.VersionNr);
  if (!stored.Ok()) {
    if (store::IsGone(stored.Err())) return runTestGone(r, TestKind::Case, stored.Err());
    return stored.Err();
  }
  if (!stored->has_value()) return InvalidTCVersion();
  if (protocol.StepProtocols.size() != (*stored)->Steps.size()) {
    return invalidProtocol(r, "protocol",
                           fmt::format("The protocol holds {} step results, but the version has {} steps.",
                                       protocol.StepProtocols.size(), (*stored)->Steps.size()));
  }

  auto preconditions = KeepVersionPreconditions((*stored)->Preconditions, protocol.PreconditionResults);
  if (!preconditions.Ok()) return preconditions.Err();
  protocol.PreconditionResults = std::move(*preconditions);
  if (sequence && sequence->check && inSequence(r)) {
    if (auto admitted = sequence->check(r); !admitted.Ok()) return admitted.Err();
  }

  // Its identity comes from the request, never from the posted values.
  protocol.TestVersion = executed;
  protocol.ExecutionDate = base::Time::NowLocal();
  protocol.UserName = e.User()->DisplayName;
  const test::NumberedTest numbered{.Kind = TestKind::Case, .RowID = e.Case().Id};
  auto added = AddNumbered(*lister, numbered, protocol, [&](const test::CaseExecutionProtocol& p) {
    return protocols->AddCaseRunProtocol(p, e.Case());
  });
  if (!added.Ok()) {
    if (store::IsGone(added.Err())) return runTestGone(r, TestKind::Case, added.Err());
    return protocolSaveFailed(r, added.Err());
  }

  if (inSequence(r)) {
    auto seqProtocol = GetCurrentSequenceProtocol(r);
    if (sequence && sequence->handOver && seqProtocol.Ok() && seqProtocol->has_value()) {
      (*seqProtocol)->CaseExecutionProtocols.push_back(protocol.ID());
      return sequence->handOver(w, r, **seqProtocol);
    }
    return Answered();  // 200 without a body
  }

  // Back to the case page, under the name the case has now: its execute
  // path without the final "execute".
  const std::string target = fmt::format("{}&{}={}", kCaseFragmentTarget, kSavedProtocolParam, protocol.ProtocolNr);
  w.Header().Set("Location", platform::router::ResolveRedirect(target, ExecutePath(e.Shared())));
  w.WriteHeader(http::kStatusSeeOther);
  return Answered();
}

}  // namespace

Body CaseStartPageGet() {
  return [](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    std::shared_ptr<const test::Case> testCase = e.Shared().Case;
    auto version = GetTestCaseVersion(r, *testCase);
    if (!version.Ok()) return version.Err();
    return caseExecutionPrinter().printStartPage(w, r, testCase, **version, 1,
                                                 static_cast<int>((*version)->Steps.size()) + 3, std::nullopt);
  };
}

Body CaseExecutionPost(const Stores& stores, std::optional<SequenceRun> sequence) {
  constexpr std::string_view kName = "CaseExecutionPost";
  auto flow = std::make_shared<const caseExecution>(caseExecution{
      .lister = Require(stores.protocols, kName, "protocols"),
      .protocols = Require(stores.caseProtocols, kName, "caseProtocols"),
      .cases = Require(stores.cases, kName, "cases"),
      .sequence = std::move(sequence),
      .printer = {},
  });
  return [flow](const Entities& e, http::ResponseWriter& w, http::Request& r) { return flow->Run(e, w, r); };
}

}  // namespace vnx::web::handler::execution
