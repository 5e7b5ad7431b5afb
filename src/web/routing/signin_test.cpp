// Sign-in over the real server: guessing is slowed per account and client
// address, never for the account's owner at their own address; a password
// change ends the sessions started before it; the route table reserves its
// first path segments.

#include <string>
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

class SigninTest : public AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    for (const char* name : {"guessed one", "guessed two"}) {
      auto added = users_->Add({domain::user::New(name, name, std::string(name) + "@example.org", false), kPassword});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
  }

  static Answer SignIn(const std::string& identifier, const std::string& password, const char* from) {
    return Send(server_->Port(), "POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                Form({{"inputIdentifier", identifier}, {"inputPassword", password}}), from);
  }
};

TEST_F(SigninTest, GuessingIsSlowedButTheOwnerSignsInFromAnotherAddress) {
  for (int i = 0; i < usersession::kAccountFailures; ++i) {
    Answer a = SignIn("guessed one", "guess " + std::to_string(i), "127.0.0.2");
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  // Further attempts wait, the right password included: it is not looked at.
  for (const char* password : {"guess again", kPassword}) {
    Answer a = SignIn("guessed one", password, "127.0.0.2");
    EXPECT_EQ(a.status, 429) << password;
    EXPECT_EQ(a.header.Get("Retry-After"), "1");
    EXPECT_THAT(a.body, HasSubstr("too many failed sign-ins"));
    EXPECT_THAT(a.body, HasSubstr("Please wait 1 second before you try again."));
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
  for (int i = 0; i < usersession::kAddressFailures; ++i) {
    Answer a = SignIn("nobody " + std::to_string(i), "guess", "127.0.0.4");
    ASSERT_EQ(a.status, 401) << i << ": " << a.body;
  }
  Answer slowed = SignIn("guessed two", kPassword, "127.0.0.4");
  EXPECT_EQ(slowed.status, 429);
  EXPECT_FALSE(slowed.header.Get("Retry-After").empty());
  EXPECT_EQ(SignIn("guessed two", kPassword, "127.0.0.5").status, 200);
}

TEST_F(SigninTest, APasswordChangeEndsTheSessionsStartedBefore) {
  auto added = users_->Add({domain::user::New("changer", "changer", "changer@example.org", false), kPassword});
  ASSERT_TRUE(added.Ok()) << added.Err().Message();
  Answer first = SignIn("changer", kPassword, "127.0.0.6");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string cookie = first.Cookie();
  auto tasks = [&](const std::string& c) {
    return Send(server_->Port(), "GET", "/dashboard/tasks/opened", {{"Cookie", c}}).status;
  };
  ASSERT_EQ(tasks(cookie), 200);

  auto changed = users_->Add({domain::user::New("changer", "changer", "changer@example.org", false), "new password"});
  ASSERT_TRUE(changed.Ok()) << changed.Err().Message();
  // Not signed in any more, as without a cookie.
  const int anonymous = Send(server_->Port(), "GET", "/dashboard/tasks/opened").status;
  EXPECT_NE(anonymous, 200);
  EXPECT_EQ(tasks(cookie), anonymous);
  // A sign-in with the new password works as before.
  Answer again = SignIn("changer", "new password", "127.0.0.6");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(tasks(again.Cookie()), 200);
}

TEST(RouteSegments, AreTheFirstSegmentsOfBothRouters) {
  const auto dir = std::filesystem::temp_directory_path() / ("vnx-segments-" + std::to_string(::getpid()));
  ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(dir));
  const std::vector<std::string> segments = RouteTableFirstSegments();
  for (const char* s : {"about", "dashboard", "data", "explore", "favicon.ico", "groups", "markdown", "projects",
                        "register", "sanitize", "settings", "signin", "signout", "static"}) {
    EXPECT_THAT(segments, ::testing::Contains(s));
  }
  EXPECT_THAT(segments, ::testing::Not(::testing::Contains("")));
  EXPECT_THAT(segments, ::testing::Not(::testing::Contains(":container")));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vnx::web::routing::testing
