/*
 * Builds the steps that load the records a request names and attach them for later steps and
 * handlers. Each relies on earlier ones: Auth attaches the user, Container the owner, Project
 * needs that owner, the case and sequence steps need the project, and the protocol steps need the
 * case or sequence. A step either attaches its record and calls next, or answers and ends the
 * chain. The Run and Edited variants look first for a posted row id and otherwise go by name. A
 * record of the wrong type under a key is answered as a server error.
 */
#include "web/middleware/middleware.h"

#include <cxxabi.h>

#include <any>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "config/product.h"
#include "platform/base/log.h"
#include "platform/base/strconv.h"
#include "platform/orm/engine.h"
#include "web/errors/errors.h"

namespace vnx::web::middleware {

namespace {

namespace group = domain::group;
namespace id = domain::id;
namespace project = domain::project;
namespace test = domain::test;
namespace user = domain::user;

using http::Request;
using http::ResponseWriter;
using router::Next;

constexpr std::string_view kInternalErrorTitle = "We are sorry :/";
// Ends in the middle of a sentence on purpose, as issueTrackerLink supplies the rest.
constexpr std::string_view kInternalErrorMessage =
    "It seems we were unable to handle your request please try reloading. If this error persists please let us "
    "know about this error via our ";
constexpr std::string_view kNoRoutingParamTitle = "We couldn't handle your request.";
constexpr std::string_view kNoRoutingParamMessage =
    "It seems like you found a bug in our code. Please inform contact us via our ";

constexpr std::string_view kInvalidCookieTitle = "Invalid cookie!";
constexpr std::string_view kInvalidCookieMessage =
    "It seems the cookie you send in your request has spoiled. This only happens in really rare cases. If this "
    "error persists please ";

constexpr std::string_view kNoContainerTitle = "Requested container doesn't exist!";
constexpr std::string_view kNoContainerMessage =
    "You requested a container(group or user) which doesn't exist anymore or never existed.";
constexpr std::string_view kNoProtocolTitle = "The protocol you requestsed doesn't exist";
constexpr std::string_view kNoProtocolMessage =
    "It seems that you requested a protocol that doesn't exist anymore or has never existed";

// The sentence end that links the issue tracker.
std::string issueTrackerLink() {
  // The URL is escaped because it is placed inside an HTML attribute. The messages that end in
  // this link are therefore HTML, not plain text.
  return fmt::format("<a href=\"{}\">issue tracker</a>.", http::HTMLEscape(config::kIssueTrackerURL));
}

// 500 "We are sorry :/": the log text, the place of the step that answers
// and the cause.
errors::HandlerErrorConstructor internalError(std::string_view log, const base::Error* cause, const Request& r,
                                              std::source_location where = std::source_location::current()) {
  // As a default argument, source_location::current() is evaluated where the helper is called, so
  // the log names the step and not this function. A helper in between has to pass on its own
  // `where` to keep that. The cause may be null when nothing failed underneath.
  return errors::ConstructStd(http::kStatusInternalServerError, kInternalErrorTitle,
                              std::string(kInternalErrorMessage) + issueTrackerLink(), &r)
      .WithLog(log)
      .WithStackTrace(2, where)
      .WithCause(cause);
}

// 500 for a route that lacks the parameter its steps need (a wiring fault).
errors::HandlerErrorConstructor noRoutingParamError(std::string_view param, const Request& r,
                                                    std::source_location where = std::source_location::current()) {
  return errors::ConstructStd(http::kStatusInternalServerError, kNoRoutingParamTitle,
                              std::string(kNoRoutingParamMessage) + issueTrackerLink(), &r)
      .WithLogf("Error while routing. Container parameter with name '{}' wasn't received.", param)
      .WithStackTrace(2, where)
      .WithRequestDump(r);
}

// A value found where another kind of record was expected, for log texts:
// "<nil>" for none, otherwise the type it holds.
std::string describe(const std::any* value) {
  // A key that was never attached and an any without content read the same in the log.
  if (value == nullptr || !value->has_value()) return "<nil>";
  const char* mangled = value->type().name();
  int status = 0;
  // Given no buffer, __cxa_demangle allocates one with malloc, so it has to be released with free
  // and not delete. The text is copied before that. On failure the pointer is null, which free
  // accepts, and the mangled name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return text;
}

// The owner's name of the attached container, when it is a user or a group.
std::optional<std::string> containerName(const Request& r) {
  // FromContext gives null when the key holds another type, so trying both types in turn finds out
  // which one is attached. An empty result means neither, and the caller has to answer.
  if (auto u = FromContext<user::User>(r, kContainerKey)) return u->Name;
  if (auto g = FromContext<group::Group>(r, kContainerKey)) return g->Name;
  return std::nullopt;
}

// What the steps for a case and for a sequence differ in.
struct testSteps {
  id::TestKind kind;
  std::string_view param;
  std::string_view notFoundTitle;
  std::string_view notFoundMessage;
};

// These two tables let testOfPath and loadRunTest serve cases and sequences with the same code.
constexpr testSteps kCaseSteps{id::TestKind::Case, kTestCaseParam, kNoCaseTitle, kNoCaseMessage};
constexpr testSteps kSequenceSteps{id::TestKind::Sequence, kTestSequenceParam, kNoSequenceTitle, kNoSequenceMessage};

}  // namespace

router::Middleware Auth(std::shared_ptr<const SessionHandler> sessions) {
  // Checked while the chain is being built, before a request could call through the pointer.
  if (sessions == nullptr) base::LogFatal("Given session handler must not be nil!");
  return [sessions = std::move(sessions)](ResponseWriter& w, Request& r, const Next& next) {
    // The records the request reads through the cache (its user first) are
    // checked against other processes' commits once, not before each.
    platform::orm::GenerationScope reads;
    // The scope above lives until this function returns and so spans next as well: the reads of
    // all later steps and of the handler fall within it.
    auto current = sessions->GetCurrent(r);
    // Only a session that cannot be read is refused. Having nobody signed in is a success with an
    // empty optional, so the request goes on with a null user and later code has to check for
    // that.
    if (!current.Ok()) {
      return errors::ConstructStd(http::kStatusBadRequest, kInvalidCookieTitle,
                                  fmt::format("{}<a href=\"{}\">remove your cookies</a> for this site.",
                                              kInvalidCookieMessage, http::HTMLEscape(config::kCookieHelpURL)),
                                  &r)
          .WithLog("Auth: Couldn't get user information out of request.")
          .WithStackTrace(1)
          .WithCause(current.Err())
          .WithRequestDump(r)
          .Respond(w);
    }
    // Must precede next, as Container compares the requested name with this user.
    AttachUser(r, std::move(*current));
    next(w, r);
  };
}

router::Middleware Container(std::shared_ptr<const UserRetriever> users, std::shared_ptr<const GroupRetriever> groups) {
  return [users = std::move(users), groups = std::move(groups)](ResponseWriter& w, Request& r, const Next& next) {
    if (!r.HasPathValue(kContainerParam)) return noRoutingParamError(kContainerParam, r).Respond(w);
    const std::string& name = r.PathValue(kContainerParam);
    const id::ActorID actor(name);

    // On their own pages the owner is the signed-in user, whom the session
    // step read a moment ago: a copy of that record spares reading it again
    // (a copy, so that a handler changing one never changes the other).
    if (auto signedIn = FromContext<user::User>(r, kUserKey); signedIn != nullptr && signedIn->Name == name) {
      // Passing the user by value picks the overload that creates a new shared record. Passing the
      // pointer signedIn would put one object under both keys.
      AddToContext(r, kContainerKey, user::User(*signedIn));
      return next(w, r);
    }

    // Users are asked before groups, so a user wins if a group has the same name. A failed read
    // ends here with a 500 and is not taken as a reason to try the groups.
    auto u = users->Get(actor);
    if (!u.Ok()) {
      return internalError(fmt::format("Unable to load container with id: '{}'.", name), &u.Err(), r).Respond(w);
    }
    if (u->has_value()) {
      // The first star opens the result, the second the optional. Both were checked above.
      AddToContext(r, kContainerKey, std::move(**u));
      return next(w, r);
    }

    auto g = groups->Get(actor);
    if (!g.Ok()) {
      return internalError(fmt::format("Unable to load container with id: '{}'.", name), &g.Err(), r).Respond(w);
    }
    if (g->has_value()) {
      AddToContext(r, kContainerKey, std::move(**g));
      return next(w, r);
    }

    // Reached only when both lookups succeeded and found nothing. The status is 400, whereas a
    // missing project, case or sequence gives 404.
    errors::ConstructStd(http::kStatusBadRequest, kNoContainerTitle, kNoContainerMessage, &r)
        .WithLogf("Client request non-existent container '{}'.", name)
        .WithStackTrace(1)
        .WithRequestDump(r)
        .Respond(w);
  };
}

router::Middleware Project(std::shared_ptr<const ProjectStore> projects) {
  return [projects = std::move(projects)](ResponseWriter& w, Request& r, const Next& next) {
    if (!r.HasPathValue(kProjectParam)) return noRoutingParamError(kProjectParam, r).Respond(w);
    // Reads what Container attached, so this step has to run after it. Without an owner the chain
    // is wired wrongly, which is why the answer is a 500 and the log names the type found instead.
    std::optional<std::string> owner = containerName(r);
    if (!owner) {
      return internalError(fmt::format("Given container is neither a group nor a user, but <{}>",
                                       describe(r.FindAny(nullptr, kContainerKey))),
                           nullptr, r)
          .Respond(w);
    }
    // The owner's name comes from the loaded record, and only the project's name from the path.
    const id::ProjectID projectID = id::NewProjectID(id::ActorID(*owner), r.PathValue(kProjectParam));

    // A failed read counts as not found; its cause still goes to the log.
    auto p = projects->Get(projectID);
    // Ok() has to be tested first, since a failed result holds no optional to look into. The same
    // order recurs in the steps below.
    if (!p.Ok() || !p->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kNoProjectTitle, kNoProjectMessage, &r)
          .WithLogf("Client request non-existent project {}.", projectID.String())
          .WithStackTrace(1)
          .WithCause(p.Ok() ? nullptr : &p.Err())
          .Respond(w);
    }
    AddToContext(r, kProjectKey, std::move(**p));
    next(w, r);
  };
}

namespace {

// The identifier of the test the path names in the attached project, or the
// answer already written.
std::optional<id::TestID> testOfPath(const testSteps& steps, ResponseWriter& w, const Request& r,
                                     std::source_location where = std::source_location::current()) {
  // An empty return means that the answer is already written, so the caller must return without
  // writing or calling next. `where` is passed on so that the log names the calling step.
  if (!r.HasPathValue(steps.param)) {
    noRoutingParamError(steps.param, r, where).Respond(w);
    return std::nullopt;
  }
  auto p = FromContext<project::Project>(r, kProjectKey);
  // Null covers both a missing project and a value of another type, and describe tells them apart
  // in the log.
  if (p == nullptr) {
    internalError(fmt::format("Given project is not a project, but <{}>", describe(r.FindAny(nullptr, kProjectKey))),
                  nullptr, r, where)
        .Respond(w);
    return std::nullopt;
  }
  // Built from the owner and name of the attached project, so the test is looked up in the very
  // project that Project loaded.
  return id::NewTestID(id::NewProjectID(p->Owner, p->Name), r.PathValue(steps.param), steps.kind);
}

}  // namespace

router::Middleware Testcase(std::shared_ptr<const TestCaseStore> cases) {
  return [cases = std::move(cases)](ResponseWriter& w, Request& r, const Next& next) {
    std::optional<id::TestID> testID = testOfPath(kCaseSteps, w, r);
    if (!testID) return;
    auto c = cases->Get(*testID);
    // A failed read and a missing case both give 404, and the log carries the cause of the former.
    if (!c.Ok() || !c->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kCaseSteps.notFoundTitle, kCaseSteps.notFoundMessage, &r)
          .WithLogf("Client request non-existent testcase {}.", testID->FieldString())
          .WithStackTrace(1)
          .WithCause(c.Ok() ? nullptr : &c.Err())
          .Respond(w);
    }
    // Attached before next, since CaseProtocol and the handlers read it from the request.
    AddToContext(r, kTestCaseKey, std::move(**c));
    next(w, r);
  };
}

router::Middleware TestSequence(std::shared_ptr<const TestSequenceStore> sequences) {
  return [sequences = std::move(sequences)](ResponseWriter& w, Request& r, const Next& next) {
    std::optional<id::TestID> testID = testOfPath(kSequenceSteps, w, r);
    if (!testID) return;
    auto s = sequences->Get(*testID);
    if (!s.Ok() || !s->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kSequenceSteps.notFoundTitle, kSequenceSteps.notFoundMessage,
                                  &r)
          .WithLogf("Client request non-existent testsequence {}.", testID->String())
          .WithStackTrace(1)
          .WithCause(s.Ok() ? nullptr : &s.Err())
          .Respond(w);
    }
    // Goes under the key kind testSequenceKey, so readers have to pass that kind too, as
    // SequenceProtocol does. A lookup by the plain text key does not find it.
    AddToContext(r, testSequenceKey, kTestSequenceKey, std::move(**s));
    next(w, r);
  };
}

namespace {

// The row id the run's pages post, or none when they post none; the answer
// already written when it is no row id.
std::optional<std::optional<int64_t>> runRow(ResponseWriter& w, const Request& r) {
  // The nested optional carries three outcomes. An empty outer one means that the 400 is written
  // and the caller must stop, an empty inner one that no row was posted, and a number is the row
  // to load. So "12" gives 12, while "0", "-3", "x" and numbers beyond 64 bits are refused.
  const std::string& posted = r.FormValue(kRunTestValue);
  if (posted.empty()) return std::optional<int64_t>();
  auto id = base::ParseInt(posted, 10, 64);
  // The parse has to be checked first, as the number exists only if it succeeded.
  if (!id.Ok() || *id <= 0) {
    errors::ConstructStd(http::kStatusBadRequest, "Invalid input",
                         "The page sent a test of the execution that cannot be read. Please reload the page.", &r)
        .WithLogf("The client named the test of a run by {}, which is no row id.", base::Quote(posted))
        .WithStackTrace(1)
        .Respond(w);
    return std::nullopt;
  }
  return std::optional<int64_t>(*id);
}

// The test of the run by its row in the attached project, attached by
// `attach`; the answer written when it is gone or cannot be read.
template <class Rows, class Attach>
void loadRunTest(const testSteps& steps, std::string_view goneMessage, const Rows& rows, int64_t rowID,
                 ResponseWriter& w, Request& r, const Next& next, Attach attach) {
  auto p = FromContext<project::Project>(r, kProjectKey);
  if (p == nullptr) {
    return internalError(
               fmt::format("Given project is not a project, but <{}>", describe(r.FindAny(nullptr, kProjectKey))),
               nullptr, r)
        .Respond(w);
  }
  // The project goes along with the row id, which by itself says nothing about where the test
  // belongs.
  auto found = rows.GetByRow(*p, rowID);
  // There is no fallback to the name here: a run that posted a row gets that test or a 404. In
  // loadEditedTest the same situation leads to a lookup by name.
  if (!found.Ok() || !found->has_value()) {
    return errors::ConstructStd(http::kStatusNotFound, steps.notFoundTitle, goneMessage, &r)
        .WithLogf("The {} of the row {} of the run in {} is gone.", id::TestKindName(steps.kind), rowID,
                  p->ID().String())
        .WithStackTrace(1)
        .WithCause(found.Ok() ? nullptr : &found.Err())
        .Respond(w);
  }
  // The caller's function knows the key and kind for its type, which keeps this template the same
  // for cases and sequences. It has to run before next.
  attach(std::move(**found));
  next(w, r);
}

}  // namespace

// Tests only whether something was posted, not whether it is valid: "x" gives true here, although
// runRow refuses it.
bool AddressedByRun(const http::Request& r) { return !r.FormValue(kRunTestValue).empty(); }

namespace {

// The test of the edit's row, attached by `attach`, or (gone, or no row
// named) the one `byName` finds.
template <class Rows, class Attach>
void loadEditedTest(const Rows& rows, const router::Middleware& byName, ResponseWriter& w, Request& r, const Next& next,
                    Attach attach) {
  // An unreadable row id still ends in a 400. The fallback to the name covers only a row that is
  // absent, gone or could not be read.
  auto row = runRow(w, r);
  if (!row) return;
  auto p = FromContext<project::Project>(r, kProjectKey);
  // A missing project is left to byName as well, which answers it with a 500 in testOfPath. It
  // also has to be ruled out before *p is used below.
  if (!row->has_value() || p == nullptr) return byName(w, r, next);
  auto found = rows.GetByRow(*p, **row);
  // A failed read is not reported here. The lookup by name decides the answer, so one that
  // succeeds hides the failure.
  if (!found.Ok() || !found->has_value()) return byName(w, r, next);
  attach(std::move(**found));
  next(w, r);
}

}  // namespace

router::Middleware EditedTestcase(std::shared_ptr<const TestCaseStore> cases,
                                  std::shared_ptr<const TestCaseRowGetter> rows) {
  // The step by name is built once, when the chain is put together, and then shared by all
  // requests through the capture.
  return [byName = Testcase(cases), rows = std::move(rows)](ResponseWriter& w, Request& r, const Next& next) {
    // Capturing r by reference is sound because the function is called before loadEditedTest
    // returns and is not kept.
    loadEditedTest(*rows, byName, w, r, next, [&r](test::Case c) { AddToContext(r, kTestCaseKey, std::move(c)); });
  };
}

router::Middleware EditedTestSequence(std::shared_ptr<const TestSequenceStore> sequences,
                                      std::shared_ptr<const TestSequenceRowGetter> rows) {
  return [byName = TestSequence(sequences), rows = std::move(rows)](ResponseWriter& w, Request& r, const Next& next) {
    loadEditedTest(*rows, byName, w, r, next,
                   [&r](test::Sequence s) { AddToContext(r, testSequenceKey, kTestSequenceKey, std::move(s)); });
  };
}

router::Middleware RunTestcase(std::shared_ptr<const TestCaseStore> cases,
                               std::shared_ptr<const TestCaseRowGetter> rows) {
  return [byName = Testcase(cases), rows = std::move(rows)](ResponseWriter& w, Request& r, const Next& next) {
    auto row = runRow(w, r);
    if (!row) return;
    // Without a posted row the step behaves exactly like Testcase, including its answers.
    if (!row->has_value()) return byName(w, r, next);
    loadRunTest(kCaseSteps, kRunCaseGoneMessage, *rows, **row, w, r, next,
                [&r](test::Case c) { AddToContext(r, kTestCaseKey, std::move(c)); });
  };
}

router::Middleware RunTestSequence(std::shared_ptr<const TestSequenceStore> sequences,
                                   std::shared_ptr<const TestSequenceRowGetter> rows) {
  // Works as RunTestcase does. It differs in the texts of its answers and in attaching the record
  // under the sequence key kind.
  return [byName = TestSequence(sequences), rows = std::move(rows)](ResponseWriter& w, Request& r, const Next& next) {
    auto row = runRow(w, r);
    if (!row) return;
    if (!row->has_value()) return byName(w, r, next);
    loadRunTest(kSequenceSteps, kRunSequenceGoneMessage, *rows, **row, w, r, next,
                [&r](test::Sequence s) { AddToContext(r, testSequenceKey, kTestSequenceKey, std::move(s)); });
  };
}

namespace {

// The number of ":protocol", or the answer already written.
std::optional<int32_t> protocolNumber(ResponseWriter& w, const Request& r,
                                      std::source_location where = std::source_location::current()) {
  if (!r.HasPathValue(kProtocolParam)) {
    noRoutingParamError(kProtocolParam, r, where).Respond(w);
    return std::nullopt;
  }
  // The limit of 32 bits is what makes the cast at the end lossless: "2147483648" is refused here.
  // Zero and negative numbers do parse, and the lookup in the store decides about them.
  auto nr = base::ParseInt(r.PathValue(kProtocolParam), 10, 32);
  if (!nr.Ok()) {
    // The address names no protocol: the client's fault, not the server's.
    errors::ConstructStd(http::kStatusBadRequest, "Invalid protocol number",
                         "The protocol number in the address you requested is no number that a protocol can have.", &r)
        .WithLogf("Client requested the protocol {}, which is no number.", base::Quote(r.PathValue(kProtocolParam)))
        .WithCause(nr.Err())
        .WithStackTrace(1, where)
        .Respond(w);
    return std::nullopt;
  }
  return static_cast<int32_t>(*nr);
}

}  // namespace

router::Middleware CaseProtocol(std::shared_ptr<const CaseProtocolStore> protocols) {
  return [protocols = std::move(protocols)](ResponseWriter& w, Request& r, const Next& next) {
    // The number is checked before the attached case, so a bad address gets its 400 without the
    // store being asked.
    std::optional<int32_t> nr = protocolNumber(w, r);
    if (!nr) return;
    auto c = FromContext<test::Case>(r, kTestCaseKey);
    if (c == nullptr) {
      return internalError(
                 fmt::format("Given case is not a case, but <{}>", describe(r.FindAny(nullptr, kTestCaseKey))), nullptr,
                 r)
          .Respond(w);
    }
    // Uses the project and name of the attached case, not the path. A case that was attached by
    // its row therefore leads to its own protocols even if the path names it differently.
    const id::TestID testID = id::NewTestID(c->Project, c->Name, id::TestKind::Case);
    auto found = protocols->FindCaseExecutionProtocol(testID, *nr);
    // A read error goes to errors::Handle and is kept apart from a protocol that does not exist.
    // The project, case and sequence steps answer both with a 404.
    if (!found.Ok()) return errors::Handle(found.Err(), w, r);
    if (!found->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kNoProtocolTitle, kNoProtocolMessage, &r)
          .WithLogf("Client request non-existent protocol {} for case {}.", *nr, testID.FieldString())
          .WithStackTrace(1)
          .Respond(w);
    }
    // Protocols of cases and of sequences share this key and differ only in type, so a reader has
    // to ask for the matching type or gets null.
    AddToContext(r, kProtocolKey, std::move(**found));
    next(w, r);
  };
}

router::Middleware SequenceProtocol(std::shared_ptr<const SequenceProtocolStore> protocols) {
  return [protocols = std::move(protocols)](ResponseWriter& w, Request& r, const Next& next) {
    std::optional<int32_t> nr = protocolNumber(w, r);
    if (!nr) return;
    // Needs the same key kind under which the sequence steps attach. Without it the lookup would
    // give null and the request would end in the 500 below.
    auto s = FromContext<test::Sequence>(r, testSequenceKey, kTestSequenceKey);
    if (s == nullptr) {
      return internalError(fmt::format("Given sequence is not a sequence, but <{}>",
                                       describe(r.FindAny(&testSequenceKey, kTestSequenceKey))),
                           nullptr, r)
          .Respond(w);
    }
    const id::TestID testID = id::NewTestID(s->Project, s->Name, id::TestKind::Sequence);
    auto found = protocols->FindSequenceExecutionProtocol(testID, *nr);
    if (!found.Ok()) return errors::Handle(found.Err(), w, r);
    if (!found->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kNoProtocolTitle, kNoProtocolMessage, &r)
          .WithLogf("Client request non-existent protocol {} for sequence {}.", *nr, testID.FieldString())
          .WithStackTrace(1)
          .Respond(w);
    }
    AddToContext(r, kProtocolKey, std::move(**found));
    next(w, r);
  };
}

}  // namespace vnx::web::middleware
