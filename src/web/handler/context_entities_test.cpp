/*
 * Checks the gathering of request entities and the ready error for a missing one, without a
 * server: each test builds a request by hand, attaches values as the middleware would, and looks
 * at the resulting record. The error is tried both as a written answer and as a returned value.
 */
#include "web/handler/context_entities.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "domain/group/group.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;
namespace middleware = web::middleware;
namespace test = domain::test;
using ::testing::HasSubstr;

// Error pages come from the repository's own templates.
class RepositoryTemplates : public ::testing::Environment {
 public:
  void SetUp() override { config::UseSourceTree(); }
};
// Initialising this variable registers the environment before the tests run. GoogleTest takes
// ownership of the object, so it is not deleted here.
[[maybe_unused]] const ::testing::Environment* const kTemplates =
    ::testing::AddGlobalTestEnvironment(new RepositoryTemplates);

domain::user::User Alice() { return domain::user::User{"Alice", "alice", "alice@example.org", {}, false}; }

TEST(GetContextEntities, LeavesEveryFieldEmptyWhenNothingIsAttached) {
  auto r = http::testing::MakeRequest("GET", "/about");
  ContextEntities c = GetContextEntities(r);
  EXPECT_EQ(c.User, nullptr);
  EXPECT_EQ(c.ContainerID, domain::id::ActorID());
  EXPECT_EQ(c.Project, nullptr);
  EXPECT_EQ(c.Case, nullptr);
  EXPECT_EQ(c.Sequence, nullptr);
  EXPECT_EQ(c.CaseProtocol, nullptr);
  EXPECT_EQ(c.SequenceProtocol, nullptr);
}

// The container is a group here, so this also covers the second lookup under the container key,
// after the one for a user has failed.
TEST(GetContextEntities, ASignedOutRequestHasNoUserButItsContainer) {
  auto r = http::testing::MakeRequest("GET", "/alice/demo/");
  middleware::AttachUser(r, std::nullopt);
  domain::group::Group qa;
  qa.Name = "qa-team";
  middleware::AddToContext(r, middleware::kContainerKey, qa);
  ContextEntities c = GetContextEntities(r);
  EXPECT_EQ(c.User, nullptr) << "the anonymous visitor is no user at all";
  EXPECT_EQ(c.ContainerID.Actor(), "qa-team");
}

// Attaches one value of each kind except a case protocol, so a mixed-up key or type would fill the
// wrong field.
TEST(GetContextEntities, GathersWhatTheMiddlewareAttached) {
  auto r = http::testing::MakeRequest("GET", "/alice/demo/testsequences/Nightly/protocols/1/");
  middleware::AttachUser(r, Alice());
  middleware::AddToContext(r, middleware::kContainerKey, Alice());
  domain::project::Project demo;
  demo.Name = "demo";
  middleware::AddToContext(r, middleware::kProjectKey, demo);
  test::Case login;
  login.Name = "Login";
  middleware::AddToContext(r, middleware::kTestCaseKey, login);
  test::Sequence nightly;
  nightly.Name = "Nightly";
  // A sequence is stored under a key kind plus a name, and GetContextEntities has to ask with the
  // same pair.
  middleware::AddToContext(r, middleware::testSequenceKey, middleware::kTestSequenceKey, nightly);
  test::SequenceExecutionProtocol protocol;
  protocol.ProtocolNr = 7;
  middleware::AddToContext(r, middleware::kProtocolKey, protocol);

  ContextEntities c = GetContextEntities(r);
  ASSERT_NE(c.User, nullptr);
  EXPECT_EQ(c.User->Name, "alice");
  EXPECT_EQ(c.ContainerID.Actor(), "alice");
  ASSERT_NE(c.Project, nullptr);
  EXPECT_EQ(c.Project->Name, "demo");
  ASSERT_NE(c.Case, nullptr);
  EXPECT_EQ(c.Case->Name, "Login");
  ASSERT_NE(c.Sequence, nullptr);
  EXPECT_EQ(c.Sequence->Name, "Nightly");
  // Both protocol fields are read from kProtocolKey, and the value attached there is a sequence
  // protocol.
  EXPECT_EQ(c.CaseProtocol, nullptr) << "the protocol is told apart by its type";
  ASSERT_NE(c.SequenceProtocol, nullptr);
  EXPECT_EQ(c.SequenceProtocol->ProtocolNr, 7);
}

// The name alone is not enough: a sequence attached without the key kind is not found.
TEST(GetContextEntities, FindsTheSequenceOnlyUnderItsKeyKind) {
  auto r = http::testing::MakeRequest("GET", "/");
  test::Sequence plain;
  middleware::AddToContext(r, middleware::kTestSequenceKey, plain);
  EXPECT_EQ(GetContextEntities(r).Sequence, nullptr);
}

// Each key is present but holds something the lookup does not ask for: a string, a number, and a
// project stored by value where a shared pointer is expected. All must read as absent rather than
// fail.
TEST(GetContextEntities, IgnoresValuesOfAnotherType) {
  auto r = http::testing::MakeRequest("GET", "/");
  r.SetValue(std::string(middleware::kUserKey), std::string("alice"));
  r.SetValue(std::string(middleware::kContainerKey), 42);
  r.SetValue(std::string(middleware::kProjectKey), domain::project::Project{});  // not shared
  ContextEntities c = GetContextEntities(r);
  EXPECT_EQ(c.User, nullptr);
  EXPECT_TRUE(c.ContainerID.Actor().empty());
  EXPECT_EQ(c.Project, nullptr);
}

TEST(GetContextEntities, SharesTheRecordsOfTheRequest) {
  auto r = http::testing::MakeRequest("GET", "/");
  test::Case login;
  login.Name = "Login";
  middleware::AddToContext(r, middleware::kTestCaseKey, login);
  // The record returned by this call is gone at the end of the statement. The label survives
  // because the request holds the same case, which the next two calls read again.
  GetContextEntities(r).Case->Labels.push_back({"smoke", "", "ff0000"});
  ASSERT_EQ(GetContextEntities(r).Case->Labels.size(), 1u);
  EXPECT_EQ(GetContextEntities(r).Case->Labels[0].Name, "smoke");
}

TEST(ContextError, IsA500WithAnEmptyBodyAndTheRequestInTheLog) {
  // A POST with a form body, so that the checks at the end can tell whether dumping the request
  // used the body up.
  auto r = http::testing::MakeFormPost("/alice/demo/testcases/save", "name=Login&description=steps");
  ContextEntities c = GetContextEntities(r);
  // Must exist before Respond, which is what writes the log entry.
  base::ScopedLogCapture log;
  http::testing::RecordingResponse w;
  c.Err.Respond(w);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.Body(), "");
  EXPECT_THAT(log.Text(), HasSubstr("error retrieving the entities of the context"));
  EXPECT_THAT(log.Text(), HasSubstr("POST /alice/demo/testcases/save"));
  // The default source_location argument is evaluated where Respond is called, so the log names
  // this test file and not the one that implements it.
  EXPECT_THAT(log.Text(), HasSubstr("context_entities_test.cpp:"));
  // The body stays readable for the handler.
  EXPECT_EQ(r.FormValue("name"), "Login");
  EXPECT_EQ(r.Body(), "name=Login&description=steps");
}

TEST(ContextError, TravelsAsAnErrorValue) {
  auto r = http::testing::MakeRequest("GET", "/x");
  ContextEntities c = GetContextEntities(r);
  // Uses the implicit conversion to Result, the way a handler returns Err directly. AsHandlerError
  // then recovers the full answer, status and body included, from the plain error.
  base::Result<void> result = c.Err;
  ASSERT_FALSE(result.Ok());
  std::optional<errors::HandlerError> answer = errors::AsHandlerError(result.Err());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->StatusCode(), 500);
  EXPECT_EQ(answer->Body(), "");
}

TEST(ContextError, WithoutARequestStillAnswers500) {
  // No GetContextEntities call has set a request, so Err holds a null pointer, and the answer must
  // be built without one.
  ContextEntities c;  // as built by hand
  http::testing::RecordingResponse w;
  base::ScopedLogCapture log;
  c.Err.Respond(w);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(log.Text(), HasSubstr("error retrieving the entities of the context"));
}

}  // namespace
}  // namespace vnx::web::handler
