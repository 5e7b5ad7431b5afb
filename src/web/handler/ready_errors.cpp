/*
 * Builds the error answers that handlers return when a request cannot go on. The functions that
 * make an answer start from a status, add the text for the log and the caller's source location,
 * and close the chain with Finish; what the client reads is kept apart from what is logged. Others
 * sort an error first: AsTestGone and ProjectChangeFailure replace only the kind they know, while
 * AsUnreadableInput replaces whatever is not yet a handler error. Names put into a client message
 * are HTML-escaped, because the messages may hold markup.
 */
#include "web/handler/ready_errors.h"

#include <string_view>

#include <fmt/format.h>

#include "config/product.h"
#include "platform/base/strconv.h"
#include "platform/http/response.h"
#include "store/gone_error.h"
#include "store/project_store.h"
#include "web/handler/error_pages.h"
#include "web/middleware/middleware.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::TestKind;

namespace {

constexpr std::string_view kInvalidRequestLog = "error retrieving the entities of the context";

constexpr std::string_view kUnauthorizedTitle = "Unauthorized";
constexpr std::string_view kUnauthorizedMessage = "Unauthorized Access. You do not have the correct access rights.";

constexpr std::string_view kInvalidVisibilityTitle = "Invalid visibility";
constexpr std::string_view kInvalidVisibilityMessage = "The visibility has to be either public, internal or private";
constexpr std::string_view kInvalidVisibilityLog = "The client send an invalid visibility handle.";

constexpr std::string_view kInvalidTCVersionTitle = "Invalid test case version";
constexpr std::string_view kInvalidTCVersionMessage = "The test caseversion is invalid";
constexpr std::string_view kInvalidTCVersionLog = "Invalid test case version send by client.";

constexpr std::string_view kUnreadableInputTitle = "Invalid input";

constexpr std::string_view kOwnerRoleTitle = "change role of owner";
constexpr std::string_view kOwnerRoleMessage = "You are not allowed to change the role of the owner";
constexpr std::string_view kOwnerRoleLog = "Tried to change role of owner.";

}  // namespace

// Shares its title and message with the middleware's constants for a missing case or sequence, so
// only the log tells that the deletion came during the request. Every kind other than Case is
// answered as a sequence.
errors::HandlerError TestGone(const http::Request& r, TestKind kind, const platform::base::Error& cause,
                              std::source_location where) {
  const bool isCase = kind == TestKind::Case;
  return errors::ConstructStd(http::kStatusNotFound, isCase ? middleware::kNoCaseTitle : middleware::kNoSequenceTitle,
                              isCase ? middleware::kNoCaseMessage : middleware::kNoSequenceMessage, &r)
      .WithLogf("The {} was deleted while the request was under way.", domain::id::TestKindName(kind))
      .WithStackTrace(1, where)
      .WithCause(cause)
      .Finish();
}

// Answers 409, as the choice clashes with what the project holds by now. The name is escaped for
// the page, where "a<b" has to appear as text, and quoted for the log.
errors::HandlerError ChosenCaseGone(const http::Request& r, std::string_view name, const platform::base::Error* cause,
                                    std::source_location where) {
  return errors::ConstructStd(http::kStatusConflict, "A chosen test case is gone",
                              fmt::format("The test case {} was renamed or deleted meanwhile; choose the cases again.",
                                          http::HTMLEscape(name)),
                              &r)
      .WithLogf("The client chose the test case {}, which no case of the project bears by the time of the save.",
                platform::base::Quote(name))
      .WithStackTrace(1, where)
      .WithCause(cause)
      .Finish();
}

// Translates only errors that the store reports as gone; others come back unchanged, so a caller
// can pass on whatever a store call failed with. The location is handed down, so that it stays the
// caller's and not this function's.
platform::base::Error AsTestGone(const http::Request& r, TestKind kind, const platform::base::Error& err,
                                 std::source_location where) {
  if (!store::IsGone(err)) return err;
  return TestGone(r, kind, err, where);
}

// Returns finished markup, so it must go into a message as it is; escaping it again would show the
// tag as text. Only the URL is escaped here, because it stands inside a quoted attribute.
std::string IssueTrackerLink() {
  return fmt::format("<a href=\"{}\">issue tracker</a>", http::HTMLEscape(config::kIssueTrackerURL));
}

// For callers that hold a request; the pointer form below does the work.
errors::HandlerError InvalidRequest(const http::Request& r, std::source_location where) {
  return InvalidRequest(&r, where);
}

// Accepts a null request, for callers that have none to show.
errors::HandlerError InvalidRequest(const http::Request* r, std::source_location where) {
  errors::HandlerErrorConstructor answer =
      errors::Construct(http::kStatusInternalServerError).WithLog(kInvalidRequestLog);
  // Without a request only the dump is left out; status, log text and stack trace stay the same.
  // The result of the call is dropped, so the builder itself has to take up the dump.
  if (r != nullptr) answer.WithRequestDump(*r);
  return answer.WithStackTrace(2, where).Finish();
}

errors::HandlerError UnauthorizedAccess(const http::Request& r, std::source_location where) {
  // For a visitor who is not signed in, the lack of rights is most often
  // only the lack of a session (it ended, or never began): the answer says
  // so and offers the sign-in.
  return SignInError(http::kStatusForbidden, kUnauthorizedTitle, kUnauthorizedMessage, r)
      .WithLogf("User tried to access {} but does not have the correct access rights.", r.Path())
      .WithStackTrace(2, where)
      .Finish();
}

namespace {

// What each flag lets a user do, as the end of the sentence that says it is
// missing.
std::string_view permittedWork(bool domain::project::Permissions::*may) {
  using P = domain::project::Permissions;
  // One row ties a flag, given as a pointer to member, to its words. Such pointers can be compared
  // for equality but not ordered, hence the plain search through the table below.
  struct Work {
    bool P::*flag;
    std::string_view text;
  };
  static constexpr Work kWork[] = {
      {&P::DisplayProject, "see this project"},
      {&P::Execute, "execute tests in this project"},
      {&P::CreateCase, "create test cases in this project"},
      {&P::EditCase, "edit test cases in this project"},
      {&P::DeleteCase, "delete test cases in this project"},
      {&P::DuplicateCase, "duplicate test cases in this project"},
      {&P::AssignCase, "assign test cases in this project"},
      {&P::CreateSequence, "create test sequences in this project"},
      {&P::EditSequence, "edit test sequences in this project"},
      {&P::DeleteSequence, "delete test sequences in this project"},
      {&P::DuplicateSequence, "duplicate test sequences in this project"},
      {&P::AssignSequence, "assign test sequences in this project"},
      {&P::EditMembers, "edit the members of this project"},
      {&P::EditProject, "edit the settings of this project"},
      {&P::DeleteProject, "delete this project"},
      {&P::EditPermissions, "edit the roles of this project"},
  };
  for (const Work& w : kWork) {
    if (w.flag == may) return w.text;
  }
  // A flag without a row yields an empty text, which MissingPermission takes as a sign to give the
  // general answer. A new permission therefore still gets an answer before it has words of its own
  // here.
  return {};
}

}  // namespace

// Does not check the permission itself: the caller must already have found it missing. A member
// who lacks EditCase reads "You may no longer edit test cases in this project."
errors::HandlerError MissingPermission(const http::Request& r, const domain::project::Project& project,
                                       const domain::user::User* user, bool domain::project::Permissions::*may,
                                       std::source_location where) {
  // Only a member held rights here that a change of role could take away.
  const std::string_view work = permittedWork(may);
  // The null test has to come first, since the membership test reads the user's ID. Without a
  // user, without words for the flag or without membership, "no longer" would not fit, so the
  // general answer is given.
  if (user == nullptr || work.empty() || !project.UserMembers.contains(user->ID())) return UnauthorizedAccess(r, where);
  return errors::ConstructStd(http::kStatusForbidden, kUnauthorizedTitle, fmt::format("You may no longer {}.", work),
                              &r)
      .WithLogf("User tried to access {} but does not have the correct access rights.", r.Path())
      .WithStackTrace(2, where)
      .Finish();
}

errors::HandlerError ProjectGone(const http::Request& r, std::source_location where) {
  return errors::ConstructStd(http::kStatusNotFound, middleware::kNoProjectTitle, middleware::kNoProjectMessage, &r)
      .WithLogf("A change to the project at {} found it deleted.", r.Path())
      .WithStackTrace(2, where)
      .Finish();
}

// Replaces only the error for a missing project; other errors are returned untouched for the
// caller to deal with.
base::Error ProjectChangeFailure(const base::Error& err, const http::Request& r, std::source_location where) {
  if (store::IsProjectMissing(err)) return ProjectGone(r, where);
  return err;
}

// Tells the client the same as the overload without a cause, but logs other words and keeps the
// underlying error attached.
errors::HandlerError ProjectGone(const http::Request& r, const platform::base::Error& cause,
                                 std::source_location where) {
  return errors::ConstructStd(http::kStatusNotFound, middleware::kNoProjectTitle, middleware::kNoProjectMessage, &r)
      .WithLogf("The project of {} was deleted while the request worked on it.", r.Path())
      .WithStackTrace(2, where)
      .WithCause(cause)
      .Finish();
}

// Takes no request, so unlike OwnerRoleUnchangeable it adds no request dump.
errors::HandlerError InvalidVisibility(std::source_location where) {
  return errors::ConstructDialog(http::kStatusBadRequest, kInvalidVisibilityTitle, kInvalidVisibilityMessage)
      .WithLog(kInvalidVisibilityLog)
      .WithStackTrace(2, where)
      .Finish();
}

errors::HandlerError OwnerRoleUnchangeable(const http::Request& r, std::source_location where) {
  return errors::ConstructDialog(http::kStatusBadRequest, kOwnerRoleTitle, kOwnerRoleMessage)
      .WithLog(kOwnerRoleLog)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

errors::HandlerError InvalidTCVersion(std::source_location where) {
  return errors::ConstructDialog(http::kStatusBadRequest, kInvalidTCVersionTitle, kInvalidTCVersionMessage)
      .WithLog(kInvalidTCVersionLog)
      .WithStackTrace(2, where)
      .Finish();
}

// The text in what has to fit two sentences: "the test case" gives "We could not read the test
// case your client sent" on the page and "The client sent the test case that cannot be read." in
// the log. It is escaped for the page only, while the link goes in as markup.
errors::HandlerError UnreadableInput(const http::Request& r, std::string_view what, const platform::base::Error& cause,
                                     std::source_location where) {
  const std::string message = fmt::format(
      "We could not read {} your client sent: it is malformed or holds a value that does not fit. Please reload the "
      "page and try again. If this error persists please contact us via our {}.",
      http::HTMLEscape(what), IssueTrackerLink());
  return errors::ConstructStd(http::kStatusBadRequest, kUnreadableInputTitle, message, &r)
      .WithLogf("The client sent {} that cannot be read.", what)
      .WithCause(cause)
      .WithStackTrace(1, where)
      .WithRequestDump(r)
      .Finish();
}

// An error that already is a handler error keeps its own status and message instead of being
// wrapped a second time. Everything else becomes a 400 with err as its cause, so call this only
// once reading has failed.
platform::base::Error AsUnreadableInput(const http::Request& r, std::string_view what, const platform::base::Error& err,
                                        std::source_location where) {
  if (errors::AsHandlerError(err)) return err;
  return UnreadableInput(r, what, err, where);
}

}  // namespace vnx::web::handler
