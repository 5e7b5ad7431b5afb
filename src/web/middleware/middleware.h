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
// ":protocol" is a base-10 number of 32 bits (a leading "+" allowed); any
// other text is answered 400 "Invalid protocol number" (the address names
// no protocol: the client's fault), a number no protocol of the test has
// 404.
router::Middleware CaseProtocol(std::shared_ptr<const CaseProtocolStore> protocols);
router::Middleware SequenceProtocol(std::shared_ptr<const SequenceProtocolStore> protocols);

}  // namespace vnx::web::middleware
