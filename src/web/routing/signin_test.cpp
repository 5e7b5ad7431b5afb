// Sign-in over the real server: guessing is slowed per account and client
// address, never for the account's owner at their own address, and never
// for correct sign-ins at once; a password change ends the sessions started
// before it, a sign-out its own session alone; the cookie is Secure behind
// a TLS proxy; the route table reserves its first path segments.

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/strconv.h"
#include "web/handler/usersession/throttle.h"
#include "web/routing/testing/app.h"

namespace vnx::web::routing::testing {
namespace {

using ::testing::HasSubstr;
namespace usersession = vnx::web::handler::usersession;

// Drives the sign-in routes with form posts and judges the outcome by status, headers and cookies,
// using the pages and store behind them only to set up and probe. One server and one database
// serve the whole suite, so failure counts left by one test are still there for the next. The
// tests therefore send from loopback addresses of their own and mostly add accounts of their own.
// Limits come from the constants of the throttle, so the loops follow when those change. The last
// test stands outside the fixture and looks only at the route table's segments.
class SigninTest : public AppTest {
 protected:
  // Hides the fixture's function of the same name, so it has to call that one itself, and first:
  // users_ is created there.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    for (const char* name : {"guessed one", "guessed two"}) {
      auto added = users_->Add({domain::user::New(name, name, std::string(name) + "@example.org", false), kPassword});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
  }

  // The address in from is the client the server counts failures against. The fixture's cookies
  // are not used, so each call is a fresh sign-in.
  static Answer SignIn(const std::string& identifier, const std::string& password, const char* from) {
    return Send(server_->Port(), "POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                Form({{"inputIdentifier", identifier}, {"inputPassword", password}}), from);
  }
};

TEST_F(SigninTest, GuessingIsSlowedButTheOwnerSignsInFromAnotherAddress) {
  // These failures count for the address too. The last check of this test, another account signing
  // in from here, therefore needs kAccountFailures to stay below kAddressFailures.
  for (int i = 0; i < usersession::kAccountFailures; ++i) {
    Answer a = SignIn("guessed one", "guess " + std::to_string(i), "127.0.0.2");
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  // Further attempts wait, the right password included: it is not looked at.
  for (const char* password : {"guess again", kPassword}) {
    Answer a = SignIn("guessed one", password, "127.0.0.2");
    EXPECT_EQ(a.status, 429) << password;
    // Both rounds expect one second, so the first refused attempt must not have lengthened the
    // wait for the second.
    EXPECT_EQ(a.header.Get("Retry-After"), "1");
    EXPECT_THAT(a.body, HasSubstr("too many failed sign-ins"));
    EXPECT_THAT(a.body, HasSubstr("Please wait 1 second before you try again."));
    // A refusal must not start a session, even for the right password.
    EXPECT_TRUE(a.Cookie().empty());
  }
  // The account's owner, at another address, is not held up.
  Answer owner = SignIn("guessed one", kPassword, "127.0.0.3");
  EXPECT_EQ(owner.status, 200) << owner.body;
  EXPECT_FALSE(owner.Cookie().empty());
  // Nor is another account from the guessing address.
  EXPECT_EQ(SignIn("guessed two", kPassword, "127.0.0.2").status, 200);
}

TEST_F(SigninTest, OneAddressIsSlowedOverAllAccounts) {
  // A new name each time leaves every account with a single failure, so only the count of the
  // address can reach its limit. An unknown name answers 401, like a wrong password.
  for (int i = 0; i < usersession::kAddressFailures; ++i) {
    Answer a = SignIn("nobody " + std::to_string(i), "guess", "127.0.0.4");
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  // The password is right and this account has no failure from here; the address alone causes the
  // refusal.
  Answer slowed = SignIn("guessed two", kPassword, "127.0.0.4");
  EXPECT_EQ(slowed.status, 429);
  EXPECT_FALSE(slowed.header.Get("Retry-After").empty());
  EXPECT_EQ(SignIn("guessed two", kPassword, "127.0.0.5").status, 200);
}

// Behind a trusted proxy each client it forwards is a count of its own:
// one that fails again and again is slowed, while every account signs in
// at once from another forwarded client.
TEST_F(SigninTest, BehindATrustedProxyEachForwardedClientCountsAlone) {
  // A second route table and server on the suite's database: the accounts are the same, but the
  // options can differ from those of the shared server.
  routerSet routers = InitRouter(Engine());
  platform::http::ServerOptions options = routers.ServerOptions();
  // This is the address the requests below are sent from, so the server takes the client from
  // X-Forwarded-For.
  options.trustedProxies = platform::http::TrustedProxies::Parse("127.0.0.1").Value();
  platform::http::Server proxied(routers.Handler(), options);
  ASSERT_TRUE(proxied.Listen("127.0.0.1:0").Ok());
  proxied.Start();
  auto signIn = [&](const std::string& identifier, const std::string& password, const std::string& client) {
    return Send(proxied.Port(), "POST", "/signin",
                {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Forwarded-For", client}},
                Form({{"inputIdentifier", identifier}, {"inputPassword", password}}), "127.0.0.1");
  };
  for (int i = 0; i < 25; ++i) {
    const int status = signIn("nobody " + std::to_string(i), "guess", "203.0.113.1").status;
    // The failures up to the limit are answered as wrong passwords, and the attempts after it are
    // refused unchecked.
    EXPECT_EQ(status, i < usersession::kAddressFailures ? 401 : 429) << i;
  }
  EXPECT_EQ(signIn("guessed two", kPassword, "203.0.113.1").status, 429);
  // The header lists two addresses, and neither has a failure counted. "guessed one" may carry
  // failures from the first test, but those belong to another address.
  for (const char* name : {kAnn, kBob, kMia, kEve, kAda, "guessed one", "guessed two"}) {
    EXPECT_EQ(signIn(name, kPassword, "198.51.100.1, 203.0.113.2").status, 200) << name;
  }
  proxied.Stop();
}

// Without trusted proxies a forged X-Forwarded-For changes no count: the
// peer's address is the client.
TEST_F(SigninTest, AForgedForwardedAddressChangesNoCount) {
  auto signIn = [&](const std::string& identifier, const std::string& password, const std::string& forged) {
    return Send(server_->Port(), "POST", "/signin",
                {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Forwarded-For", forged}},
                Form({{"inputIdentifier", identifier}, {"inputPassword", password}}), "127.0.0.31");
  };
  for (int i = 0; i < usersession::kAddressFailures; ++i) {
    Answer a = signIn("nobody " + std::to_string(i), "guess", "203.0.113." + std::to_string(i));
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  EXPECT_EQ(signIn("guessed two", kPassword, "203.0.113.200").status, 429);
}

TEST_F(SigninTest, APasswordChangeEndsTheSessionsStartedBefore) {
  auto added = users_->Add({domain::user::New("changer", "changer", "changer@example.org", false), kPassword});
  ASSERT_TRUE(added.Ok()) << added.Err().Message();
  Answer first = SignIn("changer", kPassword, "127.0.0.6");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string cookie = first.Cookie();
  // The status of a page that needs a session shows whether the cookie still stands for one.
  auto tasks = [&](const std::string& c) {
    return Send(server_->Port(), "GET", "/dashboard/tasks/opened", {{"Cookie", c}}).status;
  };
  // Without this the later refusal would prove nothing, as the cookie might never have worked.
  ASSERT_EQ(tasks(cookie), 200);

  // Adding the same account again replaces the stored password; this is the password change.
  auto changed = users_->Add({domain::user::New("changer", "changer", "changer@example.org", false), "new password"});
  ASSERT_TRUE(changed.Ok()) << changed.Err().Message();
  // Not signed in any more, as without a cookie.
  const int anonymous = Send(server_->Port(), "GET", "/dashboard/tasks/opened").status;
  // Guards the next comparison: if visitors could open the page, equal statuses would say nothing
  // about the session.
  EXPECT_NE(anonymous, 200);
  EXPECT_EQ(tasks(cookie), anonymous);
  // A sign-in with the new password works as before.
  Answer again = SignIn("changer", "new password", "127.0.0.6");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(tasks(again.Cookie()), 200);
}

// One account is one count, whether its name or its address was typed.
TEST_F(SigninTest, NameAndAddressOfOneAccountShareOneCount) {
  auto added = users_->Add({domain::user::New("both ways", "both ways", "both@example.org", false), kPassword});
  ASSERT_TRUE(added.Ok()) << added.Err().Message();
  for (int i = 0; i < usersession::kAccountFailures; ++i) {
    // Even rounds type the name, odd ones the address. With a limit of 5 that would be 3 and 2
    // failures, so two separate counts would both stay below it.
    Answer a = SignIn(i % 2 == 0 ? "both ways" : "both@example.org", "guess " + std::to_string(i), "127.0.0.7");
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  for (const char* identifier : {"both ways", "both@example.org"}) {
    for (const char* password : {"guess again", kPassword}) {
      Answer a = SignIn(identifier, password, "127.0.0.7");
      EXPECT_EQ(a.status, 429) << identifier << ", " << password;
      EXPECT_EQ(a.header.Get("Retry-After"), "1");
    }
  }
  EXPECT_EQ(SignIn("both@example.org", kPassword, "127.0.0.8").status, 200);
}

// Attempts still being checked may turn out right: a correct sign-in waits
// for them rather than being refused.
TEST_F(SigninTest, SimultaneousCorrectSignInsAllSucceed) {
  auto added = users_->Add({domain::user::New("many tabs", "many tabs", "tabs@example.org", false), kPassword});
  ASSERT_TRUE(added.Ok()) << added.Err().Message();
  constexpr int kSignIns = 8;
  // Sized beforehand, so each thread writes an element of its own and needs no lock.
  std::vector<Answer> answers(kSignIns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSignIns; ++i) {
    // The index is captured by value because the loop goes on changing it; answers is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back(
        [&, i] { answers[i] = SignIn(i % 2 ? "many tabs" : "tabs@example.org", kPassword, "127.0.0.9"); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> cookies;
  for (const Answer& a : answers) {
    EXPECT_EQ(a.status, 200) << a.body;
    cookies.insert(a.Cookie());
  }
  // The set drops duplicates, so eight entries mean that no two sign-ins were given the same
  // session cookie.
  EXPECT_EQ(cookies.size(), std::size_t{kSignIns});
}

TEST_F(SigninTest, SigningOutElsewhereLeavesAKeptSessionSignedIn) {
  auto added = users_->Add({domain::user::New("two browsers", "two browsers", "two@example.org", false), kPassword});
  ASSERT_TRUE(added.Ok()) << added.Err().Message();
  auto tasks = [&](const std::string& cookie) {
    return Send(server_->Port(), "GET", "/dashboard/tasks/opened", {{"Cookie", cookie}}).status;
  };
  Answer kept = SignIn("two browsers", kPassword, "127.0.0.10");
  ASSERT_EQ(kept.status, 200) << kept.body;
  // Repeating this also shows that many newer sessions of the account do not push out the older
  // one.
  for (int i = 0; i < 20; ++i) {
    Answer other = SignIn("two browsers", kPassword, "127.0.0.11");
    ASSERT_EQ(other.status, 200) << i << ": " << other.body;
    Answer out = Send(server_->Port(), "POST", "/signout", {{"Cookie", other.Cookie()}});
    ASSERT_EQ(out.status, 200) << i << ": " << out.body;
    // The signed-out session must really be over; otherwise the kept one surviving would prove
    // little.
    EXPECT_NE(tasks(other.Cookie()), 200) << i;
  }
  EXPECT_EQ(tasks(kept.Cookie()), 200);
}

TEST_F(SigninTest, TheSessionCookieIsSecureBehindATLSProxy) {
  // Takes the headers by value, since it appends the content type to them.
  auto signIn = [&](std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Send(server_->Port(), "POST", "/signin", headers,
                Form({{"inputIdentifier", "guessed two"}, {"inputPassword", kPassword}}), "127.0.0.12");
  };
  Answer proxied = signIn({{"X-Forwarded-Proto", "https"}});
  ASSERT_EQ(proxied.status, 200) << proxied.body;
  EXPECT_THAT(std::string(proxied.header.Get("Set-Cookie")), HasSubstr("; Secure"));
  // The sign-out sets the cookie as well, and that header must carry the same attribute.
  Answer out =
      Send(server_->Port(), "POST", "/signout", {{"Cookie", proxied.Cookie()}, {"X-Forwarded-Proto", "https"}});
  ASSERT_EQ(out.status, 200) << out.body;
  EXPECT_THAT(std::string(out.header.Get("Set-Cookie")), HasSubstr("; Secure"));
  // The empty string stands for sending no X-Forwarded-Proto at all, not for an empty header.
  for (const char* proto : {"", "http"}) {
    Answer plain = signIn(*proto ? std::vector<std::pair<std::string, std::string>>{{"X-Forwarded-Proto", proto}}
                                 : std::vector<std::pair<std::string, std::string>>{});
    ASSERT_EQ(plain.status, 200) << plain.body;
    EXPECT_THAT(std::string(plain.header.Get("Set-Cookie")), ::testing::Not(HasSubstr("Secure"))) << proto;
  }
}

TEST(RouteSegments, AreTheFirstSegmentsOfBothRouters) {
  const auto dir = std::filesystem::temp_directory_path() / ("vnx-segments-" + std::to_string(::getpid()));
  std::shared_ptr<platform::orm::Engine> engine;
  // A fatal failure inside the helper returns only from the helper; the wrapper ends this test
  // too.
  ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(dir, engine));
  const std::vector<std::string> segments = RouteTableFirstSegments();
  // Checked by containment, so a new route does not break the test, while losing one of these
  // does.
  for (const char* s : {"about", "dashboard", "data", "explore", "favicon.ico", "groups", "markdown", "projects",
                        "register", "sanitize", "settings", "signin", "signout", "static"}) {
    EXPECT_THAT(segments, ::testing::Contains(s));
  }
  // Neither the root path, which has no first segment, nor a path parameter may appear as a
  // reserved name.
  EXPECT_THAT(segments, ::testing::Not(::testing::Contains("")));
  EXPECT_THAT(segments, ::testing::Not(::testing::Contains(":container")));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vnx::web::routing::testing
