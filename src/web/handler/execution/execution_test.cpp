// The execution wizard, the uploads and the protocol pages over the real
// server: a database made by the migrations in a temporary folder, the real
// loading steps and stores. Instead of the session cookie the header
// "X-Test-User" names the signed-in user.

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "domain/id/bad_request.h"
#include "domain/project/project.h"
#include "domain/test/protocol.h"
#include "domain/user/user.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/http/server.h"
#include "platform/http/testing.h"
#include "platform/router/router.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/group_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/handler/display/protocol_pages.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/pages.h"
#include "web/handler/execution/preconditions.h"
#include "web/handler/execution/progress.h"
#include "web/handler/execution/sequence_execution.h"
#include "web/handler/execution/upload.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/json/protocols.h"
#include "web/handler/list/protocols.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"
#include "web/middleware/stores.h"
#include "web/routing/testing/client.h"

namespace vnx::web::handler::execution {
namespace {

namespace fs = std::filesystem;
namespace router = platform::router;
namespace test = domain::test;
namespace json = web::handler::json;
using routing::testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;

// Besides owning both projects, this id is the container in each path the helpers build and the
// owner in the ids they look records up by. A project owned by someone else could not be reached
// through path, seqPath, stored or storedRuns.
constexpr const char* kAnn = "ann";  // owner of the projects, display name "Ann Lee"

// A posted precondition result, built member by member: GCC 12 takes the
// text of a braced temporary of it for uninitialised in a release build.
test::PreconditionResult postedResult(test::Precondition precondition, std::string result) {
  test::PreconditionResult r;
  r.Precondition = std::move(precondition);
  r.Result = std::move(result);
  return r;
}
// The role names given to members have to exist in the stored project. addProject defines "Guest"
// itself; "Owner" and "Tester" have to come with the project that NewProject returns.
constexpr const char* kBob = "bob";  // a "Tester" member of the private project
constexpr const char* kEve = "eve";  // a member whose role cannot execute
constexpr const char* kPublic = "Public-tests";
constexpr const char* kPrivate = "Private.tests";
constexpr const char* kUserHeader = "X-Test-User";

// Percent-encodes byte by byte, so UTF-8 text becomes one escape for each byte and a space becomes
// %20, not a plus sign: "a b" gives "a%20b". The loop variable is an unsigned char because
// std::isalnum is undefined for negative values, which a plain char above 127 may have.
std::string formEncode(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) != 0 || ch == '-' || ch == '_' || ch == '.')
      out += static_cast<char>(ch);
    else
      out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// Joins the pairs in the order given, and a key that occurs twice is sent twice. Each pair adds at
// least "=", so a non-empty output is a sufficient sign that a separator is due. {{"step", "0"},
// {"case", "1"}} gives "step=0&case=1", and an empty list gives an empty body.
std::string form(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += '&';
    out += formEncode(k) + "=" + formEncode(v);
  }
  return out;
}

// Middleware that stands in for the session. It sets kUserKey on each request: to a copy of the
// stored user, or to a null pointer when the header is missing, the name is unknown or the lookup
// fails. All three therefore look like a visitor who is not signed in. The lambda holds the store
// by shared pointer, so the store lives as long as the chain.
router::Middleware testUser(std::shared_ptr<const store::usersSQL> users) {
  return [users](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    std::shared_ptr<domain::user::User> user;
    if (std::string name(r.Header().Get(kUserHeader)); !name.empty()) {
      auto found = users->Get(domain::id::ActorID(name));
      if (found.Ok() && found->has_value()) user = std::make_shared<domain::user::User>(**found);
    }
    middleware::AddToContext(r, middleware::kUserKey, std::move(user));
    next(w, r);
  };
}

// The fixture sets up its folder, database and server once for the suite, and the tests share them
// without any cleaning in between. Tests stay apart by the names of their cases and sequences. As
// many of them count stored protocols, a new test needs names that no other test uses in the same
// project.
class ExecutionTest : public ::testing::Test {
 protected:
  // The stores all work on the one engine opened in SetUpTestSuite, so what a helper writes
  // directly is what the server's handlers read. The handlers get copies of these pointers and
  // share the ownership.
  struct stores {
    std::shared_ptr<const store::usersSQL> users;
    std::shared_ptr<const store::groupsSQL> groups;
    std::shared_ptr<const store::projectsSQL> projects;
    std::shared_ptr<const store::casesSQL> cases;
    std::shared_ptr<const store::sequencesSQL> sequences;
    std::shared_ptr<const store::protocolsSQL> protocols;
  };

  // Builds things in the order of their dependence: the folder and database, the stores, the
  // users, the projects that name those users, the routes over the stores, and the server last. A
  // new route has to be registered before the router is turned into the server's handler.
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // database or deleting each other's folder.
    dir_ = new fs::path(fs::temp_directory_path() / ("vnx-execution-" + std::to_string(::getpid())));
    std::shared_ptr<platform::orm::Engine> engine;
    // A fatal failure inside a helper ends just that helper. The wrapper ends the setup as well,
    // so no store is built on an engine that was not opened.
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_, engine));
    s_ = new stores{
        std::make_shared<const store::usersSQL>(engine),     std::make_shared<const store::groupsSQL>(engine),
        std::make_shared<const store::projectsSQL>(engine),  std::make_shared<const store::casesSQL>(engine),
        std::make_shared<const store::sequencesSQL>(engine), std::make_shared<const store::protocolsSQL>(engine)};
    // The first element is spelled out as std::pair because it gives the list its type; the braces
    // after it are converted to that type. The password is needed for the record alone, as the
    // tests sign in through the header.
    for (auto [name, display] : {std::pair{kAnn, "Ann Lee"}, {kBob, "Bob Builder"}, {kEve, "Eve Nobody"}}) {
      auto added = s_->users->Add(
          {domain::user::New(display, name, std::string(name) + "@example.org", false), "correct horse battery"});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
    addProject(kPublic, domain::visibility::Visibility::Public, {});
    // kEve is a member who may see the project but not execute in it. Her 403 therefore comes from
    // the missing right to execute and not from a project hidden from her.
    addProject(kPrivate, domain::visibility::Visibility::Private, {{kBob, "Tester"}, {kEve, "Guest"}});

    app_ = new router::Router();
    // The links run in this order, so the user is in the request's context before the container
    // and the project are resolved and before a handler asks for a permission.
    router::Chain project(
        {testUser(s_->users), middleware::Container(s_->users, s_->groups), middleware::Project(s_->projects)});
    router::Chain testcase = project.Append(middleware::Testcase(s_->cases));
    const std::string p = "/:container/:project";
    // Serve is told which record the handler needs and which permission the user must have. The
    // start page asks for Execute just as the save does, so a user who could not finish a run
    // cannot begin one either.
    app_->Get(p + "/testcases/:testcase/execute",
              testcase.Then(Serve({.needs = Records::Case, .may = &Permissions::Execute}, CaseStartPageGet())));
    app_->Post(
        p + "/testcases/:testcase/execute",
        testcase.Then(Serve(
            {.needs = Records::Case, .may = &Permissions::Execute},
            CaseExecutionPost({.protocols = s_->protocols, .caseProtocols = s_->protocols, .cases = s_->cases}))));
    // The upload declares the project as the record it needs, although the path names a case. The
    // case middleware is still part of the chain in front of it.
    app_->Post(p + "/testcases/:testcase/execute/upload",
               testcase.Then(Serve({.needs = Records::Project, .may = &Permissions::Execute}, Upload())));
    router::Chain testsequence = project.Append(middleware::TestSequence(s_->sequences));
    // One protocol store fills three roles here: the start pages and saves of a sequence run read
    // and write case protocols as well as sequence protocols, and both have to be in the same
    // database.
    const Stores all{.protocols = s_->protocols,
                     .caseProtocols = s_->protocols,
                     .sequenceProtocols = s_->protocols,
                     .cases = s_->cases};
    app_->Get(p + "/testsequences/:testsequence/execute",
              testsequence.Then(
                  Serve({.needs = Records::Sequence, .may = &Permissions::Execute}, SequenceStartPageGet(all))));
    app_->Post(p + "/testsequences/:testsequence/execute",
               testsequence.Then(
                   Serve({.needs = Records::Sequence, .may = &Permissions::Execute}, SequenceExecutionPost(all))));
    // Pages that show protocols ask for DisplayProject instead of Execute, so a visitor of a
    // public project may read them. The protocol itself is resolved by one more middleware behind
    // the sequence's.
    app_->Get(p + "/protocols/testsequences/:testsequence/:protocol",
              testsequence.Append(middleware::SequenceProtocol(s_->protocols))
                  .Then(Serve({.needs = Records::SequenceProtocol, .may = &Permissions::DisplayProject},
                              display::SequenceProtocolsGet({.caseProtocols = s_->protocols}))));
    // Both JSON lists receive the same object for the pieces read ahead, since this one value is
    // passed to the two handlers.
    const json::Stores lists{
        .caseProtocols = s_->protocols, .sequenceProtocols = s_->protocols, .piecesAhead = NewPiecesReadAhead()};
    app_->Get(p + "/protocols/testcases/:testcase",
              testcase.Then(
                  Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, json::CaseProtocolsGet(lists))));
    app_->Get(p + "/protocols/testsequences/:testsequence",
              testsequence.Then(Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject},
                                      json::SequenceProtocolsGet(lists))));
    app_->Get(p + "/protocols/",
              project.Then(Serve({.needs = Records::Project, .may = &Permissions::DisplayProject},
                                 list::ProtocolsGet({.cases = s_->cases, .sequences = s_->sequences}))));
    app_->Get(p + "/protocols/testcases/:testcase/:protocol",
              testcase.Append(middleware::CaseProtocol(s_->protocols))
                  .Then(Serve({.needs = Records::CaseProtocol, .may = &Permissions::DisplayProject},
                              display::CaseProtocolsGet)));
    server_ = new http::Server(app_->AsHandler());
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The helpers Get
    // and Post ask the server for the port it got, which is why listening comes before any
    // request.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
  }

  // The order matters. The server stops first, so no request is running when the router and the
  // stores go. The folder is removed once they are deleted, and the path object goes last because
  // remove_all still reads it.
  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    delete app_;
    delete s_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // Stores a project owned by kAnn, who is also entered as a member with the role "Owner". Each
  // further pair is a user id and a role name. A failed assertion here returns from this helper
  // only, and the caller goes on.
  static void addProject(const std::string& name, domain::visibility::Visibility v,
                         std::vector<std::pair<const char*, const char*>> members) {
    domain::project::Project p = domain::project::NewProject(name, domain::id::ActorID(kAnn), "About", v);
    p.AddMember(domain::id::ActorID(kAnn), "Owner");
    for (auto [user, role] : members) p.AddMember(domain::id::ActorID(user), role);
    // The private project gets the role that kEve's membership refers to. The member is added a
    // line earlier under the role's mere name; it is enough that the role is there before the
    // project is stored.
    if (v == domain::visibility::Visibility::Private) {
      domain::project::Role guest;
      guest.Name = "Guest";
      guest.Permissions.DisplayProject = true;
      p.Roles[guest.Name] = guest;
    }
    auto added = s_->projects->Add(p);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // A case of `steps` steps, stored directly.
  static void addCase(const std::string& project, const std::string& name, int steps, int versions = 1) {
    // A project is identified by its owner and its name together, so the same case name may exist
    // in both test projects without a clash.
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    test::Case c = test::NewTestCase(name, {.Description = "Checks " + name}, {}, pid);
    for (int i = 1; i <= steps; ++i) {
      // The last value is the step's number, counted from 1 as on the pages. With `steps` at 0 the
      // loop does not run and the case is stored without steps, which the wizard treats specially.
      c.TestCaseVersions.front().Steps.push_back({fmt::format("Action {}", i), fmt::format("Expected {}", i), i});
    }
    // The first version came with NewTestCase, so the loop begins at 2. Each further version is a
    // copy with the same steps and a new number. The copy is needed because AddVersion changes the
    // vector the original lives in.
    for (int v = 2; v <= versions; ++v) {
      test::CaseVersion next = c.TestCaseVersions.front();
      next.VersionNr = v;
      c.AddVersion(next);
    }
    auto added = s_->cases->Add(c);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // A sequence of the stored cases, in this order, with one precondition.
  static test::Sequence addSequence(const std::string& project, const std::string& name,
                                    const std::vector<std::string>& caseNames) {
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    std::vector<test::Case> cases;
    // The cases are read back from the store in place of being built again, so the sequence refers
    // to the stored records. Their order here is the order in which a run visits them, and a name
    // that is not stored is reported and left out.
    for (const auto& c : caseNames) {
      auto found = s_->cases->Get(domain::id::NewTestID(pid, c, domain::id::TestKind::Case));
      EXPECT_TRUE(found.Ok() && found->has_value()) << c;
      if (found.Ok() && found->has_value()) cases.push_back(**found);
    }
    test::Sequence seq = test::NewTestSequence(
        name, {.Description = "Runs " + name, .Preconditions = {{0, 0, "A fresh browser"}}, .Cases = cases}, {}, pid);
    auto added = s_->sequences->Add(seq);
    // EXPECT is used where other helpers use ASSERT, because gtest's ASSERT macros return without
    // a value and do not compile in a function that returns one. On a failed reload the sequence
    // as built is returned.
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    auto loaded = s_->sequences->Get(seq.ID());
    EXPECT_TRUE(loaded.Ok() && loaded->has_value());
    return loaded.Ok() && loaded->has_value() ? **loaded : seq;
  }

  // The one address of a sequence run: GET shows its start page, and each later page of the run is
  // posted to the same path.
  static std::string seqPath(const std::string& project, const std::string& sequence) {
    return fmt::format("/{}/{}/testsequences/{}/execute", kAnn, project, sequence);
  }

  // The sequence protocol a page hands to the client.
  static platform::base::Json handedSeqProtocol(const std::string& body) {
    // Cuts the JSON out between the end of the marked opening tag and the next closing script tag.
    // A page without the marker and text that does not parse both give a null value, so callers
    // test is_object before they rely on it. Without a closing tag the rest of the body is taken,
    // as substr stops at its end.
    constexpr std::string_view open = "data-vnx-exec-seq-protocol>";
    const auto from = body.find(open);
    if (from == std::string::npos) return nullptr;
    const auto start = from + open.size();
    auto json = platform::base::ParseJson(body.substr(start, body.find("</script>", start) - start));
    return json.Ok() ? *json : platform::base::Json(nullptr);
  }

  // One page of a sequence run: "case", "step", the case protocol (none
  // for the sequence's own pages) and the sequence protocol.
  static std::string seqWizard(int c, int step, const platform::base::Json& caseProtocol,
                               const platform::base::Json& seqProtocol, const std::string& version = "",
                               const std::string& duration = R"({"hours":0,"minutes":1,"seconds":0})") {
    // "case" and "step" name the page being left, not the one wanted. Case 0 is the sequence's own
    // start page. Within case c, counted from 1, step 0 is its start page, steps 1 to n are its n
    // steps, and n + 1 is the summary, whose post saves the case protocol. For a case of one step,
    // {1, 2} is therefore the save.
    std::vector<std::pair<std::string, std::string>> values{
        {"fragment", "true"},           {"case", std::to_string(c)},
        {"step", std::to_string(step)}, {"isInSequenceExecution", "true"},
        {"duration", duration},         {"seqProtocol", platform::base::ToJsonText(seqProtocol)}};
    // A null case protocol leaves the field out instead of sending the word null, and an empty
    // version is left out likewise. The sequence protocol is sent in every form, even when it is
    // null.
    if (!caseProtocol.is_null()) values.emplace_back("caseProtocol", platform::base::ToJsonText(caseProtocol));
    if (!version.empty()) values.emplace_back("version", version);
    return form(values);
  }

  // A case whose versions each have their own steps: "<name> v<v> step <i>".
  static void addVersionedCase(const std::string& project, const std::string& name, int steps, int versions) {
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    test::Case c = test::NewTestCase(name, {.Description = "Checks " + name}, {}, pid);
    for (int v = 1; v <= versions; ++v) {
      // Which version the copy starts from makes no difference, as its number and its steps are
      // both replaced. What carries over is the rest, such as the description.
      test::CaseVersion version = c.TestCaseVersions.back();
      version.VersionNr = v;
      version.Steps.clear();
      for (int i = 1; i <= steps; ++i) {
        version.Steps.push_back({fmt::format("{} v{} step {}", name, v, i), "As expected", i});
      }
      // NewTestCase has already made a first version. It is overwritten for v = 1, since adding
      // another would leave two versions with the number 1.
      if (v == 1)
        c.TestCaseVersions.front() = version;
      else
        c.AddVersion(version);
    }
    auto added = s_->cases->Add(c);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // A sequence with one version per list of stored cases, oldest first.
  static void addVersionedSequence(const std::string& project, const std::string& name,
                                   const std::vector<std::vector<std::string>>& versions) {
    // The first list becomes version 1 through NewTestSequence, so `versions` must not be empty.
    // The list at index v then becomes version v + 1: with {{"Kept"}, {"Kept", "Grown"}} the
    // second version, number 2, runs two cases.
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    auto casesOf = [&](const std::vector<std::string>& names) {
      std::vector<test::Case> cases;
      for (const auto& c : names) {
        auto found = s_->cases->Get(domain::id::NewTestID(pid, c, domain::id::TestKind::Case));
        EXPECT_TRUE(found.Ok() && found->has_value()) << c;
        if (found.Ok() && found->has_value()) cases.push_back(**found);
      }
      return cases;
    };
    test::Sequence seq = test::NewTestSequence(name,
                                               {.Description = "Runs " + name,
                                                .Preconditions = {{0, 0, "A fresh browser"}},
                                                .Cases = casesOf(versions.front())},
                                               {}, pid);
    for (std::size_t v = 1; v < versions.size(); ++v) {
      seq.AddVersion(test::NewTestSequenceVersion(
          {.Description = "Runs more", .Preconditions = {{0, 0, "A fresh browser"}}, .Cases = casesOf(versions[v])},
          {.VersionNr = static_cast<int32_t>(v) + 1, .Message = "More"}, seq.ID()));
    }
    auto added = s_->sequences->Add(seq);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // Reads the runs from the store and not from a page, so a test sees what was saved whatever the
  // answer showed. A failed read is reported and gives an empty list.
  static std::vector<test::SequenceExecutionProtocol> storedRuns(const std::string& project,
                                                                 const std::string& sequence) {
    auto list = s_->protocols->GetSequenceExecutionProtocols(domain::id::NewTestID(
        domain::id::NewProjectID(domain::id::ActorID(kAnn), project), sequence, domain::id::TestKind::Sequence));
    EXPECT_TRUE(list.Ok()) << list.Err().Message();
    return list.Ok() ? *list : std::vector<test::SequenceExecutionProtocol>{};
  }

  // Runs the sequence of one-step cases straight to the saves, each case
  // with its result; the answer to the last save.
  static Answer runSequence(const std::string& project, const std::string& sequence,
                            const std::vector<std::pair<std::string, int>>& caseResults, const char* user = kAnn) {
    // Skips the step pages. That works because the state of a run travels in the posted forms: the
    // sequence protocol that comes back with one answer is sent with the next. The names have to
    // be the sequence's cases in their order, each with one step and at version 1.
    Answer start = Get(seqPath(project, sequence), user);
    EXPECT_EQ(start.status, 200) << start.body;
    platform::base::Json seq = handedSeqProtocol(start.body);
    Answer a;
    for (std::size_t i = 0; i < caseResults.size(); ++i) {
      const auto& [name, result] = caseResults[i];
      // Index i is case i + 1, and step 2 is the summary of a one-step case, so each post is a
      // save.
      a = Post(seqPath(project, sequence),
               seqWizard(static_cast<int>(i) + 1, 2, protocolJson(project, name, 1, 1, result), seq), user);
      EXPECT_EQ(a.status, 200) << name << ": " << a.body;
      // The answer to a save carries the sequence protocol with the case protocol just stored, and
      // the next save needs it. After the last case the run is finished and there is nothing more
      // to take over.
      if (i + 1 < caseResults.size()) seq = handedSeqProtocol(a.body);
    }
    return a;
  }

  // `rest` is appended as it stands, so it may hold a further path segment or a query, as in
  // "execute/upload" or "execute?version=2".
  static std::string path(const std::string& project, const std::string& testcase, const std::string& rest) {
    return fmt::format("/{}/{}/testcases/{}/{}", kAnn, project, testcase, rest);
  }

  // A null user sends no header at all, which testUser turns into a visitor without a session.
  // Extra headers, such as cookies, are passed in `h`.
  static Answer Get(const std::string& target, const char* user,
                    std::vector<std::pair<std::string, std::string>> h = {}) {
    if (user != nullptr) h.emplace_back(kUserHeader, user);
    return routing::testing::Send(server_->Port(), "GET", target, h);
  }
  static Answer Post(const std::string& target, const std::string& body, const char* user) {
    // The body is built by form, and this content type is what tells the server to read it as form
    // fields.
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (user != nullptr) h.emplace_back(kUserHeader, user);
    return routing::testing::Send(server_->Port(), "POST", target, h, body);
  }

  // The protocol the client posts: as the start page prepared it, with a
  // result per step.
  static platform::base::Json protocolJson(const std::string& project, const std::string& testcase, int version,
                                           int steps, int result = 1) {
    // `steps` is the number of step results posted, which need not match the steps of the stored
    // case; tests use this to post too few or too many. The list is created as an array so that a
    // case without steps posts [] and not null. Each step takes 1 minute 5 seconds, or 65 seconds
    // when read back.
    platform::base::Json steplist = platform::base::Json::array();
    for (int i = 0; i < steps; ++i) {
      steplist.push_back({{"NeededTime", {{"hours", 0}, {"minutes", 1}, {"seconds", 5}}},
                          {"ObservedBehavior", fmt::format("Saw {}", i + 1)},
                          {"Result", result},
                          {"Comment", ""},
                          {"Visited", true}});
    }
    // The version is written as text, because a number in its place is refused. The number 0 and
    // the year 1 date are what the server replaces at the save, and `result` serves as the result
    // of each step and of the whole protocol.
    return {{"TestVersion",
             {{"Owner", kAnn},
              {"Project", project},
              {"Test", testcase},
              {"isCase", "true"},
              {"TestVersion", std::to_string(version)}}},
            {"ProtocolNr", 0},
            {"SUTVersion", ""},
            {"SUTVariant", ""},
            {"ExecutionDate", "0001-01-01T00:00:00Z"},
            {"UserName", "Ann Lee"},
            {"IsAnonymous", false},
            {"PreconditionResults", platform::base::Json::array()},
            {"StepProtocols", steplist},
            {"Result", result},
            {"Comment", "Done"},
            {"OtherNeededTime", {{"hours", 0}, {"minutes", 0}, {"seconds", 30}}}};
  }

  // An empty `step` or `version` leaves the field out of the form. The duration is the time needed
  // so far, which the pages show as 00:02:03.
  static std::string wizard(const std::string& step, const platform::base::Json& protocol, std::string version = "") {
    std::vector<std::pair<std::string, std::string>> values{{"fragment", "true"},
                                                            {"duration", R"({"hours":0,"minutes":2,"seconds":3})"},
                                                            {"caseProtocol", platform::base::ToJsonText(protocol)}};
    if (!step.empty()) values.emplace_back("step", step);
    if (!version.empty()) values.emplace_back("version", version);
    return form(values);
  }

  // Returns all protocols of the case, both those of single executions and those saved as part of
  // a sequence run. SaveTakesTheIdentityFromTheRouteAndTheSession relies on their order by number.
  static std::vector<test::CaseExecutionProtocol> stored(const std::string& project, const std::string& testcase) {
    auto list = s_->protocols->GetCaseExecutionProtocols(domain::id::NewTestID(
        domain::id::NewProjectID(domain::id::ActorID(kAnn), project), testcase, domain::id::TestKind::Case));
    EXPECT_TRUE(list.Ok()) << list.Err().Message();
    return list.Ok() ? *list : std::vector<test::CaseExecutionProtocol>{};
  }

  // Shared by the whole suite and held as plain pointers, so TearDownTestSuite decides the order
  // in which they go and not the destruction of statics at the end of the process.
  static fs::path* dir_;
  static stores* s_;
  static router::Router* app_;
  static http::Server* server_;
};

fs::path* ExecutionTest::dir_ = nullptr;
ExecutionTest::stores* ExecutionTest::s_ = nullptr;
router::Router* ExecutionTest::app_ = nullptr;
http::Server* ExecutionTest::server_ = nullptr;

// The posted step is the page being left. A case of three steps has six positions: start, three
// steps, summary and the end. Posting step 0 therefore shows "2 of 6", posting step 3 shows the
// summary as "5 of 6", and posting step 4 from the summary saves.
TEST_F(ExecutionTest, DispatchesOnTheStepOfThePostedPage) {
  addCase(kPublic, "Three-steps", 3);
  Answer start = Get(path(kPublic, "Three-steps", "execute"), kAnn);
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_THAT(start.body, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(start.body, HasSubstr("1 of 6"));
  EXPECT_THAT(start.body, HasSubstr(R"(data-vnx-exec-protocol>{"TestVersion":)"));

  // Holds a result for each of the three steps, because the summary is refused without them; see
  // SummaryNeedsAResultForEveryStep.
  const auto protocol = protocolJson(kPublic, "Three-steps", 1, 3);
  struct {
    std::string step;
    int status;
    std::string marker;
  } table[] = {
      {"0", 200, "2 of 6"},
      {"1", 200, "3 of 6"},
      {"2", 200, "4 of 6"},
      {"3", 200, "5 of 6"},
      {"5", 404, "get requested page!"},
      {"-3", 404, "get requested page!"},
      {"x", 404, "get requested page!"},
      {"", 404, "get requested page!"},
      {"3000000000", 404, "get requested page!"},
  };
  platform::base::ScopedLogCapture log;
  // The rows after step 3 have no page. Step 5 lies beyond the save, "x" and 3000000000 cannot be
  // read as a 32-bit number, and the empty string leaves the field out. All of them end in the
  // same 404, which as an answer to a fragment request comes without the page around it.
  for (const auto& row : table) {
    Answer a = Post(path(kPublic, "Three-steps", "execute"), wizard(row.step, protocol), kAnn);
    EXPECT_EQ(a.status, row.status) << "step " << row.step << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(row.marker)) << "step " << row.step;
    EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>"))) << "step " << row.step;
  }
  Answer step2 = Post(path(kPublic, "Three-steps", "execute"), wizard("1", protocol), kAnn);
  EXPECT_THAT(step2.body, HasSubstr("Action 2"));
  EXPECT_THAT(step2.body, HasSubstr("Expected 2"));
  EXPECT_THAT(step2.body, HasSubstr("data-vnx-exec-step=\"2\""));
  EXPECT_THAT(step2.body, HasSubstr("00:02:03"));
  // Moving through the pages, and even reaching the summary, stores nothing. Only the post from
  // the summary below does.
  EXPECT_TRUE(stored(kPublic, "Three-steps").empty());

  Answer save = Post(path(kPublic, "Three-steps", "execute"), wizard("4", protocol), kAnn);
  // The save answers with a redirect to the case's page, so reloading the result does not post the
  // protocol again.
  EXPECT_EQ(save.status, 303) << save.body;
  EXPECT_EQ(std::string(save.header.Get("Location")),
            fmt::format("/{}/{}/testcases/Three-steps/?fragment=true&saved=1", kAnn, kPublic));
  EXPECT_EQ(stored(kPublic, "Three-steps").size(), 1U);
}

TEST_F(ExecutionTest, SummaryNeedsAResultForEveryStep) {
  addCase(kPublic, "Two-steps", 2);
  platform::base::ScopedLogCapture log;
  // Step 2 is the last of this case, so its post asks for the summary, but the protocol holds one
  // step result for two steps.
  Answer a = Post(path(kPublic, "Two-steps", "execute"), wizard("2", protocolJson(kPublic, "Two-steps", 1, 1)), kAnn);
  EXPECT_EQ(a.status, 404);
  EXPECT_THAT(a.body, HasSubstr("get requested page!"));
  // This form has neither a duration nor a protocol. Input that cannot be read is a 400, in
  // contrast to the 404 for a page the wizard cannot show.
  Answer noDuration = Post(path(kPublic, "Two-steps", "execute"), form({{"step", "0"}}), kAnn);
  EXPECT_EQ(noDuration.status, 400);
  EXPECT_THAT(noDuration.body, HasSubstr("Invalid input"));
}

// Without steps there is nothing to walk through, so any post is the save, whether the step is
// missing, 0 or far out of range. The three posts carry the same protocol and still give three
// stored ones: equal content is not merged.
TEST_F(ExecutionTest, VersionWithoutStepsSavesOnAnyStep) {
  addCase(kPublic, "No-steps", 0);
  for (std::string step : {"", "0", "17"}) {
    Answer a = Post(path(kPublic, "No-steps", "execute"), wizard(step, protocolJson(kPublic, "No-steps", 1, 0)), kAnn);
    EXPECT_EQ(a.status, 303) << step << ": " << a.body;
  }
  EXPECT_EQ(stored(kPublic, "No-steps").size(), 3U);
}

// The number, the tester's name and the date in the posted protocol are ignored. The store counts
// the number, the name comes from the signed-in user and the date from the server's clock.
// IsAnonymous is the tester's own choice and is kept.
TEST_F(ExecutionTest, SaveTakesTheIdentityFromTheRouteAndTheSession) {
  addCase(kPrivate, "Forged", 1);
  auto forged = protocolJson(kPrivate, "Forged", 1, 1);
  forged["ProtocolNr"] = 99;
  forged["UserName"] = "Mallory";
  forged["ExecutionDate"] = "2000-01-01T00:00:00Z";
  forged["IsAnonymous"] = true;
  const auto before = platform::base::Time::Now();
  for (int i = 0; i < 2; ++i) {
    // Posting the same body twice shows that the number counts up from 1 in spite of the posted
    // 99. Step 2 is the summary of this one-step case.
    Answer a = Post(path(kPrivate, "Forged", "execute"), wizard("2", forged), kBob);
    ASSERT_EQ(a.status, 303) << a.body;
  }
  auto list = stored(kPrivate, "Forged");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].ProtocolNr, 1);
  EXPECT_EQ(list[1].ProtocolNr, 2);
  for (const auto& p : list) {
    // The store keeps the real name even for an anonymous protocol; hiding it is the task of
    // whatever shows the protocol, as the page below checks.
    EXPECT_EQ(p.UserName, "Bob Builder");
    // Unix counts whole seconds, and the one second of slack allows for a stored date that was cut
    // or rounded. The forged date of the year 2000 stays far outside it.
    EXPECT_GE(p.ExecutionDate.Unix(), before.Unix() - 1);
    EXPECT_TRUE(p.IsAnonymous);
    EXPECT_EQ(p.TestVersion.Test(), "Forged");
    ASSERT_EQ(p.StepProtocols.size(), 1U);
    EXPECT_EQ(p.StepProtocols[0].ObservedBehavior, "Saw 1");
    EXPECT_EQ(p.StepProtocols[0].NeededTime.Nanoseconds(), 65 * platform::base::kSecond);
  }

  // The anonymous protocol's page never names its tester.
  Answer page = Get(fmt::format("/{}/{}/protocols/testcases/Forged/2", kAnn, kPrivate), kAnn);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_THAT(page.body, HasSubstr("Anonymous"));
  EXPECT_THAT(page.body, Not(HasSubstr("Bob Builder")));
  EXPECT_THAT(page.body, Not(HasSubstr("Mallory")));
  EXPECT_THAT(page.body, HasSubstr("data-vnx-protocol-nr>2<"));
}

// The wizard may send the time needed so far as null: it reads as zero.
TEST_F(ExecutionTest, ANullNeededTimeReadsAsZero) {
  addCase(kPublic, "Nulls", 2);
  // An empty protocol object is enough here, since a step page does not ask for the results that
  // the summary and the save need.
  Answer a = Post(path(kPublic, "Nulls", "execute"),
                  form({{"fragment", "true"}, {"step", "1"}, {"caseProtocol", "{}"}, {"duration", "null"}}), kAnn);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr(R"(data-vnx-exec-hours="0" data-vnx-exec-minutes="0" data-vnx-exec-seconds="0")"));
}

// The times of the wizard are read with their keys in any case, as every
// other JSON value the clients send, never as no time at all.
TEST_F(ExecutionTest, ReadsTheKeysOfTimesWithoutRegardToCase) {
  addCase(kPublic, "Cased-times", 2);
  Answer page = Post(path(kPublic, "Cased-times", "execute"),
                     form({{"fragment", "true"},
                           {"step", "1"},
                           {"caseProtocol", "{}"},
                           {"duration", R"({"Minutes":3,"HOURS":2,"Seconds":1})"}}),
                     kAnn);
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_THAT(page.body, HasSubstr(R"(data-vnx-exec-hours="2" data-vnx-exec-minutes="3" data-vnx-exec-seconds="1")"));

  auto protocol = protocolJson(kPublic, "Cased-times", 1, 2);
  // The seconds are left out on purpose: a missing part counts as zero, so 2 hours and 3 minutes
  // are expected below. The first step likewise has seconds alone and gives 7 seconds.
  protocol["OtherNeededTime"] = {{"Minutes", 3}, {"HOURS", 2}};
  protocol["StepProtocols"][0]["NeededTime"] = {{"SECONDS", 7}};
  Answer saved = Post(path(kPublic, "Cased-times", "execute"), wizard("3", protocol), kAnn);
  ASSERT_EQ(saved.status, 303) << saved.body;
  auto list = stored(kPublic, "Cased-times");
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].OtherNeededTime.Nanoseconds(), 2 * platform::base::kHour + 3 * platform::base::kMinute);
  ASSERT_EQ(list[0].StepProtocols.size(), 2U);
  EXPECT_EQ(list[0].StepProtocols[0].NeededTime.Nanoseconds(), 7 * platform::base::kSecond);

  // What cannot be read is refused, whatever the key's case, and nothing
  // is stored.
  platform::base::ScopedLogCapture log;
  // The key in capitals has to be found for this to fail. Were it skipped as unknown, the text
  // "two" would go unnoticed and the protocol would be saved without its hours.
  protocol["OtherNeededTime"] = {{"HOURS", "two"}};
  Answer refused = Post(path(kPublic, "Cased-times", "execute"), wizard("3", protocol), kAnn);
  EXPECT_EQ(refused.status, 400) << refused.body;
  // A fraction is refused and not cut to 1, so no time is changed silently.
  Answer time = Post(path(kPublic, "Cased-times", "execute"),
                     form({{"step", "1"}, {"caseProtocol", "{}"}, {"duration", R"({"MINUTES": 1.5})"}}), kAnn);
  EXPECT_EQ(time.status, 400) << time.body;
  EXPECT_EQ(stored(kPublic, "Cased-times").size(), 1U);
}

// Two kinds of refusal are kept apart. A protocol that names a different test than the address
// gets a 403, and one whose content or version does not fit gets a 400. The case has two versions
// of two steps, so version 2 is the newest and the only one accepted.
TEST_F(ExecutionTest, RefusesProtocolsThatCannotBeStoredAsTheyAre) {
  addCase(kPublic, "Target", 2, 2);
  addCase(kPublic, "Other", 2);
  // Applies one change to a protocol that would otherwise be accepted, so each row fails for the
  // reason it names.
  auto bad = [](auto change) {
    auto p = protocolJson(kPublic, "Target", 2, 2);
    change(p);
    return p;
  };
  using Json = platform::base::Json;
  struct {
    const char* what;
    Json protocol;
    int status;
  } table[] = {
      {"another case", protocolJson(kPublic, "Other", 1, 2), 403},
      {"another project", bad([](Json& p) { p["TestVersion"]["Project"] = kPrivate; }), 403},
      {"a sequence", bad([](Json& p) { p["TestVersion"]["isCase"] = "false"; }), 403},
      {"an older version", protocolJson(kPublic, "Target", 1, 2), 400},
      {"version 0", protocolJson(kPublic, "Target", 0, 2), 400},
      {"version 3", protocolJson(kPublic, "Target", 3, 2), 400},
      {"a step result of 7", bad([](Json& p) { p["StepProtocols"][1]["Result"] = 7; }), 400},
      {"a result of -1", bad([](Json& p) { p["Result"] = -1; }), 400},
      {"a result in words", bad([](Json& p) { p["Result"] = "Pass"; }), 400},
      {"one step result too few", protocolJson(kPublic, "Target", 2, 1), 400},
      {"one step result too many", protocolJson(kPublic, "Target", 2, 3), 400},
      {"a version that is no number", bad([](Json& p) { p["TestVersion"]["TestVersion"] = "two"; }), 400},
      {"a version as a number", bad([](Json& p) { p["TestVersion"]["TestVersion"] = 2; }), 400},
      {"a step time beyond 2^63 ns", bad([](Json& p) {
         // The number itself fits into 32 bits, but an hour is 3.6e12 nanoseconds, so the product
         // is about 7.7e21 while 2^63 is about 9.2e18. The limit is passed from 2562048 hours on,
         // and the check has to come before the multiplication overflows.
         p["StepProtocols"][0]["NeededTime"] = {{"hours", 2147483647}};
       }),
       400},
      {"a negative time", bad([](Json& p) {
         // A single negative part is enough for a refusal, even with the other parts missing and
         // so zero.
         p["OtherNeededTime"] = {{"seconds", -1}};
       }),
       400},
      {"minutes beyond 32 bits", bad([](Json& p) {
         // This is 2^32. Cut to 32 bits it would become 0 and pass as no time, so the range has to
         // be checked on the full number.
         p["OtherNeededTime"] = {{"minutes", 4294967296}};
       }),
       400},
      {"steps that are no list", bad([](Json& p) { p["StepProtocols"] = "all fine"; }), 400},
      {"a comment that is a number", bad([](Json& p) { p["Comment"] = 7; }), 400},
  };
  platform::base::ScopedLogCapture log;
  for (const auto& row : table) {
    // Step 3 is the summary of a two-step case, so each row reaches the save and is judged there.
    Answer a = Post(path(kPublic, "Target", "execute"), wizard("3", row.protocol), kAnn);
    EXPECT_EQ(a.status, row.status) << row.what << ": " << a.body;
  }
  // The wizard's own values: what cannot be read is the client's fault, and
  // a time out of range is the answer on durations.
  using Values = std::vector<std::pair<std::string, std::string>>;
  // The faulty field comes last in each row, which is why the messages print values.back(). Text
  // that is not a proper object of whole numbers is "Invalid input"; whole numbers outside the
  // range of a duration get "Invalid Test Duration".
  for (const auto& [values, title] : std::vector<std::pair<Values, std::string>>{
           {{{"step", "3"}, {"caseProtocol", "{nope"}}, "Invalid input"},
           {{{"step", "3"}, {"caseProtocol", ""}}, "Invalid input"},
           {{{"step", "1"}, {"caseProtocol", "{}"}, {"duration", "{\"hours\": \"one\"}"}}, "Invalid input"},
           {{{"step", "1"}, {"caseProtocol", "{}"}, {"duration", "[1, 2]"}}, "Invalid input"},
           {{{"step", "1"}, {"caseProtocol", "{}"}, {"duration", "{\"hours\": 2147483647}"}}, "Invalid Test Duration"},
           {{{"step", "1"}, {"caseProtocol", "{}"}, {"duration", "{\"seconds\": -5}"}}, "Invalid Test Duration"},
       }) {
    Answer a = Post(path(kPublic, "Target", "execute"), form(values), kAnn);
    EXPECT_EQ(a.status, 400) << values.back().second << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(title)) << values.back().second;
  }
  // The other case is checked too, since a protocol naming it must not end up there through this
  // case's address.
  EXPECT_TRUE(stored(kPublic, "Target").empty());
  EXPECT_TRUE(stored(kPublic, "Other").empty());
}

TEST_F(ExecutionTest, KeepsOnlyResultsForThePreconditionsOfTheExecutedVersion) {
  // A private case whose precondition text no visitor of the public
  // project may read, and a public case with two preconditions.
  auto withPreconditions = [](const std::string& project, const std::string& name, std::vector<std::string> texts) {
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    std::vector<test::Precondition> pre;
    // The leading values are the id and the version. They are left at zero here, and the records
    // are read back below because the tests need the ids they have in the store.
    for (auto& t : texts) pre.push_back({0, 0, t});
    test::Case c = test::NewTestCase(name, {.Preconditions = pre}, {}, pid);
    c.TestCaseVersions.front().Steps = {{"Act", "See", 1}};
    EXPECT_TRUE(s_->cases->Add(c).Ok());
    auto loaded = s_->cases->Get(c.ID());
    EXPECT_TRUE(loaded.Ok() && loaded->has_value());
    return (*loaded)->TestCaseVersions.front().Preconditions;
  };
  const auto secret = withPreconditions(kPrivate, "Secret-case", {"The vault code is 1234"});
  const auto own = withPreconditions(kPublic, "Prepared", {"Logged in", "Cart empty"});
  ASSERT_EQ(own.size(), 2U);

  using Json = platform::base::Json;
  // Each pair is the id and the text to post. The version is posted as 0 in each entry, so a match
  // can rest on the id alone.
  auto posted = [&](std::vector<std::pair<int64_t, std::string>> results) {
    Json p = protocolJson(kPublic, "Prepared", 1, 1);
    for (auto& [id, content] : results) {
      p["PreconditionResults"].push_back(
          {{"Precondition", {{"Id", id}, {"TestVersion", 0}, {"Content", content}}}, {"Result", "checked"}});
    }
    return p;
  };
  platform::base::ScopedLogCapture log;
  struct {
    const char* what;
    Json protocol;
  } refused[] = {
      {"another project's precondition", posted({{secret[0].Id, ""}})},
      {"an unknown id", posted({{own[1].Id + 1000, "made up"}})},
      {"one precondition twice", posted({{own[0].Id, ""}, {own[0].Id, ""}})},
      {"a foreign one among the own", posted({{own[0].Id, ""}, {secret[0].Id, ""}})},
  };
  // One bad entry refuses the whole protocol, even next to a correct one. The answer must not
  // quote the foreign precondition, as this would let a user of one project read the texts of
  // another by trying ids.
  for (const auto& row : refused) {
    Answer a = Post(path(kPublic, "Prepared", "execute"), wizard("2", row.protocol), kAnn);
    EXPECT_EQ(a.status, 400) << row.what << ": " << a.body;
    EXPECT_THAT(a.body, Not(HasSubstr("vault"))) << row.what;
  }
  EXPECT_TRUE(stored(kPublic, "Prepared").empty());

  // The own preconditions are kept with their own texts, whatever text was
  // posted with them.
  Answer a = Post(path(kPublic, "Prepared", "execute"),
                  wizard("2", posted({{own[1].Id, "The vault code is 1234"}, {own[0].Id, ""}})), kAnn);
  ASSERT_EQ(a.status, 303) << a.body;
  auto list = stored(kPublic, "Prepared");
  ASSERT_EQ(list.size(), 1U);
  ASSERT_EQ(list[0].PreconditionResults.size(), 2U);
  EXPECT_EQ(list[0].PreconditionResults[0].Precondition.Content, "Cart empty");
  EXPECT_EQ(list[0].PreconditionResults[1].Precondition.Content, "Logged in");
  EXPECT_EQ(list[0].PreconditionResults[0].Result, "checked");
}

// Matching goes by id. The posted entry has version 0 and the text "forged", yet what is kept is
// the version's record {9, 3, "Cart empty"} together with the posted result "yes".
TEST(KeepVersionPreconditions, MatchesWithinTheVersion) {
  const std::vector<test::Precondition> version{{7, 3, "Logged in"}, {9, 3, "Cart empty"}};
  auto kept = KeepVersionPreconditions(version, {postedResult({9, 0, "forged"}, "yes")});
  ASSERT_TRUE(kept.Ok());
  ASSERT_EQ(kept->size(), 1U);
  EXPECT_EQ((*kept)[0].Precondition, (test::Precondition{9, 3, "Cart empty"}));
  EXPECT_EQ((*kept)[0].Result, "yes");
  EXPECT_TRUE(KeepVersionPreconditions(version, {})->empty());
  // Id 8 is refused although its version number 3 is right. A version without preconditions
  // accepts no entry at all, and the same id may not come twice even with different results.
  EXPECT_FALSE(KeepVersionPreconditions(version, {postedResult({8, 3, ""}, "")}).Ok());
  EXPECT_FALSE(KeepVersionPreconditions({}, {postedResult({0, 0, ""}, "")}).Ok());
  EXPECT_FALSE(KeepVersionPreconditions(version, {postedResult({7, 3, ""}, "a"), postedResult({7, 3, ""}, "b")}).Ok());
}

TEST_F(ExecutionTest, AsksForExecuteAndASignedInUser) {
  addCase(kPrivate, "Guarded", 1);
  platform::base::ScopedLogCapture log;
  // The body is one that a tester may post, so the answers below differ by the user and not by the
  // form.
  const auto body = wizard("0", protocolJson(kPrivate, "Guarded", 1, 1));
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute"), kEve).status, 403);
  EXPECT_EQ(Post(path(kPrivate, "Guarded", "execute"), body, kEve).status, 403);
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute"), kBob).status, 200);
  // A run whose session ended on the way: the 403 that offers the
  // sign-in, never a 500 the wizard could not explain.
  Answer anonymous = Post(path(kPrivate, "Guarded", "execute"), body, nullptr);
  EXPECT_EQ(anonymous.status, 403);
  // The post asked for a fragment and gets the offer alone, to be shown within the page that is
  // already open. The GET below gets a whole page, which also has to contain the sign-in element
  // itself.
  EXPECT_THAT(anonymous.body, HasSubstr("data-vnx-sign-in-offer"));
  EXPECT_THAT(anonymous.body, Not(HasSubstr("<!DOCTYPE html>")));
  Answer anonymousPage = Get(path(kPrivate, "Guarded", "execute"), nullptr);
  EXPECT_EQ(anonymousPage.status, 403);
  EXPECT_THAT(anonymousPage.body, HasSubstr("data-vnx-sign-in-offer"));
  EXPECT_THAT(anonymousPage.body, HasSubstr("id=\"vnx-sign-in\""));
  // The case has one version. A number it does not have is a 400 on the start page and on a post
  // alike, not a fallback to the newest version.
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute?version=2"), kBob).status, 400);
  EXPECT_EQ(Post(path(kPrivate, "Guarded", "execute?version=2"), body, kBob).status, 400);
}

// A case of n steps takes n + 2 pages: start, steps and summary. Here the sequence's start is
// position 1, the one-step case takes 2 to 4 and the two-step case 5 to 8. With the two positions
// counted after the last case the total is 10.
TEST_F(ExecutionTest, SequenceRunGoesCaseByCaseThroughItsPositions) {
  addCase(kPublic, "Seq-one", 1);
  addCase(kPublic, "Seq-two", 2);
  addSequence(kPublic, "Two-cases", {"Seq-one", "Seq-two"});
  const std::string at = seqPath(kPublic, "Two-cases");

  Answer start = Get(at, kAnn);
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_THAT(start.body, HasSubstr("1 of 10"));
  EXPECT_THAT(start.body, HasSubstr("A fresh browser"));
  platform::base::Json seq = handedSeqProtocol(start.body);
  ASSERT_TRUE(seq.is_object()) << start.body;
  // The client changes both the answer and the text of the precondition. The stored run below
  // keeps the answer "yes" but has the text from the sequence.
  seq["PreconditionResults"][0]["Result"] = "yes";
  seq["PreconditionResults"][0]["Precondition"]["Content"] = "something else";

  const auto one = protocolJson(kPublic, "Seq-one", 1, 1, 1);
  // Result 4 for the second case next to 1 for the first makes the whole run partially successful,
  // as checked below.
  const auto two = protocolJson(kPublic, "Seq-two", 1, 2, 4);
  const platform::base::Json none;
  struct {
    int c, step;
    const platform::base::Json* caseProtocol;
    std::string marker;
  } table[] = {
      {0, 0, &none, "2 of 10"},
      {1, 0, &one, "3 of 10"},
      {1, 1, &one, "4 of 10"},
      {1, 2, &one, "5 of 10"},
      {2, 0, &two, "6 of 10"},
      {2, 1, &two, "7 of 10"},
      {2, 2, &two, "8 of 10"},
      // The save's summary: the run is over, the bar full.
      {2, 3, &two, "10 of 10</span><span>100 %"},
  };
  for (const auto& row : table) {
    Answer a = Post(at, seqWizard(row.c, row.step, *row.caseProtocol, seq), kAnn);
    ASSERT_EQ(a.status, 200) << row.c << "/" << row.step << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(row.marker)) << row.c << "/" << row.step;
    // Every page of the run posts back to the sequence.
    EXPECT_THAT(a.body, HasSubstr(fmt::format("data-vnx-exec-url=\"{}\"", at))) << row.c << "/" << row.step;
    // Leaving the summary of the first case saves its protocol and answers with the start page of
    // the second. The sequence protocol in that answer now lists the saved case protocol, and the
    // following posts have to send this newer one. The run itself is not stored before the last
    // case is.
    if (row.c == 1 && row.step == 2) {
      EXPECT_THAT(a.body, HasSubstr("Test case 2 of the sequence"));
      seq = handedSeqProtocol(a.body);
      ASSERT_EQ(seq["CaseExecutionProtocols"].size(), 1U) << a.body;
      EXPECT_TRUE(storedRuns(kPublic, "Two-cases").empty());
    }
  }

  auto runs = storedRuns(kPublic, "Two-cases");
  ASSERT_EQ(runs.size(), 1U);
  const test::SequenceExecutionProtocol& saved = runs[0];
  EXPECT_EQ(saved.ProtocolNr, 1);
  EXPECT_EQ(saved.UserName, "Ann Lee");
  EXPECT_EQ(saved.Result, test::Result::PartiallySuccessful);
  ASSERT_EQ(saved.CaseExecutionProtocols.size(), 2U);
  EXPECT_EQ(saved.CaseExecutionProtocols[0].Test(), "Seq-one");
  EXPECT_EQ(saved.CaseExecutionProtocols[1].Test(), "Seq-two");
  ASSERT_EQ(saved.PreconditionResults.size(), 1U);
  EXPECT_EQ(saved.PreconditionResults[0].Precondition.Content, "A fresh browser");
  EXPECT_EQ(saved.PreconditionResults[0].Result, "yes");

  const std::string sequencePage = fmt::format("/{}/{}/testsequences/Two-cases?fragment=true", kAnn, kPublic);
  // Positions just behind a finished part of the run lead back to the sequence's page with a
  // redirect: step 1 of the sequence's own page, and any step of the case after the last one, here
  // case 3 of two.
  for (auto [c, step] : {std::pair{0, 1}, {3, 0}, {3, 7}}) {
    Answer done = Post(at, seqWizard(c, step, none, seq), kAnn);
    EXPECT_EQ(done.status, 303) << c << "/" << step;
    EXPECT_EQ(std::string(done.header.Get("Location")), sequencePage);
  }
  platform::base::ScopedLogCapture log;
  // One further on, or below zero, there is nothing to go back from, and the answer is the 404 for
  // an unknown page.
  for (auto [c, step] : {std::pair{0, 2}, {-1, 0}, {4, 0}}) {
    Answer a = Post(at, seqWizard(c, step, none, seq), kAnn);
    EXPECT_EQ(a.status, 404) << c << "/" << step;
    EXPECT_THAT(a.body, HasSubstr("get requested page!"));
  }
  addSequence(kPublic, "Empty-sequence", {});
  // The first post of a run asks for the start page of case 1, which an empty sequence does not
  // have.
  EXPECT_EQ(Post(seqPath(kPublic, "Empty-sequence"), seqWizard(0, 0, none, seq), kAnn).status, 404);
  // None of the redirects and refusals above has added a run.
  EXPECT_EQ(storedRuns(kPublic, "Two-cases").size(), 1U);
}

// "version" chooses the sequence's version; each case runs at the version
// its start page prepared (the newest then), on every page and at the save,
// whether it has fewer or more versions than that number and whatever it
// gets meanwhile.
TEST_F(ExecutionTest, SequenceRunsEachCaseInItsNewestVersionWhateverTheSequencesNumber) {
  // The numbers are chosen so that mixing them up would show. The sequence runs at version 2,
  // while "Kept" has version 1 only and "Grown" has three. Using the sequence's number for the
  // cases would fail for the first and pick an old version for the second.
  addVersionedCase(kPublic, "Kept", 2, 1);
  addVersionedCase(kPublic, "Grown", 1, 3);
  addVersionedSequence(kPublic, "Versioned", {{"Kept"}, {"Kept", "Grown"}});
  const std::string at = seqPath(kPublic, "Versioned");

  Answer start = Get(at + "?version=2", kAnn);
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_THAT(start.body, HasSubstr(R"(data-vnx-exec-version="2")"));
  EXPECT_THAT(start.body, HasSubstr(R"(data-vnx-exec-case="0")"));
  platform::base::Json seq = handedSeqProtocol(start.body);
  ASSERT_TRUE(seq.is_object()) << start.body;
  EXPECT_EQ(seq["TestVersion"]["TestVersion"], "2");

  const platform::base::Json none;
  // Leaving the sequence's start page shows the start page of the first case. The version on the
  // page is now that of the case, though the form still sends the sequence's version 2.
  Answer kept = Post(at, seqWizard(0, 0, none, seq, "2"), kAnn);
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_THAT(kept.body, HasSubstr("Test case 1 of the sequence"));
  EXPECT_THAT(kept.body, HasSubstr(R"(data-vnx-exec-version="1")"));
  EXPECT_THAT(kept.body, HasSubstr(R"("Test":"Kept","TestVersion":"1")"));
  const auto keptProtocol = protocolJson(kPublic, "Kept", 1, 2);
  Answer keptStep = Post(at, seqWizard(1, 1, keptProtocol, seq, "2"), kAnn);
  ASSERT_EQ(keptStep.status, 200) << keptStep.body;
  EXPECT_THAT(keptStep.body, HasSubstr("Kept v1 step 2"));
  // "Kept" has two steps, so step 3 is its summary: the post saves it and opens "Grown" at its
  // newest version, 3.
  Answer grown = Post(at, seqWizard(1, 3, keptProtocol, seq, "2"), kAnn);
  ASSERT_EQ(grown.status, 200) << grown.body;
  EXPECT_THAT(grown.body, HasSubstr("Test case 2 of the sequence"));
  EXPECT_THAT(grown.body, HasSubstr(R"(data-vnx-exec-version="3")"));
  EXPECT_THAT(grown.body, HasSubstr(R"("Test":"Grown","TestVersion":"3")"));
  seq = handedSeqProtocol(grown.body);

  const auto grownProtocol = protocolJson(kPublic, "Grown", 3, 1);
  Answer grownStep = Post(at, seqWizard(2, 0, grownProtocol, seq, "2"), kAnn);
  ASSERT_EQ(grownStep.status, 200) << grownStep.body;
  EXPECT_THAT(grownStep.body, HasSubstr("Grown v3 step 1"));
  {
    // The case gets a version while the run is inside it: the run goes on
    // with the version its pages showed, up to the save.
    auto grown = s_->cases->Get(domain::id::NewTestID(domain::id::NewProjectID(domain::id::ActorID(kAnn), kPublic),
                                                      "Grown", domain::id::TestKind::Case));
    ASSERT_TRUE(grown.Ok() && grown->has_value());
    test::CaseVersion next = (*grown)->TestCaseVersions.front();
    next.VersionNr = 4;
    // Version 4 has two steps where version 3 has one. A run that switched versions would show a
    // second step on the next post where the summary is expected.
    next.Steps = {{"Grown v4 step 1", "As expected", 1}, {"Grown v4 step 2", "As expected", 2}};
    (*grown)->AddVersion(next);
    ASSERT_TRUE(s_->cases->Add(**grown).Ok());
  }
  Answer summary = Post(at, seqWizard(2, 1, grownProtocol, seq, "2"), kAnn);
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_THAT(summary.body, HasSubstr("Grown v3 step 1"));
  EXPECT_THAT(summary.body, Not(HasSubstr("Grown v4")));
  {
    // A protocol of a version the case does not have is refused.
    platform::base::ScopedLogCapture log;
    // The version in the posted case protocol decides which one is used, so it has to be checked
    // against the versions the case really has before anything is stored.
    Answer unknown = Post(at, seqWizard(2, 2, protocolJson(kPublic, "Grown", 7, 1), seq, "2"), kAnn);
    EXPECT_EQ(unknown.status, 400) << unknown.body;
    EXPECT_THAT(unknown.body, HasSubstr("Invalid test case version"));
    EXPECT_TRUE(stored(kPublic, "Grown").empty());
  }
  Answer done = Post(at, seqWizard(2, 2, grownProtocol, seq, "2"), kAnn);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_THAT(done.body, HasSubstr("was saved"));
  EXPECT_THAT(done.body, HasSubstr(R"(data-vnx-exec-case="0")"));

  auto keptStored = stored(kPublic, "Kept");
  auto grownStored = stored(kPublic, "Grown");
  ASSERT_EQ(keptStored.size(), 1U);
  ASSERT_EQ(grownStored.size(), 1U);
  EXPECT_EQ(keptStored[0].TestVersion.TestVersion(), 1);
  // The case protocol records version 3, although version 4 was the newest at the time of the
  // save.
  EXPECT_EQ(grownStored[0].TestVersion.TestVersion(), 3);
  auto runs = storedRuns(kPublic, "Versioned");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].TestVersion.TestVersion(), 2);
  ASSERT_EQ(runs[0].CaseExecutionProtocols.size(), 2U);
  EXPECT_EQ(runs[0].CaseExecutionProtocols[1].TestVersion(), 3);

  // The older version of the sequence runs its own list of cases; a number
  // it does not have is the sequence's 400.
  Answer older = Post(at, seqWizard(0, 0, none, handedSeqProtocol(Get(at + "?version=1", kAnn).body), "1"), kAnn);
  ASSERT_EQ(older.status, 200) << older.body;
  EXPECT_THAT(older.body, HasSubstr(R"("Test":"Kept","TestVersion":"1")"));
  platform::base::ScopedLogCapture log;
  Answer missing = Post(at, seqWizard(0, 0, none, seq, "3"), kAnn);
  EXPECT_EQ(missing.status, 400);
  EXPECT_THAT(missing.body, HasSubstr("Invalid test sequence version."));
}

// The time needed so far goes on from case to case: a run that lost it is
// refused before a case protocol is stored, not after.
TEST_F(ExecutionTest, ASequenceRunRefusesATimeItCannotCarryOnBeforeStoringAnything) {
  addCase(kPublic, "Timed-a", 1);
  addCase(kPublic, "Timed-b", 1);
  // Two cases are needed: after the first save the run has to go on to another page, and the time
  // is carried over to it.
  addSequence(kPublic, "Timed", {"Timed-a", "Timed-b"});
  const std::string at = seqPath(kPublic, "Timed");
  const platform::base::Json seq = handedSeqProtocol(Get(at, kAnn).body);
  const platform::base::Json none;
  const auto first = protocolJson(kPublic, "Timed-a", 1, 1);
  platform::base::ScopedLogCapture log;
  // A null, an empty field and text in place of a number all count as a lost time here.
  for (const char* duration : {"null", "", "{\"hours\":\"two\"}"}) {
    Answer start = Post(at, seqWizard(0, 0, none, seq, "", duration), kAnn);
    EXPECT_EQ(start.status, 400) << duration << ": " << start.body;
    EXPECT_THAT(start.body, HasSubstr("Invalid input")) << duration;
    // The save of the first case would store its protocol and then hand the time to the second.
    // The time has to be read before the store is touched; otherwise a refused post would leave a
    // case protocol behind that belongs to no run.
    Answer save = Post(at, seqWizard(1, 2, first, seq, "", duration), kAnn);
    EXPECT_EQ(save.status, 400) << duration << ": " << save.body;
    EXPECT_TRUE(stored(kPublic, "Timed-a").empty()) << duration;
  }
  // A step page of a case reads a null as zero, as outside a sequence.
  Answer step = Post(at, seqWizard(1, 0, first, seq, "", "null"), kAnn);
  EXPECT_EQ(step.status, 200) << step.body;
}

// The rows show how case results fold into one: 1 and 4 give partially successful, 1 alone in all
// cases gives pass, one 3 makes the run fail, and all 0 stays not assessed. A single 4 gives not
// applicable.
TEST_F(ExecutionTest, SequenceProtocolFoldsTheResultsOfItsCases) {
  addCase(kPublic, "Fold-a", 1);
  addCase(kPublic, "Fold-b", 1);
  addSequence(kPublic, "Fold-two", {"Fold-a", "Fold-b"});
  addSequence(kPublic, "Fold-one", {"Fold-b"});
  using R = test::Result;
  struct {
    const char* sequence;
    std::vector<int> results;
    R want;
  } table[] = {
      {"Fold-two", {1, 4}, R::PartiallySuccessful}, {"Fold-two", {1, 1}, R::Pass},       {"Fold-two", {1, 3}, R::Fail},
      {"Fold-two", {0, 0}, R::NotAssessed},         {"Fold-one", {4}, R::NotApplicable},
  };
  for (const auto& row : table) {
    std::vector<std::pair<std::string, int>> run;
    for (std::size_t i = 0; i < row.results.size(); ++i) {
      // Rows with one result run the sequence that holds "Fold-b" alone; in the others the first
      // result belongs to "Fold-a" and the second to "Fold-b", in the order of the sequence.
      run.emplace_back(row.results.size() == 1 ? "Fold-b" : (i == 0 ? "Fold-a" : "Fold-b"), row.results[i]);
    }
    Answer a = runSequence(kPublic, row.sequence, run);
    EXPECT_THAT(a.body, HasSubstr("was saved")) << row.sequence;
    auto runs = storedRuns(kPublic, row.sequence);
    ASSERT_FALSE(runs.empty());
    // "Fold-two" is run once for each of its rows and its runs add up in the store, so the newest
    // one, at the end of the list, is compared.
    EXPECT_EQ(runs.back().Result, row.want) << row.sequence << " " << ::testing::PrintToString(row.results);
  }
}

TEST_F(ExecutionTest, RefusesForgedSequenceProtocolsAndStoresNothing) {
  addCase(kPublic, "Forge-a", 1);
  addCase(kPublic, "Forge-b", 1);
  addCase(kPublic, "Forge-c", 1);
  // The private project has a case of the same name, and "Forge-other" has the same cases as
  // "Forge-seq". A check that compared the name of the case or the list of cases alone would let
  // these rows through.
  addCase(kPrivate, "Forge-a", 1);
  addSequence(kPublic, "Forge-seq", {"Forge-a", "Forge-b"});
  addSequence(kPublic, "Forge-other", {"Forge-a", "Forge-b"});
  const std::string at = seqPath(kPublic, "Forge-seq");

  // A complete run, whose first case protocol is then part of it.
  runSequence(kPublic, "Forge-seq", {{"Forge-a", 1}, {"Forge-b", 1}});
  ASSERT_EQ(storedRuns(kPublic, "Forge-seq").size(), 1U);
  // This case protocol exists and fits the case, but it already belongs to the finished run and
  // must not be counted in a second one.
  const platform::base::Json attached = ToJson(storedRuns(kPublic, "Forge-seq")[0].CaseExecutionProtocols[0]);

  // Protocols stored outside any run: of Forge-a here, of Forge-c, and of
  // the private project's Forge-a.
  ASSERT_EQ(Post(path(kPublic, "Forge-a", "execute"), wizard("2", protocolJson(kPublic, "Forge-a", 1, 1)), kAnn).status,
            303);
  ASSERT_EQ(Post(path(kPublic, "Forge-c", "execute"), wizard("2", protocolJson(kPublic, "Forge-c", 1, 1)), kAnn).status,
            303);
  ASSERT_EQ(
      Post(path(kPrivate, "Forge-a", "execute"), wizard("2", protocolJson(kPrivate, "Forge-a", 1, 1)), kAnn).status,
      303);
  auto idOf = [](const std::string& project, const std::string& name, int nr) {
    return platform::base::Json{{"Owner", kAnn},    {"Project", project}, {"Test", name},
                                {"isCase", "true"}, {"TestVersion", "1"}, {"Protocol", std::to_string(nr)}};
  };
  // Number 1 of this case was saved by the run above and number 2 by the single execution after
  // it. Number 2 is therefore the one that no run holds yet.
  const auto freeA = idOf(kPublic, "Forge-a", 2);

  Answer start = Get(at, kAnn);
  const platform::base::Json prepared = handedSeqProtocol(start.body);
  // Starts from the protocol the start page prepared and adds the free case protocol, which is the
  // state of an honest run before its last save. Each row then changes one thing.
  auto forged = [&](auto change) {
    platform::base::Json p = prepared;
    p["CaseExecutionProtocols"] = platform::base::Json::array({freeA});
    change(p);
    return p;
  };
  using Json = platform::base::Json;
  struct {
    const char* what;
    Json seqProtocol;
    int status;
  } table[] = {
      {"a case protocol of another project",
       forged([&](Json& p) { p["CaseExecutionProtocols"][0] = idOf(kPrivate, "Forge-a", 1); }), 403},
      {"a case protocol of another case",
       forged([&](Json& p) { p["CaseExecutionProtocols"][0] = idOf(kPublic, "Forge-c", 1); }), 400},
      {"a case protocol part of another run", forged([&](Json& p) { p["CaseExecutionProtocols"][0] = attached; }), 400},
      {"a case protocol that is not stored",
       forged([&](Json& p) { p["CaseExecutionProtocols"][0] = idOf(kPublic, "Forge-a", 77); }), 400},
      {"one missing", forged([](Json& p) { p["CaseExecutionProtocols"] = Json::array(); }), 404},
      {"one too many", forged([&](Json& p) { p["CaseExecutionProtocols"].push_back(freeA); }), 404},
      {"another sequence", forged([](Json& p) { p["TestVersion"]["Test"] = "Forge-other"; }), 403},
      {"another version", forged([](Json& p) { p["TestVersion"]["TestVersion"] = "2"; }), 400},
      {"a precondition of elsewhere",
       forged([](Json& p) { p["PreconditionResults"][0]["Precondition"]["Id"] = 987654; }), 400},
      {"no sequence protocol at all", Json(""), 400},
  };
  platform::base::ScopedLogCapture log;
  // The last save first concerns the protocol of "Forge-b". Its count has to stay the same for
  // each row, which shows that the sequence protocol is checked before the case protocol is
  // stored.
  const std::size_t casesBefore = stored(kPublic, "Forge-b").size();
  for (const auto& row : table) {
    std::string body = seqWizard(2, 2, protocolJson(kPublic, "Forge-b", 1, 1), row.seqProtocol);
    // The row without a sequence protocol is marked by a JSON string. seqWizard sends that field
    // in every form, so the form is built by hand without it.
    if (row.seqProtocol.is_string()) {
      body = form({{"case", "2"},
                   {"step", "2"},
                   {"isInSequenceExecution", "true"},
                   {"caseProtocol", platform::base::ToJsonText(protocolJson(kPublic, "Forge-b", 1, 1))}});
    }
    Answer a = Post(at, body, kAnn);
    EXPECT_EQ(a.status, row.status) << row.what << ": " << a.body;
    EXPECT_EQ(stored(kPublic, "Forge-b").size(), casesBefore) << row.what;
    EXPECT_EQ(storedRuns(kPublic, "Forge-seq").size(), 1U) << row.what;
  }

  // The same run with the free protocol of Forge-a goes through.
  Answer ok = Post(at, seqWizard(2, 2, protocolJson(kPublic, "Forge-b", 1, 1), forged([](Json&) {})), kAnn);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(storedRuns(kPublic, "Forge-seq").size(), 2U);
}

TEST_F(ExecutionTest, AnonymousSequenceRunsNeverNameTheirTester) {
  addCase(kPrivate, "Quiet-a", 1);
  addSequence(kPrivate, "Quiet", {"Quiet-a"});
  Answer start = Get(seqPath(kPrivate, "Quiet"), kBob);
  ASSERT_EQ(start.status, 200) << start.body;
  platform::base::Json seq = handedSeqProtocol(start.body);
  // The run and the case protocol are each marked as anonymous, because they are stored and listed
  // separately and each list is checked below.
  seq["IsAnonymous"] = true;
  seq["UserName"] = "Mallory";
  auto quietCase = protocolJson(kPrivate, "Quiet-a", 1, 1);
  quietCase["IsAnonymous"] = true;
  Answer done = Post(seqPath(kPrivate, "Quiet"), seqWizard(1, 2, quietCase, seq), kBob);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_THAT(done.body, Not(HasSubstr("Bob Builder")));
  auto runs = storedRuns(kPrivate, "Quiet");
  ASSERT_EQ(runs.size(), 1U);
  // As with single cases, the store holds the real tester and neither the posted name nor an empty
  // one. The answers have to leave the name out.
  EXPECT_EQ(runs[0].UserName, "Bob Builder");
  EXPECT_TRUE(runs[0].IsAnonymous);

  // The owner of the project reads the page and the lists, so even the highest role among the
  // members does not get to see the name.
  Answer page = Get(fmt::format("/{}/{}/protocols/testsequences/Quiet/1", kAnn, kPrivate), kAnn);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_THAT(page.body, HasSubstr("Anonymous"));
  EXPECT_THAT(page.body, Not(HasSubstr("Bob Builder")));
  EXPECT_THAT(page.body, Not(HasSubstr("Mallory")));
  // The JSON lists are checked on their own, since a name left in the data would reach the browser
  // even if the page did not show it.
  for (const char* list : {"testsequences/Quiet", "testcases/Quiet-a"}) {
    Answer json = Get(fmt::format("/{}/{}/protocols/{}", kAnn, kPrivate, list), kAnn);
    ASSERT_EQ(json.status, 200) << list << ": " << json.body;
    EXPECT_THAT(json.body, HasSubstr(R"("IsAnonymous":true)")) << list;
    EXPECT_THAT(json.body, Not(HasSubstr("Bob Builder"))) << list;
  }
}

TEST(KeepVersionPreconditions, KeepsTheVersionsPreconditionsOnly) {
  const std::vector<test::Precondition> version{{11, 5, "Logged in"}, {12, 5, "Cart empty"}};
  auto posted = [](std::vector<int64_t> ids) {
    std::vector<test::PreconditionResult> out;
    // The posted version 99 and text are wrong in each entry, while the result names the id, so
    // the test can tell which answer was attached to which precondition.
    for (int64_t id : ids) out.push_back(postedResult({id, 99, "posted text"}, fmt::format("seen {}", id)));
    return out;
  };
  auto matched = KeepVersionPreconditions(version, posted({12, 11}));
  ASSERT_TRUE(matched.Ok());
  ASSERT_EQ(matched->size(), 2U);
  // The ids were posted as 12, 11, so the second precondition comes first: the posted order is
  // kept, not that of the version.
  EXPECT_EQ((*matched)[0].Precondition, version[1]);
  EXPECT_EQ((*matched)[0].Result, "seen 12");
  EXPECT_TRUE(KeepVersionPreconditions(version, {}).Ok());
  // Covers an unknown id, the same id twice in a row, the same id again after another one, and 0.
  // The duplicate check must not look at neighbours alone. The first list is spelled out as a
  // vector to give the others their type.
  for (auto ids : {std::vector<int64_t>{13}, {11, 11}, {11, 12, 11}, {0}}) {
    auto refused = KeepVersionPreconditions(version, posted(ids));
    ASSERT_FALSE(refused.Ok()) << ::testing::PrintToString(ids);
    // The kind of error matters as well as the failure: callers can tell a broken rule from other
    // errors by it.
    EXPECT_NE(refused.Err().As<domain::id::RuleViolation>(), nullptr);
  }
}

// A stored file gets a running number and the last part of the posted name. Both kinds of slash
// count as separators, so "..\\..\\evil.sh" becomes "3_evil.sh" on any platform. The number also
// keeps two uploads of the same name apart.
TEST_F(ExecutionTest, UploadsGetSafeNumberedNames) {
  addCase(kPrivate, "Uploads", 1);
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct {
    std::string name;
    std::string want;
  } table[] = {
      {"screen.png", "1_screen.png"}, {"../../x.txt", "2_x.txt"}, {"..\\..\\evil.sh", "3_evil.sh"},
      {"/etc/passwd", "4_passwd"},    {"a?b#c.png", ""},
  };
  fs::path folder;  // the project's own, by its row id
  for (const auto& row : table) {
    Answer a =
        Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", png}, {"uploadName", row.name}}), kBob);
    ASSERT_EQ(a.status, 200) << row.name << ": " << a.body;
    auto json = platform::base::ParseJson(a.body);
    ASSERT_TRUE(json.Ok() && json->is_string()) << a.body;
    const std::string served = json->get<std::string>();
    EXPECT_THAT(served, ::testing::MatchesRegex("/data/projects/id\\.[1-9][0-9]*/uploads/[^/]*")) << served;
    // The leading slash has to go before the paths are joined: std::filesystem would take
    // "/data/..." as absolute and drop the temporary folder. The first upload sets the folder, and
    // the following ones have to land in the same place.
    if (folder.empty()) folder = (*dir_ / served.substr(1)).parent_path();
    EXPECT_EQ(folder, (*dir_ / served.substr(1)).parent_path());
    EXPECT_THAT(served, Not(HasSubstr(".."))) << served;
    const std::string file = fs::path(served).filename().string();
    // For the row without a wanted name the exact result is left open. It still has to pass the
    // checks on the folder, on ".." and on the file's existence.
    if (!row.want.empty()) {
      EXPECT_EQ(file, row.want);
    }
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  }
  // One file for each of the five rows: no upload replaced another, and no extra file was left in
  // the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  EXPECT_FALSE(fs::exists(*dir_ / "data" / "x.txt"));

  platform::base::ScopedLogCapture log;
  // A source that is no Base64 data URL is the client's mistake.
  for (std::string source : {"", "no comma at all", "data:image/png;base64,***", "data:text/plain,plain text"}) {
    Answer a =
        Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", source}, {"uploadName", "y.png"}}), kBob);
    EXPECT_EQ(a.status, 400) << source;
    EXPECT_THAT(a.body, HasSubstr("Invalid upload")) << source;
    EXPECT_THAT(a.body, HasSubstr("it has to be sent as a Base64 data URL")) << source;
  }
  // The refused sources left no file behind, not even an empty one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  // Seeing the project is not enough for an upload; it asks for the right to execute. The source
  // and the name are valid, so the 403 is about the user.
  EXPECT_EQ(Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", png}, {"uploadName", "z.png"}}), kEve)
                .status,
            403);
}

// The project is public and its pages can be read without a session, but an upload writes to it
// and needs the right to execute, which a visitor lacks.
TEST_F(ExecutionTest, VisitorsMayNotUploadToAPublicProject) {
  addCase(kPublic, "Public-upload", 1);
  platform::base::ScopedLogCapture log;
  Answer a = Post(path(kPublic, "Public-upload", "execute/upload"),
                  form({{"uploadSrc", "data:text/plain;base64,aGk="}, {"uploadName", "hi.txt"}}), nullptr);
  EXPECT_EQ(a.status, 403);
}

TEST_F(ExecutionTest, ProtocolListHandsTheCookieChoiceToThePage) {
  addCase(kPublic, "Listed", 1);
  // No user is sent: the list of a public project is open to visitors, and the choice comes from
  // the browser's cookies and not from an account.
  Answer a = Get(fmt::format("/{}/{}/protocols/?fragment=true", kAnn, kPublic), nullptr,
                 {{"Cookie", "selected=Listed; type=testcases"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("data-vnx-selected=\"Listed\""));
  EXPECT_THAT(a.body, HasSubstr("data-vnx-select-test=\"Listed\""));
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
}

// The choice counts only if both cookies are there and the type is spelled exactly; otherwise the
// name is empty and the type is "testcases". The name is percent-decoded once, so "50%2541" gives
// "50%41", and a plus sign stays a plus sign. A broken escape or bytes that are not UTF-8 lead to
// the fallback too.
TEST(GetSelection, ReadsBothCookiesOrFallsBack) {
  struct {
    const char* cookie;
    const char* name;
    const char* type;
  } table[] = {
      {"selected=Login; type=testsequences", "Login", "testsequences"},
      {"selected=Login; type=testcases", "Login", "testcases"},
      {"selected=Login; type=TestCases", "", "testcases"},
      {"type=testsequences", "", "testcases"},
      {"selected=Login", "", "testcases"},
      {"", "", "testcases"},
      {"selected=Short%20case; type=testcases", "Short case", "testcases"},
      {"selected=a%2Bb+c; type=testsequences", "a+b+c", "testsequences"},
      {"selected=50%2541; type=testcases", "50%41", "testcases"},
      {"selected=%E2%9C%93; type=testcases", "\u2713", "testcases"},
      {"selected=bad%2; type=testcases", "", "testcases"},
      {"selected=%C3; type=testcases", "", "testcases"},
  };
  for (const auto& row : table) {
    http::Request r = http::testing::MakeRequest("GET", "/a/b/protocols/", {{"Cookie", row.cookie}});
    Selection s = GetSelection(r);
    // The name is put into both the case and the sequence field, whatever the type. The type alone
    // tells which of the two applies.
    EXPECT_EQ(s.SelectedCase, row.name) << row.cookie;
    EXPECT_EQ(s.SelectedSequence, row.name) << row.cookie;
    EXPECT_EQ(s.SelectedType, row.type) << row.cookie;
  }
}

// In floating point 29 / 100 * 100 comes out slightly below 29 and is cut to 28, while multiplying
// first would give 29. The order of the operations is thus part of the result. A total of 0 gives
// 0 and no division by zero.
TEST(Progress, PercentDividesFirstAndCutsTowardZero) {
  EXPECT_EQ(progressPercent(29, 100), 28);
  EXPECT_EQ(progressPercent(1, 6), 16);
  EXPECT_EQ(progressPercent(5, 6), 83);
  EXPECT_EQ(progressPercent(9, 10), 90);
  EXPECT_EQ(progressPercent(1, 0), 0);
}

// Three outcomes share one integer: -2 for a missing or empty field, -1 for text that is no number
// or does not fit into 32 bits, and otherwise the number itself, negative ones included. A posted
// -1 can therefore not be told from unreadable text.
TEST(Progress, PageNumbersFromTheForm) {
  struct {
    const char* query;
    int32_t want;
  } table[] = {{"", -2}, {"?step=", -2}, {"?step=x", -1}, {"?step=3000000000", -1}, {"?step=4", 4}, {"?step=-3", -3}};
  for (const auto& row : table) {
    http::Request r = http::testing::MakeRequest("GET", std::string("/e") + row.query);
    EXPECT_EQ(getFormValueInt(r, kStepValue), row.want) << row.query;
  }
}

TEST(Progress, SequenceRunPositions) {
  auto caseOf = [](int steps) {
    test::Case c;
    c.TestCaseVersions.emplace_back();
    // The positions depend on the number of steps alone, so default steps without any text are
    // enough.
    c.TestCaseVersions.front().Steps.resize(static_cast<std::size_t>(steps));
    return c;
  };
  test::SequenceVersion v;
  // Even without cases three positions are counted: the sequence's start page and the two at the
  // end. Cases of 1 and 2 steps add 3 and 4, which makes 10.
  EXPECT_EQ(totalWorkSteps(v), 3);
  v.Cases = {caseOf(1), caseOf(2)};
  EXPECT_EQ(totalWorkSteps(v), 10);
  // The index -1 stands for before the sequence's own page, and 0 covers that page alone. Index 1
  // adds the 1 + 2 pages of the first case and gives 4.
  EXPECT_EQ(totalWorkStepsUpTo(v, -1), 0);
  EXPECT_EQ(totalWorkStepsUpTo(v, 0), 1);
  // case c, step s gives s + totalWorkStepsUpTo(c - 1) + 2
  EXPECT_EQ(0 + totalWorkStepsUpTo(v, 0) + 2, 3);
  EXPECT_EQ(2 + totalWorkStepsUpTo(v, 0) + 2, 5);
  // With 4 positions up to the first case, leaving step 0 of the second case leads to 0 + 4 + 2 =
  // 6. These are the numbers that the pages show in SequenceRunGoesCaseByCaseThroughItsPositions.
  EXPECT_EQ(0 + totalWorkStepsUpTo(v, 1) + 2, 6);
  EXPECT_EQ(2 + totalWorkStepsUpTo(v, 1) + 2, 8);
}

TEST(Pages, SplitsDurationsIntoWholeParts) {
  using platform::base::kHour;
  using platform::base::kMinute;
  using platform::base::kSecond;
  // Hours are the largest part and may exceed 23, so 26 hours are not turned into a day and 2
  // hours. The 999 nanoseconds are less than a second and are dropped, not rounded up.
  durationParts d = splitDuration(domain::duration::Duration(26 * kHour + 5 * kMinute + 7 * kSecond + 999));
  EXPECT_EQ(d.Hours, 26);
  EXPECT_EQ(d.Minutes, 5);
  EXPECT_EQ(d.Seconds, 7);
  durationParts e = splitDuration(domain::duration::Duration(90 * kMinute));
  EXPECT_EQ(e.Hours, 1);
  EXPECT_EQ(e.Minutes, 30);
}

}  // namespace
}  // namespace vnx::web::handler::execution
