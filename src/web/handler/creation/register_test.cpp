// Account registration over the real server, route table and stores.

#include "web/handler/creation/register.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/group/group.h"
#include "store/database.h"
#include "store/group_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kEve;
using ::testing::HasSubstr;

// The part of each 409 message that differs: both begin with "We were unable to register you.", so
// a match on that would not tell a taken name from a taken address.
constexpr const char* kNameTaken = "Your chosen username is already assigned.";
constexpr const char* kMailTaken = "Your chosen email address is already in use.";

// Sends registrations through the app and reads the outcome back from the user store. The set-up
// here runs once for the suite and nothing in this class removes accounts between tests, so the
// accounts that tests create have names and addresses of their own; a new test has to keep to
// that.
class RegisterTest : public routing::testing::AppTest {
 protected:
  // The group is written after the base set-up and straight through its store, so that a
  // registration under a group's name can be tried.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    store::groupsSQL groups(Engine());
    auto added = groups.Create(domain::group::NewGroup("Team Rocket", "", domain::visibility::Visibility::Public, {}));
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  // Posts the form for the account given in as, or for a visitor when it is nullptr. The defaults
  // are valid, so a test names just the values it is about.
  static routing::testing::Answer Register(const std::string& name, const std::string& email, const char* as,
                                           const std::string& isAdmin = "", const std::string& password = "pw 1234",
                                           const std::string& displayName = "New Person") {
    std::vector<std::pair<std::string, std::string>> values = {
        {kDisplayNameKey, displayName}, {kUserNameKey, name}, {kEmailKey, email}, {kPasswordKey, password}};
    // An empty isAdmin leaves the field out altogether, which is how an ordinary form without the
    // administrator option arrives.
    if (!isAdmin.empty()) values.emplace_back(kIsAdminKey, isAdmin);
    return SendForm("POST", "/register", values, as);
  }

  // Asks the user store directly, past the web layer. A lookup that fails marks the test as failed
  // before it yields nullopt, so a store error cannot pass for an absent account.
  static std::optional<domain::user::User> Stored(const std::string& name) {
    auto u = users_->Get(domain::id::ActorID(name));
    EXPECT_TRUE(u.Ok());
    return u.Ok() ? *u : std::nullopt;
  }
};

TEST_F(RegisterTest, OnlySignedInUsersRegisterAndOnlyAdministratorsRegisterAdministrators) {
  struct Case {
    const char* as;
    const char* name;
    std::string isAdmin;
    int status;
    bool storedAdmin;
  };
  // The word is compared exactly: "true" from Eve is a request for an administrator and refused,
  // while "True" counts as an ordinary registration and is stored with IsAdmin false.
  for (const Case& c : std::vector<Case>{
           {nullptr, "anon made", "", 403, false},
           {kEve, "eve made admin", "true", 403, false},
           {kEve, "eve made", "", 201, false},
           {kEve, "eve made true", "True", 201, false},
           {kAda, "ada made admin", "true", 201, true},
           {kAda, "ada made", "false", 201, false},
       }) {
    auto a = Register(c.name, std::string(c.name) + "@example.org", c.as, c.isAdmin);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    auto stored = Stored(c.name);
    // Status and store have to agree: a refused request leaves no account behind, and a 201
    // without an account fails as well.
    EXPECT_EQ(stored.has_value(), c.status == 201) << c.name;
    if (stored) {
      EXPECT_EQ(stored->IsAdmin, c.storedAdmin) << c.name;
      EXPECT_EQ(a.header.Get(kNewAccountHeader), c.name);
      EXPECT_EQ(a.body, "");
    } else {
      EXPECT_THAT(a.body, HasSubstr("Unauthorized")) << c.name;
    }
  }
}

TEST_F(RegisterTest, StoresTheAccountTrimmedAndItsPasswordSignsIn) {
  // Blanks or a tab surround the name, the address and the display name, and all three must be
  // stored without them. The password is handed on as typed, which the sign-in below confirms.
  auto a = Register("  new person ", " new@example.org\t", kAnn, "", "s3cret pass", "  New Person ");
  ASSERT_EQ(a.status, 201) << a.body;
  // The blank inside the name is sent as it is.
  EXPECT_EQ(a.header.Get(kNewAccountHeader), "new person");
  auto stored = Stored("new person");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->DisplayName, "New Person");
  EXPECT_EQ(stored->Email, "new@example.org");
  EXPECT_FALSE(stored->IsAdmin);

  auto signin =
      SendForm("POST", "/signin", {{"inputIdentifier", "new person"}, {"inputPassword", "s3cret pass"}}, nullptr);
  EXPECT_EQ(signin.status, 200) << signin.body;
}

TEST_F(RegisterTest, RefusesTakenNamesAndAddressesNameFirst) {
  struct Case {
    std::string name;
    std::string email;
    const char* message;
  };
  // The third row takes Eve's name and Ann's address at once. It expects the name's message, since
  // registerAccount finishes its name tests before it looks at the address.
  for (const Case& c : std::vector<Case>{
           {kEve, "fresh@example.org", kNameTaken},
           {std::string(" ") + kEve + " ", "fresh@example.org", kNameTaken},
           {kEve, std::string(kAnn) + "@example.org", kNameTaken},
           // Users and groups share one name space.
           {"Team Rocket", "rocket@example.org", kNameTaken},
           {"fresh name", std::string(" ") + kAnn + "@example.org ", kMailTaken},
       }) {
    auto a = Register(c.name, c.email, kAda);
    EXPECT_EQ(a.status, 409) << c.name;
    EXPECT_THAT(a.body, HasSubstr("Registration failed")) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.name;
  }
  EXPECT_FALSE(Stored("fresh name").has_value());
  // The group exists, but users_ finds users only: no value here means that no user was stored
  // beside the group.
  EXPECT_FALSE(Stored("Team Rocket").has_value());
}

// Addresses are one address whatever the case of their letters: a second
// account cannot take erin's in capitals, and sign-in by it in capitals
// reaches erin. Each address is kept as it was typed.
TEST_F(RegisterTest, AddressesAreComparedWithoutRegardToCase) {
  // The rest of the test compares against this account, so it stops here if erin could not be
  // made.
  ASSERT_EQ(Register("erin", "erin@example.org", kAnn, "", "erin's pw").status, 201);
  for (const char* mail : {"ERIN@example.org", "Erin@Example.ORG"}) {
    auto a = Register("erin twin", mail, kAnn);
    EXPECT_EQ(a.status, 409) << mail;
    EXPECT_THAT(a.body, HasSubstr(kMailTaken)) << mail;
  }
  EXPECT_FALSE(Stored("erin twin").has_value());
  // Nor may a name be erin's address in another case: sign-in looks for
  // names first.
  auto named = Register("ERIN@example.org", "other.erin@example.org", kAnn);
  EXPECT_EQ(named.status, 409);
  EXPECT_THAT(named.body, HasSubstr(kNameTaken));

  auto signin =
      SendForm("POST", "/signin", {{"inputIdentifier", "ERIN@example.org"}, {"inputPassword", "erin's pw"}}, nullptr);
  ASSERT_EQ(signin.status, 200) << signin.body;
  // This header names the account that was signed in, so it shows that the capitals led to erin
  // and not just that some sign-in worked.
  EXPECT_EQ(signin.header.Get("dashboard"), "erin");

  ASSERT_EQ(Register("fred", "Fred.Mixed@Example.org", kAnn).status, 201);
  // Case is ignored in the comparison alone; the stored address must keep its capitals.
  EXPECT_EQ(Stored("fred")->Email, "Fred.Mixed@Example.org");
  EXPECT_EQ(Stored("erin")->Email, "erin@example.org");
}

// A name is stored composed (NFC): typed decomposed, it is the same name,
// for registration and for sign-in.
TEST_F(RegisterTest, ANameTypedDecomposedIsTheComposedName) {
  const std::string composed = "Jos\xc3\xa9";     // "José", é as U+00E9
  const std::string decomposed = "Jose\xcc\x81";  // e and U+0301
  ASSERT_EQ(Register(composed, "jose@example.org", kAnn, "", "jose's pw").status, 201);
  // The name is composed before the lookup: the bytes 65 CC 81 become C3 A9, so this request asks
  // for the very name stored above and is refused, although its address is new.
  auto twin = Register(decomposed, "jose.twin@example.org", kAnn);
  EXPECT_EQ(twin.status, 409);
  EXPECT_THAT(twin.body, HasSubstr(kNameTaken));
  auto signin = SendForm("POST", "/signin", {{"inputIdentifier", decomposed}, {"inputPassword", "jose's pw"}}, nullptr);
  ASSERT_EQ(signin.status, 200) << signin.body;
  // The header is URL-encoded, so the two UTF-8 bytes of the composed letter appear as %C3%A9. A
  // name kept decomposed would give "Jose%CC%81" instead.
  EXPECT_EQ(signin.header.Get("dashboard"), "Jos%C3%A9");

  // Made decomposed, the account is stored composed.
  ASSERT_EQ(Register("Rene\xcc\x81"
                     "e",
                     "renee@example.org", kAnn)
                .status,
            201);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xa9e" would
  // be read as one escape with the value A9E, too large for a char.
  EXPECT_TRUE(Stored("Ren\xc3\xa9"
                     "e")
                  .has_value());
}

// Sign-in takes a name or an address, the name first: no account may be
// named like another account's address, in either order of the two.
TEST_F(RegisterTest, NoNameIsAnotherAccountsAddress) {
  const std::string adasMail = std::string(kAda) + "@example.org";
  auto signIn = [](const std::string& identifier, const std::string& password) {
    return SendForm("POST", "/signin", {{"inputIdentifier", identifier}, {"inputPassword", password}}, nullptr);
  };
  // The administrator's address as the name of a new account, by anybody.
  for (const char* as : {kAnn, kAda}) {
    // The second spelling has a blank in front and a tab behind. It is refused because the name is
    // trimmed before it is compared with the addresses.
    for (const std::string& name : {adasMail, " " + adasMail + "\t"}) {
      auto a = Register(name, "capture@example.org", as, "", "captor's pw");
      EXPECT_EQ(a.status, 409) << name;
      EXPECT_THAT(a.body, HasSubstr(kNameTaken)) << name;
    }
  }
  EXPECT_FALSE(Stored(adasMail).has_value());
  auto ada = signIn(adasMail, routing::testing::kPassword);
  EXPECT_EQ(ada.status, 200) << ada.body;
  EXPECT_EQ(ada.header.Get("dashboard"), "ada%20admin");
  // The password of the refused registrations must open nothing, so Ada's address still leads to
  // Ada's account alone.
  EXPECT_EQ(signIn(adasMail, "captor's pw").status, 401);

  // A name first: no later account takes it as its address.
  ASSERT_EQ(Register("claimed@example.org", "first@example.org", kAnn, "", "first pw").status, 201);
  for (const std::string& email : {std::string("claimed@example.org"), std::string(" claimed@example.org ")}) {
    auto later = Register("later person", email, kAnn, "", "later pw");
    EXPECT_EQ(later.status, 409) << email;
    EXPECT_THAT(later.body, HasSubstr(kMailTaken)) << email;
  }
  EXPECT_FALSE(Stored("later person").has_value());
  auto first = signIn("claimed@example.org", "first pw");
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_THAT(std::string(first.header.Get("dashboard")), ::testing::StartsWith("claimed"));
  // Both taken: the name's answer.
  auto both = Register(adasMail, "claimed@example.org", kAnn);
  EXPECT_EQ(both.status, 409);
  EXPECT_THAT(both.body, HasSubstr(kNameTaken));

  // An account's own address may be its name.
  ASSERT_EQ(Register("self@example.org", "self@example.org", kAnn, "", "self pw").status, 201);
  // The tests run before the insert and so compare with other accounts only; that is why one
  // account may use the same text for both.
  EXPECT_EQ(signIn("self@example.org", "self pw").status, 200);
}

TEST_F(RegisterTest, RefusesNamesThatCannotBeAPathSegmentAndEmptyPasswords) {
  // The whole list is compared before and after, so an account stored under any spelling would
  // show, a trimmed one included.
  auto before = users_->List();
  ASSERT_TRUE(before.Ok());
  struct Case {
    std::string name;
    std::string password;
    const char* title;
    const char* message;
  };
  // Each row breaks one rule: the rows with a bad name carry a password, and the last has a valid
  // name without one. " .. " is refused as ".." because trimming comes first.
  for (const Case& c : std::vector<Case>{
           {"", "pw", "Invalid name", "must not be empty"},
           {"   ", "pw", "Invalid name", "must not be empty"},
           {".", "pw", "Invalid name", "cannot be"},
           {" .. ", "pw", "Invalid name", "cannot be"},
           {"a/b", "pw", "Invalid name", "forbidden character '/'"},
           {"a\\b", "pw", "Invalid name", "forbidden character '\\'"},
           {"who?", "pw", "Invalid name", "forbidden character '?'"},
           {"no#1", "pw", "Invalid name", "forbidden character '#'"},
           {"two\nlines", "pw", "Invalid name", "control character"},
           {"bell\x07", "pw", "Invalid name", "control character"},
           {"del\x7f", "pw", "Invalid name", "control character"},
           {"fine name", "", "Invalid password", "must not be empty"},
       }) {
    // One address serves all rows. It stays free as long as no row stores an account, so a 409 in
    // a later row would point to an earlier one that got through.
    auto a = Register(c.name, "rules@example.org", kAnn, "", c.password);
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.title)) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.name << "\n" << a.body;
  }
  auto after = users_->List();
  ASSERT_TRUE(after.Ok());
  EXPECT_EQ(*after, *before);
}

// The addresses differ, so the name is the only thing the eight requests compete for. A loser may
// be stopped by the lookups or later by Create, and must get the same answer either way.
TEST_F(RegisterTest, OfConcurrentRegistrationsOfOneNameExactlyOneIsStored) {
  constexpr int kRequests = 8;
  std::atomic<int> created = 0;
  std::atomic<int> taken = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The counters are captured by reference, which holds because every thread is joined before
    // they go out of scope.
    threads.emplace_back([&, i] {
      auto a = Register("racer", "racer" + std::to_string(i) + "@example.org", kAnn);
      if (a.status == 201) ++created;
      if (a.status == 409 && a.body.find(kNameTaken) != std::string::npos) ++taken;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  // Only a 409 with the name's message is counted, so a single 500 or a wrong message leaves this
  // below 7.
  EXPECT_EQ(taken.load(), kRequests - 1);
  EXPECT_TRUE(Stored("racer").has_value());
}

// The counterpart with different names and one address. A loser that got past the lookups is told
// apart by store::IsMailTaken, after the tests for a taken name have found nothing.
TEST_F(RegisterTest, OfConcurrentRegistrationsOfOneAddressExactlyOneIsStored) {
  constexpr int kRequests = 6;
  std::atomic<int> created = 0;
  std::atomic<int> taken = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      auto a = Register("mail racer " + std::to_string(i), "shared@example.org", kAnn);
      if (a.status == 201) ++created;
      if (a.status == 409 && a.body.find(kMailTaken) != std::string::npos) ++taken;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(taken.load(), kRequests - 1);
  auto all = users_->List();
  ASSERT_TRUE(all.Ok());
  int holders = 0;
  std::string holder;
  // Any of "mail racer 0" to "mail racer 5" may have won, so the holder is searched for by
  // address.
  for (const auto& u : *all) {
    if (u.Email == "shared@example.org") {
      ++holders;
      holder = u.Name;
    }
  }
  ASSERT_EQ(holders, 1);
  // And that account signs in by its address.
  auto signedIn = users_->Validate("shared@example.org", "pw 1234");
  ASSERT_TRUE(signedIn.Ok() && signedIn->has_value());
  // All racers sent the same default password, so a successful sign-in alone would not tell which
  // account was reached; the name does.
  EXPECT_EQ((*signedIn)->Name, holder);
}

TEST_F(RegisterTest, RefusesTheFirstPathSegmentsOfTheSitesOwnPages) {
  for (const char* name : {"explore", "static", "data", "settings", "projects", "groups", "register", "signin",
                           "signout", "about", "dashboard", "markdown", "sanitize", "favicon.ico"}) {
    // Name and address are otherwise acceptable and free, which leaves the reserved word as the
    // ground for the refusal.
    auto a = Register(name, std::string(name) + "@reserved.example.org", kAnn);
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_THAT(a.body, HasSubstr("is used by the pages of this site")) << name;
    EXPECT_FALSE(Stored(name).has_value()) << name;
  }
  // Another letter case is another path segment, and reachable.
  for (const char* name : {"Explore", "static2", "my settings"}) {
    // Reserved names match whole and exactly: "Explore" differs in one letter's case, "static2" is
    // longer, and "my settings" merely contains a reserved word.
    EXPECT_EQ(Register(name, std::string(name) + "@allowed.example.org", kAnn).status, 201) << name;
  }
}

}  // namespace
}  // namespace vnx::web::handler::creation
