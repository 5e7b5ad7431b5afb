// The loading steps on the real stores, over a migrated SQLite file.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/group/group.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "domain/visibility/visibility.h"
#include "platform/http/testing.h"
#include "platform/router/router.h"
#include "store/case_sql.h"
#include "store/group_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/middleware/middleware.h"

namespace vnx::web::middleware {
namespace {

namespace group = domain::group;
namespace id = domain::id;
namespace project = domain::project;
namespace test = domain::test;
namespace user = domain::user;
using domain::visibility::Visibility;

// alice's project "demo" with the case "Login" and the sequence "Login",
// one protocol each; the group "qa-team" without projects.
class MiddlewareOnStoresTest : public store::testing::StoreTest {
 protected:
  // Records are stored from the owner down, since each later one is built from an earlier one: the
  // project carries the ActorID of alice, the case and the sequence take demo.ID(), and the
  // protocols take the ID of a test version. The ASSERT lines end the set-up at the first failed
  // save, so no test body runs on half a data set.
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure inside the base SetUp only returns from that function, so it has to be asked
    // for here before engine_ is used.
    if (HasFatalFailure()) return;
    users = std::make_shared<const store::usersSQL>(engine_);
    groups = std::make_shared<const store::groupsSQL>(engine_);
    projects = std::make_shared<const store::projectsSQL>(engine_);
    cases = std::make_shared<const store::casesSQL>(engine_);
    sequences = std::make_shared<const store::sequencesSQL>(engine_);
    protocols = std::make_shared<const store::protocolsSQL>(engine_);

    ASSERT_TRUE(users->Add({user::New("Alice", "alice", "alice@example.org", false), "secret-password"}).Ok());
    ASSERT_TRUE(groups->Add(group::NewGroup("qa-team", "Testers", Visibility::Public, {})).Ok());
    project::Project demo = project::NewProject("demo", id::ActorID("alice"), "A demo", Visibility::Public);
    ASSERT_TRUE(projects->Add(demo).Ok());

    test::Case login = test::NewTestCase("Login", {.Description = "Signs in"}, {}, demo.ID());
    ASSERT_TRUE(cases->Add(login).Ok());
    // The sequence bears the same name as the case on purpose: only the kind of test then tells
    // the two apart when a path names "Login".
    test::Sequence loginSequence =
        test::NewTestSequence("Login", {.Description = "All of it", .Cases = {login}}, {}, demo.ID());
    ASSERT_TRUE(sequences->Add(loginSequence).Ok());

    // The protocol hangs on a version of the case, not on the case itself. A new case has one
    // version, so front() is the version the run belongs to.
    test::CaseExecutionProtocol caseProtocol;
    caseProtocol.TestVersion = login.TestCaseVersions.front().ID();
    caseProtocol.ProtocolNr = 1;
    caseProtocol.Comment = "worked";
    ASSERT_TRUE(protocols->AddCaseProtocol(caseProtocol, login.TestCaseVersions.front()).Ok());
    test::SequenceExecutionProtocol sequenceProtocol;
    sequenceProtocol.TestVersion = loginSequence.SequenceVersions.front().ID();
    sequenceProtocol.ProtocolNr = 1;
    ASSERT_TRUE(protocols->AddSequenceProtocol(sequenceProtocol, loginSequence.SequenceVersions.front()).Ok());

    // Both longer chains grow from these two steps, and the project route below uses `project`
    // itself, so it relies on Append returning a new chain and leaving this one as it is.
    router::Chain project({Container(users, groups), Project(projects)});
    router::Chain testcase = project.Append(Testcase(cases));
    router::Chain testsequence = project.Append(TestSequence(sequences));
    routes.Get("/:container/:project/", project.Then(Final()));
    routes.Get("/:container/:project/testcases/:testcase/protocols/:protocol/",
               testcase.Append(CaseProtocol(protocols)).Then(Final()));
    routes.Get("/:container/:project/testsequences/:testsequence/protocols/:protocol/",
               testsequence.Append(SequenceProtocol(protocols)).Then(Final()));
  }

  // Copies what the steps attached into the fixture, overwriting all six records at each call; a
  // record the route did not load becomes null. Both protocol kinds are read from the one key
  // kProtocolKey, and the type asked for decides which of the two is filled.
  platform::router::Handler Final() {
    return [this](http::ResponseWriter& w, http::Request& r) {
      containerUser = FromContext<user::User>(r, kContainerKey);
      loadedProject = FromContext<project::Project>(r, kProjectKey);
      loadedCase = FromContext<test::Case>(r, kTestCaseKey);
      loadedSequence = FromContext<test::Sequence>(r, testSequenceKey, kTestSequenceKey);
      caseProtocol = FromContext<test::CaseExecutionProtocol>(r, kProtocolKey);
      sequenceProtocol = FromContext<test::SequenceExecutionProtocol>(r, kProtocolKey);
      w.WriteHeader(http::kStatusOK);
    };
  }

  // Returns only the status; the records are left in the fixture's fields. When a step ends the
  // chain, Final does not run and the fields keep what an earlier request of the same test put
  // there.
  int Get(const std::string& path) {
    auto r = http::testing::MakeRequest("GET", path);
    http::testing::RecordingResponse w;
    // Holds back the log of the expected error answers until the request is done.
    platform::base::ScopedLogCapture quiet;
    routes.ServeHTTP(w, r);
    return w.Status();
  }

  std::shared_ptr<const store::usersSQL> users;
  std::shared_ptr<const store::groupsSQL> groups;
  std::shared_ptr<const store::projectsSQL> projects;
  std::shared_ptr<const store::casesSQL> cases;
  std::shared_ptr<const store::sequencesSQL> sequences;
  std::shared_ptr<const store::protocolsSQL> protocols;
  router::Router routes;

  // Null until a request reaches Final. They share ownership of the records, so a test can read
  // them after the request is gone.
  std::shared_ptr<user::User> containerUser;
  std::shared_ptr<project::Project> loadedProject;
  std::shared_ptr<test::Case> loadedCase;
  std::shared_ptr<test::Sequence> loadedSequence;
  std::shared_ptr<test::CaseExecutionProtocol> caseProtocol;
  std::shared_ptr<test::SequenceExecutionProtocol> sequenceProtocol;
};

TEST_F(MiddlewareOnStoresTest, LoadsTheProjectTheCaseAndItsProtocol) {
  EXPECT_EQ(Get("/alice/demo/testcases/Login/protocols/1/"), 200);
  ASSERT_NE(containerUser, nullptr);
  EXPECT_EQ(containerUser->DisplayName, "Alice");
  ASSERT_NE(loadedProject, nullptr);
  EXPECT_EQ(loadedProject->Description, "A demo");
  ASSERT_NE(loadedCase, nullptr);
  // The version read back from the database proves that the versions are loaded along with the
  // case, not just its name.
  ASSERT_EQ(loadedCase->TestCaseVersions.size(), 1u);
  EXPECT_EQ(loadedCase->TestCaseVersions[0].Description, "Signs in");
  ASSERT_NE(caseProtocol, nullptr);
  EXPECT_EQ(caseProtocol->Comment, "worked");
}

TEST_F(MiddlewareOnStoresTest, LoadsTheSequenceOfTheCasesNameAndItsProtocol) {
  EXPECT_EQ(Get("/alice/demo/testsequences/Login/protocols/1/"), 200);
  // The case "Login" exists too, so null here shows that the sequence route did not pick it up.
  EXPECT_EQ(loadedCase, nullptr);
  ASSERT_NE(loadedSequence, nullptr);
  ASSERT_EQ(loadedSequence->SequenceVersions.size(), 1u);
  EXPECT_EQ(loadedSequence->SequenceVersions[0].Description, "All of it");
  ASSERT_NE(sequenceProtocol, nullptr);
  EXPECT_EQ(sequenceProtocol->ProtocolNr, 1);
}

TEST_F(MiddlewareOnStoresTest, AnswersTheMisses) {
  // Neither a user nor a group has this name, and Container answers that with 400, unlike the 404
  // of the later steps.
  EXPECT_EQ(Get("/nobody/demo/"), 400);
  EXPECT_EQ(Get("/qa-team/demo/"), 404) << "the group is found, its project is not";
  EXPECT_EQ(Get("/alice/other/"), 404);
  EXPECT_EQ(Get("/alice/demo/testcases/Logout/protocols/1/"), 404);
  // "2" is a valid number that no stored protocol has, hence 404; the "x" in the next line cannot
  // be read as a number at all, hence 400.
  EXPECT_EQ(Get("/alice/demo/testcases/Login/protocols/2/"), 404);
  EXPECT_EQ(Get("/alice/demo/testsequences/Login/protocols/x/"), 400) << "the address names no protocol";
}

}  // namespace
}  // namespace vnx::web::middleware
