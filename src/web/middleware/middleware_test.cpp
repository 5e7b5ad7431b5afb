/*
 * Drives the middleware steps over stores in memory and checks what they attach to the request,
 * which error page they answer with and what they log. Most tests send a path through the
 * fixture's router: the steps load their records from the fakes, and a final handler copies these
 * into the fixture's fields, which the test then reads. A table of misses covers the requests that
 * a step must stop before that handler. Auth and the context helpers are tested on single
 * requests, without the fixture. Only the final handler writes the fixture's fields, so after a
 * stopped request they still hold their earlier values.
 */
#include "web/middleware/middleware.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/http/response.h"
#include "platform/http/testing.h"
#include "platform/router/router.h"

namespace vnx::web::middleware {
namespace {

namespace base = platform::base;
namespace group = domain::group;
namespace id = domain::id;
namespace project = domain::project;
namespace test = domain::test;
namespace user = domain::user;
using ::testing::HasSubstr;
using ::testing::Not;

// Error pages come from the repository's own templates.
class RepositoryTemplates : public ::testing::Environment {
 public:
  void SetUp() override { config::UseSourceTree(); }
};
// The variable exists only so that the registration runs before main; GoogleTest takes ownership
// of the environment and deletes it, so it must not be freed here.
[[maybe_unused]] const ::testing::Environment* const kTemplates =
    ::testing::AddGlobalTestEnvironment(new RepositoryTemplates);

// Stores in memory. A name listed in `failing` makes the lookup fail; every
// asked identifier is remembered.
template <class Interface, class Key, class Record>
class FakeStore : public Interface {
 public:
  std::map<Key, Record> records;
  // Keys, not a single switch, so that one fixture can hold failing and working lookups side by
  // side.
  std::vector<Key> failing;
  // Mutable because the store interface makes Get const, while the fake has to note each call.
  mutable std::vector<Key> asked;

  // The key is noted before anything else, so failed and fruitless lookups count as asked too.
  // `failing` is checked before `records`, so a key listed in both fails.
  base::Result<std::optional<Record>> Get(const Key& key) const override {
    asked.push_back(key);
    for (const Key& f : failing) {
      if (f == key) return base::Error("disk I/O error");
    }
    auto it = records.find(key);
    // A missing record is a success holding an empty optional, which the steps must tell apart
    // from the Error above: for an owner, the first leads to 400 and the second to 500.
    if (it == records.end()) return std::optional<Record>();
    return std::optional<Record>(it->second);
  }
};

using FakeUsers = FakeStore<UserRetriever, id::ActorID, user::User>;
using FakeGroups = FakeStore<GroupRetriever, id::ActorID, group::Group>;
using FakeProjects = FakeStore<ProjectStore, id::ProjectID, project::Project>;
using FakeCases = FakeStore<TestCaseStore, id::TestID, test::Case>;
using FakeSequences = FakeStore<TestSequenceStore, id::TestID, test::Sequence>;

class FakeCaseProtocols : public CaseProtocolStore {
 public:
  std::map<id::TestID, std::vector<test::CaseExecutionProtocol>> protocols;
  // Fails every lookup, whatever the test, unlike the list of keys in FakeStore.
  bool fail = false;
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const id::TestID& testID) const override {
    if (fail) return base::Error("database is locked");
    auto it = protocols.find(testID);
    // A test without protocols gives an empty list rather than an error, so the step finds no
    // matching number and the answer is 404.
    return it == protocols.end() ? std::vector<test::CaseExecutionProtocol>() : it->second;
  }
};

class FakeSequenceProtocols : public SequenceProtocolStore {
 public:
  std::map<id::TestID, std::vector<test::SequenceExecutionProtocol>> protocols;
  base::Result<std::vector<test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const id::TestID& testID) const override {
    // The lookup is by the full test identifier, so protocols filed under a case of the same name
    // are not found here.
    auto it = protocols.find(testID);
    return it == protocols.end() ? std::vector<test::SequenceExecutionProtocol>() : it->second;
  }
};

// The members are filled by position: display name, name, address. A change to their order in User
// would silently mix up these texts.
user::User MakeUser(const std::string& name) {
  return user::User{"Display " + name, name, name + "@example.org", {}, false};
}

// The one project that the cases and sequences made here belong to; its identifier must match the
// "demo" of alice that SetUp stores.
id::ProjectID DemoProject() { return id::NewProjectID(id::ActorID("alice"), "demo"); }

// Builds the versions newest first: with `versions` 2 the list holds number 2, then number 1. With
// 0 the case has no version at all.
test::Case MakeCase(const std::string& name, int versions) {
  test::Case c;
  c.Name = name;
  c.Project = DemoProject();
  for (int v = versions; v >= 1; --v) {
    test::CaseVersion version;
    version.VersionNr = v;
    // ID() is built from the project and the name, so both have to be set before this loop or the
    // versions would point to another case.
    version.Case = c.ID();
    c.TestCaseVersions.push_back(version);
  }
  return c;
}

test::Sequence MakeSequence(const std::string& name) {
  test::Sequence s;
  s.Name = name;
  s.Project = DemoProject();
  test::SequenceVersion version;
  version.VersionNr = 1;
  version.Testsequence = s.ID();
  s.SequenceVersions.push_back(version);
  return s;
}

// Version and protocol number are separate values: a protocol is selected by `nr`, while `version`
// only says which version of the case was run.
test::CaseExecutionProtocol CaseProtocolNr(const test::Case& c, int32_t version, int32_t nr, std::string comment) {
  test::CaseExecutionProtocol p;
  p.TestVersion = id::NewTestVersionID(c.ID(), version);
  p.ProtocolNr = nr;
  p.Comment = std::move(comment);
  return p;
}

// The application's project routes with their steps, on fake stores that
// hold alice's project "demo" with the case "Login" (two protocols), the
// sequence "Login" (one protocol) and the group "qa-team".
class MiddlewareTest : public ::testing::Test {
 protected:
  // Fills the fakes, then builds the routes. The steps keep the same store objects as the fixture,
  // so a test may still add records or failures after this and the next request sees them.
  void SetUp() override {
    users->records[id::ActorID("alice")] = MakeUser("alice");
    group::Group qa;
    qa.Name = "qa-team";
    groups->records[id::ActorID("qa-team")] = qa;

    project::Project demo;
    demo.Name = "demo";
    demo.Owner = id::ActorID("alice");
    projects->records[demo.ID()] = demo;
    // A copy of demo under another name and owner. The key is taken from ID() after both changes,
    // so it is stored as the project "shared" of qa-team and does not replace demo.
    project::Project shared = demo;
    shared.Name = "shared";
    shared.Owner = id::ActorID("qa-team");
    projects->records[shared.ID()] = shared;

    test::Case login = MakeCase("Login", 2);
    cases->records[login.ID()] = login;
    // Two protocols with different numbers, so that a step that merely took the first would be
    // caught by the request for number 2.
    caseProtocols->protocols[login.ID()] = {CaseProtocolNr(login, 1, 1, "first"),
                                            CaseProtocolNr(login, 2, 2, "second")};

    test::Sequence loginSequence = MakeSequence("Login");
    sequences->records[loginSequence.ID()] = loginSequence;
    test::SequenceExecutionProtocol sp;
    sp.TestVersion = id::NewTestVersionID(loginSequence.ID(), 1);
    sp.ProtocolNr = 1;
    sequenceProtocols->protocols[loginSequence.ID()] = {sp};

    // The order matters: Project reads the owner that Container attached, and the test steps read
    // the project in turn.
    router::Chain project({Container(users, groups), Project(projects)});
    router::Chain testcase = project.Append(Testcase(cases));
    router::Chain testsequence = project.Append(TestSequence(sequences));
    routes.Get("/:container/:project/", project.Then(Final()));
    routes.Get("/:container/:project/testcases/:testcase/", testcase.Then(Final()));
    routes.Get("/:container/:project/testcases/:testcase/protocols/:protocol/",
               testcase.Append(CaseProtocol(caseProtocols)).Then(Final()));
    routes.Get("/:container/:project/testsequences/:testsequence/", testsequence.Then(Final()));
    routes.Get("/:container/:project/testsequences/:testsequence/protocols/:protocol/",
               testsequence.Append(SequenceProtocol(sequenceProtocols)).Then(Final()));
    // Wiring faults: steps on routes that lack what they read.
    routes.Get("/broken/:container/", router::Chain({Testcase(cases)}).Then(Final()));
    // This path also fits "/:container/:project/". The expected 500 therefore relies on the router
    // preferring the fixed first segment; through the general route, "noContainer" would be an
    // unknown owner and give 400.
    routes.Get("/noContainer/:project/", router::Chain({Project(projects)}).Then(Final()));
    routes.Get("/noCase/:protocol/", router::Chain({CaseProtocol(caseProtocols)}).Then(Final()));
  }

  // Stands in for the page handlers. It runs only if no step ended the chain, and then sets all
  // the fields below, with null for a record that is absent or of another type.
  platform::router::Handler Final() {
    return [this](http::ResponseWriter& w, http::Request& r) {
      reached = true;
      container = r.FindAny(nullptr, kContainerKey) != nullptr;
      containerUser = FromContext<user::User>(r, kContainerKey);
      // Read from the same key as the user; at most one of the two types matches, so one of the
      // pointers stays null.
      containerGroup = FromContext<group::Group>(r, kContainerKey);
      loadedProject = FromContext<project::Project>(r, kProjectKey);
      loadedCase = FromContext<test::Case>(r, kTestCaseKey);
      loadedSequence = FromContext<test::Sequence>(r, testSequenceKey, kTestSequenceKey);
      // Looks up the same text as a plain key, to show that the sequence is found only with its
      // own kind of key.
      plainSequenceKey = r.FindAny(nullptr, kTestSequenceKey) != nullptr;
      caseProtocol = FromContext<test::CaseExecutionProtocol>(r, kProtocolKey);
      sequenceProtocol = FromContext<test::SequenceExecutionProtocol>(r, kProtocolKey);
      w.WriteHeader(http::kStatusOK);
      // A marker in the body: the misses check that this word does not turn up in an error page.
      w.Write("handler");
    };
  }

  // Sends a request without a signed-in user. The log is not captured here, so a test that reads
  // it has to open its capture before the call.
  http::testing::RecordingResponse Get(const std::string& path) {
    auto r = http::testing::MakeRequest("GET", path);
    http::testing::RecordingResponse w;
    routes.ServeHTTP(w, r);
    return w;
  }

  // Held as non-const fakes, although the steps take them as const interfaces, so that tests can
  // change them and read `asked`.
  std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();
  std::shared_ptr<FakeGroups> groups = std::make_shared<FakeGroups>();
  std::shared_ptr<FakeProjects> projects = std::make_shared<FakeProjects>();
  std::shared_ptr<FakeCases> cases = std::make_shared<FakeCases>();
  std::shared_ptr<FakeSequences> sequences = std::make_shared<FakeSequences>();
  std::shared_ptr<FakeCaseProtocols> caseProtocols = std::make_shared<FakeCaseProtocols>();
  std::shared_ptr<FakeSequenceProtocols> sequenceProtocols = std::make_shared<FakeSequenceProtocols>();
  router::Router routes;

  // GoogleTest makes a new fixture for each test, so this starts as false every time; it is not
  // reset between two requests of one test.
  bool reached = false;
  bool container = false;
  bool plainSequenceKey = false;
  std::shared_ptr<user::User> containerUser;
  std::shared_ptr<group::Group> containerGroup;
  std::shared_ptr<project::Project> loadedProject;
  std::shared_ptr<test::Case> loadedCase;
  std::shared_ptr<test::Sequence> loadedSequence;
  std::shared_ptr<test::CaseExecutionProtocol> caseProtocol;
  std::shared_ptr<test::SequenceExecutionProtocol> sequenceProtocol;
};

TEST_F(MiddlewareTest, LoadsTheUserOwnerAndTheProject) {
  auto w = Get("/alice/demo/");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "handler");
  ASSERT_NE(containerUser, nullptr);
  EXPECT_EQ(containerUser->Name, "alice");
  EXPECT_EQ(containerGroup, nullptr);
  ASSERT_NE(loadedProject, nullptr);
  EXPECT_EQ(loadedProject->ID(), DemoProject());
  EXPECT_EQ(loadedCase, nullptr);
  EXPECT_EQ(loadedSequence, nullptr);
  // Container asks for a user first and turns to the groups only when there is none.
  EXPECT_TRUE(groups->asked.empty()) << "a user of the name is not looked up as a group";
}

// When the signed-in user is the owner named in the path, Container uses that user and spares the
// lookup; with anyone else signed in, it has to ask the store. So alice gives no call for
// /alice/demo/, and bob gives one.
TEST_F(MiddlewareTest, TakesTheSignedInOwnerFromTheSessionAsACopy) {
  struct SignedIn {
    std::string name;
    bool storeAsked;
  };
  for (const SignedIn& c : {SignedIn{"alice", false}, SignedIn{"bob", true}}) {
    SCOPED_TRACE(c.name);
    // Both rounds share one fixture, so calls of the first round must not count for the second.
    users->asked.clear();
    auto r = http::testing::MakeRequest("GET", "/alice/demo/");
    // The routes of the fixture have no Auth step, so the user is attached by hand as Auth would
    // do it.
    AttachUser(r, MakeUser(c.name));
    http::testing::RecordingResponse w;
    routes.ServeHTTP(w, r);
    EXPECT_EQ(w.Status(), 200);
    ASSERT_NE(containerUser, nullptr);
    EXPECT_EQ(containerUser->Name, "alice");
    // Compares the pointers, not the contents: a handler that changes the owner's record must not
    // change the signed-in user with it.
    EXPECT_NE(containerUser, FromContext<user::User>(r, kUserKey)) << "the owner is a record of its own";
    EXPECT_EQ(!users->asked.empty(), c.storeAsked);
  }
}

TEST_F(MiddlewareTest, LoadsAGroupOwnerWhenNoUserHasTheName) {
  auto w = Get("/qa-team/shared/");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(containerUser, nullptr);
  ASSERT_NE(containerGroup, nullptr);
  EXPECT_EQ(containerGroup->Name, "qa-team");
  ASSERT_NE(loadedProject, nullptr);
  // The project is identified by the group's name as its owner, in the same way as by a user's
  // name.
  EXPECT_EQ(loadedProject->ID(), id::NewProjectID(id::ActorID("qa-team"), "shared"));
}

// Number 2 is the second of the two stored protocols, and its comment shows that the right record
// was taken, not just a record with some number.
TEST_F(MiddlewareTest, LoadsTheCaseWithAllVersionsAndItsProtocolByNumber) {
  auto w = Get("/alice/demo/testcases/Login/protocols/2/");
  EXPECT_EQ(w.Status(), 200);
  ASSERT_NE(loadedCase, nullptr);
  EXPECT_EQ(loadedCase->Name, "Login");
  EXPECT_EQ(loadedCase->TestCaseVersions.size(), 2u);
  ASSERT_NE(caseProtocol, nullptr);
  EXPECT_EQ(caseProtocol->ProtocolNr, 2);
  EXPECT_EQ(caseProtocol->Comment, "second");
  EXPECT_EQ(sequenceProtocol, nullptr);
  ASSERT_FALSE(cases->asked.empty());
  // The step has to ask with the case kind, since a sequence may have the same project and name.
  EXPECT_TRUE(cases->asked.back().IsCase());
}

// "+1" is read as the number 1, so it selects the same protocol as "1" would.
TEST_F(MiddlewareTest, AProtocolNumberWithAPlusSignSelectsTheSameProtocol) {
  auto w = Get("/alice/demo/testcases/Login/protocols/+1/");
  EXPECT_EQ(w.Status(), 200);
  ASSERT_NE(caseProtocol, nullptr);
  EXPECT_EQ(caseProtocol->Comment, "first");
}

TEST_F(MiddlewareTest, LoadsTheSequenceUnderItsOwnKeyKind) {
  auto w = Get("/alice/demo/testsequences/Login/protocols/1/");
  EXPECT_EQ(w.Status(), 200);
  ASSERT_NE(loadedSequence, nullptr);
  EXPECT_EQ(loadedSequence->Name, "Login");
  EXPECT_FALSE(plainSequenceKey) << "the plain text key \"testsequence\" holds nothing";
  EXPECT_EQ(loadedCase, nullptr) << "the case of the same name is not loaded";
  ASSERT_NE(sequenceProtocol, nullptr);
  EXPECT_EQ(sequenceProtocol->ProtocolNr, 1);
  EXPECT_EQ(caseProtocol, nullptr);
  ASSERT_FALSE(sequences->asked.empty());
  // The counterpart to the case test: here the identifier asked for carries the sequence kind.
  EXPECT_FALSE(sequences->asked.back().IsCase());
}

TEST_F(MiddlewareTest, ACaseAndASequenceOfOneNameAreToldApartByTheKindFlag) {
  // Only a sequence named "Nightly" exists; the case store is asked with
  // the case flag and finds nothing, whatever the sequence store holds.
  test::Sequence nightly = MakeSequence("Nightly");
  // Both entries share one identifier of the sequence kind. The case step builds its own with the
  // case kind, finds no match and gives 404, although an entry for the same project and name is in
  // its store.
  sequences->records[nightly.ID()] = nightly;
  cases->records[nightly.ID()] = MakeCase("Nightly", 1);  // filed under the sequence's identifier
  EXPECT_EQ(Get("/alice/demo/testcases/Nightly/").Status(), 404);
  EXPECT_EQ(Get("/alice/demo/testsequences/Nightly/").Status(), 200);
}

// The misses: each answered by the step, which then ends the chain.
struct Miss {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* path;
  int status;
  // Given unescaped; the test accepts it in the page in either form.
  const char* title;
  const char* log;  // a part of the log text
};

// Without this, GoogleTest prints the parameter as raw bytes in its messages. It has to stay in
// the namespace of Miss to be found.
void PrintTo(const Miss& miss, std::ostream* os) { *os << miss.name; }

// Adds the parameter to the fixture, so each miss runs on the same routes and records as the
// successful requests.
class MiddlewareMissTest : public MiddlewareTest, public ::testing::WithParamInterface<Miss> {};

TEST_P(MiddlewareMissTest, IsAnsweredAndEndsTheChain) {
  const Miss& miss = GetParam();
  // The failures are set for every row of the table, but on names that only the failing rows ask
  // for, so the other rows are not touched by them. "broken-group" is unknown to the user store,
  // which leads Container on to the group store and its error.
  users->failing = {id::ActorID("broken-user")};
  groups->failing = {id::ActorID("broken-group")};
  projects->failing = {id::NewProjectID(id::ActorID("alice"), "unreadable")};
  cases->failing = {id::NewTestID(DemoProject(), "Unreadable", id::TestKind::Case)};
  sequences->failing = {id::NewTestID(DemoProject(), "Unreadable", id::TestKind::Sequence)};

  // Must be opened before the request, as it only holds what is logged while it lives.
  base::ScopedLogCapture log;
  auto w = Get(miss.path);
  EXPECT_EQ(w.Status(), miss.status);
  EXPECT_FALSE(reached) << "the handler must not run";
  EXPECT_THAT(w.Body(), Not(HasSubstr("handler")));
  // The title is in the page as text (escaped or not).
  std::string title = miss.title;
  // The titles contain apostrophes, which the page may show as they are or escaped, depending on
  // where the template puts them.
  EXPECT_TRUE(w.Body().find(title) != std::string::npos || w.Body().find(http::HTMLEscape(title)) != std::string::npos)
      << w.Body();
  EXPECT_THAT(log.Text(), HasSubstr(miss.log));
}

// One row per way a step can stop a request. A failing user or group store gives 500, while a
// failing project, case or sequence store gives the same 404 as a missing record and shows its
// cause only in the log. The protocol numbers cover both kinds of bad input: "abc" and "1e3" are
// no base-10 integers, and 2147483649 is two above the largest signed 32-bit number, 2147483647,
// so all three give 400; 3 can be read but belongs to no protocol, so it gives 404.
INSTANTIATE_TEST_SUITE_P(
    Steps, MiddlewareMissTest,
    ::testing::Values(
        Miss{"UnknownOwner", "/nobody/demo/", 400, "Requested container doesn't exist!",
             "Client request non-existent container 'nobody'."},
        Miss{"UserStoreFails", "/broken-user/demo/", 500, "We are sorry :/",
             "Unable to load container with id: 'broken-user'."},
        Miss{"GroupStoreFails", "/broken-group/demo/", 500, "We are sorry :/", "Caused by: disk I/O error"},
        Miss{"UnknownProject", "/alice/nothing/", 404, "The project you requested doesn't exist.",
             "Client request non-existent project {alice nothing}."},
        Miss{"ProjectStoreFails", "/alice/unreadable/", 404, "The project you requested doesn't exist.",
             "Caused by: disk I/O error"},
        Miss{"UnknownCase", "/alice/demo/testcases/Logout/", 404, "The testcase you requested doesn't exist.",
             "Client request non-existent testcase {ProjectID:{ActorID:alice project:demo} test:Logout "
             "isCase:true}."},
        Miss{"CaseStoreFails", "/alice/demo/testcases/Unreadable/", 404, "The testcase you requested doesn't exist.",
             "Caused by: disk I/O error"},
        Miss{"UnknownSequence", "/alice/demo/testsequences/Logout/", 404, "The sequence you requested doesn't exist.",
             "Client request non-existent testsequence {{alice demo} Logout false}."},
        Miss{"SequenceStoreFails", "/alice/demo/testsequences/Unreadable/", 404,
             "The sequence you requested doesn't exist.", "Caused by: disk I/O error"},
        // The client's fault, so 400 rather than the server's 500.
        Miss{"ProtocolNotANumber", "/alice/demo/testcases/Login/protocols/abc/", 400, "Invalid protocol number",
             "invalid syntax"},
        Miss{"ProtocolBeyond32Bits", "/alice/demo/testcases/Login/protocols/2147483649/", 400,
             "Invalid protocol number", "value out of range"},
        Miss{"ProtocolOfASequenceNotANumber", "/alice/demo/testsequences/Login/protocols/1e3/", 400,
             "Invalid protocol number", "Client requested the protocol \"1e3\", which is no number."},
        Miss{"UnknownCaseProtocol", "/alice/demo/testcases/Login/protocols/3/", 404,
             "The protocol you requestsed doesn't exist",
             "Client request non-existent protocol 3 for case {ProjectID:{ActorID:alice project:demo} test:Login "
             "isCase:true}."},
        Miss{"UnknownSequenceProtocol", "/alice/demo/testsequences/Login/protocols/2/", 404,
             "The protocol you requestsed doesn't exist", "Client request non-existent protocol 2 for sequence"},
        Miss{"RouteWithoutTheParameter", "/broken/alice/", 500, "We couldn't handle your request.",
             "Error while routing. Container parameter with name 'testcase' wasn't received."},
        Miss{"NoContainerAttached", "/noContainer/demo/", 500, "We are sorry :/",
             "Given container is neither a group nor a user, but <<nil>>"},
        Miss{"NoCaseAttached", "/noCase/1/", 500, "We are sorry :/", "Given case is not a case, but <<nil>>"}),
    [](const ::testing::TestParamInfo<Miss>& info) { return std::string(info.param.name); });

// Unlike a failing case store, which is answered 404, a failing protocol store gives 500, even
// though protocol 1 is present in the fake.
TEST_F(MiddlewareTest, AFailingProtocolStoreIsAnsweredAsAnUnknownError) {
  caseProtocols->fail = true;
  base::ScopedLogCapture log;
  auto w = Get("/alice/demo/testcases/Login/protocols/1/");
  EXPECT_EQ(w.Status(), 500);
  EXPECT_FALSE(reached);
  EXPECT_THAT(log.Text(), HasSubstr("Caused by: database is locked"));
}

TEST_F(MiddlewareTest, TheLogOfAnAnswerNamesTheStepAndTheRequest) {
  base::ScopedLogCapture log;
  Get("/nobody/demo/");
  EXPECT_THAT(log.Text(), HasSubstr("Created at: "));
  // The place named in the log is where the step created the answer, not the shared code that
  // writes it; the number after the colon is left open, so edits to that source do not break the
  // test.
  EXPECT_THAT(log.Text(), HasSubstr("middleware.cpp:"));
  EXPECT_THAT(log.Text(), HasSubstr("GET /nobody/demo/"));
}

// Handlers may change the records they receive. The second request has to show the stored name
// again, which would fail if a step kept a record or handed out a shared one.
TEST_F(MiddlewareTest, RecordsAreFreshCopiesForEachRequest) {
  Get("/alice/demo/testcases/Login/");
  ASSERT_NE(loadedCase, nullptr);
  loadedCase->Name = "changed by a handler";
  Get("/alice/demo/testcases/Login/");
  ASSERT_NE(loadedCase, nullptr);
  EXPECT_EQ(loadedCase->Name, "Login");
}

// Three outcomes from two fields: an error when `spoiled` is set, whatever `current` holds;
// otherwise the user, or an empty optional for a visitor.
class FakeSessions : public SessionHandler {
 public:
  std::optional<user::User> current;
  bool spoiled = false;
  base::Result<std::optional<user::User>> GetCurrent(const http::Request&) const override {
    if (spoiled) return base::Error("securecookie: the value is not valid");
    return current;
  }
};

// Keeps the key and the user apart, because a null user alone could mean either a visitor or a key
// that was never attached.
struct AuthRun {
  http::testing::RecordingResponse w;
  bool reached = false;
  bool hasUserKey = false;
  std::shared_ptr<user::User> user;
};

// Runs Auth alone in front of a recording handler. The chain is called at once, so the handler's
// reference to the local `run` is still valid; the user is kept by shared ownership and outlives
// the request.
std::unique_ptr<AuthRun> RunAuth(std::shared_ptr<const SessionHandler> sessions) {
  auto run = std::make_unique<AuthRun>();
  auto r = http::testing::MakeRequest("GET", "/explore/projects");
  router::Chain({Auth(std::move(sessions))}).Then([&run](http::ResponseWriter&, http::Request& req) {
    run->reached = true;
    run->hasUserKey = req.HasValue(kUserKey);
    run->user = FromContext<user::User>(req, kUserKey);
  })(run->w, r);
  return run;
}

TEST(Auth, LetsAVisitorThroughWithNoUser) {
  auto run = RunAuth(std::make_shared<FakeSessions>());
  EXPECT_TRUE(run->reached);
  // The key is there even without a user, so later code can tell "nobody is signed in" from "Auth
  // did not run".
  EXPECT_TRUE(run->hasUserKey);
  EXPECT_EQ(run->user, nullptr);
}

TEST(Auth, AttachesTheSignedInUser) {
  auto sessions = std::make_shared<FakeSessions>();
  sessions->current = MakeUser("bob");
  auto run = RunAuth(sessions);
  EXPECT_TRUE(run->reached);
  ASSERT_NE(run->user, nullptr);
  EXPECT_EQ(run->user->Name, "bob");
}

TEST(Auth, AnswersASpoiledSession400) {
  auto sessions = std::make_shared<FakeSessions>();
  sessions->spoiled = true;
  base::ScopedLogCapture log;
  auto run = RunAuth(sessions);
  // The spoiled session must not be treated as a visitor: the chain ends here and the handler is
  // not reached.
  EXPECT_FALSE(run->reached);
  EXPECT_EQ(run->w.Status(), 400);
  EXPECT_THAT(run->w.Body(), HasSubstr("Invalid cookie!"));
  EXPECT_THAT(run->w.Body(), HasSubstr("remove your cookies</a> for this site."));
  EXPECT_THAT(log.Text(), HasSubstr("Auth: Couldn't get user information out of request."));
  EXPECT_THAT(log.Text(), HasSubstr("Caused by: securecookie: the value is not valid"));
  EXPECT_THAT(log.Text(), HasSubstr("GET /explore/projects"));
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program; the
// text is matched against what the child wrote to stderr. The check fires while the step is built,
// before any request. The suite's name ends in DeathTest so that GoogleTest runs it ahead of the
// other suites.
TEST(AuthDeathTest, EndsTheProcessWithoutASessionHandler) {
  EXPECT_EXIT(Auth(nullptr), ::testing::ExitedWithCode(1), "Given session handler must not be nil!");
}

TEST(AddToContext, UpdatesTheCallersRequestAndALaterValueHidesTheEarlier) {
  auto r = http::testing::MakeRequest("GET", "/");
  AddToContext(r, kTestCaseKey, MakeCase("First", 1));
  auto first = FromContext<test::Case>(r, kTestCaseKey);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name, "First");

  auto second = std::make_shared<test::Case>(MakeCase("Second", 1));
  // Passing a shared pointer attaches that very object, so the comparison below is of pointers; it
  // also shows that the lookup finds the newest value of a key.
  AddToContext(r, kTestCaseKey, second);
  EXPECT_EQ(FromContext<test::Case>(r, kTestCaseKey), second) << "the shared record itself is attached";
  // The pointer taken earlier still owns its record, so hiding the value in the request does not
  // invalidate it.
  EXPECT_EQ(first->Name, "First");
}

TEST(AddToContext, KeepsTheSequenceKeyKindApartFromPlainKeys) {
  auto r = http::testing::MakeRequest("GET", "/");
  AddToContext(r, testSequenceKey, kTestSequenceKey, MakeSequence("Nightly"));
  EXPECT_NE(FromContext<test::Sequence>(r, testSequenceKey, kTestSequenceKey), nullptr);
  EXPECT_EQ(FromContext<test::Sequence>(r, kTestSequenceKey), nullptr);
  // Same text, other kind of key: this adds a second entry and must not hide "Nightly", which the
  // next line still finds.
  AddToContext(r, kTestSequenceKey, MakeSequence("Plain"));
  EXPECT_EQ(FromContext<test::Sequence>(r, testSequenceKey, kTestSequenceKey)->Name, "Nightly");
}

// An empty optional still sets the key, with a null user behind it. The second call then hides
// that entry, so a request can go from visitor to signed-in user.
TEST(AttachUser, AttachesTheUserOrNoUserButAlwaysTheKey) {
  auto r = http::testing::MakeRequest("GET", "/");
  AttachUser(r, std::nullopt);
  EXPECT_TRUE(r.HasValue(kUserKey));
  EXPECT_EQ(FromContext<user::User>(r, kUserKey), nullptr);
  AttachUser(r, MakeUser("bob"));
  ASSERT_NE(FromContext<user::User>(r, kUserKey), nullptr);
  EXPECT_EQ(FromContext<user::User>(r, kUserKey)->Name, "bob");
}

// A value of the wrong type gives null, not an exception or a wrong cast. The final handlers rely
// on this when they read one key as user and as group.
TEST(FromContext, GivesNothingForAValueOfAnotherType) {
  auto r = http::testing::MakeRequest("GET", "/");
  AddToContext(r, kContainerKey, MakeUser("alice"));
  EXPECT_EQ(FromContext<group::Group>(r, kContainerKey), nullptr);
  // Set directly on the request, not through AddToContext, to show that a plain string under a
  // record's key gives null as well.
  r.SetValue(std::string(kProjectKey), std::string("not a project"));
  EXPECT_EQ(FromContext<project::Project>(r, kProjectKey), nullptr);
}

}  // namespace
}  // namespace vnx::web::middleware
