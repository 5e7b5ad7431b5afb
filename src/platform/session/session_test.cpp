/*
 * Exercises the cookie store in two ways. The round trip lets Save write a Set-Cookie header, cuts
 * it down to its name and value and sends that back to Get, as a browser would. The codec tests
 * call Encode, Decode and Verify directly and pass the times in, so a session can age by two weeks
 * without waiting. Tests make their own stores with fresh random keys, so none depends on the
 * order in which they run.
 */
#include "platform/session/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/testing.h"

namespace vnx::platform::session {
namespace {

namespace testing = http::testing;

constexpr int64_t kDay = 24 * 3600;

// One age serves both as the cookie's Max-Age and as the store's own limit. Every call draws a new
// key, so two stores made here refuse each other's cookies. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value.
std::shared_ptr<const CookieStore> newStore(int64_t maxAge = 14 * kDay) {
  Options o;
  o.maxAge = maxAge;
  auto s = CookieStore::NewRandom(64, o, maxAge);
  EXPECT_TRUE(s.Ok());
  return *s;
}

// The "name=value" part of the first Set-Cookie header.
std::string cookiePair(const http::ResponseWriter& w) {
  std::string line(w.Header().Get("Set-Cookie"));
  return line.substr(0, line.find(';'));
}

http::Request requestWithCookie(const std::string& pair) {
  return testing::MakeRequest("GET", "/", {{"Cookie", pair}});
}

TEST(CookieStore, SavedSessionReadsBack) {
  auto store = newStore();
  auto s = store->Get(testing::MakeRequest("GET", "/"), "S1");
  ASSERT_TRUE(s.Ok());
  EXPECT_TRUE(s->IsNew());
  s->Set("ID", "Ann Lee & co=1");
  testing::RecordingResponse w;
  ASSERT_TRUE(store->Save(w, *s).Ok());

  auto back = store->Get(requestWithCookie(cookiePair(w)), "S1");
  ASSERT_TRUE(back.Ok()) << back.Err().Message();
  EXPECT_FALSE(back->IsNew());
  ASSERT_NE(back->Get("ID"), nullptr);
  EXPECT_EQ(*back->Get("ID"), "Ann Lee & co=1");
  // Save has to write the start time back into the session it was given, and in whole seconds, as
  // the cookie carries no finer time.
  EXPECT_EQ(back->Started(), s->Started());
}

TEST(CookieStore, CookieCarriesItsAttributes) {
  auto store = newStore();
  auto s = store->Get(testing::MakeRequest("GET", "/"), "S1");
  ASSERT_TRUE(s.Ok());
  s->Set("ID", "ann");
  testing::RecordingResponse w;
  ASSERT_TRUE(store->Save(w, *s).Ok());
  std::string line(w.Header().Get("Set-Cookie"));
  EXPECT_NE(line.find("; Path=/"), std::string::npos) << line;
  // 14 days of 86400 seconds are 1209600.
  EXPECT_NE(line.find("; Max-Age=1209600"), std::string::npos) << line;
  EXPECT_NE(line.find("; Expires="), std::string::npos) << line;
  EXPECT_NE(line.find("; HttpOnly"), std::string::npos) << line;
  EXPECT_NE(line.find("; SameSite=Lax"), std::string::npos) << line;
  // Readable, but not in the clear: the name is inside the encoded payload.
  EXPECT_EQ(line.find("ann"), std::string::npos) << line;
}

TEST(CookieStore, NoCookieIsANewEmptySession) {
  auto store = newStore();
  auto s = store->Get(requestWithCookie("Other=1"), "S1");
  ASSERT_TRUE(s.Ok());
  EXPECT_TRUE(s->IsNew());
  EXPECT_TRUE(s->Values().empty());
}

TEST(CookieStore, RefusesAlteredCookies) {
  auto store = newStore();
  Session s("S1", {});
  s.Set("ID", "ann");
  std::string value = store->Encode("S1", s, base::Time::Now());

  // Every single changed character fails.
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string changed = value;
    // The two choices guarantee a real change. On the last character an A turned into B is the
    // hardest case: 43 characters hold 258 bits for a MAC of 256, so only a spare bit differs, and
    // decoding must refuse it.
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(store->Decode("S1", changed, base::Time::Now()).Ok()) << "position " << i;
  }
  const std::string cases[] = {
      "", ".", "abc", value + "A", value.substr(0, value.size() - 1), "a.b.c", "%%%.%%%", value + "." + value};
  for (const auto& c : cases) EXPECT_FALSE(store->Decode("S1", c, base::Time::Now()).Ok()) << c;
  EXPECT_FALSE(store->Decode("S1", std::string(kMaxCookieValueBytes + 1, 'A'), base::Time::Now()).Ok());
}

// The first check shows that the value itself is good, so the two refusals can only come from the
// name S2 and from the other store's key.
TEST(CookieStore, SignatureBindsTheCookieNameAndTheKey) {
  auto store = newStore();
  auto other = newStore();
  Session s("S1", {});
  s.Set("ID", "ann");
  std::string value = store->Encode("S1", s, base::Time::Now());
  EXPECT_TRUE(store->Decode("S1", value, base::Time::Now()).Ok());
  EXPECT_FALSE(store->Decode("S2", value, base::Time::Now()).Ok());
  EXPECT_FALSE(other->Decode("S1", value, base::Time::Now()).Ok());
}

// The limit is inclusive: at exactly 14 days the values are still there, one second later they are
// gone. An outlived session is a success with a new, empty session, not an error.
TEST(CookieStore, SessionsOlderThanTheMaximumAgeStartAnew) {
  auto store = newStore(14 * kDay);
  Session s("S1", {});
  s.Set("ID", "ann");
  base::Time started = base::Time::FromUnix(1'700'000'000);
  std::string value = store->Encode("S1", s, started);

  auto young = store->Decode("S1", value, started.Add(14 * kDay * base::kSecond));
  ASSERT_TRUE(young.Ok());
  EXPECT_NE(young->Get("ID"), nullptr);

  auto old = store->Decode("S1", value, started.Add((14 * kDay + 1) * base::kSecond));
  ASSERT_TRUE(old.Ok());
  EXPECT_TRUE(old->IsNew());
  EXPECT_EQ(old->Get("ID"), nullptr);
}

TEST(CookieStore, ARememberedCookieStillAgesAndBindsItsStore) {
  auto store = newStore(14 * kDay);
  auto other = newStore(14 * kDay);
  Session s("S1", {});
  s.Set("ID", "ann");
  base::Time started = base::Time::FromUnix(1'700'000'000);
  std::string value = store->Encode("S1", s, started);

  auto first = store->Verify("S1", value, started);
  // This first call fills the thread's memory, so the same value a day later can be answered from
  // it and must still give the same values and start time.
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  auto again = store->Verify("S1", value, started.Add(kDay * base::kSecond));
  ASSERT_TRUE(again.Ok());
  ASSERT_NE(again->Get("ID"), nullptr);
  EXPECT_EQ(*again->Get("ID"), "ann");
  EXPECT_EQ(again->Started(), started);
  // Remembered by this store only: the other key, or the other name, refuses it.
  EXPECT_FALSE(other->Verify("S1", value, started).Ok());
  EXPECT_FALSE(store->Verify("S2", value, started).Ok());
  std::string changed = value;
  changed.back() = changed.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(store->Verify("S1", changed, started).Ok());
  // Past the maximum age it is a new session, remembered or not.
  auto old = store->Verify("S1", value, started.Add((14 * kDay + 1) * base::kSecond));
  ASSERT_TRUE(old.Ok());
  EXPECT_TRUE(old->IsNew());
  EXPECT_EQ(old->Get("ID"), nullptr);
}

TEST(CookieStore, MoreCookiesThanAThreadRemembersAllStillVerify) {
  auto store = newStore();
  const base::Time now = base::Time::Now();
  std::vector<std::string> values;
  // 258 cookies against a memory of 256 force it to start afresh. The second round then meets
  // cookies that were forgotten, and each must still yield its own user, not a neighbour's.
  for (std::size_t i = 0; i < kVerifiedCookiesPerThread + 2; ++i) {
    Session s("S1", {});
    s.Set("ID", "user " + std::to_string(i));
    values.push_back(store->Encode("S1", s, now));
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto back = store->Verify("S1", values[i], now);
      ASSERT_TRUE(back.Ok()) << back.Err().Message();
      ASSERT_NE(back->Get("ID"), nullptr);
      EXPECT_EQ(*back->Get("ID"), "user " + std::to_string(i));
    }
  }
}

TEST(CookieStore, ResavingKeepsTheStartTime) {
  auto store = newStore();
  Session s("S1", {});
  s.Set("ID", "ann");
  // Built from whole seconds, since a fraction would be lost in the cookie and the comparison at
  // the end would fail. If saving renewed the start, a session in steady use would never reach the
  // maximum age.
  base::Time started = base::Time::FromUnix(base::Time::Now().Unix() - 3600);
  auto read = store->Decode("S1", store->Encode("S1", s, started), base::Time::Now());
  ASSERT_TRUE(read.Ok());
  testing::RecordingResponse w;
  ASSERT_TRUE(store->Save(w, *read).Ok());
  auto again = store->Get(requestWithCookie(cookiePair(w)), "S1");
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again->Started(), started);
}

TEST(CookieStore, NegativeMaximumAgeDeletesTheCookie) {
  auto store = newStore();
  Session s("S1", {});
  s.Set("ID", "ann");
  s.CookieOptions().maxAge = -1;
  testing::RecordingResponse w;
  ASSERT_TRUE(store->Save(w, s).Ok());
  // The value ID=ann must not appear, even though the session still holds it. Path, HttpOnly and
  // SameSite come from the default options.
  EXPECT_EQ(w.Header().Get("Set-Cookie"),
            "S1=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; HttpOnly; SameSite=Lax");
}

TEST(CookieStore, RefusesShortKeys) {
  // 32 bytes is the smallest key accepted. The maximum age of 0 sets no limit on age.
  EXPECT_FALSE(CookieStore::NewRandom(16, {}, 0).Ok());
  EXPECT_TRUE(CookieStore::NewRandom(32, {}, 0).Ok());
}

}  // namespace
}  // namespace vnx::platform::session
