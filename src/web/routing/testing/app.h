#pragma once

// The fixture of the HTTP tests of the handler modules and the routing: the
// whole application over the real server, a database made by the
// migrations in a temporary folder, the real route table with its loading
// steps and stores, and signed-in users with real session cookies. A test
// suite derives from AppTest and adds the records it needs in its own
// SetUpTestSuite; the few tests that put a router of their own together
// use the client alone (client.h).
//
// Accounts (password kPassword): "ann lee" (owner of every project below),
// "bob builder" (a "Tester" member of every project), "mia manager" (a
// "Manager" member of every project), "eve nobody" (no member), "ada admin"
// (an administrator, no member).
// Projects of "ann lee": "Public tests" (public), "Private tests" (private),
// each with the SUT versions "1.0" (variants "Linux", "Windows") and "2.0"
// (variant "Linux") and the label "urgent".

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/http/server.h"
#include "platform/orm/engine.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/routing/routing.h"
#include "web/routing/testing/client.h"

namespace vnx::web::routing::testing {

inline constexpr const char* kAnn = "ann lee";
inline constexpr const char* kBob = "bob builder";
inline constexpr const char* kMia = "mia manager";
inline constexpr const char* kEve = "eve nobody";
inline constexpr const char* kAda = "ada admin";
inline constexpr const char* kPublic = "Public tests";
inline constexpr const char* kPrivate = "Private tests";
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kXss = "<img src=x onerror=alert(1)>";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The target of a path with blanks and other characters escaped, as a
// browser sends it ("/", "?", "=", "&" kept).
inline std::string Escaped(std::string_view path) {
  std::string out;
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == '?' || ch == '=' ||
        ch == '&') {
      out += static_cast<char>(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// A form value or query component: every byte but the unreserved ones escaped.
inline std::string FormEscaped(std::string_view value) {
  std::string out;
  for (unsigned char ch : value) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// The body of a form: the pairs escaped and joined.
inline std::string Form(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += '&';
    out += FormEscaped(k) + "=" + FormEscaped(v);
  }
  return out;
}

class AppTest : public ::testing::Test {
 public:
  // The engine of the suite's database, which the server's stores are built on.
  static const std::shared_ptr<platform::orm::Engine>& Engine() { return *engine_; }

 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    dir_ = new fs::path(fs::temp_directory_path() / ("vnx-app-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_suite()->name()));
    engine_ = new std::shared_ptr<platform::orm::Engine>();
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_, *engine_));
    const std::shared_ptr<platform::orm::Engine>& engine = *engine_;
    users_ = new store::usersSQL(engine);
    projects_ = new store::projectsSQL(engine);
    cases_ = new store::casesSQL(engine);
    sequences_ = new store::sequencesSQL(engine);
    protocols_ = new store::protocolsSQL(engine);
    for (const char* name : {kAnn, kBob, kMia, kEve, kAda}) {
      const bool admin = std::string_view(name) == kAda;
      auto added = users_->Add({domain::user::New(name, name, std::string(name) + "@example.org", admin), kPassword});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
    AddProject(kPublic, domain::visibility::Visibility::Public);
    AddProject(kPrivate, domain::visibility::Visibility::Private);

    routerSet routers = InitRouter(engine);
    server_ = new platform::http::Server(routers.Handler(), routers.ServerOptions());
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
    cookies_ = new std::map<std::string, std::string>();
    for (const char* name : {kAnn, kBob, kMia, kEve, kAda}) {
      Answer a = Send(server_->Port(), "POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                      Form({{"inputIdentifier", name}, {"inputPassword", kPassword}}));
      ASSERT_EQ(a.status, 200) << name << ": " << a.body;
      (*cookies_)[name] = a.Cookie();
    }
  }

  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    delete cookies_;
    delete users_;
    delete projects_;
    delete cases_;
    delete sequences_;
    delete protocols_;
    delete engine_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static domain::id::ProjectID ProjectOf(const std::string& name) {
    return domain::id::NewProjectID(domain::id::ActorID(kAnn), name);
  }

  // A project of ann with the members, SUT versions and the label above.
  static domain::project::Project AddProject(const std::string& name, domain::visibility::Visibility v) {
    domain::project::Project p = domain::project::NewProject(name, domain::id::ActorID(kAnn), "About " + name, v);
    p.AddMember(domain::id::ActorID(kAnn), "Owner");
    p.AddMember(domain::id::ActorID(kBob), "Tester");
    p.AddMember(domain::id::ActorID(kMia), "Manager");
    p.Versions["1.0"] = domain::project::Version{"1.0", {{"Linux"}, {"Windows"}}};
    p.Versions["2.0"] = domain::project::Version{"2.0", {{"Linux"}}};
    p.Labels = {{"urgent", "Needs a look now", "ff0000"}};
    auto added = projects_->Add(p);
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    return p;
  }

  // A case of the project with `versions` versions of two steps each, the
  // newest lasting `minutes`, applying to the SUT versions given and with
  // the labels given.
  static domain::test::Case AddCase(const std::string& project, const std::string& name, int versions = 1,
                                    int64_t minutes = 30, domain::test::SUTVersions sut = {},
                                    std::vector<domain::project::Label> labels = {}) {
    domain::test::Case c =
        domain::test::NewTestCase(name,
                                  {.Description = "Checks " + name,
                                   .Preconditions = {{0, 0, "Signed in"}},
                                   .Versions = sut,
                                   .Duration = domain::duration::Duration(minutes * platform::base::kMinute)},
                                  std::move(labels), ProjectOf(project));
    c.TestCaseVersions.front().Steps = {{"Open the page", "It opens", 1}, {"Press the button", "It works", 2}};
    for (int v = 2; v <= versions; ++v) {
      domain::test::CaseVersion next = c.TestCaseVersions.front();
      next.VersionNr = v;
      next.Message = "Change " + std::to_string(v);
      next.Description = "Version " + std::to_string(v) + " of " + name;
      c.AddVersion(next);
    }
    auto added = cases_->Add(c);
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    return c;
  }

  // A sequence of the project listing the stored cases of these names.
  static domain::test::Sequence AddSequence(const std::string& project, const std::string& name,
                                            const std::vector<std::string>& caseNames) {
    std::vector<domain::test::Case> cases;
    for (const std::string& n : caseNames) {
      if (auto c = StoredCase(project, n)) cases.push_back(*c);
    }
    domain::test::Sequence s = domain::test::NewTestSequence(
        name, {.Description = "Runs " + name, .Preconditions = {{0, 0, "Fresh data"}}, .Cases = std::move(cases)}, {},
        ProjectOf(project));
    auto added = sequences_->Add(s);
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    return s;
  }

  static std::optional<domain::test::Case> StoredCase(const std::string& project, const std::string& name) {
    auto c = cases_->Get(domain::id::NewTestID(ProjectOf(project), name, domain::id::TestKind::Case));
    EXPECT_TRUE(c.Ok()) << c.Err().Message();
    return c.Ok() ? *c : std::nullopt;
  }
  static std::optional<domain::test::Sequence> StoredSequence(const std::string& project, const std::string& name) {
    auto s = sequences_->Get(domain::id::NewTestID(ProjectOf(project), name, domain::id::TestKind::Sequence));
    EXPECT_TRUE(s.Ok()) << s.Err().Message();
    return s.Ok() ? *s : std::nullopt;
  }
  static domain::project::Project StoredProject(const std::string& name) {
    auto p = projects_->Get(ProjectOf(name));
    EXPECT_TRUE(p.Ok() && p->has_value());
    return p.Ok() && p->has_value() ? **p : domain::project::Project{};
  }

  // "/ann lee/<project>/<rest>", escaped as a browser sends it.
  static std::string Path(const std::string& project, const std::string& rest) {
    std::string path = "/";
    path.append(kAnn).append("/").append(project).append("/").append(rest);
    return Escaped(path);
  }

  // A request as the user (nullptr: an anonymous visitor).
  static Answer Request(const std::string& method, const std::string& target, const char* user,
                        const std::string& body = "", const std::string& type = "") {
    Headers headers;
    if (user != nullptr) headers.emplace_back("Cookie", cookies_->at(user));
    if (!type.empty()) headers.emplace_back("Content-Type", type);
    return Send(server_->Port(), method, target, headers, body);
  }
  static Answer Get(const std::string& target, const char* user = nullptr) { return Request("GET", target, user); }
  static Answer SendJson(const std::string& method, const std::string& target, const std::string& body,
                         const char* user) {
    return Request(method, target, user, body, "application/json");
  }
  static Answer SendForm(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& values, const char* user) {
    return Request(method, target, user, Form(values), "application/x-www-form-urlencoded");
  }
  // A POST of the body as it is, JSON unless another type is given.
  static Answer Post(const std::string& target, const std::string& body, const char* user,
                     const std::string& type = "application/json") {
    return Request("POST", target, user, body, type);
  }
  // A POST of a form body already encoded.
  static Answer PostForm(const std::string& target, const std::string& body, const char* user) {
    return Post(target, body, user, "application/x-www-form-urlencoded");
  }

  static std::filesystem::path* dir_;
  static std::shared_ptr<platform::orm::Engine>* engine_;
  static platform::http::Server* server_;
  static std::map<std::string, std::string>* cookies_;
  static store::usersSQL* users_;
  static store::projectsSQL* projects_;
  static store::casesSQL* cases_;
  static store::sequencesSQL* sequences_;
  static store::protocolsSQL* protocols_;
};

inline std::filesystem::path* AppTest::dir_ = nullptr;
inline std::shared_ptr<platform::orm::Engine>* AppTest::engine_ = nullptr;
inline platform::http::Server* AppTest::server_ = nullptr;
inline std::map<std::string, std::string>* AppTest::cookies_ = nullptr;
inline store::usersSQL* AppTest::users_ = nullptr;
inline store::projectsSQL* AppTest::projects_ = nullptr;
inline store::casesSQL* AppTest::cases_ = nullptr;
inline store::sequencesSQL* AppTest::sequences_ = nullptr;
inline store::protocolsSQL* AppTest::protocols_ = nullptr;

}  // namespace vnx::web::routing::testing
