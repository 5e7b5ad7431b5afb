/*
 * Drives the session store through cookie round trips: signIn starts a session and cuts the cookie
 * pair from the recorded "Set-Cookie" header, withCookie sends that pair back, and GetCurrent or
 * EndFor acts on it. GetCurrent has three outcomes to tell apart: a user, a success holding none,
 * and an error. Users come from an in-memory map that the test and the store share, so a change
 * made between two requests is seen by the next lookup. The last two tests call openSessions
 * directly with chosen times, so that a lifetime passes without waiting.
 */
#include "web/sessions/sessions.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/http/testing.h"

namespace vnx::web::sessions {
namespace {

namespace testing = vnx::platform::http::testing;
using domain::user::User;

// The user lookup over a map. A missing name is a success holding none, not an error, so turning a
// signed name without an account into an error is left to the store. `fail` is checked first and
// makes even a known name fail.
class fakeUsers final : public userDAO {
 public:
  std::map<std::string, User> users;
  bool fail = false;
  base::Result<std::optional<User>> Get(const domain::id::ActorID& name) const override {
    if (fail) return base::Error("database is locked");
    auto it = users.find(name.Actor());
    if (it == users.end()) return std::optional<User>();
    return std::optional<User>(it->second);
  }
};

// GoogleTest builds a new fixture for each test, so no key, user or open session carries over from
// one to the next. The fixed boot time gives store_ the cookie name "User-Session201864973".
class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    users_ = std::make_shared<fakeUsers>();
    // The map key has to equal the record's Name, because the lookup searches by the name the
    // session cookie carries.
    users_->users["ann lee"] = User{"Ann", "ann lee", "ann@example.org", {}, false};
    store_ = newStore(base::Time::Date(2018, 3, 5, 9, 7, 3));
  }
  // Every call makes a new signing key but shares users_. Two stores therefore know the same
  // accounts and still cannot verify each other's cookies, which is how the tests imitate a
  // restart.
  std::shared_ptr<Store> newStore(base::Time boot) {
    auto cookies = NewCookieStore();
    EXPECT_TRUE(cookies.Ok());
    return std::make_shared<Store>(*cookies, users_, boot);
  }
  // Signs the user in on the store and gives the request header value.
  std::string signIn(const Store& s, const User& u) {
    testing::RecordingResponse w;
    auto r = testing::MakeRequest("POST", "/signin");
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_TRUE(s.StartFor(w, r, u).Ok());
    std::string line(w.Header().Get("Set-Cookie"));
    // Attributes such as Path and HttpOnly start at the first ";" and are meant for the browser,
    // which sends back only "name=value".
    return line.substr(0, line.find(';'));
  }
  http::Request withCookie(const std::string& cookie) {
    return testing::MakeRequest("GET", "/explore/projects", {{"Cookie", cookie}});
  }

  std::shared_ptr<fakeUsers> users_;
  std::shared_ptr<Store> store_;
};

// March 5, 2018 is day 31 + 28 + 5 = 64, so the digits are 2018, 64, 9, 7, 3. December 31 of the
// leap year 2024 is day 366, and its zero seconds still add one "0". In the last case 10:07:03 at
// an offset of 3600 seconds is 09:07:03 in UTC.
TEST(CookieNameFor, JoinsTheBootTimeFieldsWithoutLeadingZeros) {
  EXPECT_EQ(CookieNameFor(base::Time::Date(2018, 3, 5, 9, 7, 3)), "User-Session201864973");
  EXPECT_EQ(CookieNameFor(base::Time::Date(2024, 12, 31, 23, 59, 0)), "User-Session202436623590");
  // The UTC fields, whatever zone the time is shown in.
  EXPECT_EQ(CookieNameFor(base::Time::Date(2018, 3, 5, 10, 7, 3, 0, 3600)), "User-Session201864973");
}

// Having no cookie is the ordinary state of a visitor, so the result must be a success without a
// user.
TEST_F(SessionStoreTest, NoCookieIsNobody) {
  auto u = store_->GetCurrent(testing::MakeRequest("GET", "/"));
  ASSERT_TRUE(u.Ok());
  EXPECT_FALSE(u->has_value());
}

TEST_F(SessionStoreTest, StartedSessionNamesTheUser) {
  std::string cookie = signIn(*store_, users_->users["ann lee"]);
  EXPECT_EQ(cookie.substr(0, cookie.find('=')), "User-Session201864973");
  auto u = store_->GetCurrent(withCookie(cookie));
  ASSERT_TRUE(u.Ok()) << u.Err().Message();
  ASSERT_TRUE(u->has_value());
  EXPECT_EQ((*u)->Name, "ann lee");
}

TEST_F(SessionStoreTest, ChangedCookieIsAnError) {
  std::string cookie = signIn(*store_, users_->users["ann lee"]);
  // The replacement is "x", or "y" where an "x" already stands, so the cookie differs from the
  // signed one whatever the random key produced.
  cookie[cookie.size() - 5] = cookie[cookie.size() - 5] == 'x' ? 'y' : 'x';
  EXPECT_FALSE(store_->GetCurrent(withCookie(cookie)).Ok());
}

// One day earlier is day 63, so that cookie is called "User-Session201863973". The store looks for
// its own name, finds nothing and reports nobody, where a cookie it had read and could not verify
// would be an error.
TEST_F(SessionStoreTest, CookieOfAnEarlierRunIsIgnored) {
  auto earlier = newStore(base::Time::Date(2018, 3, 4, 9, 7, 3));
  std::string cookie = signIn(*earlier, users_->users["ann lee"]);
  auto u = store_->GetCurrent(withCookie(cookie));
  ASSERT_TRUE(u.Ok());
  EXPECT_FALSE(u->has_value());
}

// Both names end in 202011123: 2020, 1, 11, 2, 3 for the first store and 2020, 11, 1, 2, 3 for the
// second. The name alone cannot keep the runs apart here, so the cookie is read and the differing
// key has to refuse it.
TEST_F(SessionStoreTest, EarlierRunWithTheSameCookieNameFailsTheSignature) {
  // Day 1 at 11:x:y and day 11 at 1:x:y give the same digits.
  auto earlier = newStore(base::Time::Date(2020, 1, 1, 11, 2, 3));
  auto later = newStore(base::Time::Date(2020, 1, 11, 1, 2, 3));
  ASSERT_EQ(earlier->CookieName(), later->CookieName());
  std::string cookie = signIn(*earlier, users_->users["ann lee"]);
  EXPECT_FALSE(later->GetCurrent(withCookie(cookie)).Ok());
}

// Bob never enters the map, yet his cookie carries a valid signature from this store. Only the
// lookup after the signature check can notice that the account is absent.
TEST_F(SessionStoreTest, SignedNameWithoutAccountIsAnError) {
  std::string cookie = signIn(*store_, User{"Bob", "bob", "", {}, false});
  auto u = store_->GetCurrent(withCookie(cookie));
  ASSERT_FALSE(u.Ok());
  EXPECT_EQ(u.Err().Message(), "couldn't resolve user with id bob");
}

// The lookup's own message must reach the caller, so that a database failure is not taken for a
// signed-out visitor.
TEST_F(SessionStoreTest, LookupErrorIsPassedUp) {
  std::string cookie = signIn(*store_, users_->users["ann lee"]);
  users_->fail = true;
  auto u = store_->GetCurrent(withCookie(cookie));
  ASSERT_FALSE(u.Ok());
  EXPECT_EQ(u.Err().Message(), "database is locked");
}

// The session keeps stamp 41 from its sign-in, and GetCurrent compares it with the stamp of the
// record just read. Once that is 42 the old cookie names nobody, while a new sign-in takes over 42
// and works.
TEST_F(SessionStoreTest, ANewCredentialStampEndsTheSessionsStartedBefore) {
  users_->users["ann lee"].CredentialStamp = 41;
  const std::string before = signIn(*store_, users_->users["ann lee"]);
  auto current = store_->GetCurrent(withCookie(before));
  ASSERT_TRUE(current.Ok() && current->has_value());

  users_->users["ann lee"].CredentialStamp = 42;
  auto ended = store_->GetCurrent(withCookie(before));
  ASSERT_TRUE(ended.Ok()) << ended.Err().Message();  // not a bad cookie: nobody is signed in
  EXPECT_FALSE(ended->has_value());
  const std::string after = signIn(*store_, users_->users["ann lee"]);
  auto again = store_->GetCurrent(withCookie(after));
  ASSERT_TRUE(again.Ok() && again->has_value());
  EXPECT_EQ((*again)->Name, "ann lee");
}

TEST_F(SessionStoreTest, EndingDeletesTheCookieOfThisRun) {
  std::string cookie = signIn(*store_, users_->users["ann lee"]);
  testing::RecordingResponse w;
  ASSERT_TRUE(store_->EndFor(w, withCookie(cookie)).Ok());
  std::string line(w.Header().Get("Set-Cookie"));
  // rfind with position 0 can match only at the start of the line, so this is a prefix test; "=;"
  // shows that the value is empty.
  EXPECT_EQ(line.rfind("User-Session201864973=;", 0), 0u) << line;
  EXPECT_NE(line.find("Max-Age=0"), std::string::npos) << line;
  EXPECT_NE(line.find("Expires=Thu, 01 Jan 1970"), std::string::npos) << line;
}

// All three sessions have the same user and may share a start second, so only their random
// identities can separate them. The third sign-in happens after the sign-out and must not inherit
// its effect.
TEST_F(SessionStoreTest, SignOutEndsEveryCopyOfTheCookie) {
  const User& ann = users_->users["ann lee"];
  std::string copied = signIn(*store_, ann);
  std::string other = signIn(*store_, ann);  // a second browser, same second
  testing::RecordingResponse w;
  ASSERT_TRUE(store_->EndFor(w, withCookie(copied)).Ok());

  auto afterwards = store_->GetCurrent(withCookie(copied));
  ASSERT_TRUE(afterwards.Ok());
  EXPECT_FALSE(afterwards->has_value()) << "a copy taken before the sign-out still signs in";
  // Neither the other browser nor a new sign-in within the same second is
  // touched by it.
  for (const std::string& cookie : {other, signIn(*store_, ann)}) {
    auto u = store_->GetCurrent(withCookie(cookie));
    ASSERT_TRUE(u.Ok());
    EXPECT_TRUE(u->has_value());
  }
}

// Twenty cycles are more than kSignedOutPerUser (16), beyond which signedOutSessions refuses by
// start time and would take the kept session, started first, along. A record of open sessions has
// no such side effect: each cycle closes what it opened, so at most two of Ann's are open at once.
TEST_F(SessionStoreTest, SigningOutEndsThatSessionAloneHoweverOftenItHappens) {
  const User& ann = users_->users["ann lee"];
  const std::string kept = signIn(*store_, ann);
  for (int i = 0; i < 20; ++i) {
    const std::string other = signIn(*store_, ann);
    testing::RecordingResponse w;
    ASSERT_TRUE(store_->EndFor(w, withCookie(other)).Ok());
    auto ended = store_->GetCurrent(withCookie(other));
    ASSERT_TRUE(ended.Ok());
    EXPECT_FALSE(ended->has_value()) << "cycle " << i;
  }
  auto u = store_->GetCurrent(withCookie(kept));
  ASSERT_TRUE(u.Ok());
  EXPECT_TRUE(u->has_value()) << "the kept session was ended by the others' sign-outs";
}

// The table fixes how the header is read: the first element of a comma-separated list counts,
// surrounding blanks and letter case do not, and the whole word must match. So "https, http" is
// secure, while "http, https" and "httpsx" are not.
TEST_F(SessionStoreTest, ACookieBehindATLSProxyIsSecure) {
  struct Case {
    std::string proto;  // empty: no header
    bool secure;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"http", false},
                                         {"https", true},
                                         {"HTTPS", true},
                                         {" https ", true},
                                         {"https, http", true},
                                         {"http, https", false},
                                         {"httpsx", false}}) {
    SCOPED_TRACE(c.proto);
    auto r = testing::MakeRequest("POST", "/signin");
    if (!c.proto.empty()) r.Header().Add(kForwardedProtoHeader, c.proto);
    testing::RecordingResponse in;
    ASSERT_TRUE(store_->StartFor(in, r, users_->users["ann lee"]).Ok());
    const std::string started(in.Header().Get("Set-Cookie"));
    EXPECT_EQ(started.find("; Secure") != std::string::npos, c.secure) << started;
    EXPECT_NE(started.find("; HttpOnly"), std::string::npos) << started;

    // The pair sent back has lost its attributes, so the sign-out request repeats the proxy header
    // for the deleting cookie to be marked the same way.
    auto out = testing::MakeRequest("POST", "/signout", {{"Cookie", started.substr(0, started.find(';'))}});
    if (!c.proto.empty()) out.Header().Add(kForwardedProtoHeader, c.proto);
    testing::RecordingResponse w;
    ASSERT_TRUE(store_->EndFor(w, out).Ok());
    const std::string ended(w.Header().Get("Set-Cookie"));
    EXPECT_EQ(ended.find("; Secure") != std::string::npos, c.secure) << ended;
  }
}

// Ann opens ten sessions more than the bound, so s0 to s9 give way and s10 is the oldest left.
// Bob's s0 brings the total to the bound plus one, and closing Ann's s10 takes it back to the
// bound.
TEST(OpenSessions, AnAccountKeepsItsNewestSessionsUpToTheBound) {
  openSessions open(kSessionMaxAge);
  const base::Time start = base::Time::Date(2024, 5, 1, 8, 0, 0);
  for (std::size_t i = 0; i < kOpenSessionsPerUser + 10; ++i) {
    const base::Time t = start.Add(static_cast<int64_t>(i) * base::kSecond);
    open.Open("ann", fmt::format("s{}", i), t, t);
  }
  open.Open("bob", "s0", start, start);
  EXPECT_EQ(open.Size(), kOpenSessionsPerUser + 1);
  // The oldest gave way; a session id of one user is nothing for another.
  EXPECT_FALSE(open.IsOpen("ann", "s9"));
  EXPECT_TRUE(open.IsOpen("ann", "s10"));
  EXPECT_TRUE(open.IsOpen("ann", fmt::format("s{}", kOpenSessionsPerUser + 9)));
  EXPECT_TRUE(open.IsOpen("bob", "s0"));
  EXPECT_FALSE(open.IsOpen("bob", "s10"));
  open.Close("ann", "s10");
  EXPECT_FALSE(open.IsOpen("ann", "s10"));
  EXPECT_TRUE(open.IsOpen("ann", "s11"));
  open.Close("carl", "s0");  // nobody's: nothing happens
  EXPECT_EQ(open.Size(), kOpenSessionsPerUser);
}

// The 300 users never return, so their entries can go only through the sign-ins of another
// account. The second round comes one second past the lifetime, and what remains is that account's
// newest sessions up to the bound.
TEST(OpenSessions, DropsWhatHasOutlivedTheSessionLifetime) {
  openSessions open(kSessionMaxAge);
  const base::Time start = base::Time::Date(2024, 5, 1, 8, 0, 0);
  for (int user = 0; user < 300; ++user) open.Open(fmt::format("user{}", user), "a", start, start);
  const base::Time later = start.Add((kSessionMaxAge + 1) * base::kSecond);
  // Many sign-ins later every expired session is gone, the users' included.
  for (int i = 0; i < 300; ++i) open.Open("late", fmt::format("b{}", i), later, later);
  EXPECT_EQ(open.Size(), kOpenSessionsPerUser);
  EXPECT_FALSE(open.IsOpen("user1", "a"));
}

}  // namespace
}  // namespace vnx::web::sessions
