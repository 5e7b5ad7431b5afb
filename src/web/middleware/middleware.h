#pragma once

// The steps of the middleware chain. Auth attaches the signed-in user
// under "user" for every application request; the loading steps of a route
// then load the records its path names, in this order, each reading what
// the one before attached:
//
//   Container         ":container" -> the User, or else the Group, of that name
//   Project           ":project"   -> the Project of the container
//   Testcase          ":testcase"  -> the Case of the project, all versions
//   TestSequence      ":testsequence" -> the Sequence of the project
//   RunTestcase, RunTestSequence: as Testcase and TestSequence, for the
//                     pages of an execution: by the row the run began on
//   CaseProtocol      ":protocol"  -> the protocol of that number of the case
//   SequenceProtocol  ":protocol"  -> the protocol of that number of the sequence
//
// A step attaches its record (context.h) and passes the same request on, or
// answers with an error page and ends the chain, so the handler never runs
// without the records its route promises. The steps are built once at
// start-up and shared by all requests; they keep nothing but their stores.

#include <memory>
#include <string_view>

#include "platform/router/router.h"
#include "web/middleware/context.h"
#include "web/middleware/stores.h"

namespace vnx::web::middleware {

namespace router = vnx::platform::router;

// Route parameters the steps read.
inline constexpr std::string_view kContainerParam = "container";
inline constexpr std::string_view kProjectParam = "project";
inline constexpr std::string_view kTestCaseParam = "testcase";
inline constexpr std::string_view kTestSequenceParam = "testsequence";
inline constexpr std::string_view kProtocolParam = "protocol";

// The answer to a test that is not stored (or deleted): 404 with these
// texts, also from handlers whose save finds the test deleted meanwhile.
inline constexpr std::string_view kNoCaseTitle = "The testcase you requested doesn't exist.";
inline constexpr std::string_view kNoCaseMessage =
    "It seems that you requested a test case that doesn't exist anymore.";
inline constexpr std::string_view kNoSequenceTitle = "The sequence you requested doesn't exist.";
inline constexpr std::string_view kNoSequenceMessage =
    "It seems that you requested a test sequence that doesn't exist anymore.";

// Attaches the signed-in user, or none, under "user"; never requires one. A
// session that cannot be read (a spoiled cookie, a signed name without an
// account) is answered 400 "Invalid cookie!". Without a session handler the
// process ends: that is a wiring fault at start-up.
router::Middleware Auth(std::shared_ptr<const SessionHandler> sessions);

// An unknown owner name is answered 400 "Requested container doesn't exist!".
router::Middleware Container(std::shared_ptr<const UserRetriever> users, std::shared_ptr<const GroupRetriever> groups);
// An unknown project is answered 404 "The project you requested doesn't exist.".
router::Middleware Project(std::shared_ptr<const ProjectStore> projects);
// The texts of that answer, also for a project deleted while a request is
// working on it.
inline constexpr std::string_view kNoProjectTitle = "The project you requested doesn't exist.";
inline constexpr std::string_view kNoProjectMessage =
    "It seems that you requested a project that doesn't exist anymore.";
// An unknown case is answered 404 "The testcase you requested doesn't exist.".
router::Middleware Testcase(std::shared_ptr<const TestCaseStore> cases);
// An unknown sequence is answered 404 "The sequence you requested doesn't exist.".
router::Middleware TestSequence(std::shared_ptr<const TestSequenceStore> sequences);

// The form value of an execution's pages that names the test the run began
// on by its row id: a run goes on, and is saved, under the test it began
// on, also when the test was renamed on the way (the path then names the
// old name, or another test that took it).
inline constexpr std::string_view kRunTestValue = "testId";
// The answer when that test is gone: 404 with the title of a missing test
// and these messages, which tell the tester that the page keeps the
// entries.
inline constexpr std::string_view kRunCaseGoneMessage =
    "The test case of this execution was deleted while the execution was under way, so the run cannot be saved. "
    "Your entries are still on this page.";
inline constexpr std::string_view kRunSequenceGoneMessage =
    "The test sequence of this execution was deleted while the execution was under way, so the run cannot be "
    "saved. Your entries are still on this page.";
// With kRunTestValue, the case of that row among the attached project's
// cases (none: the 404 above; a value that is no row id: 400 "Invalid
// input"); without it, as Testcase.
router::Middleware RunTestcase(std::shared_ptr<const TestCaseStore> cases,
                               std::shared_ptr<const TestCaseRowGetter> rows);
router::Middleware RunTestSequence(std::shared_ptr<const TestSequenceStore> sequences,
                                   std::shared_ptr<const TestSequenceRowGetter> rows);
// Whether the request names the test of its run by its row.
bool AddressedByRun(const http::Request& r);
// The test of an edit: with kRunTestValue, the test of that row among the
// attached project's tests, whatever it is named now, so that an edit made
// on a page whose test another save renamed meanwhile is told apart (the
// path still names the name of the page) from a request of a test that is
// not there; a row that is gone, or none, is looked up by the path's name
// as Testcase and TestSequence do (a value that is no row id: 400 "Invalid
// input").
router::Middleware EditedTestcase(std::shared_ptr<const TestCaseStore> cases,
                                  std::shared_ptr<const TestCaseRowGetter> rows);
router::Middleware EditedTestSequence(std::shared_ptr<const TestSequenceStore> sequences,
                                      std::shared_ptr<const TestSequenceRowGetter> rows);
// ":protocol" is a base-10 number of 32 bits (a leading "+" allowed); any
// other text is answered 400 "Invalid protocol number" (the address names
// no protocol: the client's fault), a number no protocol of the test has
// 404.
router::Middleware CaseProtocol(std::shared_ptr<const CaseProtocolStore> protocols);
router::Middleware SequenceProtocol(std::shared_ptr<const SequenceProtocolStore> protocols);

}  // namespace vnx::web::middleware
