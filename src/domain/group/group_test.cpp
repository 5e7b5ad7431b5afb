/*
 * Checks that a new group is cleaned up but not validated, and that a group written as JSON reads
 * back equal, members included.
 */
#include "domain/group/group.h"

#include <gtest/gtest.h>

namespace vnx::domain::group {
namespace {

TEST(NewGroup, TrimsNameAndDescriptionAndKeepsTheRest) {
  Group g = NewGroup("  testers \n", "\tThe testers. ", visibility::Visibility::Invalid, {});
  EXPECT_EQ(g.Name, "testers");
  EXPECT_EQ(g.Description, "The testers.");
  // An invalid visibility comes through unchanged, as creation refuses nothing.
  EXPECT_EQ(g.Visibility, visibility::Visibility::Invalid);
  EXPECT_TRUE(g.Members.empty());
  EXPECT_EQ(g.CreationDate.Nanosecond(), 0);
  EXPECT_EQ(g.ID(), id::ActorID("testers"));
  EXPECT_EQ(g.ItemName(), "testers");
  EXPECT_EQ(g.ItemVisibility(), visibility::Visibility::Invalid);
}

TEST(GroupJson, RoundTrips) {
  Group g{"team",
          "d",
          visibility::Visibility::Private,
          {{"bob", user::User{"Bob", "bob", "b@x", base::Time::Date(2020, 1, 2, 3, 4, 5), false}}},
          base::Time::Date(2021, 2, 3, 4, 5, 6)};
  const std::string text = base::ToJsonText(ToJson(g));
  // Compares only the start of the text, which fixes the order of the keys and Private being
  // written as the number 3.
  EXPECT_EQ(text.rfind(R"({"Name":"team","Description":"d","Visibility":3,"Members":{"bob":{"DisplayName":"Bob")", 0),
            0u)
      << text;
  // Starts out empty, so the equality below holds only if each field was read from the text.
  Group back;
  ASSERT_TRUE(FromJson(*base::ParseJson(text), back).Ok());
  EXPECT_EQ(back, g);
}

}  // namespace
}  // namespace vnx::domain::group
