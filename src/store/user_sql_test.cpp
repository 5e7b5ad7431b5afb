/*
 * Runs the user store against a SQLite database and checks which accounts it stores, refuses and
 * signs in. The tests write through Add and Create, read back through Get, List, Validate and
 * SignInAccount, and look at the tables with raw SQL where the store's own calls would hide a
 * detail, such as the hash or the owners rows. Raw SQL also builds states that the store refuses
 * to write. Group and owner stores join in because users and groups take their names from one
 * owners table. The row counts expected here hold only if a test starts with no accounts.
 */
#include "store/user_rows.h"
#include "store/user_sql.h"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "domain/group/group.h"
#include "store/group_rows.h"
#include "store/group_sql.h"
#include "store/owner_rows.h"
#include "store/owner_sql.h"
#include "store/store_test_support.h"

namespace vnx::store {
namespace {

using domain::id::ActorID;
using domain::user::PasswordUser;
using domain::user::User;
using platform::base::Time;
using ::testing::HasSubstr;

// The display name is built from u.User.Name because `name` has been moved from by then: "alice"
// gives "Display alice". The fixed registration date lets a test compare it exactly after a round
// trip.
PasswordUser Account(std::string name, std::string email, std::string password, bool admin = false) {
  PasswordUser u;
  u.User.Name = std::move(name);
  u.User.DisplayName = "Display " + u.User.Name;
  u.User.Email = std::move(email);
  u.User.RegistrationDate = Time::Date(2021, 3, 4, 5, 6, 7);
  u.User.IsAdmin = admin;
  u.Password = std::move(password);
  return u;
}

class UserStoreTest : public testing::StoreTest {
 protected:
  // The store holds nothing but the shared engine, so stores from separate calls see the same
  // accounts. The threaded tests rely on this and build one per registration.
  usersSQL Users() { return usersSQL(engine_); }
};

TEST_F(UserStoreTest, AddStoresABcryptHashAndValidatesByNameOrMail) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("alice", "alice@example.org", "wonderland", true)).Ok());
  const std::string hash = Scalar("SELECT password_hash FROM users WHERE name = 'alice'");
  // A bcrypt hash is 7 characters of version and cost, 22 of salt and 31 of digest, 60 in all; the
  // prefix below pins version 2a and cost 10.
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
  // SQLite's typeof tells how this value was stored, whatever type the column declares; a hash
  // bound as a string would show as "text" here.
  EXPECT_EQ(Scalar("SELECT typeof(password_hash) FROM users"), "blob");
  // The owners row is inserted first and its generated id is copied into the users row, so the two
  // must agree.
  EXPECT_EQ(Scalar("SELECT owners.id = users.id FROM owners JOIN users ON owners.name = users.name"), "1");

  for (const char* id : {"alice", "alice@example.org"}) {
    auto v = users.Validate(id, "wonderland");
    ASSERT_TRUE(v.Ok()) << v.Err().Message();
    ASSERT_TRUE(v->has_value()) << id;
    EXPECT_EQ((*v)->Name, "alice");
    EXPECT_EQ((*v)->DisplayName, "Display alice");
    EXPECT_EQ((*v)->RegistrationDate, Time::Date(2021, 3, 4, 5, 6, 7));
    EXPECT_TRUE((*v)->IsAdmin);
  }
  // A wrong password is an empty result, not an error. Letter case and a trailing space count, so
  // nothing may trim or fold the password before it is compared.
  for (const char* pw : {"Wonderland", "", "wonderland "}) {
    auto v = users.Validate("alice", pw);
    ASSERT_TRUE(v.Ok());
    EXPECT_FALSE(v->has_value()) << pw;
  }
  auto unknown = users.Validate("bob", "wonderland");
  ASSERT_TRUE(unknown.Ok());
  EXPECT_FALSE(unknown->has_value());
}

// A database from before names and addresses were kept apart may hold an
// account named like another account's address: the name's owner keeps
// signing in by it.
TEST_F(UserStoreTest, ValidateChecksTheNamedUserBeforeAMailMatch) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("carol", "carol@example.org", "carols")).Ok());
  ASSERT_TRUE(users.Add(Account("dave", "dave@example.org", "daves")).Ok());
  // Add would refuse this address, since it is dave's name, so the older state has to be written
  // by hand.
  Exec("UPDATE users SET email = 'dave' WHERE name = 'carol'");
  auto byName = users.Validate("dave", "daves");
  ASSERT_TRUE(byName.Ok() && byName->has_value());
  EXPECT_EQ((*byName)->Name, "dave");
  // Carol's password is right for the account whose address is "dave", but the lookup stops at the
  // account of that name and never reaches hers.
  auto notCarol = users.Validate("dave", "carols");
  ASSERT_TRUE(notCarol.Ok());
  EXPECT_FALSE(notCarol->has_value());
  auto account = users.SignInAccount("dave");
  ASSERT_TRUE(account.Ok() && account->has_value());
  EXPECT_EQ((*account)->Name, "dave");
  // Both accounts can still be saved, the pair kept as it is.
  ASSERT_TRUE(users.Add(Account("dave", "dave@example.org", "new daves")).Ok());
  // "dave" equals the address already stored for carol, so Add does not treat it as new and skips
  // the check that would refuse it.
  ASSERT_TRUE(users.Add(Account("carol", "dave", "new carols")).Ok());
  auto dave = users.Validate("dave", "new daves");
  ASSERT_TRUE(dave.Ok() && dave->has_value());
  EXPECT_EQ((*dave)->Name, "dave");
}

// Sign-in looks for the name first, so a name that is another account's
// address would catch that account's sign-ins by address: neither Create
// nor Add makes such a pair, in either order.
TEST_F(UserStoreTest, NoNameBecomesAnotherAccountsAddress) {
  auto users = Users();
  ASSERT_TRUE(users.Create(Account("admin", "admin@example.org", "admins")).Ok());
  ASSERT_TRUE(users.Create(Account("claimed@example.org", "c@example.org", "claimers")).Ok());
  struct Case {
    const char* what;
    PasswordUser account;
    bool nameTaken;  // else the address is in use
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a name that is an address", Account("admin@example.org", "x@example.org", "pw"), true,
       "the name \"admin@example.org\" is already taken as the e-mail address of another account"},
      {"an address that is a name", Account("later", "claimed@example.org", "pw"), false,
       "the e-mail address \"claimed@example.org\" is already in use as the name of another account"},
      {"an address that is an address", Account("later", "admin@example.org", "pw"), false,
       "the e-mail address \"admin@example.org\" is already in use"},
  };
  for (const Case& c : cases) {
    // A refused account leaves no row behind, so the same one can be tried through both calls.
    // None of these names is stored, so Add takes its insert path here, not its update path.
    for (bool create : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (create ? " (Create)" : " (Add)"));
      auto r = create ? users.Create(c.account) : users.Add(c.account);
      ASSERT_FALSE(r.Ok());
      // The kind of refusal travels as a typed cause beside the message, and callers tell the two
      // apart by it; exactly one of them must hold.
      EXPECT_EQ(IsNameTaken(r.Err()), c.nameTaken) << r.Err().Message();
      EXPECT_EQ(IsMailTaken(r.Err()), !c.nameTaken) << r.Err().Message();
      EXPECT_THAT(r.Err().Message(), HasSubstr(c.message));
    }
  }
  // An existing account does not take another's name as its new address.
  auto moved = users.Add(Account("admin", "claimed@example.org", "admins"));
  ASSERT_FALSE(moved.Ok());
  EXPECT_TRUE(IsMailTaken(moved.Err()));
  // Still the two accounts made at the start: the refused tries added none.
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "2");
  EXPECT_EQ(Scalar("SELECT email FROM users WHERE name = 'admin'"), "admin@example.org");
  // An account's own address may be its name.
  EXPECT_TRUE(users.Create(Account("self@example.org", "self@example.org", "pw")).Ok());
  // The address equals the stored one, so this update runs no check at all; in the Create above,
  // no other account held the name or the address.
  EXPECT_TRUE(users.Add(Account("self@example.org", "self@example.org", "pw2")).Ok());
  // Sign-in by each address reaches the account that holds it.
  for (const auto& [identifier, name] :
       std::vector<std::pair<std::string, std::string>>{{"admin@example.org", "admin"},
                                                        {"claimed@example.org", "claimed@example.org"},
                                                        {"c@example.org", "claimed@example.org"},
                                                        {"nobody@example.org", ""}}) {
    auto account = users.SignInAccount(identifier);
    ASSERT_TRUE(account.Ok());
    EXPECT_EQ(account->has_value() ? (*account)->Name : "", name) << identifier;
  }
}

TEST_F(UserStoreTest, EmptyIdentifiersFindOnlyEmptyNames) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("erin", "erin@example.org", "pw")).Ok());
  auto got = users.Get(ActorID(""));
  ASSERT_TRUE(got.Ok());
  EXPECT_FALSE(got->has_value());
  // Erin has both a name and an address, so the empty identifier matches neither lookup.
  auto v = users.Validate("", "pw");
  ASSERT_TRUE(v.Ok());
  EXPECT_FALSE(v->has_value());
}

TEST_F(UserStoreTest, ABrokenStoredHashIsAnError) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("frank", "f@example.org", "pw")).Ok());
  // The cast keeps the value a blob, as Add stores it, so only its content is wrong.
  Exec("UPDATE users SET password_hash = CAST('not a hash' AS BLOB)");
  auto v = users.Validate("frank", "pw");
  ASSERT_FALSE(v.Ok());
  EXPECT_THAT(v.Err().Message(), ::testing::StartsWith("1 error occurred:\n\t* "));
}

// An update sets only the fields that are given. An empty display name and a false admin flag
// count as not given, so saving gina with admin false does not take the flag away.
TEST_F(UserStoreTest, AddOfAnExistingNameUpdatesAndKeepsIdAndAdminFlag) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("gina", "g@example.org", "old", true)).Ok());
  const std::string id = Scalar("SELECT id FROM users WHERE name = 'gina'");
  auto again = Account("gina", "new@example.org", "new", false);
  again.User.DisplayName = "";
  again.User.RegistrationDate = Time::Date(2022, 1, 1, 0, 0, 0);
  ASSERT_TRUE(users.Add(again).Ok());
  EXPECT_EQ(Scalar("SELECT id FROM users WHERE name = 'gina'"), id);
  auto got = users.Get(ActorID("gina"));
  ASSERT_TRUE(got.Ok() && got->has_value());
  EXPECT_EQ((*got)->Email, "new@example.org");
  EXPECT_EQ((*got)->DisplayName, "Display gina");  // empty leaves it
  EXPECT_EQ((*got)->RegistrationDate, Time::Date(2022, 1, 1, 0, 0, 0));
  EXPECT_TRUE((*got)->IsAdmin);
  auto v = users.Validate("gina", "new");
  ASSERT_TRUE(v.Ok());
  EXPECT_TRUE(v->has_value());
}

TEST_F(UserStoreTest, EveryNewPasswordGivesANewCredentialStamp) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("kim", "kim@example.org", "one")).Ok());
  auto first = users.Get(ActorID("kim"));
  ASSERT_TRUE(first.Ok() && first->has_value());
  EXPECT_NE((*first)->CredentialStamp, 0);
  ASSERT_TRUE(users.Add(Account("kim", "kim@example.org", "two")).Ok());
  // Get reads through the record cache, so this also needs the save in between to keep the first
  // Get's account from being served again.
  auto second = users.Get(ActorID("kim"));
  ASSERT_TRUE(second.Ok() && second->has_value());
  // Stamps are 63 random bits, so two equal ones by chance are not a practical concern.
  EXPECT_NE((*second)->CredentialStamp, (*first)->CredentialStamp);
  // The sign-in hands out the stamp it checked the password against.
  auto signedIn = users.Validate("kim", "two");
  ASSERT_TRUE(signedIn.Ok() && signedIn->has_value());
  EXPECT_EQ((*signedIn)->CredentialStamp, (*second)->CredentialStamp);
}

TEST_F(UserStoreTest, CreateRefusesAnAddressThatAnAccountHas) {
  auto users = Users();
  ASSERT_TRUE(users.Create(Account("lou", "lou@example.org", "pw")).Ok());
  auto second = users.Create(Account("lou two", "lou@example.org", "pw"));
  ASSERT_FALSE(second.Ok());
  EXPECT_TRUE(IsMailTaken(second.Err())) << second.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM users WHERE name = 'lou two'"), "0");
  // The owners row is written before the users row, so one left behind would keep the name taken
  // without an account.
  EXPECT_EQ(Scalar("SELECT count(*) FROM owners WHERE name = 'lou two'"), "0");
  // A save that bypasses the check meets the unique index.
  EXPECT_FALSE(users.Add(Account("lou three", "lou@example.org", "pw")).Ok());
  // Text alone does not make an error a taken address; it has to carry the typed cause.
  EXPECT_FALSE(IsMailTaken(platform::base::Error("the name is taken")));
}

TEST_F(UserStoreTest, CreateNeverOverwritesAnExistingAccountOrGroup) {
  auto users = Users();
  ASSERT_TRUE(users.Create(Account("hank", "h@example.org", "first")).Ok());
  auto second = users.Create(Account("hank", "other@example.org", "second"));
  ASSERT_FALSE(second.Ok());
  EXPECT_EQ(second.Err().Message(), "1 error occurred:\n\t* the name \"hank\" is already taken\n\n");
  // The first password still works, so the refused Create did not replace the stored hash.
  auto v = users.Validate("hank", "first");
  ASSERT_TRUE(v.Ok());
  EXPECT_TRUE(v->has_value());

  domain::group::Group g;
  g.Name = "team";
  ASSERT_TRUE(groupsSQL(engine_).Add(g).Ok());
  EXPECT_FALSE(users.Create(Account("team", "t@example.org", "x")).Ok());
  // Add of a group's name fails on the unique owner name and stores nothing.
  auto add = users.Add(Account("team", "t@example.org", "x"));
  // Add looks for the name among users only, finds none and goes on to insert; the owners insert
  // then fails, before any users row is written.
  ASSERT_FALSE(add.Ok());
  EXPECT_THAT(add.Err().Message(), HasSubstr("UNIQUE"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM users WHERE name = 'team'"), "0");
}

TEST_F(UserStoreTest, ConcurrentRegistrationsOfOneNameMakeOneAccount) {
  constexpr int kThreads = 8;
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Hashing runs outside the transaction, so the threads overlap there and then queue for the
      // write lock. The first one in stores ivy; the others then find her owners row and are
      // refused.
      if (Users().Create(Account("ivy", "ivy@example.org", "pw" + std::to_string(t))).Ok()) ++made;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM owners"), "1");
}

TEST_F(UserStoreTest, ManyConcurrentAccountsAreAllStored) {
  constexpr int kThreads = 8;
  constexpr int kEach = 3;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        auto name = "user" + std::to_string(t) + "_" + std::to_string(k);
        // Names and addresses all differ, 8 * 3 = 24 accounts, so no save may be refused, and
        // waiting for the write lock must not turn into an error.
        if (!Users().Add(Account(name, name + "@example.org", "pw")).Ok()) ++failed;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), std::to_string(kThreads * kEach));
}

TEST_F(UserStoreTest, ListIsInByteOrder) {
  auto users = Users();
  auto empty = users.List();
  ASSERT_TRUE(empty.Ok());
  EXPECT_TRUE(empty->empty());
  for (const char* n : {"anna", "Zoe", "bert"}) ASSERT_TRUE(users.Add(Account(n, n, "pw")).Ok());
  auto list = users.List();
  ASSERT_TRUE(list.Ok());
  std::vector<std::string> names;
  for (const auto& u : *list) names.push_back(u.Name);
  // 'Z' (0x5A) sorts before 'a' (0x61); an order without regard to case would give anna, bert,
  // Zoe.
  EXPECT_THAT(names, ::testing::ElementsAre("Zoe", "anna", "bert"));
}

TEST_F(UserStoreTest, OwnerLookupsAndTheirErrors) {
  auto users = Users();
  ASSERT_TRUE(users.Add(Account("jo", "jo@example.org", "pw")).Ok());
  domain::group::Group g;
  g.Name = "crew";
  ASSERT_TRUE(groupsSQL(engine_).Add(g).Ok());

  ownersSQL owners(engine_);
  for (const char* name : {"jo", "crew"}) {
    auto e = owners.Exists(ActorID(name));
    ASSERT_TRUE(e.Ok());
    EXPECT_TRUE(*e) << name;
  }
  auto none = owners.Exists(ActorID("nobody"));
  ASSERT_TRUE(none.Ok());
  EXPECT_FALSE(*none);

  // The quote inside the name shows that the message escapes it.
  auto missing = lookupOwnerRowID(*engine_, "no\"body");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "no owner with name \"no\\\"body\"");
  auto byId = getOwnerRowByID(*engine_, 99);
  ASSERT_FALSE(byId.Ok());
  EXPECT_EQ(byId.Err().Message(), "no owner with the id 99");

  auto id = lookupUserRowIDForUser(*engine_, "jo");
  ASSERT_TRUE(id.Ok());
  EXPECT_GT(*id, 0);
  // Unlike the owner lookups above, a missing user is no error here: callers must test for 0.
  auto zero = lookupUserRowIDForUser(*engine_, "nobody");
  ASSERT_TRUE(zero.Ok());
  EXPECT_EQ(*zero, 0);
  // "crew" is an owner but not a user, so it is skipped like the unknown name, and "jo" given
  // twice yields one id.
  auto ids = lookupUserRowIDs(*engine_, {"jo", "crew", "nobody", "jo"});
  ASSERT_TRUE(ids.Ok());
  EXPECT_THAT(*ids, ::testing::ElementsAre(*id));
  // An empty list of names must select no users, not all of them.
  auto noIds = lookupUserRowIDs(*engine_, {});
  ASSERT_TRUE(noIds.Ok());
  EXPECT_TRUE(noIds->empty());
}

}  // namespace
}  // namespace vnx::store
