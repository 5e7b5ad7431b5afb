/*
 * Checks how a new user is trimmed and stamped, how PasswordUser forwards to the user it holds,
 * and what the JSON form writes, accepts and refuses.
 */
#include "domain/user/user.h"

#include <gtest/gtest.h>

namespace vnx::domain::user {
namespace {

TEST(NewUser, TrimsTheTextsAndStampsTheRegistration) {
  // The second of slack allows for rounding: a registration at 10:00:00.4 becomes 10:00:00, which
  // is earlier than the moment read just before it.
  const auto before = base::Time::Now().Add(-base::kSecond);
  // The e-mail ends in a no-break space (C2 A0 in UTF-8), so trimming ASCII white space alone
  // would fail here.
  User u = New(" \tAlice Doe \n", "\t alice ", "  alice@example.org\xc2\xa0", true);
  EXPECT_EQ(u.DisplayName, "Alice Doe");
  EXPECT_EQ(u.Name, "alice");
  EXPECT_EQ(u.Email, "alice@example.org");
  EXPECT_TRUE(u.IsAdmin);
  EXPECT_EQ(u.RegistrationDate.Nanosecond(), 0);
  EXPECT_EQ(u.RegistrationDate.GetZone(), base::Time::Zone::kUTC);
  EXPECT_FALSE(u.RegistrationDate.Before(before));
  EXPECT_EQ(New("x", " \t ", "y", false).Name, "");
  EXPECT_EQ(u.ID(), id::ActorID("alice"));
}

TEST(PasswordUser, ForwardsToItsUser) {
  PasswordUser p{New("A", "alice", "a@b", false), "secret"};
  EXPECT_EQ(p.ID(), id::ActorID("alice"));
  EXPECT_EQ(p.Name(), "alice");
  EXPECT_EQ(p.Password, "secret");
}

TEST(UserJson, RoundTripsWithTheFieldsInOrder) {
  // CredentialStamp stays 0, as the JSON does not carry it and the comparison at the end covers it
  // too.
  User u{"Alice", "alice", "a@x", base::Time::Date(2023, 5, 1, 10, 0, 1), true};
  const std::string text = base::ToJsonText(ToJson(u));
  EXPECT_EQ(
      text,
      R"({"DisplayName":"Alice","Name":"alice","Email":"a@x","RegistrationDate":"2023-05-01T10:00:01Z","IsAdmin":true})");
  User back;
  ASSERT_TRUE(FromJson(*base::ParseJson(text), back).Ok());
  EXPECT_EQ(back, u);
}

TEST(UserJson, MatchesKeysWithoutRegardToCaseAndRefusesWrongKinds) {
  User u;
  // The unknown key "Other" is passed over, and the absent fields cause no error.
  ASSERT_TRUE(FromJson(*base::ParseJson(R"({"name":"bob","ISADMIN":true,"Other":1})"), u).Ok());
  EXPECT_EQ(u.Name, "bob");
  EXPECT_TRUE(u.IsAdmin);
  EXPECT_FALSE(FromJson(*base::ParseJson(R"({"Name":5})"), u).Ok());
  EXPECT_FALSE(FromJson(*base::ParseJson(R"({"RegistrationDate":"yesterday"})"), u).Ok());
  EXPECT_FALSE(FromJson(*base::ParseJson(R"([1])"), u).Ok());
}

}  // namespace
}  // namespace vnx::domain::user
