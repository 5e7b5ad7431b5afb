#include "web/handler/usersession/throttle.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::web::handler::usersession {
namespace {

base::Time At(double seconds) {
  return base::Time::FromUnix(1700000000).Add(static_cast<int64_t>(seconds * base::kSecond));
}

// Admits `n` attempts of the account from the client and fails each at
// once, starting at `start`, each a millisecond after the one before.
void FailTimes(signinThrottle& t, const std::string& client, const std::string& account, int n, double start) {
  for (int i = 0; i < n; ++i) {
    auto d = t.Admit(client, account, At(start + i * 0.001));
    ASSERT_TRUE(d.admitted) << "attempt " << i + 1;
    t.Failed(client, account, At(start + i * 0.001));
  }
}

// Polls until `n` attempts wait for those being checked.
void AwaitWaiting(const signinThrottle& t, int n) {
  while (t.Waiting() < n) std::this_thread::yield();
}

TEST(ClientKey, TakesTheAddressWithoutPortAndTheSixtyFourBitNetworkOfIPv6) {
  struct Case {
    std::string remote, key;
  };
  for (const Case& c : std::vector<Case>{
           {"203.0.113.9:51234", "203.0.113.9"},
           {"127.0.0.1:1", "127.0.0.1"},
           {"[2001:db8:1:2:3:4:5:6]:443", "2001:0db8:0001:0002::/64"},
           {"[2001:db8:1:2:ffff::1]:443", "2001:0db8:0001:0002::/64"},
           {"[::1]:8080", "0000:0000:0000:0000::/64"},
           {"", ""},
       }) {
    EXPECT_EQ(ClientKey(c.remote), c.key) << c.remote;
  }
}

TEST(DelayAfter, DoublesFromTheThresholdUpToFifteenMinutes) {
  EXPECT_EQ(DelayAfter(0, 5), 0);
  EXPECT_EQ(DelayAfter(4, 5), 0);
  EXPECT_EQ(DelayAfter(5, 5), 1);
  EXPECT_EQ(DelayAfter(6, 5), 2);
  EXPECT_EQ(DelayAfter(10, 5), 32);
  EXPECT_EQ(DelayAfter(14, 5), 512);
  EXPECT_EQ(DelayAfter(15, 5), 900);
  EXPECT_EQ(DelayAfter(1000000, 5), 900);
}

TEST(SigninThrottle, SlowsAnAccountAfterFiveFailuresFromOneAddress) {
  signinThrottle t;
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures, 0);
  auto refused = t.Admit("10.0.0.1", "ann", At(0.01));
  EXPECT_FALSE(refused.admitted);
  EXPECT_EQ(refused.retryAfterSeconds, 1);
  // Once the delay has passed, one more attempt; failing it doubles the delay.
  ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(1.01)).admitted);
  t.Failed("10.0.0.1", "ann", At(1.01));
  auto again = t.Admit("10.0.0.1", "ann", At(1.02));
  EXPECT_FALSE(again.admitted);
  EXPECT_EQ(again.retryAfterSeconds, 2);
  ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(3.03)).admitted);
  t.Failed("10.0.0.1", "ann", At(3.03));
  EXPECT_EQ(t.Admit("10.0.0.1", "ann", At(3.04)).retryAfterSeconds, 4);
}

// A check that takes long (a loaded machine) does not eat the delay: it
// runs from the failure's answer.
TEST(SigninThrottle, TheDelayRunsFromTheFailuresAnswer) {
  signinThrottle t;
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures - 1, 0);
  ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(0.1)).admitted);
  t.Failed("10.0.0.1", "ann", At(1.6));
  auto refused = t.Admit("10.0.0.1", "ann", At(1.7));
  EXPECT_FALSE(refused.admitted);
  EXPECT_EQ(refused.retryAfterSeconds, 1);
  EXPECT_TRUE(t.Admit("10.0.0.1", "ann", At(2.6)).admitted);
  // A failure's answer never moves the time back.
  t.Failed("10.0.0.1", "ann", At(2.0));
  EXPECT_EQ(t.Admit("10.0.0.1", "ann", At(2.7)).retryAfterSeconds, 2);
}

TEST(SigninThrottle, NeverSlowsTheAccountFromAnotherAddress) {
  signinThrottle t;
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures, 0);
  EXPECT_FALSE(t.Admit("10.0.0.1", "ann", At(1)).admitted);
  // Ann's own address is untouched by the stranger's failures.
  EXPECT_TRUE(t.Admit("10.0.0.2", "ann", At(1)).admitted);
}

TEST(SigninThrottle, AMatchingPasswordForgetsTheAccountsFailuresButNotTheAddresss) {
  signinThrottle t;
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures - 1, 0);
  ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(1)).admitted);
  t.Succeeded("10.0.0.1", "ann");
  // Ann may mistype four times again.
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures - 1, 2);
  // The address keeps its failures over all accounts: spraying guesses
  // over many accounts is slowed even with a good account in between.
  signinThrottle spray;
  int admitted = 0;
  for (int i = 0; i < 100; ++i) {
    if (!spray.Admit("10.0.0.9", "victim" + std::to_string(i), At(i * 0.001)).admitted) break;
    spray.Failed("10.0.0.9", "victim" + std::to_string(i), At(i * 0.001));
    ++admitted;
    if (i % 4 == 3 && spray.Admit("10.0.0.9", "mine", At(i * 0.001)).admitted) spray.Succeeded("10.0.0.9", "mine");
  }
  EXPECT_EQ(admitted, kAddressFailures);
}

TEST(SigninThrottle, SlowsOneAddressOverAllAccounts) {
  signinThrottle t;
  for (int i = 0; i < kAddressFailures; ++i) {
    ASSERT_TRUE(t.Admit("10.0.0.1", "user" + std::to_string(i), At(i * 0.001)).admitted) << i;
    t.Failed("10.0.0.1", "user" + std::to_string(i), At(i * 0.001));
  }
  auto refused = t.Admit("10.0.0.1", "somebody else", At(0.5));
  EXPECT_FALSE(refused.admitted);
  EXPECT_EQ(refused.retryAfterSeconds, 1);
  EXPECT_TRUE(t.Admit("10.0.0.2", "somebody else", At(0.5)).admitted);
}

TEST(SigninThrottle, TheDelayIsBoundedAndForgottenAfterAnHourOfQuiet) {
  signinThrottle t;
  double now = 0;
  for (int i = 0; i < 40; ++i) {
    auto d = t.Admit("10.0.0.1", "ann", At(now));
    if (!d.admitted) {
      EXPECT_LE(d.retryAfterSeconds, kMaxDelaySeconds);
      now += static_cast<double>(d.retryAfterSeconds);
      ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(now)).admitted) << i;
    }
    t.Failed("10.0.0.1", "ann", At(now));
  }
  EXPECT_EQ(t.Admit("10.0.0.1", "ann", At(now + 1)).retryAfterSeconds, kMaxDelaySeconds - 1);
  EXPECT_TRUE(t.Admit("10.0.0.1", "ann", At(now + kForgetAfterSeconds + 1)).admitted);
}

TEST(SigninThrottle, HoldsABoundedNumberOfCounts) {
  signinThrottle t;
  for (std::size_t i = 0; i < kMaxEntries + 500; ++i) {
    (void)t.Admit("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), "a very long identifier", At(0));
  }
  EXPECT_LE(t.Entries(), 2 * kMaxEntries);
  // Stale counts go once they are an hour old.
  (void)t.Admit("10.9.9.9", "x", At(kForgetAfterSeconds + 10));
  EXPECT_EQ(t.Entries(), 2u);
}

TEST(SigninThrottle, ParallelAttemptsCannotPassTogether) {
  signinThrottle t;
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 25; ++j) {
        if (!t.Admit("10.0.0.1", "ann", At(0)).admitted) continue;
        ++admitted;
        t.Failed("10.0.0.1", "ann", At(0));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(admitted.load(), kAccountFailures);
  EXPECT_EQ(t.Pending(), 0);
}

TEST(SigninThrottle, ParallelCorrectSignInsAllPass) {
  signinThrottle t;
  constexpr int kAttempts = 3 * kAccountFailures;
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kAttempts; ++i) {
    threads.emplace_back([&] {
      if (!t.Admit("10.0.0.1", "ann", At(0)).admitted) return;
      ++admitted;
      t.Succeeded("10.0.0.1", "ann");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(admitted.load(), kAttempts);
  EXPECT_EQ(t.Entries(), 0u);
}

// An attempt beyond the threshold of failures and pending attempts waits
// for the pending ones; what they turn out to be decides it.
TEST(SigninThrottle, AnAttemptWaitsForTheChecksThatMayReachTheThreshold) {
  for (bool lastFails : {false, true}) {
    SCOPED_TRACE(lastFails ? "the pending attempt fails" : "the pending attempt succeeds");
    signinThrottle t;
    FailTimes(t, "10.0.0.1", "ann", kAccountFailures - 1, 0);
    ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(0.1)).admitted);
    signinThrottle::Decision waited;
    std::thread correct([&] { waited = t.Admit("10.0.0.1", "ann", At(0.2)); });
    AwaitWaiting(t, 1);
    if (lastFails) {
      t.Failed("10.0.0.1", "ann", At(0.3));
    } else {
      t.Succeeded("10.0.0.1", "ann");
    }
    correct.join();
    EXPECT_EQ(waited.admitted, !lastFails);
    if (lastFails) {
      EXPECT_EQ(waited.retryAfterSeconds, 2);  // the delay runs from 0.3
    }
  }
  // Other accounts and other addresses never wait for it.
  signinThrottle t;
  FailTimes(t, "10.0.0.1", "ann", kAccountFailures - 1, 0);
  ASSERT_TRUE(t.Admit("10.0.0.1", "ann", At(0.1)).admitted);
  EXPECT_TRUE(t.Admit("10.0.0.1", "bob", At(0.2)).admitted);
  EXPECT_TRUE(t.Admit("10.0.0.2", "ann", At(0.2)).admitted);
  EXPECT_EQ(t.Waiting(), 0);
}

}  // namespace
}  // namespace vnx::web::handler::usersession
