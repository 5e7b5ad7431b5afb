/*
 * Checks how items are numbered, how a list is split into done and undone, and that a list
 * survives the trip through JSON text.
 */
#include "domain/task/task.h"

#include <gtest/gtest.h>

namespace vnx::domain::task {
namespace {

const id::ProjectID kShop = id::NewProjectID(id::ActorID("alice"), "Shop");

// Adds a case assignment without a deadline and hands the list back, so that calls can be chained.
List& Add(List& list, const std::string& test) {
  return list.AddItem(id::ActorID("alice"), kShop, Type::Assignment, ReferenceType::Case, test, base::Time());
}

TEST(TaskList, AddItemNumbersAfterTheItemsHeld) {
  List list = NewList("tom");
  EXPECT_EQ(list.Username, "tom");
  EXPECT_TRUE(list.Tasks.empty());
  Add(list, "Login");
  ASSERT_EQ(list.Tasks.size(), 1u);
  const Item& first = list.Tasks[0];
  EXPECT_EQ(first.Index, 0);
  EXPECT_EQ(first.Author, id::ActorID("alice"));
  EXPECT_EQ(first.ProjectID, kShop);
  EXPECT_EQ(first.ProjectImage, "");
  EXPECT_EQ(first.Reference, (Reference{"Login", ReferenceType::Case}));
  EXPECT_TRUE(first.Deadline.IsZero());
  // The creation date is the current time, so only its missing fraction of a second can be
  // checked.
  EXPECT_EQ(first.CreationDate.Nanosecond(), 0);
  EXPECT_FALSE(first.Done);
  // The inner call returns the list itself, so b and c become 1 and 2. Had c gone elsewhere, d
  // would get 2 instead of 3.
  Add(Add(list, "b"), "c");
  Add(list, "d");
  EXPECT_EQ(list.Tasks.back().Index, 3);
  EXPECT_EQ(list.Tasks.back().Reference.ID, "d");
}

TEST(TaskList, DoneAndUndoneAreIndependentCopiesInOrder) {
  List list = NewList("tom");
  for (const char* t : {"a", "b", "c", "d"}) Add(list, t);
  EXPECT_TRUE(list.GetTaskDone().empty());
  // Marking b and d leaves a and c, so neither half is a plain run of the list and the order is
  // really tested.
  list.Tasks[1].Done = true;
  list.Tasks[3].Done = true;
  auto undone = list.GetTaskUndone();
  ASSERT_EQ(undone.size(), 2u);
  EXPECT_EQ(undone[0].Reference.ID, "a");
  EXPECT_EQ(undone[1].Reference.ID, "c");
  undone[0].Done = true;
  EXPECT_FALSE(list.Tasks[0].Done);
  ASSERT_EQ(list.GetTaskDone().size(), 2u);
  EXPECT_EQ(list.GetTaskDone()[1].Reference.ID, "d");
}

TEST(TaskListJson, RoundTrips) {
  List list = NewList("tom");
  // Sequence, the deadline and the done mark below all differ from the defaults, so losing one of
  // them on the way would show.
  list.AddItem(id::ActorID("alice"), kShop, Type::Assignment, ReferenceType::Sequence, "Nightly",
               base::Time::Date(2030, 1, 1, 0, 0, 0));
  list.Tasks[0].Done = true;
  List back;
  ASSERT_TRUE(FromJson(*base::ParseJson(base::ToJsonText(ToJson(list))), back).Ok());
  // ProjectID's JSON form carries only the owner.
  EXPECT_EQ(back.Tasks[0].ProjectID.Owner(), "alice");
  // Put back by hand so that the comparison can cover all the other fields.
  back.Tasks[0].ProjectID = kShop;
  EXPECT_EQ(back, list);
}

}  // namespace
}  // namespace vnx::domain::task
