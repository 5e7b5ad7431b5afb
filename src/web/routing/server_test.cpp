// The real server on a loopback port over a database made by the migrations.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "domain/user/user.h"
#include "platform/base/abort.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/http/server.h"
#include "store/database.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "store/case_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/errors/errors.h"
#include "web/routing/handlers.h"
#include "web/routing/routing.h"
#include "web/routing/testing/client.h"
#include "web/sessions/sessions.h"

namespace vnx::web::routing {
namespace {

namespace fs = std::filesystem;
using routing::testing::Answer;
using routing::testing::Send;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFormType = "application/x-www-form-urlencoded";
// The stall timeout handed to the suite's server. The half-sent bodies test measures its own time
// limit in multiples of it, so the two change together.
constexpr auto kStall = std::chrono::seconds(2);

// One server for the whole suite, with the session store of its routers and
// the suite's database engine, as the program holds one of each.
class ServerTest : public ::testing::Test {
 public:
  // Public, unlike the rest of the fixture, because AddPrivateProjectWithAnAnonymousRun is a free
  // function and writes to the same database.
  static const std::shared_ptr<platform::orm::Engine>& Engine() { return *engine_; }

 protected:
  // The order matters: the database is opened before the user is added and before InitRouter
  // builds the stores on its engine, and the options are adjusted before the server is constructed
  // with them. The tests share the one user added here, so they sign in as "ann lee" without any
  // preparation of their own.
  static void SetUpTestSuite() {
    // The process id keeps the directories of test programs that run at the same time apart.
    dir_ = new fs::path(fs::temp_directory_path() / ("vnx-routing-" + std::to_string(::getpid())));
    engine_ = new std::shared_ptr<platform::orm::Engine>();
    // A fatal assertion inside a helper ends only the helper. The wrapper ends the set-up too, so
    // that it does not go on without a database.
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_, *engine_));
    store::usersSQL users(Engine());
    auto added = users.Add({domain::user::New("Ann Lee", "ann lee", "ann@example.org", false), "correct horse"});
    ASSERT_TRUE(added.Ok()) << added.Err().Message();

    routerSet routers = InitRouter(Engine());
    // Copied out, because `routers` ends with this function while the tests go on needing the
    // name.
    cookieName_ = new std::string(routers.session->Sessions().CookieName());
    platform::http::ServerOptions options = routers.ServerOptions();
    // Short, so that the bodies left half-sent are cut within the test.
    options.bodyStallTimeout = kStall;
    server_ = new platform::http::Server(routers.Handler(), options);
    // Port 0 lets the system choose a free port; the tests learn the chosen one from Port().
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
  }
  // The server stops first, since its handlers use the engine and the files. The suite's hold on
  // the engine is given up next, and the directory with the database goes last, just before the
  // path that names it.
  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    delete engine_;
    delete cookieName_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // The name of the session cookie of the suite's routers.
  static const std::string& CookieName() { return *cookieName_; }
  static int Port() { return server_->Port(); }
  static Answer Get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Send(Port(), "GET", target, headers);
  }
  // The headers are taken by value because the form's content type is appended to them. A test
  // that needs another content type calls Send itself.
  static Answer Post(const std::string& target, const std::string& body,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", kFormType);
    return Send(Port(), "POST", target, headers, body);
  }
  // Both values are put into the body as they stand, so callers pass them form-encoded: "ann+lee"
  // for "ann lee", "ann%40example.org" for the address.
  static Answer SignIn(const std::string& identifier, const std::string& password,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Post("/signin", "inputIdentifier=" + identifier + "&inputPassword=" + password, std::move(headers));
  }

  // Static, because the set-up runs once for the suite while each test gets a fixture object of
  // its own. As pointers they are created and destroyed at the points chosen in the set-up and
  // tear-down, not during static initialisation.
  static fs::path* dir_;
  static std::shared_ptr<platform::orm::Engine>* engine_;
  static std::string* cookieName_;
  static platform::http::Server* server_;
};

fs::path* ServerTest::dir_ = nullptr;
std::shared_ptr<platform::orm::Engine>* ServerTest::engine_ = nullptr;
std::string* ServerTest::cookieName_ = nullptr;
platform::http::Server* ServerTest::server_ = nullptr;

TEST_F(ServerTest, SignsInByNameAndByEmail) {
  const std::string cookieName = CookieName();
  for (const char* identifier : {"ann+lee", "ann%40example.org"}) {
    Answer a = SignIn(identifier, "correct+horse");
    EXPECT_EQ(a.status, 200) << identifier << a.body;
    EXPECT_EQ(a.body, "");
    // Whichever identifier was typed, the header gives the user's name, percent-encoded, so the
    // space arrives as "%20" and not as "+".
    EXPECT_EQ(a.header.Get("dashboard"), "ann%20lee");
    // rfind with position 0 can match at the start alone, so this tests for the prefix "name=".
    EXPECT_EQ(a.Cookie().rfind(cookieName + "=", 0), 0u) << a.header.Get("Set-Cookie");
    std::string line(a.header.Get("Set-Cookie"));
    // 1209600 seconds are 14 days of 86400 seconds.
    for (const char* attribute : {"; Path=/", "; Max-Age=1209600", "; HttpOnly", "; SameSite=Lax"}) {
      EXPECT_THAT(line, HasSubstr(attribute));
    }
  }
}

// Browsers send a FormData as multipart/form-data: the sign-in reads it like
// a urlencoded form.
TEST_F(ServerTest, SignsInWithAMultipartForm) {
  // The boundary "f7" has to agree with the one in the Content-Type below. The values stand
  // unescaped, "ann lee" with a plain space, because multipart parts are not percent-encoded.
  auto form = [](const std::string& password) {
    return "--f7\r\nContent-Disposition: form-data; name=\"inputIdentifier\"\r\n\r\nann lee\r\n"
           "--f7\r\nContent-Disposition: form-data; name=\"inputPassword\"\r\n\r\n" +
           password + "\r\n--f7--\r\n";
  };
  std::vector<std::pair<std::string, std::string>> multipart{{"Content-Type", "multipart/form-data; boundary=f7"}};
  Answer in = Send(Port(), "POST", "/signin", multipart, form("correct horse"));
  EXPECT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.Cookie().rfind(CookieName() + "=", 0), 0u);
  EXPECT_EQ(Send(Port(), "POST", "/signin", multipart, form("wrong horse")).status, 401);
  // The first 60 characters are the boundary line (6) and the first part's header (54), so the
  // body breaks off before the blank line, without a value or a closing boundary. Such a body is
  // answered 400, apart from the 401 of a well-formed form with a wrong password.
  Answer broken = Send(Port(), "POST", "/signin", multipart, form("correct horse").substr(0, 60));
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.header.Get("Set-Cookie"), "");
}

TEST_F(ServerTest, WrongPasswordIs401WithoutCookieOrLogLine) {
  // Declared before the request, so that whatever the server logs while answering is caught.
  platform::base::ScopedLogCapture log;
  Answer a = SignIn("ann+lee", "wrong");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body, "The given user doesn't exist or the given password doesn't match the username.");
  EXPECT_FALSE(a.header.Has("Set-Cookie"));
  // A mistyped password is ordinary use and must leave no trace in the log.
  EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(ServerTest, SigningInWhileSignedInIs400) {
  // Cookie() gives the "name=value" pair in the form a request's Cookie header takes, so the tests
  // pass it straight on. The client sends no cookie unless it is given one.
  std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  platform::base::ScopedLogCapture log;
  Answer a = SignIn("ann+lee", "correct+horse", {{"Cookie", cookie}});
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("you are already signed in"));
  // The refused second sign-in must not replace the session the browser already has.
  EXPECT_FALSE(a.header.Has("Set-Cookie"));
}

TEST_F(ServerTest, SigningOutTwice) {
  std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  Answer out = Post("/signout", "", {{"Cookie", cookie}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "");
  // Max-Age=0 is how an answer tells the browser to delete a cookie.
  EXPECT_THAT(std::string(out.header.Get("Set-Cookie")), HasSubstr("Max-Age=0"));

  // The browser dropped the cookie: the second sign-out finds nobody.
  platform::base::ScopedLogCapture log;
  // Sent without the cookie, as a browser would after the deletion. The answer offers a reload,
  // since the page shown was evidently out of date.
  Answer again = Post("/signout", "");
  EXPECT_EQ(again.status, 400);
  EXPECT_THAT(again.body, HasSubstr("Sign out failed."));
  EXPECT_THAT(again.body, HasSubstr("javascript:window.location.reload();"));
  EXPECT_FALSE(again.header.Has("Set-Cookie"));
}

TEST_F(ServerTest, HostileSignInsAreRefusedWithoutAServerFault) {
  platform::base::ScopedLogCapture log;
  // The content type is part of the case, as the last one sends JSON. It holds the right name and
  // password and must still fail, because the sign-in reads form fields and finds none.
  struct Case {
    const char* what;
    std::string body;
    std::string type;
  } cases[] = {
      {"nothing", "", kFormType},
      {"no password", "inputIdentifier=ann+lee", kFormType},
      {"undecodable name", "inputIdentifier=ann%FF&inputPassword=correct+horse", kFormType},
      {"broken escape", "inputIdentifier=ann%2&inputPassword=%ZZ", kFormType},
      {"an overlong name", "inputIdentifier=" + std::string(100000, 'a') + "&inputPassword=x", kFormType},
      {"JSON instead of a form", R"({"inputIdentifier":"ann lee","inputPassword":"correct horse"})",
       "application/json"},
  };
  for (const Case& c : cases) {
    Answer a = Send(Port(), "POST", "/signin", {{"Content-Type", c.type}}, c.body);
    // One status for all of them: unreadable, missing or overlong input counts as a failed
    // sign-in, neither as a server fault nor as a different kind of refusal.
    EXPECT_EQ(a.status, 401) << c.what << ": " << a.body;
    EXPECT_FALSE(a.header.Has("Set-Cookie")) << c.what;
  }
  // A cookie under the right name but with an unusable value is a different matter: it is refused
  // as invalid with 400.
  Answer garbage = Post("/signout", "", {{"Cookie", CookieName() + "=%FF%FE.not-signed"}});
  EXPECT_EQ(garbage.status, 400);
  EXPECT_THAT(garbage.body, HasSubstr("Invalid cookie!"));
}

TEST_F(ServerTest, TamperedCookieIs400AndDeleted) {
  std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  // The replacement depends on the old character, so that the cookie surely changes: an 'a'
  // becomes 'b', anything else becomes 'a'.
  cookie[cookie.size() - 3] = cookie[cookie.size() - 3] == 'a' ? 'b' : 'a';
  platform::base::ScopedLogCapture log;
  Answer a = Get("/explore/projects", {{"Cookie", cookie}});
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("Invalid cookie!"));
  std::string line(a.header.Get("Set-Cookie"));
  // "name=;" is the cookie with an empty value. Together with Max-Age=0 it removes the spoiled
  // cookie, so the browser's next request is not refused again.
  EXPECT_EQ(line.rfind(CookieName() + "=;", 0), 0u) << line;
  EXPECT_THAT(line, HasSubstr("Max-Age=0"));
  EXPECT_THAT(log.Text(), HasSubstr("Auth: Couldn't get user information out of request."));
  // The page, which nobody's session reached, is a visitor's, with the
  // sign-in that leads on.
  EXPECT_THAT(a.body, HasSubstr("data-vnx-sign-in-open"));
  // The error page is rendered for a request without a user, and that must not itself be logged as
  // a missing user.
  EXPECT_THAT(log.Text(), Not(HasSubstr("with no signed in user attached")));
}

TEST_F(ServerTest, CookieOfAnEarlierRunIsIgnored) {
  // The cookie's name is not the one this server uses, so it is passed over: the sign-in gets
  // neither the 400 of a tampered cookie nor that of a user already signed in.
  Answer a = SignIn("ann+lee", "correct+horse", {{"Cookie", "User-Session201864973=c29tZQ.dGhpbmc"}});
  EXPECT_EQ(a.status, 200) << a.body;
  Answer page = Get("/about", {{"Cookie", "User-Session201864973=c29tZQ.dGhpbmc"}});
  EXPECT_EQ(page.status, 200);
  // The foreign cookie is not deleted either; the deletion is for a refused cookie of the server's
  // own name.
  EXPECT_FALSE(page.header.Has("Set-Cookie"));
}

TEST_F(ServerTest, CrossSiteChangesAreRefused) {
  // Built at run time, because the port is chosen when the server starts to listen.
  const std::string own = "http://127.0.0.1:" + std::to_string(Port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:1"}}, 403},
      {{{"Referer", "https://evil.example/form.html"}}, 403},
      {{{"Origin", "http://evil.example"}, {"Referer", own + "/about"}}, 403},
      {{{"Origin", own}}, 200},
      {{{"Referer", own + "/explore/projects"}}, 200},
      {{}, 200},
  };
  for (const auto& c : cases) {
    platform::base::ScopedLogCapture log;
    Answer a = SignIn("ann+lee", "correct+horse", c.headers);
    // The last case has no headers, so the message must not reach for the first one there.
    EXPECT_EQ(a.status, c.status) << (c.headers.empty() ? "" : c.headers[0].second);
    if (c.status == 403) {
      // The credentials are right in each case, so a cookie here would mean that the sign-in had
      // run despite the refusal.
      EXPECT_FALSE(a.header.Has("Set-Cookie"));
    }
  }
  // Reading is never refused.
  EXPECT_EQ(Get("/about", {{"Origin", "http://evil.example"}}).status, 200);
}

TEST_F(ServerTest, FileRoutesServeFilesOnly) {
  EXPECT_EQ(Get("/static/img/placeholder.svg").status, 200);
  // Directories, and ways of climbing out of the served folders: "%2e%2e" is "..", "%2f" an
  // encoded slash, "%5c" an encoded backslash and "%00" a NUL byte. The climbing targets name a
  // migration script and the suite's database.
  const char* refused[] = {
      "/static/img/",
      "/static/img",
      "/static/%2e%2e/migrations/sqlite3/1_owners_users_groups.sql",
      "/static/..%2fmigrations/sqlite3/1_owners_users_groups.sql",
      "/static/img/..%5c..%5cmigrations/sqlite3/1_owners_users_groups.sql",
      "/static/%00",
      "/data/projects/%2e%2e/vnx.db",
      "/data/projects/a/b/..%2f..%2f..%2fvnx.db",
      "/data/projects/ann%20lee/demo/%2e%2e/%2e%2e/%2e%2e/vnx.db",
  };
  for (const char* target : refused) {
    Answer a = Get(target);
    // A redirect is accepted too, because the router may answer a path with ".." by sending the
    // client to the cleaned path.
    EXPECT_TRUE(a.status == 404 || a.status == 301) << target << " " << a.status;
    // The marker fits both kinds of target, since an SQLite database file keeps the statements
    // that created its tables as text.
    EXPECT_EQ(a.body.find("CREATE TABLE"), std::string::npos) << target;
    if (a.status == 301) {
      // A redirect alone proves nothing, so the place it names is fetched as well and must not
      // give the file away.
      EXPECT_EQ(Get(std::string(a.header.Get("Location"))).body.find("CREATE TABLE"), std::string::npos);
    }
  }
}

// A body over the route's limit is refused before it is read: the refused
// lengths are only declared, never sent, and still get their answer. The
// routes that take a file take more than the others from signed-in users
// only.
TEST_F(ServerTest, EachRouteTakesBodiesUpToItsLimit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  ASSERT_FALSE(cookie.empty());
  struct Case {
    const char* method;
    const char* target;
    std::size_t bytes;
    // kDeclared gives a Content-Length and no body, kSent gives a real body of that length, and
    // kChunked gives a body whose length is not announced, so the server can notice the excess
    // only while reading.
    enum { kDeclared, kSent, kChunked } how;
    bool signedIn;
    // Refused means 413. The others may get any other status, as the project "p" in the targets is
    // never created.
    bool refused;
  };
  // The general limit is 4 MiB and that of the file routes 64 MiB, the latter for signed-in users.
  // The cases sit close to the edges: exactly 4 MiB passes and one byte more is refused, while 5
  // MiB to "/projects/save" passes with the cookie and is refused without it. An unknown route and
  // a static file keep the general limit even for a signed-in user.
  const Case cases[] = {
      {"POST", "/signin", 4 * kMiB + 1, Case::kDeclared, false, true},
      {"POST", "/signin", 4 * kMiB + 1, Case::kChunked, false, true},
      {"POST", "/signin", 4 * kMiB, Case::kSent, false, false},
      {"PUT", "/settings", 4 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/markdown", 4 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/ann%20lee/p/testcases/c/execute", 4 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/no/such/route/here", 4 * kMiB + 1, Case::kDeclared, true, true},
      {"GET", "/static/img/placeholder.svg", 4 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/projects/save", 64 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/projects/save", 5 * kMiB, Case::kSent, true, false},
      {"POST", "/projects/save", 5 * kMiB, Case::kChunked, true, false},
      {"POST", "/projects/save", 4 * kMiB, Case::kSent, false, false},
      {"POST", "/projects/save", 4 * kMiB + 1, Case::kDeclared, false, true},
      {"POST", "/projects/save", 60 * kMiB, Case::kDeclared, false, true},
      {"POST", "/projects/save", 5 * kMiB, Case::kChunked, false, true},
      {"POST", "/ann%20lee/p/testcases/c/execute/upload", 64 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/ann%20lee/p/testcases/c/execute/upload", 5 * kMiB, Case::kSent, true, false},
      {"POST", "/ann%20lee/p/testcases/c/execute/upload", 60 * kMiB, Case::kDeclared, false, true},
      {"POST", "/ann%20lee/p/settings/project", 64 * kMiB + 1, Case::kDeclared, true, true},
      {"POST", "/ann%20lee/p/settings/project", 5 * kMiB, Case::kSent, true, false},
      {"POST", "/ann%20lee/p/settings/project", 60 * kMiB, Case::kDeclared, false, true},
      // Redirected first: the route's larger limit is not the redirect's.
      {"POST", "/projects/save/", 5 * kMiB, Case::kDeclared, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", kFormType}};
    if (c.signedIn) headers.emplace_back("Cookie", cookie);
    std::string body;
    switch (c.how) {
      case Case::kDeclared:
        // The body stays empty, so an answer can come only from a server that judges the announced
        // length without waiting for the bytes.
        headers.emplace_back("Content-Length", std::to_string(c.bytes));
        break;
      case Case::kSent:
        // "a=" makes up two of the bytes, so the body has exactly c.bytes and the cases at the
        // edge are exact.
        body = "a=" + std::string(c.bytes - 2, 'x');
        break;
      case Case::kChunked:
        headers.emplace_back("Transfer-Encoding", "chunked");
        // One chunk with its size in hexadecimal, then the empty chunk that ends the body: 5 MiB
        // are 5242880 bytes, written as "500000".
        body = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", c.bytes, std::string(c.bytes, 'x'));
        break;
    }
    Answer a = Send(Port(), c.method, c.target, headers, body);
    std::string what =
        fmt::format("{} {} {} bytes ({}){}", c.method, c.target, c.bytes, int(c.how), c.signedIn ? " signed in" : "");
    if (c.refused) {
      EXPECT_EQ(a.status, 413) << what;
    } else {
      // Spelled out beside the next check, because a cut connection gives status 0, which also
      // differs from 413.
      EXPECT_NE(a.status, 413) << what;
      EXPECT_GE(a.status, 200) << what;  // an answer of the route's own
    }
  }
  // An ordinary request afterwards shows that the refused bodies have not left the server stuck.
  EXPECT_EQ(Get("/about").status, 200);
}

// Bodies left half-sent: a visitor's beyond what every route takes is
// refused before the rest arrives, whatever the route; one within it, and a
// signed-in user's large one, are cut once they stop arriving, long before
// the body's whole time (minutes) is up.
TEST_F(ServerTest, HalfSentBodiesAreRefusedOrCut) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  ASSERT_FALSE(cookie.empty());
  // Two outcomes are told apart. 60 MiB announced by a visitor exceed the 4 MiB limit and get 413
  // from the length alone. 3 MiB from a visitor, or 60 MiB from a signed-in user, are allowed, so
  // the server waits for the rest, which never comes, and closes the connection when the stall
  // timeout has passed.
  const struct {
    const char* target;
    std::size_t declared;
    std::size_t sent;
    bool signedIn;
    int status;  // 0: cut without an answer
  } cases[] = {
      {"/projects/save", 60 * kMiB, kMiB, false, 413},
      {"/ann%20lee/p/testcases/c/execute/upload", 60 * kMiB, kMiB, false, 413},
      {"/ann%20lee/p/settings/project", 60 * kMiB, kMiB, false, 413},
      {"/projects/save", 3 * kMiB, kMiB, false, 0},
      {"/signin", 3 * kMiB, kMiB, false, 0},
      {"/projects/save", 60 * kMiB, kMiB, true, 0},
      {"/ann%20lee/p/testcases/c/execute/upload", 60 * kMiB, 8 * kMiB, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} of {} bytes{}", c.target, c.sent, c.declared, c.signedIn ? " signed in" : ""));
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", kFormType},
                                                             {"Content-Length", std::to_string(c.declared)}};
    if (c.signedIn) headers.emplace_back("Cookie", cookie);
    // The request is driven by hand, because its head must announce more than is sent while the
    // connection stays open.
    routing::testing::OpenRequest r(Port());
    ASSERT_TRUE(r.Connected());
    // Taken before sending, so that the time spent on the partial body counts as well.
    const auto began = std::chrono::steady_clock::now();
    // A refused body may be cut off while it is sent.
    (void)r.Send(routing::testing::RequestHead(Port(), "POST", c.target, headers, c.declared) +
                 std::string(c.sent, 'x'));
    Answer a = r.Finish();
    EXPECT_EQ(a.status, c.status);
    // 15 times 2 seconds allow 30 seconds: generous for a slow machine, yet far below the minutes
    // that the whole body's time would take.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15 * kStall);
  }
  EXPECT_EQ(Get("/about").status, 200);
}

TEST_F(ServerTest, RoutingBehaviour) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    // Null where no Location is expected; the header is then not looked at.
    const char* location;
  } cases[] = {
      {"GET", "/", 303, "/explore"},
      {"GET", "/explore", 301, "/explore/"},
      {"GET", "/explore/", 303, "/explore/projects"},
      {"GET", "/explore/anything", 303, "/explore/projects"},
      {"GET", "/explore/deeper/still/", 303, "/explore/projects"},
      {"GET", "//explore/projects", 301, "/explore/projects"},
      {"GET", "/explore/./projects", 301, "/explore/projects"},
      {"GET", "/explore/projects/", 301, "/explore/projects"},
      {"HEAD", "/explore/projects", 200, nullptr},
      {"OPTIONS", "/explore/projects", 405, nullptr},
      {"GET", "/unknown/x/y/z", 404, nullptr},
      {"POST", "/about", 405, nullptr},
      {"GET", "/about", 200, nullptr},
  };
  // Redirects are not followed, so each case shows a single step. A visit to "/" therefore takes
  // three: to "/explore", to "/explore/" and to "/explore/projects".
  for (const auto& c : cases) {
    Answer a = Send(Port(), c.method, c.target);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    if (c.location) {
      EXPECT_EQ(a.header.Get("Location"), c.location) << c.target;
    }
  }
  Answer missing = Get("/unknown/x/y/z");
  // The page escapes the apostrophe, so the text is looked for with "&#39;".
  EXPECT_THAT(missing.body, HasSubstr("The page you requested doesn&#39;t exist."));
  Answer fragment = Get("/unknown/x/y/z?fragment=true");
  EXPECT_EQ(fragment.status, 404);
  // The same error in two forms: the whole page, and the part that a script puts into a page
  // already open.
  EXPECT_NE(fragment.body, missing.body);
  EXPECT_THAT(Send(Port(), "OPTIONS", "/x").body, HasSubstr("Method not allowed."));
  // The GET route answers HEAD as well, with the status of the page but without its body.
  EXPECT_EQ(Send(Port(), "HEAD", "/explore/projects").body, "");
}

// An error page is no dead end: it comes inside the page frame, with the
// navigation bar of whoever asked, and a visitor's has the sign-in.
TEST_F(ServerTest, ErrorPagesComeInsideThePageFrame) {
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  // Two origins of an error: the first path matches no route, the second reaches a handler that
  // finds no such owner. Both must give the full page.
  for (const char* target : {"/unknown/x/y/z", "/nobody-here/demo/"}) {
    Answer signedIn = Get(target, {{"Cookie", cookie}});
    EXPECT_GE(signedIn.status, 400) << target;
    EXPECT_THAT(signedIn.body, HasSubstr("vnx-navbar")) << target;
    EXPECT_THAT(signedIn.body, HasSubstr("data-vnx-signed-in=\"ann lee\"")) << target;
    Answer visitor = Get(target);
    EXPECT_THAT(visitor.body, HasSubstr("vnx-navbar")) << target;
    EXPECT_THAT(visitor.body, HasSubstr("data-vnx-sign-in-open")) << target;
    EXPECT_THAT(visitor.body, HasSubstr("id=\"vnx-sign-in\"")) << target;
  }
  // The fragment of an action still gets the dialog alone.
  EXPECT_THAT(Get("/unknown/x/y/z?fragment=true").body, Not(HasSubstr("vnx-navbar")));
}

TEST_F(ServerTest, UnknownOwnerIsTheContainersAnswerNotTheRedirect) {
  Answer a = Get("/nobody-here/demo/");
  // The trailing slash could also have led to a redirect. The 400 shows that the path reached the
  // handler and that the unknown owner was noticed there.
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_THAT(a.body, HasSubstr("Requested container doesn"));
}

// A private project of ann with one case and one protocol she ran
// anonymously, stored directly.
void AddPrivateProjectWithAnAnonymousRun(const std::string& project) {
  // The stores write to the database that the running server reads, so the project is there for
  // the next request. It stays for the rest of the suite, which is why each caller passes a
  // project name of its own.
  const std::shared_ptr<platform::orm::Engine>& engine = ServerTest::Engine();
  store::projectsSQL projects(engine);
  auto p =
      domain::project::NewProject(project, domain::id::ActorID("ann lee"), "", domain::visibility::Visibility::Private);
  // Done before the project is stored, so that the membership is written with it.
  p.AddMember(domain::id::ActorID("ann lee"), "Owner");
  ASSERT_TRUE(projects.Add(p).Ok());
  auto c = domain::test::NewTestCase("Checkout", {}, {}, p.ID());
  ASSERT_TRUE(store::casesSQL(engine).Add(c).Ok());
  domain::test::CaseExecutionProtocol run;
  // The run refers to version 1 of the case, and the case's first version is handed over with it
  // below.
  run.TestVersion = domain::id::NewTestVersionID(c.ID(), 1);
  run.ProtocolNr = 1;
  // The real name is stored beside the anonymity flag on purpose: a test can then tell whether an
  // answer gives it away.
  run.UserName = "Ann Lee";
  run.IsAnonymous = true;
  run.ExecutionDate = platform::base::Time::Now();
  ASSERT_TRUE(store::protocolsSQL(engine).AddCaseProtocol(run, c.TestCaseVersions.front()).Ok());
}

TEST_F(ServerTest, SignOutEndsTheSessionForEveryCopyOfTheCookie) {
  ASSERT_NO_FATAL_FAILURE(AddPrivateProjectWithAnAnonymousRun("Hidden plans"));
  const std::string copied = SignIn("ann+lee", "correct+horse").Cookie();
  const std::string page = "/ann%20lee/Hidden%20plans/testcases/";
  // The page must be readable first; otherwise the 403 after the sign-out would prove nothing.
  ASSERT_EQ(Get(page, {{"Cookie", copied}}).status, 200);

  Answer out = Post("/signout", "", {{"Cookie", copied}});
  ASSERT_EQ(out.status, 200) << out.body;

  platform::base::ScopedLogCapture log;
  Answer after = Get(page, {{"Cookie", copied}});
  // 403 and not 400: the copied cookie is not treated as tampered. It just no longer stands for a
  // user, and a visitor may not see a private project.
  EXPECT_EQ(after.status, 403) << "the copied cookie still reads the private project";
  Answer create =
      Post("/projects/save", "inputProjectName=After+sign-out&optionsProjectVisibility=public", {{"Cookie", copied}});
  EXPECT_NE(create.status, 200);
  // The status alone would not show whether something was stored before the refusal, so the
  // database itself is asked.
  auto made =
      store::projectsSQL(Engine()).Exists(domain::id::NewProjectID(domain::id::ActorID("ann lee"), "After sign-out"));
  ASSERT_TRUE(made.Ok());
  EXPECT_FALSE(*made) << "the copied cookie still creates projects";
  // Signing out with it again finds nobody, and a new sign-in works.
  EXPECT_EQ(Post("/signout", "", {{"Cookie", copied}}).status, 400);
  const std::string fresh = SignIn("ann+lee", "correct+horse").Cookie();
  // The sign-out ended that one session; the user's access to the project is untouched.
  EXPECT_EQ(Get(page, {{"Cookie", fresh}}).status, 200);
}

TEST_F(ServerTest, EveryAnswerCarriesTheSafetyHeaders) {
  ASSERT_NO_FATAL_FAILURE(AddPrivateProjectWithAnAnonymousRun("Header checks"));
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  // `html` says whether the pages' policy is expected, `signedIn` whether the cookie is sent.
  // Error pages, JSON and static files are among the cases, because the headers must not depend on
  // which handler answered.
  struct Case {
    const char* target;
    bool signedIn;
    bool html;
  } cases[] = {
      {"/about", false, true},
      {"/about", true, true},
      {"/explore/projects", true, true},
      {"/unknown/x/y/z", false, true},                                           // the error page
      {"/ann%20lee/Header%20checks/testcases/", false, true},                    // 403 page
      {"/ann%20lee/Header%20checks/protocols/testcases/Checkout", true, false},  // JSON
      {"/static/img/placeholder.svg", false, false},
      {"/static/js/vnx.js", true, false},
  };
  for (const Case& c : cases) {
    Answer a = c.signedIn ? Get(c.target, {{"Cookie", cookie}}) : Get(c.target);
    SCOPED_TRACE(std::string(c.target) + (c.signedIn ? " signed in" : ""));
    EXPECT_EQ(a.header.Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(a.header.Get("Referrer-Policy"), "same-origin");
    if (c.html) {
      std::string policy(a.header.Get("Content-Security-Policy"));
      for (const char* part : {"script-src 'self'", "style-src 'self'", "object-src 'none'", "frame-ancestors 'none'",
                               "base-uri 'none'"}) {
        EXPECT_THAT(policy, HasSubstr(part));
      }
      // Allowing inline scripts or styles would undo what the parts checked above are for.
      EXPECT_THAT(policy, Not(HasSubstr("unsafe-inline")));
    } else {
      EXPECT_FALSE(a.header.Has("Content-Security-Policy"));
    }
    // Static files are the exception even with the cookie: the outer router serves them before the
    // session step, so the request has no user attached and the files may be cached.
    if (c.signedIn && !std::string_view(c.target).starts_with("/static/")) {
      EXPECT_EQ(a.header.Get("Cache-Control"), "no-store");
    } else {
      EXPECT_NE(a.header.Get("Cache-Control"), "no-store");
    }
  }
}

// An uploaded file, whatever its name, is served only with a type that
// cannot run in the pages' origin: the raster images as themselves,
// everything else as an attachment of no type; each keeps nosniff and the
// sandbox policy of its own, never the pages' policy in its place.
TEST_F(ServerTest, UploadsAreServedOnlyWithTypesThatCannotRun) {
  ASSERT_NO_FATAL_FAILURE(AddPrivateProjectWithAnAnonymousRun("Upload types"));
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  constexpr const char* kNone = "application/octet-stream";
  // The type follows from the name's ending, whatever its case: "SHOT.PNG" is an image like
  // "shot.png". SVG is an image too but can carry scripts, so it is served as an attachment, like
  // HTML.
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"evil.js", kNone},        {"evil.mjs", kNone},        {"EVIL.JS", kNone},          {"page.html", kNone},
      {"page.htm", kNone},       {"drawing.svg", kNone},     {"style.css", kNone},        {"data.json", kNone},
      {"notes.txt", kNone},      {"notes.md", kNone},        {"feed.xml", kNone},         {"report.pdf", kNone},
      {"module.wasm", kNone},    {"README", kNone},          {"archive.zip", kNone},      {"font.woff2", kNone},
      {"shot.png", "image/png"}, {"SHOT.PNG", "image/png"},  {"photo.jpg", "image/jpeg"}, {"photo.jpeg", "image/jpeg"},
      {"anim.gif", "image/gif"}, {"pic.webp", "image/webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "alert(1)": what the file holds does not change how it is served.
    Answer up = Post("/ann%20lee/Upload%20types/testcases/Checkout/execute/upload",
                     std::string("uploadSrc=data%3Atext%2Fplain%3Bbase64%2CYWxlcnQoMSk%3D&uploadName=") + c.name,
                     {{"Cookie", cookie}});
    ASSERT_EQ(up.status, 200) << up.body;
    // The upload answers with the path of the stored file as a JSON string.
    auto path = platform::base::ParseJson(up.body);
    ASSERT_TRUE(path.Ok() && path->is_string()) << up.body;
    std::string target;
    // The path can contain the spaces of the user's and the project's name, which may not stand in
    // a request line.
    for (char ch : path->get<std::string>()) target += ch == ' ' ? std::string("%20") : std::string(1, ch);

    Answer a = Get(target, {{"Cookie", cookie}});
    ASSERT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.body, "alert(1)");
    EXPECT_EQ(a.header.Get("Content-Type"), c.type);
    if (std::string_view(c.type) == kNone) {
      EXPECT_EQ(a.header.Get("Content-Disposition"), "attachment");
    } else {
      EXPECT_FALSE(a.header.Has("Content-Disposition"));
    }
    // Exactly one policy: none of these types is HTML, so addSafeHeaders adds nothing to the
    // sandbox set by the file route.
    EXPECT_THAT(a.header.Values("Content-Security-Policy"), ::testing::ElementsAre("sandbox"));
    EXPECT_EQ(a.header.Get("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(ServerTest, NoJSONAnswerNamesTheTesterOfAnAnonymousRun) {
  ASSERT_NO_FATAL_FAILURE(AddPrivateProjectWithAnAnonymousRun("Anonymous runs"));
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  Answer a = Get("/ann%20lee/Anonymous%20runs/protocols/testcases/Checkout", {{"Cookie", cookie}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr(R"("IsAnonymous":true)"));
  // The run is still listed and marked as anonymous, with the name emptied.
  EXPECT_THAT(a.body, HasSubstr(R"("UserName":"")"));
  // Looked for in the whole answer, so that the name cannot slip out through another field.
  EXPECT_THAT(a.body, Not(HasSubstr("Ann Lee")));
}

TEST_F(ServerTest, UndecodableTextNeverReachesAStoredName) {
  const std::string cookie = SignIn("ann+lee", "correct+horse").Cookie();
  platform::base::ScopedLogCapture log;
  // Three kinds of broken UTF-8: a byte that never occurs in it, an overlong form of '/' (C0 AF),
  // and a three-byte character cut off after two bytes (E2 9C). The second stands in the query, so
  // that a name from there is checked like one from the body.
  struct Case {
    std::string target;
    std::string body;
  } refused[] = {
      {"/projects/save", "inputProjectName=Bad%FFname&optionsProjectVisibility=public"},
      {"/projects/save?inputProjectName=Query%C0%AFname", "optionsProjectVisibility=public"},
      {"/projects/save", "inputProjectName=Broken%E2%9C&optionsProjectVisibility=public"},
  };
  for (const Case& c : refused) {
    Answer a = Post(c.target, c.body, {{"Cookie", cookie}});
    EXPECT_EQ(a.status, 400) << c.target << " " << c.body << "\n" << a.body;
    EXPECT_THAT(a.body, HasSubstr("Invalid name"));
    EXPECT_THAT(a.body, HasSubstr("could not be read"));
  }
  // Other texts keep their readable part, the rest replaced by U+FFFD.
  Answer made = Post("/projects/save",
                     "inputProjectName=Clean+name&inputProjectDesc=caf%E9+au+lait&optionsProjectVisibility=public",
                     {{"Cookie", cookie}});
  ASSERT_EQ(made.status, 200) << made.body;
  auto stored =
      store::projectsSQL(Engine()).Get(domain::id::NewProjectID(domain::id::ActorID("ann lee"), "Clean name"));
  // Two layers are checked before use: that the query succeeded, and that it found a project.
  ASSERT_TRUE(stored.Ok() && stored->has_value());
  // E9 is "é" in Latin-1 but no complete UTF-8 character, so it is replaced by the three bytes EF
  // BF BD, which are U+FFFD. A description may be mended like this, whereas a name is refused.
  EXPECT_EQ((*stored)->Description, "caf\xEF\xBF\xBD au lait");
}

// A crash inside a handler: the 500 page, and the server goes on.
TEST(Crash, IsAnsweredAndTheServerGoesOn) {
  // The answers are rendered from the repository's error templates.
  config::UseSourceTree();
  // This router brings its panic handler but no session step and no stores, so the test needs
  // neither the suite's server nor a database.
  auto r = registerAuthRouter();
  r->Get("/crash", [](platform::http::ResponseWriter&, platform::http::Request&) {
    // A thrown value tells nothing fit for the user, so the general 500 page is given and the
    // value goes to the log.
    throw platform::base::AbortWithValue("Context error: Tried adding a value with key 'User' that already existed");
  });
  r->Get("/answer", [](platform::http::ResponseWriter&, platform::http::Request& req) {
    // A thrown error carries its own answer: Finish gives the error without sending it, and the
    // panic handler sends it with its status 418.
    throw platform::base::AbortWithError(
        errors::ConstructStd(418, "Teapot", "<p>short and stout</p>", &req).WithLog("brewing").Finish());
  });
  r->Get("/fine", [](platform::http::ResponseWriter& w, platform::http::Request&) { w.Write("fine"); });
  std::shared_ptr<const platform::router::Router> router = r;
  platform::http::Server server([router](auto& w, auto& req) { router->ServeHTTP(w, req); });
  ASSERT_TRUE(server.Listen("127.0.0.1:0").Ok());
  server.Start();

  platform::base::ScopedLogCapture log;
  Answer crash = Send(server.Port(), "GET", "/crash");
  EXPECT_EQ(crash.status, 500);
  EXPECT_THAT(crash.body, HasSubstr("An unexpected error occurred."));
  // The doubled backslash looks for a backslash and an "n": the line break is escaped in the log,
  // which keeps the entry on one line.
  EXPECT_THAT(log.Text(), HasSubstr("Recovered from panic with following content:\\nContext error"));
  Answer answer = Send(server.Port(), "GET", "/answer");
  EXPECT_EQ(answer.status, 418);
  EXPECT_THAT(answer.body, HasSubstr("short and stout"));
  // The capture still holds the lines of the first crash, but those say "content" where this one
  // says "error", so the two cannot be confused.
  EXPECT_THAT(log.Text(), HasSubstr("Recovered from panic with following error:"));
  EXPECT_EQ(Send(server.Port(), "GET", "/fine").body, "fine");
  server.Stop();
}

}  // namespace
}  // namespace vnx::web::routing
