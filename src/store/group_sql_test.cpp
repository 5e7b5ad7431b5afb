/*
 * Runs the group store against the database of the StoreTest fixture, whose engine_ is shared by
 * the group, user and owner stores built on it. The tests write through Add, then check the
 * outcome through Get and List, or through raw SQL where ids and row counts matter. Scalar's
 * results are compared as text.
 */
#include "store/group_rows.h"
#include "store/group_sql.h"

#include <gmock/gmock.h>

#include "store/owner_rows.h"
#include "store/owner_sql.h"
#include "store/store_test_support.h"
#include "store/user_rows.h"
#include "store/user_sql.h"

namespace vnx::store {
namespace {

using domain::group::Group;
using domain::id::ActorID;
using domain::visibility::Visibility;
using platform::base::Time;

Group MakeGroup(std::string name, std::string description, Visibility v) {
  Group g;
  g.Name = std::move(name);
  g.Description = std::move(description);
  g.Visibility = v;
  g.CreationDate = Time::Date(2020, 2, 3, 4, 5, 6);
  return g;
}

using GroupStoreTest = testing::StoreTest;

TEST_F(GroupStoreTest, AddWritesTheOwnersRowAndTheGroupsRowWithOneId) {
  groupsSQL groups(engine_);
  auto g = MakeGroup("testers", "the testers", Visibility::Internal);
  // A member is given on purpose, so that the empty Members at the end shows that members are not
  // stored.
  g.Members["ann"] = domain::user::User{};
  ASSERT_TRUE(groups.Add(g).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM owners"), "1");
  // The join has no condition, which works because each table holds exactly one row; "1" is
  // SQLite's true for equal ids.
  EXPECT_EQ(Scalar("SELECT owners.id = \"groups\".id FROM owners, \"groups\""), "1");
  auto exists = ownersSQL(engine_).Exists(ActorID("testers"));
  ASSERT_TRUE(exists.Ok());
  EXPECT_TRUE(*exists);

  auto got = groups.Get(ActorID("testers"));
  ASSERT_TRUE(got.Ok());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->Description, "the testers");
  EXPECT_EQ((*got)->Visibility, Visibility::Internal);
  EXPECT_EQ((*got)->CreationDate, Time::Date(2020, 2, 3, 4, 5, 6));
  EXPECT_TRUE((*got)->Members.empty());
}

TEST_F(GroupStoreTest, GetFindsGroupsOnly) {
  domain::user::PasswordUser u;
  u.User.Name = "solo";
  u.Password = "pw";
  ASSERT_TRUE(usersSQL(engine_).Add(u).Ok());
  groupsSQL groups(engine_);
  // "solo" has an owners row but no groups row, "unknown" has neither; Get must answer both with
  // an empty optional, not an error.
  for (const char* name : {"solo", "unknown"}) {
    auto got = groups.Get(ActorID(name));
    ASSERT_TRUE(got.Ok());
    EXPECT_FALSE(got->has_value()) << name;
  }
  // The name is free among the groups but taken among the owners, so Add tries to insert and has
  // to fail.
  EXPECT_FALSE(groups.Add(MakeGroup("solo", "", Visibility::Public)).Ok());
}

TEST_F(GroupStoreTest, AddOfAnExistingNameKeepsTheIdAndReplacesNonEmptyValues) {
  groupsSQL groups(engine_);
  ASSERT_TRUE(groups.Add(MakeGroup("crew", "first", Visibility::Public)).Ok());
  const auto id = Scalar("SELECT id FROM \"groups\"");
  // The empty description and Visibility::Invalid count as not given and leave "first" and Public
  // in place, while the set creation date replaces the old one.
  auto again = MakeGroup("crew", "", Visibility::Invalid);
  again.CreationDate = Time::Date(2024, 1, 1, 0, 0, 0);
  ASSERT_TRUE(groups.Add(again).Ok());
  EXPECT_EQ(Scalar("SELECT id FROM \"groups\""), id);
  auto got = groups.Get(ActorID("crew"));
  ASSERT_TRUE(got.Ok() && got->has_value());
  EXPECT_EQ((*got)->Description, "first");
  EXPECT_EQ((*got)->Visibility, Visibility::Public);
  EXPECT_EQ((*got)->CreationDate, Time::Date(2024, 1, 1, 0, 0, 0));
  ASSERT_TRUE(groups.Add(MakeGroup("crew", "second", Visibility::Private)).Ok());
  got = groups.Get(ActorID("crew"));
  ASSERT_TRUE(got.Ok() && got->has_value());
  EXPECT_EQ((*got)->Description, "second");
  EXPECT_EQ((*got)->Visibility, Visibility::Private);
}

TEST_F(GroupStoreTest, AnUpdateOfAVanishedOwnerRowFailsAndStoresNothing) {
  groupsSQL groups(engine_);
  ASSERT_TRUE(groups.Add(MakeGroup("gone", "d", Visibility::Public)).Ok());
  // A groups row whose owners row has gone (possible only with foreign keys
  // off, as here for one script).
  ASSERT_TRUE(engine_->ExecScript("PRAGMA foreign_keys = OFF; DELETE FROM owners; PRAGMA foreign_keys = ON;").Ok());
  // The groups row is still found, so Add takes the update path. The owners update comes first,
  // meets 0 rows and fails, so the description stays "d".
  auto r = groups.Add(MakeGroup("gone", "changed", Visibility::Public));
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "1 error occurred:\n\t* invalid number of affected rows (0) when updating\n\n");
  EXPECT_EQ(Scalar("SELECT description FROM \"groups\""), "d");
}

TEST_F(GroupStoreTest, ListIsInByteOrder) {
  groupsSQL groups(engine_);
  auto empty = groups.List();
  ASSERT_TRUE(empty.Ok());
  EXPECT_TRUE(empty->empty());
  // Added out of order, so insertion order cannot pass for sorted order. In byte order "A" (65)
  // comes before "a" (97), which puts "Alpha" ahead of "alpha".
  for (const char* n : {"beta", "Alpha", "alpha"}) ASSERT_TRUE(groups.Add(MakeGroup(n, "", Visibility::Public)).Ok());
  auto list = groups.List();
  ASSERT_TRUE(list.Ok());
  std::vector<std::string> names;
  for (const auto& g : *list) names.push_back(g.Name);
  EXPECT_THAT(names, ::testing::ElementsAre("Alpha", "alpha", "beta"));
}

}  // namespace
}  // namespace vnx::store
