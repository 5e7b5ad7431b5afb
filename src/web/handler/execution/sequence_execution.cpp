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
#include "web/handler/context_entities.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/numbering.h"
#include "web/handler/execution/pages.h"
#include "web/handler/execution/preconditions.h"
#include "web/handler/execution/progress.h"
#include "web/handler/ready_errors.h"
#include "web/handler/stores.h"
#include "web/handler/version.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"

namespace vnx::web::handler::execution {

namespace id = domain::id;
using domain::id::TestKind;

namespace {

constexpr std::string_view kSequenceFragmentTarget = ".?fragment=true";

bool sameProject(const id::ProjectID& a, const id::ProjectID& b) {
  return a.Owner() == b.Owner() && a.Project() == b.Project();
}

// The sequence protocol under the names its sequence and the run's cases
// bear now: the client keeps the names of when each was added, and a test
// renamed since is still the same test. The i-th listed case protocol is
// one of the version's i-th case.
void withCurrentNames(test::SequenceExecutionProtocol& p, const test::Sequence& sequence,
                      const test::SequenceVersion& v) {
  p.TestVersion = id::NewTestVersionID(sequence.ID(), p.TestVersion.TestVersion());
  auto& listed = p.CaseExecutionProtocols;
  for (std::size_t i = 0; i < listed.size() && i < v.Cases.size(); ++i) {
    listed[i] = id::ProtocolID(id::NewTestVersionID(v.Cases[i].ID(), listed[i].TestVersion()), listed[i].Protocol);
  }
}

// The case protocols of a run, read by the rows of the run's cases: the
// i-th listed protocol is one of the version's i-th case, whatever name a
// rename gave the case while the run was read, folded or shown.
class runCaseProtocols final : public test::CaseProtocolGetter {
 public:
  runCaseProtocols(const store::SequenceProtocolAdder& store, const test::SequenceVersion& v,
                   const test::SequenceExecutionProtocol& p)
      : store_(&store), v_(&v), p_(&p) {}

  base::Result<test::CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID& id) const override {
    const auto& listed = p_->CaseExecutionProtocols;
    for (std::size_t i = 0; i < listed.size() && i < v_->Cases.size(); ++i) {
      if (listed[i] == id) return store_->GetCaseRunProtocol(v_->Cases[i], id);
    }
    return base::Errorf("the case protocol {} is not one of the run's", id.String());
  }

 private:
  const store::SequenceProtocolAdder* store_;
  const test::SequenceVersion* v_;
  const test::SequenceExecutionProtocol* p_;
};

struct sequenceExecution {
  Stores stores;
  sequenceExecutionPrinter sequencePrinter;
  caseExecutionPrinter casePrinter;

  Outcome Run(const Entities& e, http::ResponseWriter& w, http::Request& r) const;
  Outcome runCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v, int c,
                  std::shared_ptr<progressMeter> meter) const;
  Outcome handleSequenceStartPage(http::ResponseWriter& w, const http::Request& r, const test::SequenceVersion& v,
                                  int c) const;
  // The check before case c (1 to m) is saved.
  base::Result<void> admitCase(http::Request& r, const test::SequenceVersion& v, int c) const;
  // Refuses a sequence protocol that cannot hold the first `listed` cases
  // of the run, with the answer; success when it can.
  base::Result<void> checkRun(const http::Request& r, const ContextEntities& e, const test::SequenceVersion& v,
                              const test::SequenceExecutionProtocol& p, std::size_t listed) const;
  Outcome handleSequenceSummaryPage(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                                    const progressMeter& meter, test::SequenceExecutionProtocol& p) const;
  Outcome saveSequenceProtocol(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v,
                               test::SequenceExecutionProtocol& p) const;
};

Outcome sequenceExecution::Run(const Entities& e, http::ResponseWriter& w, http::Request& r) const {
  auto version = GetTestSequenceVersion(r, std::as_const(e.Sequence()));
  if (!version.Ok()) return version.Err();
  const test::SequenceVersion& v = **version;
  const int m = static_cast<int>(v.Cases.size());

  const int c = getFormValueInt(r, kCaseValue);
  const int s = getFormValueInt(r, kStepValue);
  auto meter = std::make_shared<sequenceProgress>();
  if (auto init = meter->Init(r); !init.Ok()) return init.Err();

  if (c >= 1 && c <= m) return runCase(w, r, v, c, std::move(meter));
  if (c <= 0 && s == 0) return handleSequenceStartPage(w, r, v, c);
  if ((c == 0 && s == 1) || c == m + 1) {
    // To the sequence's page under the name it has now.
    w.Header().Set("Location",
                   platform::router::ResolveRedirect(kSequenceFragmentTarget, ExecutePath(GetContextEntities(r))));
    w.WriteHeader(http::kStatusSeeOther);
    return Answered();
  }
  return executionPageNotFound(r);
}

Outcome sequenceExecution::runCase(http::ResponseWriter& w, http::Request& r, const test::SequenceVersion& v, int c,
                                   std::shared_ptr<progressMeter> meter) const {
  // From here on the request's records name the case at that position.
  middleware::AddToContext(r, middleware::kTestCaseKey, v.Cases[static_cast<std::size_t>(c) - 1]);
  ContextEntities withCase = GetContextEntities(r);
  // The route already asked for the sequence, a signed-in user and
  // Execute in the same project; only the case is new.
  if (withCase.Case == nullptr) return withCase.Err;
  SequenceRun run{
      .progress = meter,
      .version = v,
      .handOver = [this, v, meter](
                      http::ResponseWriter& w, http::Request& r,
                      test::SequenceExecutionProtocol& p) { return handleSequenceSummaryPage(w, r, v, *meter, p); },
      .check = [this, v, c](http::Request& r) { return admitCase(r, v, c); },
  };
  return CaseExecutionPost(stores, std::move(run))(Entities(std::move(withCase)), w, r);
}

Outcome sequenceExecution::handleSequenceStartPage(http::ResponseWriter& w, const http::Request& r,
                                                   const test::SequenceVersion& v, int c) const {
  if (c != 0 || v.Cases.empty()) return executionPageNotFound(r);
  auto first = std::make_shared<const test::Case>(v.Cases.front());
  auto newest = first->CurrentVersion();
  if (!newest.Ok()) return executionPageNotFound(r);
  return casePrinter.printStartPage(w, r, first, **newest, 2, totalWorkSteps(v), std::nullopt);
}

base::Result<void> sequenceExecution::admitCase(http::Request& r, const test::SequenceVersion& v, int c) const {
  auto posted = GetCurrentSequenceProtocol(r);
  if (!posted.Ok() || !posted->has_value()) {
    return invalidProtocol(r, "sequence protocol", "The sequence protocol of the run is missing or cannot be read.");
  }
  // The page after the save reads the time needed so far; checked now, so
  // that a time it cannot read is refused before the case protocol is
  // stored, not after.
  const bool last = static_cast<std::size_t>(c) == v.Cases.size();
  if (auto neededSoFar = last ? getCurrentDuration(r) : getRunDuration(r); !neededSoFar.Ok()) {
    return neededSoFar.Err();
  }
  return checkRun(r, GetContextEntities(r), v, **posted, static_cast<std::size_t>(c) - 1);
}

base::Result<void> sequenceExecution::checkRun(const http::Request& r, const ContextEntities& e,
                                               const test::SequenceVersion& v, const test::SequenceExecutionProtocol& p,
                                               std::size_t listed) const {
  const id::TestID sequenceID = e.Sequence->ID();
  const id::TestID& named = p.TestVersion.GetTestID();
  // A run that names its sequence by row found the sequence it began on,
  // and its cases by their place in the version: the names the client kept
  // may be those of before a rename.
  const bool byRun = middleware::AddressedByRun(r);
  if (!sameProject(named.GetProjectID(), sequenceID.GetProjectID()) || (named.Test() != sequenceID.Test() && !byRun) ||
      named.IsCase()) {
    return UnauthorizedAccess(r);
  }
  if (p.TestVersion.TestVersion() != v.VersionNr) {
    return invalidProtocol(r, "sequence protocol", "The sequence protocol names another version of the sequence.");
  }
  if (p.CaseExecutionProtocols.size() != listed) return executionPageNotFound(r);
  for (std::size_t i = 0; i < listed; ++i) {
    const id::ProtocolID& entry = p.CaseExecutionProtocols[i];
    if (!sameProject(entry.GetProjectID(), sequenceID.GetProjectID())) return UnauthorizedAccess(r);
    if (!entry.IsCase() || (entry.Test() != v.Cases[i].Name && !byRun)) {
      return invalidProtocol(r, "sequence protocol",
                             fmt::format("Case protocol {} of the run is not one of the case at position {} "
                                         "of the sequence.",
                                         i + 1, i + 1));
    }
    auto state = stores.sequenceProtocols->GetCaseProtocolRun(v.Cases[i], entry);
    if (!state.Ok()) return state.Err();
    if (*state != store::CaseProtocolRun::Free) {
      const std::string why =
          *state == store::CaseProtocolRun::Attached
              ? fmt::format("Case protocol {} of the run is part of another sequence protocol already.", i + 1)
              : fmt::format("Case protocol {} of the run is not stored.", i + 1);
      return invalidProtocol(r, "sequence protocol", why);
    }
  }
  if (auto matched = KeepVersionPreconditions(v.Preconditions, p.PreconditionResults); !matched.Ok()) {
    return matched.Err();
  }
  return base::Success();
}

Outcome sequenceExecution::handleSequenceSummaryPage(http::ResponseWriter& w, http::Request& r,
                                                     const test::SequenceVersion& v, const progressMeter& meter,
                                                     test::SequenceExecutionProtocol& p) const {
  const int c = getFormValueInt(r, kCaseValue);
  const int m = static_cast<int>(v.Cases.size());
  if (const test::Sequence* sequence = GetContextEntities(r).Sequence.get(); sequence != nullptr) {
    withCurrentNames(p, *sequence, v);
  }
  if (c >= 1 && c < m) {
    auto next = std::make_shared<const test::Case>(v.Cases[static_cast<std::size_t>(c)]);
    auto newest = next->CurrentVersion();
    if (!newest.Ok()) return executionPageNotFound(r);
    return casePrinter.printStartPage(w, r, next, **newest, meter.Get(), meter.Max(), p);
  }
  if (p.CaseExecutionProtocols.size() < v.Cases.size()) return executionPageNotFound(r);
  return saveSequenceProtocol(w, r, v, p);
}

Outcome sequenceExecution::saveSequenceProtocol(http::ResponseWriter& w, http::Request& r,
                                                const test::SequenceVersion& v,
                                                test::SequenceExecutionProtocol& p) const {
  ContextEntities e = GetContextEntities(r);
  // The case protocols before the last were checked before it was saved;
  // the last one is the protocol just stored. The store takes them all or
  // none, so a second save of the same run cannot split it.
  if (auto admitted = checkRun(r, e, v, p, p.CaseExecutionProtocols.size()); !admitted.Ok()) return admitted.Err();

  auto preconditions = KeepVersionPreconditions(v.Preconditions, p.PreconditionResults);
  if (!preconditions.Ok()) return preconditions.Err();
  p.PreconditionResults = std::move(*preconditions);
  withCurrentNames(p, *e.Sequence, v);
  p.TestVersion = id::NewTestVersionID(e.Sequence->ID(), v.VersionNr);
  p.ExecutionDate = platform::base::Time::NowLocal();
  p.UserName = e.User->DisplayName;
  const runCaseProtocols runProtocols(*stores.sequenceProtocols, v, p);
  if (auto folded = p.UpdateResult(runProtocols); !folded.Ok()) return folded.Err();

  const test::NumberedTest numbered{.Kind = TestKind::Sequence, .RowID = e.Sequence->Id};
  auto added = AddNumbered(*stores.protocols, numbered, p, [&](const test::SequenceExecutionProtocol& saved) {
    return stores.sequenceProtocols->AddSequenceRunProtocol(saved, *e.Sequence, v);
  });
  if (!added.Ok()) {
    if (store::IsConflict(added.Err())) {
      return invalidProtocol(r, "sequence protocol", "A case protocol of the run was taken by another save.");
    }
    if (store::IsGone(added.Err())) return runTestGone(r, TestKind::Sequence, added.Err());
    return protocolSaveFailed(r, added.Err());
  }
  return sequencePrinter.printSummaryPage(w, r, v, runProtocols, p);
}

}  // namespace

Body SequenceStartPageGet(const Stores& stores) {
  Require(stores.protocols, "SequenceStartPageGet", "protocols");
  return [](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto version = GetTestSequenceVersion(r, std::as_const(e.Sequence()));
    if (!version.Ok()) return version.Err();
    return sequenceExecutionPrinter().printStartPage(w, r, **version);
  };
}

Body SequenceExecutionPost(const Stores& stores) {
  constexpr std::string_view kName = "SequenceExecutionPost";
  Stores needed{
      .protocols = Require(stores.protocols, kName, "protocols"),
      .caseProtocols = Require(stores.caseProtocols, kName, "caseProtocols"),
      .sequenceProtocols = Require(stores.sequenceProtocols, kName, "sequenceProtocols"),
      .cases = Require(stores.cases, kName, "cases"),
  };
  auto flow = std::make_shared<const sequenceExecution>(
      sequenceExecution{.stores = std::move(needed), .sequencePrinter = {}, .casePrinter = {}});
  return [flow](const Entities& e, http::ResponseWriter& w, http::Request& r) { return flow->Run(e, w, r); };
}

}  // namespace vnx::web::handler::execution
