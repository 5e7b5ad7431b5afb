#pragma once

// Error answers that many handlers share. Each call builds a new answer;
// callers write it with errors::Respond or hand it on as an error value.
// The log of each names the place that called the function.

#include <source_location>
#include <string>
#include <string_view>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/http/request.h"
#include "web/errors/errors.h"

namespace vnx::web::handler {

// The link to the issue tracker that many messages end with:
// <a href="...">issue tracker</a> (the caller adds the full stop).
std::string IssueTrackerLink();

// 500 with an empty body (no page, no dialog); log "error retrieving the
// entities of the context" and a dump of the request. The Err of every
// ContextEntities.
errors::HandlerError InvalidRequest(const platform::http::Request& r,
                                    std::source_location where = std::source_location::current());
// The same without a request to dump (null).
errors::HandlerError InvalidRequest(const platform::http::Request* r,
                                    std::source_location where = std::source_location::current());
// 403 "Unauthorized", page or dialog by the request; the log names the path.
errors::HandlerError UnauthorizedAccess(const platform::http::Request& r,
                                        std::source_location where = std::source_location::current());
// 403 "Unauthorized" for a member of the project who lacks the flag, whose
// message names what is missing: "You may no longer edit test cases in
// this project."; UnauthorizedAccess for anyone else.
errors::HandlerError MissingPermission(const platform::http::Request& r, const domain::project::Project& project,
                                       const domain::user::User* user, bool domain::project::Permissions::*may,
                                       std::source_location where = std::source_location::current());
// 404 "The project you requested doesn't exist.", page or dialog by the
// request: the answer for a project deleted while the request worked on it,
// as for one that was never there.
errors::HandlerError ProjectGone(const platform::http::Request& r, const platform::base::Error& cause,
                                 std::source_location where = std::source_location::current());
// 400 "Invalid visibility", always the dialog.
errors::HandlerError InvalidVisibility(std::source_location where = std::source_location::current());
// 400 "Invalid input", page or dialog by the request, for input that
// cannot be decoded: malformed JSON, a value of the wrong type or out of
// its range, a number or time that is no number. `what` names the input
// for the user ("the test case", "the time needed so far"); the log adds
// the decoder's error, the place and the request. Such input is the
// client's fault, never the server's: a 500 would send the operator
// looking for a fault that is not there.
errors::HandlerError UnreadableInput(const platform::http::Request& r, std::string_view what,
                                     const platform::base::Error& cause,
                                     std::source_location where = std::source_location::current());
// An error of reading input as the answer UnreadableInput, unless it is an
// error answer already (or a broken rule), which stays as it is.
platform::base::Error AsUnreadableInput(const platform::http::Request& r, std::string_view what,
                                        const platform::base::Error& err,
                                        std::source_location where = std::source_location::current());

// 404 as for a test of that kind that is not stored: the answer to a write
// that found its test deleted by another request after this one loaded it.
// The log names the store's error.
errors::HandlerError TestGone(const platform::http::Request& r, domain::id::TestKind kind,
                              const platform::base::Error& cause,
                              std::source_location where = std::source_location::current());
// The error as TestGone when the store found the test deleted (IsGone),
// otherwise as it is.
platform::base::Error AsTestGone(const platform::http::Request& r, domain::id::TestKind kind,
                                 const platform::base::Error& err,
                                 std::source_location where = std::source_location::current());
// 409 "The test case … was renamed or deleted meanwhile; choose the cases
// again.", naming the case as the client chose it: the answer to a save of
// a sequence that names a case which no longer bears that name, of which
// nothing was saved. The log names `cause` when there is one.
errors::HandlerError ChosenCaseGone(const platform::http::Request& r, std::string_view name,
                                    const platform::base::Error* cause = nullptr,
                                    std::source_location where = std::source_location::current());
// 404 "The project you requested doesn't exist.", page or dialog by the
// request: a change to a project that was deleted while the request was on
// its way is answered as the request of a project that never was.
errors::HandlerError ProjectGone(const platform::http::Request& r,
                                 std::source_location where = std::source_location::current());
// The error of a change to a stored project: ProjectGone for a project
// that no longer exists; any other error as it is.
platform::base::Error ProjectChangeFailure(const platform::base::Error& err, const platform::http::Request& r,
                                           std::source_location where = std::source_location::current());

// 400 "change role of owner" / "You are not allowed to change the role of
// the owner", always the dialog, the request dumped to the log: the answer
// to every change of the project owner's own membership, whichever route
// asks for it.
errors::HandlerError OwnerRoleUnchangeable(const platform::http::Request& r,
                                           std::source_location where = std::source_location::current());

// 400 "Invalid test case version", always the dialog.
errors::HandlerError InvalidTCVersion(std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
