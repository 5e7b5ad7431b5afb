/*
 * Drives the sign-in and sign-out handlers through Serve and checks status, body, headers and log
 * text. The session store is the real one; only the users behind it are fake. One fakeUsers object
 * serves both that store and the credential check, so the user who signs in is the one found again
 * from the cookie. Tests carry the cookie by hand from one response to the next request. The
 * fixture is rebuilt for each test and each signin makes its own throttle, so counted failures do
 * not leak between tests.
 */
#include "config/test_configuration.h"
#include "web/handler/usersession/usersession.h"

#include <map>

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/handler/route.h"
#include "web/sessions/sessions.h"

namespace vnx::web::handler::usersession {
namespace {

namespace testing = vnx::platform::http::testing;
using domain::user::User;

// The space in the name matters: it is posted as "+" and must come back as "%20" in the dashboard
// header.
const User kAnn{"Ann Lee", "ann lee", "ann@example.org", {}, false};

class fakeUsers final : public sessions::userDAO, public Auth {
 public:
  // Makes Validate return an error instead of a refusal. SignInAccount ignores it, so the request
  // still passes the throttle and breaks only at the password check.
  bool failCheck = false;
  base::Result<std::optional<User>> Get(const domain::id::ActorID& name) const override {
    if (name.Actor() == kAnn.Name) return std::optional<User>(kAnn);
    return std::optional<User>();
  }
  base::Result<std::optional<User>> Validate(const std::string& identifier,
                                             const std::string& password) const override {
    if (failCheck) return base::Error("crypt: invalid hash");
    if ((identifier == kAnn.Name || identifier == kAnn.Email) && password == "secret-1") {
      return std::optional<User>(kAnn);
    }
    return std::optional<User>();
  }
  // Has to accept the same identifiers as Validate, since the handler relies on both meaning the
  // same account.
  base::Result<std::optional<User>> SignInAccount(const std::string& identifier) const override {
    if (identifier == kAnn.Name || identifier == kAnn.Email) return std::optional<User>(kAnn);
    return std::optional<User>();
  }
};

// Forwards each call unchanged, which lets the real store stand in where the handlers expect their
// own interface.
class sessionAdapter final : public Handler {
 public:
  explicit sessionAdapter(std::shared_ptr<const sessions::Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<User>> GetCurrent(const http::Request& r) const override { return s_->GetCurrent(r); }
  base::Result<void> StartFor(http::ResponseWriter& w, const http::Request& r, const User& u) const override {
    return s_->StartFor(w, r, u);
  }
  base::Result<void> EndFor(http::ResponseWriter& w, const http::Request& r) const override { return s_->EndFor(w, r); }

 private:
  std::shared_ptr<const sessions::Store> s_;
};

class SignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    users_ = std::make_shared<fakeUsers>();
    auto cookies = sessions::NewCookieStore();
    // Stops the set-up here on an error, because the next line dereferences the result.
    ASSERT_TRUE(cookies.Ok());
    store_ = std::make_shared<sessions::Store>(*cookies, users_, base::Time::Now());
    session_ = std::make_shared<sessionAdapter>(store_);
  }
  // The handler's type is left open so that whatever Serve returns is accepted. An empty cookie
  // means that no Cookie header is sent at all.
  testing::RecordingResponse post(const auto& handler, std::string target, std::string body,
                                  const std::string& cookie = "") {
    auto r = testing::MakeFormPost(std::move(target), std::move(body));
    if (!cookie.empty()) r.Header().Add("Cookie", cookie);
    testing::RecordingResponse w;
    handler(w, r);
    return w;
  }
  static std::string cookieOf(const testing::RecordingResponse& w) {
    std::string line(w.HeaderValue("Set-Cookie"));
    // Keeps only "name=value", the part a browser sends back, and drops attributes such as
    // Max-Age. Without a semicolon the whole line is kept.
    return line.substr(0, line.find(';'));
  }

  std::shared_ptr<fakeUsers> users_;
  std::shared_ptr<sessions::Store> store_;
  std::shared_ptr<sessionAdapter> session_;
};

TEST_F(SignTest, SignsInByNameOrEmail) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // Both are form-encoded: "+" is a space and "%40" is "@". Neither post sends a cookie, so the
  // second is not refused as already signed in.
  for (const char* id : {"ann+lee", "ann%40example.org"}) {
    platform::base::ScopedLogCapture log;
    auto w = post(in, "/signin", std::string("inputIdentifier=") + id + "&inputPassword=secret-1");
    EXPECT_EQ(w.Status(), 200) << id;
    EXPECT_EQ(w.Body(), "");
    EXPECT_EQ(w.HeaderValue("dashboard"), "ann%20lee");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(cookieOf(w).rfind(store_->CookieName() + "=", 0), 0u);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(SignTest, WrongCredentialsAre401WithoutCookieOrLog) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // A wrong password, an unknown name and an empty form must look alike to the client. All three
  // go through one handler and so one throttle, which must still admit the third after two
  // failures.
  const char* bodies[] = {"inputIdentifier=ann+lee&inputPassword=wrong", "inputIdentifier=nobody&inputPassword=x", ""};
  for (const char* body : bodies) {
    platform::base::ScopedLogCapture log;
    auto w = post(in, "/signin", body);
    EXPECT_EQ(w.Status(), 401) << body;
    EXPECT_EQ(w.Body(), "The given user doesn't exist or the given password doesn't match the username.");
    EXPECT_FALSE(w.Header().Has("Set-Cookie"));
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(SignTest, CredentialsInTheQueryAreNotRead) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // The credentials are correct but stand only in the query, so reading them from there would give
  // 200.
  auto w = post(in, "/signin?inputIdentifier=ann+lee&inputPassword=secret-1", "");
  EXPECT_EQ(w.Status(), 401);
}

TEST_F(SignTest, CheckFailureIs500AndKeepsThePasswordOutOfTheLog) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // Works after the handler is built, because the handler shares this object and holds no copy.
  users_->failCheck = true;
  platform::base::ScopedLogCapture log;
  auto w = post(in, "/signin", "inputIdentifier=ann+lee&inputPassword=secret-1");
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.Body(),
            "We were unable to check your credentials. We don't know how this happened and are terribly "
            "sorry :|");
  EXPECT_NE(log.Text().find("Authentication error occurred for user"), std::string::npos);
  EXPECT_NE(log.Text().find("crypt: invalid hash"), std::string::npos);
  // This error path also logs a dump of the request, whose form contains the password.
  EXPECT_EQ(log.Text().find("secret-1"), std::string::npos) << log.Text();
}

TEST_F(SignTest, SigningInTwiceIs400AndKeepsTheSession) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // Without this cookie the second post would be an ordinary first sign-in and succeed.
  std::string cookie = cookieOf(post(in, "/signin", "inputIdentifier=ann+lee&inputPassword=secret-1"));
  platform::base::ScopedLogCapture log;
  auto w = post(in, "/signin", "inputIdentifier=ann+lee&inputPassword=secret-1", cookie);
  EXPECT_EQ(w.Status(), 400);
  EXPECT_NE(w.Body().find("you are already signed in"), std::string::npos);
  // With no new cookie in the answer, the client keeps the one it has and stays signed in.
  EXPECT_FALSE(w.Header().Has("Set-Cookie"));
  EXPECT_NE(log.Text().find("User tried to sign in while there is already a signed in in user!"), std::string::npos);
}

TEST_F(SignTest, SignOutDeletesTheCookieAndASecondOneIs400) {
  auto in = Serve({.needs = Records::None}, signin(session_, users_));
  // Built on the same session store as the sign-in, so it can read the cookie issued there.
  auto out = Serve({.needs = Records::None}, signout(session_));
  std::string cookie = cookieOf(post(in, "/signin", "inputIdentifier=ann+lee&inputPassword=secret-1"));

  auto w = post(out, "/signout", "", cookie);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "");
  // A Max-Age of 0 tells the browser to drop the cookie at once.
  EXPECT_NE(std::string(w.HeaderValue("Set-Cookie")).find("Max-Age=0"), std::string::npos);

  // No cookie is sent, as from a browser that has deleted it. The second round shows that a
  // refused sign-out changes nothing for the next.
  for (int i = 0; i < 2; ++i) {
    platform::base::ScopedLogCapture log;
    auto again = post(out, "/signout", "");
    EXPECT_EQ(again.Status(), 400);
    EXPECT_NE(again.Body().find("Sign out failed."), std::string::npos);
    EXPECT_FALSE(again.Header().Has("Set-Cookie"));
    EXPECT_NE(log.Text().find("Tried to sign out while no user is signed in!"), std::string::npos);
  }
}

}  // namespace
}  // namespace vnx::web::handler::usersession
