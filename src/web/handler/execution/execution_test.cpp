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
#include "store/store_test_support.h"
#include "store/group_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/user_sql.h"
#include "web/handler/display/protocol_pages.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/pages.h"
#include "web/handler/execution/preconditions.h"
#include "web/handler/execution/progress.h"
#include "web/handler/execution/upload.h"
#include "web/handler/list/protocols.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"
#include "web/middleware/stores.h"
#include "web/routing/testing_client.h"

namespace vnx::web::handler::execution {
namespace {

namespace fs = std::filesystem;
namespace router = platform::router;
namespace test = domain::test;
using routing::testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAnn = "ann";      // owner of the projects, display name "Ann Lee"
constexpr const char* kBob = "bob";      // a "Tester" member of the private project
constexpr const char* kEve = "eve";      // a member whose role cannot execute
constexpr const char* kPublic = "Public-tests";
constexpr const char* kPrivate = "Private.tests";
constexpr const char* kUserHeader = "X-Test-User";


std::string formEncode(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) != 0 || ch == '-' || ch == '_' || ch == '.') out += static_cast<char>(ch);
    else out += fmt::format("%{:02X}", ch);
  }
  return out;
}

std::string form(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += '&';
    out += formEncode(k) + "=" + formEncode(v);
  }
  return out;
}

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

class ExecutionTest : public ::testing::Test {
 protected:
  struct stores {
    std::shared_ptr<const store::usersSQL> users;
    std::shared_ptr<const store::groupsSQL> groups;
    std::shared_ptr<const store::projectsSQL> projects;
    std::shared_ptr<const store::casesSQL> cases;
    std::shared_ptr<const store::sequencesSQL> sequences;
    std::shared_ptr<const store::protocolsSQL> protocols;
  };

  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("vnx-execution-" + std::to_string(::getpid())));
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_));
    auto engine = store::engine();
    s_ = new stores{std::make_shared<const store::usersSQL>(engine), std::make_shared<const store::groupsSQL>(engine),
                    std::make_shared<const store::projectsSQL>(engine), std::make_shared<const store::casesSQL>(engine),
                    std::make_shared<const store::sequencesSQL>(engine),
                    std::make_shared<const store::protocolsSQL>(engine)};
    for (auto [name, display] : {std::pair{kAnn, "Ann Lee"}, {kBob, "Bob Builder"}, {kEve, "Eve Nobody"}}) {
      auto added = s_->users->Add({domain::user::New(display, name, std::string(name) + "@example.org", false),
                                   "correct horse battery"});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
    addProject(kPublic, domain::visibility::Visibility::Public, {});
    addProject(kPrivate, domain::visibility::Visibility::Private, {{kBob, "Tester"}, {kEve, "Guest"}});

    app_ = new router::Router();
    router::Chain project({testUser(s_->users),
                           middleware::Container(s_->users, s_->groups),
                           middleware::Project(s_->projects)});
    router::Chain testcase = project.Append(middleware::Testcase(s_->cases));
    const std::string p = "/:container/:project";
    app_->Get(p + "/testcases/:testcase/execute", testcase.Then(CaseStartPageGet()));
    app_->Post(p + "/testcases/:testcase/execute",
               testcase.Then(CaseExecutionPost(
                   {.protocols = s_->protocols, .caseProtocols = s_->protocols, .cases = s_->cases})));
    app_->Post(p + "/testcases/:testcase/execute/upload", testcase.Then(Upload()));
    app_->Get(p + "/protocols/", project.Then(list::ProtocolsGet({.cases = s_->cases, .sequences = s_->sequences})));
    app_->Get(p + "/protocols/testcases/:testcase/:protocol",
              testcase.Append(middleware::CaseProtocol(s_->protocols)).Then(display::CaseProtocolsGet));
    server_ = new http::Server(app_->AsHandler());
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
  }

  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    delete app_;
    delete s_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  static void addProject(const std::string& name, domain::visibility::Visibility v,
                         std::vector<std::pair<const char*, const char*>> members) {
    domain::project::Project p = domain::project::NewProject(name, domain::id::ActorID(kAnn), "About", v);
    p.AddMember(domain::id::ActorID(kAnn), "Owner");
    for (auto [user, role] : members) p.AddMember(domain::id::ActorID(user), role);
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
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    test::Case c = test::NewTestCase(name, "Checks " + name, {}, {}, {}, domain::duration::Duration(), pid);
    for (int i = 1; i <= steps; ++i) {
      c.TestCaseVersions.front().Steps.push_back({fmt::format("Action {}", i), fmt::format("Expected {}", i), i});
    }
    for (int v = 2; v <= versions; ++v) {
      test::CaseVersion next = c.TestCaseVersions.front();
      next.VersionNr = v;
      c.AddVersion(next);
    }
    auto added = s_->cases->Add(c);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  static std::string path(const std::string& project, const std::string& testcase, const std::string& rest) {
    return fmt::format("/{}/{}/testcases/{}/{}", kAnn, project, testcase, rest);
  }

  static Answer Get(const std::string& target, const char* user, std::vector<std::pair<std::string, std::string>> h = {}) {
    if (user != nullptr) h.emplace_back(kUserHeader, user);
    return routing::testing::Send(server_->Port(), "GET", target, h);
  }
  static Answer Post(const std::string& target, const std::string& body, const char* user) {
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (user != nullptr) h.emplace_back(kUserHeader, user);
    return routing::testing::Send(server_->Port(), "POST", target, h, body);
  }

  // The protocol the client posts: as the start page prepared it, with a
  // result per step.
  static platform::base::Json protocolJson(const std::string& project, const std::string& testcase, int version,
                                           int steps, int result = 1) {
    platform::base::Json steplist = platform::base::Json::array();
    for (int i = 0; i < steps; ++i) {
      steplist.push_back({{"NeededTime", {{"hours", 0}, {"minutes", 1}, {"seconds", 5}}},
                          {"ObservedBehavior", fmt::format("Saw {}", i + 1)},
                          {"Result", result},
                          {"Comment", ""},
                          {"Visited", true}});
    }
    return {{"TestVersion",
             {{"Owner", kAnn}, {"Project", project}, {"Test", testcase}, {"isCase", "true"},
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

  static std::string wizard(const std::string& step, const platform::base::Json& protocol, std::string version = "") {
    std::vector<std::pair<std::string, std::string>> values{
        {"fragment", "true"},
        {"duration", R"({"hours":0,"minutes":2,"seconds":3})"},
        {"caseProtocol", platform::base::ToJsonText(protocol)}};
    if (!step.empty()) values.emplace_back("step", step);
    if (!version.empty()) values.emplace_back("version", version);
    return form(values);
  }

  static std::vector<test::CaseExecutionProtocol> stored(const std::string& project, const std::string& testcase) {
    auto list = s_->protocols->GetCaseExecutionProtocols(
        domain::id::NewTestID(domain::id::NewProjectID(domain::id::ActorID(kAnn), project), testcase, true));
    EXPECT_TRUE(list.Ok()) << list.Err().Message();
    return list.Ok() ? *list : std::vector<test::CaseExecutionProtocol>{};
  }

  static fs::path* dir_;
  static stores* s_;
  static router::Router* app_;
  static http::Server* server_;
};

fs::path* ExecutionTest::dir_ = nullptr;
ExecutionTest::stores* ExecutionTest::s_ = nullptr;
router::Router* ExecutionTest::app_ = nullptr;
http::Server* ExecutionTest::server_ = nullptr;

TEST_F(ExecutionTest, DispatchesOnTheStepOfThePostedPage) {
  addCase(kPublic, "Three-steps", 3);
  Answer start = Get(path(kPublic, "Three-steps", "execute"), kAnn);
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_THAT(start.body, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(start.body, HasSubstr("1 of 6"));
  EXPECT_THAT(start.body, HasSubstr(R"(data-vnx-exec-protocol>{"TestVersion":)"));

  const auto protocol = protocolJson(kPublic, "Three-steps", 1, 3);
  struct {
    std::string step;
    int status;
    std::string marker;
  } table[] = {
      {"0", 200, "2 of 6"},  {"1", 200, "3 of 6"},  {"2", 200, "4 of 6"}, {"3", 200, "5 of 6"},
      {"5", 404, "get requested page!"},   {"-3", 404, "get requested page!"},
      {"x", 404, "get requested page!"},   {"", 404, "get requested page!"},
      {"3000000000", 404, "get requested page!"},
  };
  platform::base::ScopedLogCapture log;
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
  EXPECT_TRUE(stored(kPublic, "Three-steps").empty());

  Answer save = Post(path(kPublic, "Three-steps", "execute"), wizard("4", protocol), kAnn);
  EXPECT_EQ(save.status, 303) << save.body;
  EXPECT_EQ(std::string(save.header.Get("Location")),
            fmt::format("/{}/{}/testcases/Three-steps/?fragment=true", kAnn, kPublic));
  EXPECT_EQ(stored(kPublic, "Three-steps").size(), 1U);
}

TEST_F(ExecutionTest, SummaryNeedsAResultForEveryStep) {
  addCase(kPublic, "Two-steps", 2);
  platform::base::ScopedLogCapture log;
  Answer a = Post(path(kPublic, "Two-steps", "execute"), wizard("2", protocolJson(kPublic, "Two-steps", 1, 1)), kAnn);
  EXPECT_EQ(a.status, 404);
  EXPECT_THAT(a.body, HasSubstr("get requested page!"));
  Answer noDuration = Post(path(kPublic, "Two-steps", "execute"), form({{"step", "0"}}), kAnn);
  EXPECT_EQ(noDuration.status, 400);
  EXPECT_THAT(noDuration.body, HasSubstr("Invalid input"));
}

TEST_F(ExecutionTest, VersionWithoutStepsSavesOnAnyStep) {
  addCase(kPublic, "No-steps", 0);
  for (std::string step : {"", "0", "17"}) {
    Answer a = Post(path(kPublic, "No-steps", "execute"), wizard(step, protocolJson(kPublic, "No-steps", 1, 0)), kAnn);
    EXPECT_EQ(a.status, 303) << step << ": " << a.body;
  }
  EXPECT_EQ(stored(kPublic, "No-steps").size(), 3U);
}

TEST_F(ExecutionTest, SaveTakesTheIdentityFromTheRouteAndTheSession) {
  addCase(kPrivate, "Forged", 1);
  auto forged = protocolJson(kPrivate, "Forged", 1, 1);
  forged["ProtocolNr"] = 99;
  forged["UserName"] = "Mallory";
  forged["ExecutionDate"] = "2000-01-01T00:00:00Z";
  forged["IsAnonymous"] = true;
  const auto before = platform::base::Time::Now();
  for (int i = 0; i < 2; ++i) {
    Answer a = Post(path(kPrivate, "Forged", "execute"), wizard("2", forged), kBob);
    ASSERT_EQ(a.status, 303) << a.body;
  }
  auto list = stored(kPrivate, "Forged");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].ProtocolNr, 1);
  EXPECT_EQ(list[1].ProtocolNr, 2);
  for (const auto& p : list) {
    EXPECT_EQ(p.UserName, "Bob Builder");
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

TEST_F(ExecutionTest, RefusesProtocolsThatCannotBeStoredAsTheyAre) {
  addCase(kPublic, "Target", 2, 2);
  addCase(kPublic, "Other", 2);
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
      {"a step time beyond 2^63 ns",
       bad([](Json& p) { p["StepProtocols"][0]["NeededTime"] = {{"hours", 2147483647}}; }), 400},
      {"a negative time", bad([](Json& p) { p["OtherNeededTime"] = {{"seconds", -1}}; }), 400},
      {"minutes beyond 32 bits", bad([](Json& p) { p["OtherNeededTime"] = {{"minutes", 4294967296}}; }), 400},
      {"steps that are no list", bad([](Json& p) { p["StepProtocols"] = "all fine"; }), 400},
      {"a comment that is a number", bad([](Json& p) { p["Comment"] = 7; }), 400},
  };
  platform::base::ScopedLogCapture log;
  for (const auto& row : table) {
    Answer a = Post(path(kPublic, "Target", "execute"), wizard("3", row.protocol), kAnn);
    EXPECT_EQ(a.status, row.status) << row.what << ": " << a.body;
  }
  // The wizard's own values: what cannot be read is the client's fault, and
  // a time out of range is the answer on durations.
  using Values = std::vector<std::pair<std::string, std::string>>;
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
  EXPECT_TRUE(stored(kPublic, "Target").empty());
  EXPECT_TRUE(stored(kPublic, "Other").empty());
}

TEST_F(ExecutionTest, KeepsOnlyResultsForThePreconditionsOfTheExecutedVersion) {
  // A private case whose precondition text no visitor of the public
  // project may read, and a public case with two preconditions.
  auto withPreconditions = [](const std::string& project, const std::string& name,
                              std::vector<std::string> texts) {
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    std::vector<test::Precondition> pre;
    for (auto& t : texts) pre.push_back({0, 0, t});
    test::Case c = test::NewTestCase(name, "", pre, {}, {}, domain::duration::Duration(), pid);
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
  auto posted = [&](std::vector<std::pair<int64_t, std::string>> results) {
    Json p = protocolJson(kPublic, "Prepared", 1, 1);
    for (auto& [id, content] : results) {
      p["PreconditionResults"].push_back({{"Precondition", {{"Id", id}, {"TestVersion", 0}, {"Content", content}}},
                                          {"Result", "checked"}});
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

TEST(KeepVersionPreconditions, MatchesWithinTheVersion) {
  const std::vector<test::Precondition> version{{7, 3, "Logged in"}, {9, 3, "Cart empty"}};
  auto kept = KeepVersionPreconditions(version, {{{9, 0, "forged"}, "yes"}});
  ASSERT_TRUE(kept.Ok());
  ASSERT_EQ(kept->size(), 1U);
  EXPECT_EQ((*kept)[0].Precondition, (test::Precondition{9, 3, "Cart empty"}));
  EXPECT_EQ((*kept)[0].Result, "yes");
  EXPECT_TRUE(KeepVersionPreconditions(version, {})->empty());
  EXPECT_FALSE(KeepVersionPreconditions(version, {{{8, 3, ""}, ""}}).Ok());
  EXPECT_FALSE(KeepVersionPreconditions({}, {{{0, 0, ""}, ""}}).Ok());
  EXPECT_FALSE(KeepVersionPreconditions(version, {{{7, 3, ""}, "a"}, {{7, 3, ""}, "b"}}).Ok());
}

TEST_F(ExecutionTest, AsksForExecuteAndASignedInUser) {
  addCase(kPrivate, "Guarded", 1);
  platform::base::ScopedLogCapture log;
  const auto body = wizard("0", protocolJson(kPrivate, "Guarded", 1, 1));
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute"), kEve).status, 403);
  EXPECT_EQ(Post(path(kPrivate, "Guarded", "execute"), body, kEve).status, 403);
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute"), kBob).status, 200);
  Answer anonymous = Post(path(kPrivate, "Guarded", "execute"), body, nullptr);
  EXPECT_EQ(anonymous.status, 500);
  EXPECT_EQ(anonymous.body, "");
  EXPECT_EQ(Get(path(kPrivate, "Guarded", "execute?version=2"), kBob).status, 400);
  EXPECT_EQ(Post(path(kPrivate, "Guarded", "execute?version=2"), body, kBob).status, 400);
}

TEST_F(ExecutionTest, UploadsGetSafeNumberedNames) {
  addCase(kPrivate, "Uploads", 1);
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct {
    std::string name;
    std::string want;
  } table[] = {
      {"screen.png", "1_screen.png"},
      {"../../x.txt", "2_x.txt"},
      {"..\\..\\evil.sh", "3_evil.sh"},
      {"/etc/passwd", "4_passwd"},
      {"a?b#c.png", ""},
  };
  const fs::path folder = *dir_ / "data" / "projects" / kAnn / "Private-tests" / "uploads";
  for (const auto& row : table) {
    Answer a = Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", png}, {"uploadName", row.name}}),
                    kBob);
    ASSERT_EQ(a.status, 200) << row.name << ": " << a.body;
    auto json = platform::base::ParseJson(a.body);
    ASSERT_TRUE(json.Ok() && json->is_string()) << a.body;
    const std::string served = json->get<std::string>();
    EXPECT_TRUE(served.starts_with(fmt::format("/data/projects/{}/Private-tests/uploads/", kAnn))) << served;
    EXPECT_THAT(served, Not(HasSubstr(".."))) << served;
    const std::string file = fs::path(served).filename().string();
    if (!row.want.empty()) {
      EXPECT_EQ(file, row.want);
    }
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  EXPECT_FALSE(fs::exists(*dir_ / "data" / "x.txt"));

  platform::base::ScopedLogCapture log;
  for (std::string source : {"no comma at all", "data:image/png;base64,***"}) {
    Answer a = Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", source}, {"uploadName", "y.png"}}),
                    kBob);
    EXPECT_EQ(a.status, 500) << source;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  EXPECT_EQ(Post(path(kPrivate, "Uploads", "execute/upload"), form({{"uploadSrc", png}, {"uploadName", "z.png"}}), kEve)
                .status,
            403);
}

TEST_F(ExecutionTest, VisitorsMayNotUploadToAPublicProject) {
  addCase(kPublic, "Public-upload", 1);
  platform::base::ScopedLogCapture log;
  Answer a = Post(path(kPublic, "Public-upload", "execute/upload"),
                  form({{"uploadSrc", "data:text/plain;base64,aGk="}, {"uploadName", "hi.txt"}}), nullptr);
  EXPECT_EQ(a.status, 403);
}

TEST_F(ExecutionTest, ProtocolListHandsTheCookieChoiceToThePage) {
  addCase(kPublic, "Listed", 1);
  Answer a = Get(fmt::format("/{}/{}/protocols/?fragment=true", kAnn, kPublic), nullptr,
                 {{"Cookie", "selected=Listed; type=testcases"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("data-vnx-selected=\"Listed\""));
  EXPECT_THAT(a.body, HasSubstr("data-vnx-select-test=\"Listed\""));
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
}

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
  };
  for (const auto& row : table) {
    http::Request r = http::testing::MakeRequest("GET", "/a/b/protocols/", {{"Cookie", row.cookie}});
    list::Selection s = list::GetSelection(r);
    EXPECT_EQ(s.SelectedCase, row.name) << row.cookie;
    EXPECT_EQ(s.SelectedSequence, row.name) << row.cookie;
    EXPECT_EQ(s.SelectedType, row.type) << row.cookie;
  }
}

TEST(Progress, PercentDividesFirstAndCutsTowardZero) {
  EXPECT_EQ(progressPercent(29, 100), 28);
  EXPECT_EQ(progressPercent(1, 6), 16);
  EXPECT_EQ(progressPercent(5, 6), 83);
  EXPECT_EQ(progressPercent(9, 10), 90);
  EXPECT_EQ(progressPercent(1, 0), 0);
}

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
    c.TestCaseVersions.front().Steps.resize(static_cast<std::size_t>(steps));
    return c;
  };
  test::SequenceVersion v;
  EXPECT_EQ(totalWorkSteps(v), 3);
  v.Cases = {caseOf(1), caseOf(2)};
  EXPECT_EQ(totalWorkSteps(v), 10);
  EXPECT_EQ(totalWorkStepsUpTo(v, -1), 0);
  EXPECT_EQ(totalWorkStepsUpTo(v, 0), 1);
  // case c, step s gives s + totalWorkStepsUpTo(c - 1) + 2
  EXPECT_EQ(0 + totalWorkStepsUpTo(v, 0) + 2, 3);
  EXPECT_EQ(2 + totalWorkStepsUpTo(v, 0) + 2, 5);
  EXPECT_EQ(0 + totalWorkStepsUpTo(v, 1) + 2, 6);
  EXPECT_EQ(2 + totalWorkStepsUpTo(v, 1) + 2, 8);
}

TEST(Pages, SplitsDurationsIntoWholeParts) {
  using platform::base::kHour;
  using platform::base::kMinute;
  using platform::base::kSecond;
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
