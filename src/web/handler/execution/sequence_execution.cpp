#include "web/handler/execution/sequence_execution.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/base/time.h"
#include "platform/router/router.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/pages.h"
#include "web/handler/execution/preconditions.h"
#include "web/handler/execution/progress.h"
#include "web/handler/ready_errors.h"
#include "web/handler/stores.h"
#include "web/handler/version.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::execution {

namespace id = domain::id;

namespace {

constexpr std::string_view kSequenceFragmentTarget = ".?fragment=true";

bool sameProject(const id::ProjectID& a, const id::ProjectID& b) {
  return a.Owner() == b.Owner() && a.Project() == b.Project();
}

struct sequenceExecution {
  Stores stores;
  sequenceExecutionPrinter sequencePrinter;
  caseExecutionPrinter casePrinter;

  void Serve(http::ResponseWriter& w, http::Request& r) const;
  void runCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v, int c,
               std::shared_ptr<progressMeter> meter) const;
  void handleSequenceStartPage(http::ResponseWriter& w, const http::Request& r, const test::SequenceVersion& v,
                               int c) const;
  // The check before case c (1 to m) is saved.
  bool admitCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v, int c) const;
  // Refuses, writing the answer, a sequence protocol that cannot hold the
  // first `listed` cases of the run; true when it can.
  bool checkRun(http::ResponseWriter& w, const http::Request& r, const ContextEntities& e,
                const test::SequenceVersion& v, const test::SequenceExecutionProtocol& p, std::size_t listed) const;
  void handleSequenceSummaryPage(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                                 const progressMeter& meter, test::SequenceExecutionProtocol& p) const;
  void saveSequenceProtocol(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                            test::SequenceExecutionProtocol& p) const;
};

void sequenceExecution::Serve(http::ResponseWriter& w, http::Request& r) const {
  ContextEntities e = GetContextEntities(r);
  if (e.Project == nullptr || e.Sequence == nullptr) return e.Err.Respond(w);
  // A run whose session ended on the way (a restart, an expired cookie):
  // the 403 that offers the sign-in, so the wizard can keep its entries.
  if (e.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);
  if (!e.Project->GetPermissions(e.User.get()).Execute) return errors::Respond(UnauthorizedAccess(r), w);

  auto version = GetTestSequenceVersion(r, std::as_const(*e.Sequence));
  if (!version.Ok()) return errors::Handle(version.Err(), w, r);
  const test::SequenceVersion& v = **version;
  const int m = static_cast<int>(v.Cases.size());

  const int c = getFormValueInt(r, kCaseValue);
  const int s = getFormValueInt(r, kStepValue);
  auto meter = std::make_shared<sequenceProgress>();
  if (auto init = meter->Init(r); !init.Ok()) return errors::Handle(init.Err(), w, r);

  if (c >= 1 && c <= m) return runCase(w, r, v, c, std::move(meter));
  if (c <= 0 && s == 0) return handleSequenceStartPage(w, r, v, c);
  if ((c == 0 && s == 1) || c == m + 1) {
    w.Header().Set("Location", platform::router::ResolveRedirect(kSequenceFragmentTarget, r.EscapedPath()));
    w.WriteHeader(http::kStatusSeeOther);
    return;
  }
  executionPageNotFound(w, r);
}

void sequenceExecution::runCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v, int c,
                                std::shared_ptr<progressMeter> meter) const {
  // From here on the request's records name the case at that position.
  middleware::AddToContext(r, middleware::kTestCaseKey, v.Cases[static_cast<std::size_t>(c) - 1]);
  SequenceRun run{
      .progress = meter,
      .version = v,
      .handOver = [this, v, meter](
                      http::ResponseWriter& w, http::Request& r,
                      test::SequenceExecutionProtocol& p) { handleSequenceSummaryPage(w, r, v, *meter, p); },
      .check = [this, v, c](http::ResponseWriter& w, http::Request& r) { return admitCase(w, r, v, c); },
  };
  CaseExecutionPost(stores, std::move(run))(w, r);
}

void sequenceExecution::handleSequenceStartPage(http::ResponseWriter& w, const http::Request& r,
                                                const test::SequenceVersion& v, int c) const {
  if (c != 0 || v.Cases.empty()) return executionPageNotFound(w, r);
  auto first = std::make_shared<const test::Case>(v.Cases.front());
  auto newest = first->CurrentVersion();
  if (!newest.Ok()) return executionPageNotFound(w, r);
  casePrinter.printStartPage(w, r, first, **newest, 2, totalWorkSteps(v), std::nullopt);
}

bool sequenceExecution::admitCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                                  int c) const {
  auto posted = GetCurrentSequenceProtocol(r);
  if (!posted.Ok() || !posted->has_value()) {
    errors::Respond(
        invalidProtocol(r, "sequence protocol", "The sequence protocol of the run is missing or cannot be read."), w);
    return false;
  }
  // The page after the save reads the time needed so far; checked now, so
  // that a time it cannot read is refused before the case protocol is
  // stored, not after.
  const bool last = static_cast<std::size_t>(c) == v.Cases.size();
  if (auto neededSoFar = last ? getCurrentDuration(r) : getRunDuration(r); !neededSoFar.Ok()) {
    errors::Handle(neededSoFar.Err(), w, r);
    return false;
  }
  return checkRun(w, r, GetContextEntities(r), v, **posted, static_cast<std::size_t>(c) - 1);
}

bool sequenceExecution::checkRun(http::ResponseWriter& w, const http::Request& r, const ContextEntities& e,
                                 const test::SequenceVersion& v, const test::SequenceExecutionProtocol& p,
                                 std::size_t listed) const {
  const id::TestID sequenceID = e.Sequence->ID();
  const id::TestID& named = p.TestVersion.GetTestID();
  if (!sameProject(named.GetProjectID(), sequenceID.GetProjectID()) || named.Test() != sequenceID.Test() ||
      named.IsCase()) {
    errors::Respond(UnauthorizedAccess(r), w);
    return false;
  }
  if (p.TestVersion.TestVersion() != v.VersionNr) {
    errors::Respond(
        invalidProtocol(r, "sequence protocol", "The sequence protocol names another version of the sequence."), w);
    return false;
  }
  if (p.CaseExecutionProtocols.size() != listed) {
    executionPageNotFound(w, r);
    return false;
  }
  for (std::size_t i = 0; i < listed; ++i) {
    const id::ProtocolID& entry = p.CaseExecutionProtocols[i];
    if (!sameProject(entry.GetProjectID(), sequenceID.GetProjectID())) {
      errors::Respond(UnauthorizedAccess(r), w);
      return false;
    }
    if (!entry.IsCase() || entry.Test() != v.Cases[i].Name) {
      errors::Respond(invalidProtocol(r, "sequence protocol",
                                      fmt::format("Case protocol {} of the run is not one of the case at position {} "
                                                  "of the sequence.",
                                                  i + 1, i + 1)),
                      w);
      return false;
    }
    auto state = stores.sequenceProtocols->GetCaseProtocolRun(entry);
    if (!state.Ok()) {
      errors::Handle(state.Err(), w, r);
      return false;
    }
    if (*state != store::CaseProtocolRun::Free) {
      const std::string why =
          *state == store::CaseProtocolRun::Attached
              ? fmt::format("Case protocol {} of the run is part of another sequence protocol already.", i + 1)
              : fmt::format("Case protocol {} of the run is not stored.", i + 1);
      errors::Respond(invalidProtocol(r, "sequence protocol", why), w);
      return false;
    }
  }
  if (auto matched = KeepVersionPreconditions(v.Preconditions, p.PreconditionResults); !matched.Ok()) {
    errors::Handle(matched.Err(), w, r);
    return false;
  }
  return true;
}

void sequenceExecution::handleSequenceSummaryPage(http::ResponseWriter& w, http::Request& r,
                                                  const test::SequenceVersion& v, const progressMeter& meter,
                                                  test::SequenceExecutionProtocol& p) const {
  const int c = getFormValueInt(r, kCaseValue);
  const int m = static_cast<int>(v.Cases.size());
  if (c >= 1 && c < m) {
    auto next = std::make_shared<const test::Case>(v.Cases[static_cast<std::size_t>(c)]);
    auto newest = next->CurrentVersion();
    if (!newest.Ok()) return executionPageNotFound(w, r);
    return casePrinter.printStartPage(w, r, next, **newest, meter.Get(), meter.Max(), p);
  }
  if (p.CaseExecutionProtocols.size() < v.Cases.size()) return executionPageNotFound(w, r);
  saveSequenceProtocol(w, r, v, p);
}

void sequenceExecution::saveSequenceProtocol(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                                             test::SequenceExecutionProtocol& p) const {
  ContextEntities e = GetContextEntities(r);
  // The case protocols before the last were checked before it was saved;
  // the last one is the protocol just stored. The store takes them all or
  // none, so a second save of the same run cannot split it.
  if (!checkRun(w, r, e, v, p, p.CaseExecutionProtocols.size())) return;

  auto preconditions = KeepVersionPreconditions(v.Preconditions, p.PreconditionResults);
  if (!preconditions.Ok()) return errors::Handle(preconditions.Err(), w, r);
  p.PreconditionResults = std::move(*preconditions);
  p.TestVersion = id::NewTestVersionID(e.Sequence->ID(), v.VersionNr);
  p.ExecutionDate = platform::base::Time::NowLocal();
  auto nr = test::GetProtocolNr(*stores.protocols, p.TestVersion);
  if (!nr.Ok()) return errors::Handle(nr.Err(), w, r);
  p.ProtocolNr = *nr;
  p.UserName = e.User->DisplayName;
  if (auto folded = p.UpdateResult(*stores.protocols); !folded.Ok()) return errors::Handle(folded.Err(), w, r);

  if (auto added = stores.sequenceProtocols->AddSequenceRunProtocol(p, v); !added.Ok()) {
    if (store::IsConflict(added.Err())) {
      return errors::Respond(
          invalidProtocol(r, "sequence protocol", "A case protocol of the run was taken by another save."), w);
    }
    if (store::IsGone(added.Err())) return errors::Respond(TestGone(r, false, added.Err()), w);
    return protocolSaveFailed(w, r, added.Err());
  }
  sequencePrinter.printSummaryPage(w, r, v, *stores.protocols, p);
}

}  // namespace

http::Handler SequenceStartPageGet(const Stores& stores) {
  Require(stores.protocols, "SequenceStartPageGet", "protocols");
  return [](http::ResponseWriter& w, http::Request& r) {
    ContextEntities e = GetContextEntities(r);
    if (e.Project == nullptr || e.Sequence == nullptr) return e.Err.Respond(w);
    if (!e.Project->GetPermissions(e.User.get()).Execute) return errors::Respond(UnauthorizedAccess(r), w);
    auto version = GetTestSequenceVersion(r, std::as_const(*e.Sequence));
    if (!version.Ok()) return errors::Handle(version.Err(), w, r);
    sequenceExecutionPrinter().printStartPage(w, r, **version);
  };
}

http::Handler SequenceExecutionPost(const Stores& stores) {
  constexpr std::string_view kName = "SequenceExecutionPost";
  Stores needed{
      .protocols = Require(stores.protocols, kName, "protocols"),
      .caseProtocols = Require(stores.caseProtocols, kName, "caseProtocols"),
      .sequenceProtocols = Require(stores.sequenceProtocols, kName, "sequenceProtocols"),
      .cases = Require(stores.cases, kName, "cases"),
  };
  auto flow = std::make_shared<const sequenceExecution>(
      sequenceExecution{.stores = std::move(needed), .sequencePrinter = {}, .casePrinter = {}});
  return [flow](http::ResponseWriter& w, http::Request& r) { flow->Serve(w, r); };
}

}  // namespace vnx::web::handler::execution
