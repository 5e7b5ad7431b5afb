// The task list store: lists with their items resolved to names, the done
// flag as the only change of a stored item, items of deleted tests, and
// concurrent assignments to one tester.

#include <thread>

#include <gmock/gmock.h>

#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/gone_error.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/storeuploads/storeuploads.h"
#include "store/task_rows.h"
#include "store/task_sql.h"
#include "store/test_records_support.h"

namespace vnx::store {
namespace {

using domain::task::Item;
using domain::task::List;
using domain::task::ReferenceType;
using domain::task::Type;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace id = domain::id;
namespace base = platform::base;

std::vector<int32_t> Indexes(const List& list) {
  std::vector<int32_t> out;
  for (const auto& i : list.Tasks) out.push_back(i.Index);
  return out;
}

class TaskStoreTest : public testing::StoredRecordsTest {
 protected:
  void SetUp() override {
    StoredRecordsTest::SetUp();
    if (HasFatalFailure()) return;
    store_ = std::make_shared<taskSQL>(engine_);
    a_ = AddCase(demo_, "A");
    auto s = domain::test::NewTestSequence("S", {.Cases = {a_}}, {}, demo_);
    ASSERT_TRUE(sequencesSQL(engine_).Add(s).Ok());
  }

  List Load(const std::string& user) {
    auto l = store_->Get(user);
    EXPECT_TRUE(l.Ok()) << l.Err().Message();
    EXPECT_TRUE(l.Ok() && l->has_value());
    return l.Ok() && l->has_value() ? **l : List{};
  }

  // Assigns the test to bob, as the assignment handler does.
  void Assign(ReferenceType kind, const std::string& test, base::Time deadline = {}) {
    List list = Load("bob");
    list.AddItem(id::ActorID("alice"), demo_, Type::Assignment, kind, test, deadline);
    auto r = store_->Add(list);
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
  }

  domain::test::Case a_;
  std::shared_ptr<taskSQL> store_;
};

TEST_F(TaskStoreTest, AUserWithoutTasksHasAnEmptyListAndAnUnknownNameNone) {
  auto list = Load("bob");
  EXPECT_EQ(list.Username, "bob");
  EXPECT_TRUE(list.Tasks.empty());
  auto unknown = store_->Get("nobody");
  ASSERT_TRUE(unknown.Ok());
  EXPECT_FALSE(unknown->has_value());
}

TEST_F(TaskStoreTest, StoresItemsAndLoadsThemNewestFirstWithTheirNames) {
  const auto deadline = base::Time::Date(2030, 1, 2, 3, 4, 5);
  Assign(ReferenceType::Case, "A", deadline);
  Assign(ReferenceType::Sequence, "S");
  Assign(ReferenceType::Case, "A");

  auto list = Load("bob");
  EXPECT_THAT(Indexes(list), ElementsAre(2, 1, 0));
  const Item& first = list.Tasks.back();
  EXPECT_EQ(first.Author, id::ActorID("alice"));
  EXPECT_EQ(first.ProjectID, demo_);
  EXPECT_EQ(first.ProjectImage, storeuploads::kPlaceholderImage);
  EXPECT_EQ(first.Type, Type::Assignment);
  EXPECT_EQ(first.Reference.ID, "A");
  EXPECT_EQ(first.Reference.Type, ReferenceType::Case);
  EXPECT_EQ(first.Deadline, deadline);
  EXPECT_FALSE(first.CreationDate.IsZero());
  EXPECT_FALSE(first.Done);
  EXPECT_EQ(list.Tasks[1].Reference.ID, "S");
  EXPECT_EQ(list.Tasks[1].Reference.Type, ReferenceType::Sequence);
  EXPECT_TRUE(list.Tasks[1].Deadline.IsZero());
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_lists"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "3");
}

TEST_F(TaskStoreTest, OnlyTheDoneFlagOfAStoredItemChanges) {
  Assign(ReferenceType::Case, "A", base::Time::Date(2030, 1, 1, 0, 0, 0));
  Assign(ReferenceType::Case, "A");
  List list = Load("bob");
  list.Tasks[1].Done = true;  // index 0
  list.AddItem(id::ActorID("bob"), demo_, Type::Assignment, ReferenceType::Sequence, "S", {});
  ASSERT_TRUE(store_->Add(list).Ok());
  // Marked undone again, with other values it does not store.
  list = Load("bob");
  ASSERT_EQ(list.Tasks.size(), 3u);
  list.Tasks[2].Done = false;
  list.Tasks[1].Done = true;
  ASSERT_TRUE(store_->Add(list).Ok());

  list = Load("bob");
  EXPECT_THAT(Indexes(list), ElementsAre(2, 1, 0));
  EXPECT_EQ(list.Tasks[0].Author, id::ActorID("bob"));
  EXPECT_FALSE(list.Tasks[0].Done);
  EXPECT_TRUE(list.Tasks[1].Done);
  EXPECT_FALSE(list.Tasks[2].Done);
  EXPECT_EQ(list.Tasks[2].Deadline, base::Time::Date(2030, 1, 1, 0, 0, 0));
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "3");
}

TEST_F(TaskStoreTest, ItemsOfDeletedTestsAreLeftOutAndTheRestStays) {
  Assign(ReferenceType::Case, "A");
  Assign(ReferenceType::Sequence, "S");
  auto b = AddCase(demo_, "B");
  Assign(ReferenceType::Case, "B");

  ASSERT_TRUE(casesSQL(engine_).Delete(a_).Ok());
  auto list = Load("bob");
  ASSERT_EQ(list.Tasks.size(), 2u);
  EXPECT_EQ(list.Tasks[0].Reference.ID, "B");
  EXPECT_EQ(list.Tasks[1].Reference.ID, "S");

  auto s = sequencesSQL(engine_).Get(id::NewTestID(demo_, "S", id::TestKind::Sequence));
  ASSERT_TRUE(s.Ok() && s->has_value());
  ASSERT_TRUE(sequencesSQL(engine_).Delete(**s).Ok());
  // An item whose reference no row answers (written by an older schema).
  Exec(
      "INSERT INTO todo_items (todo_item_index, list_id, author_id, project_id, reference_id, reference_type) "
      "SELECT 7, id, user_id, ?, 999, 1 FROM todo_lists",
      {b.ProjectID});
  list = Load("bob");
  ASSERT_EQ(list.Tasks.size(), 1u);
  EXPECT_EQ(list.Tasks[0].Reference.ID, "B");

  // A new assignment after items were left out takes an index no stored
  // item holds (the sequence's item went with the sequence), and nothing
  // stored is overwritten.
  Assign(ReferenceType::Case, "B");
  // The deleted case's item went with it, as the sequence's did.
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "3");
  list = Load("bob");
  EXPECT_THAT(Indexes(list), ElementsAre(2, 1));
  // Once more: index 2 is taken by another item, so the next free one.
  Assign(ReferenceType::Case, "B", base::Time::Date(2032, 1, 1, 0, 0, 0));
  list = Load("bob");
  EXPECT_THAT(Indexes(list), ElementsAre(8, 2, 1));
}

// The assignees by name, those whose tasks are all done marked so.
std::vector<std::string> Names(const base::Result<std::vector<Assignee>>& assignees) {
  EXPECT_TRUE(assignees.Ok()) << assignees.Err().Message();
  std::vector<std::string> out;
  if (assignees.Ok()) {
    for (const auto& a : *assignees) out.push_back(a.Open ? a.User.Name : a.User.Name + " (done)");
  }
  return out;
}

TEST_F(TaskStoreTest, AssigneesAreTheUsersWithATaskAboutTheTestOpenOrDone) {
  const id::TestID caseA = id::NewTestID(demo_, "A", id::TestKind::Case);
  const id::TestID sequenceS = id::NewTestID(demo_, "S", id::TestKind::Sequence);
  EXPECT_TRUE(Names(store_->Assignees(caseA)).empty());

  Assign(ReferenceType::Case, "A");
  Assign(ReferenceType::Case, "A");  // twice: named once
  List alice = domain::task::NewList("alice");
  alice.AddItem(id::ActorID("bob"), demo_, Type::Assignment, ReferenceType::Sequence, "S", {});
  ASSERT_TRUE(store_->Add(alice).Ok());
  // The case and the sequence of the same name are told apart.
  AddCase(demo_, "S");
  EXPECT_THAT(Names(store_->Assignees(caseA)), ElementsAre("bob"));
  EXPECT_THAT(Names(store_->Assignees(sequenceS)), ElementsAre("alice"));
  // By the row ids a page loaded the test with, the same; a record never
  // stored (row id 0) is looked up by its name.
  ASSERT_NE(a_.Id, 0);
  ASSERT_NE(a_.ProjectID, 0);
  EXPECT_THAT(Names(store_->LoadedAssignees(caseA, a_.ProjectID, a_.Id)), ElementsAre("bob"));
  EXPECT_THAT(Names(store_->LoadedAssignees(caseA, 0, 0)), ElementsAre("bob"));
  EXPECT_THAT(Names(store_->LoadedAssignees(caseA, a_.ProjectID, 0)), ElementsAre("bob"));
  auto sequence = sequencesSQL(engine_).Get(sequenceS);
  ASSERT_TRUE(sequence.Ok() && sequence->has_value());
  EXPECT_THAT(Names(store_->LoadedAssignees(sequenceS, (*sequence)->ProjectId, (*sequence)->Id)), ElementsAre("alice"));
  EXPECT_TRUE(Names(store_->Assignees(id::NewTestID(demo_, "S", id::TestKind::Case))).empty());
  EXPECT_TRUE(Names(store_->Assignees(id::NewTestID(demo_, "missing", id::TestKind::Case))).empty());
  EXPECT_TRUE(
      Names(store_->Assignees(id::NewTestID(id::NewProjectID(id::ActorID("alice"), "none"), "A", id::TestKind::Case)))
          .empty());

  // One open task of the two keeps the tester open; with both done the
  // tester is still named, as done.
  List bob = Load("bob");
  bob.Tasks[0].Done = true;
  ASSERT_TRUE(store_->Add(bob).Ok());
  EXPECT_THAT(Names(store_->Assignees(caseA)), ElementsAre("bob"));
  bob = Load("bob");
  for (auto& item : bob.Tasks) item.Done = true;
  ASSERT_TRUE(store_->Add(bob).Ok());
  EXPECT_THAT(Names(store_->Assignees(caseA)), ElementsAre("bob (done)"));
  Assign(ReferenceType::Case, "A");
  EXPECT_THAT(Names(store_->Assignees(caseA)), ElementsAre("bob"));
}

TEST_F(TaskStoreTest, ConcurrentAssignmentsToOneTesterLoseNoItem) {
  Assign(ReferenceType::Case, "A");
  constexpr int kThreads = 6;
  const List base = Load("bob");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Every thread read the list before any of them saved.
      List list = base;
      list.AddItem(id::ActorID("alice"), demo_, Type::Assignment, i % 2 ? ReferenceType::Case : ReferenceType::Sequence,
                   i % 2 ? "A" : "S", base::Time::Date(2031, 1, 1, 0, 0, i));
      if (!taskSQL(engine_).Add(list).Ok()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto list = Load("bob");
  EXPECT_THAT(Indexes(list), ElementsAre(6, 5, 4, 3, 2, 1, 0));
}

// The assignment of several testers is one save: every list or none; and a
// tester who has an open task about the test gets no second one.
TEST_F(TaskStoreTest, AddAllSavesEveryListOrNoneAndNoSecondOpenTask) {
  const auto assignment = [&](const std::string& user, ReferenceType kind, const std::string& test) {
    List list = domain::task::NewList(user);
    list.AddItem(id::ActorID("alice"), demo_, Type::Assignment, kind, test, {});
    list.Tasks.back().Index = -1;
    return list;
  };
  auto refused =
      store_->AddAll({assignment("bob", ReferenceType::Case, "A"), assignment("nobody", ReferenceType::Case, "A")});
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "0");

  ASSERT_TRUE(store_
                  ->AddAll({assignment("bob", ReferenceType::Case, "A"), assignment("alice", ReferenceType::Case, "A"),
                            assignment("bob", ReferenceType::Case, "A")})
                  .Ok());
  EXPECT_EQ(Load("bob").Tasks.size(), 1u);
  EXPECT_EQ(Load("alice").Tasks.size(), 1u);
  // Again, and about the sequence: the open task about the case stays the
  // only one about it.
  ASSERT_TRUE(
      store_->AddAll({assignment("bob", ReferenceType::Case, "A"), assignment("bob", ReferenceType::Sequence, "S")})
          .Ok());
  EXPECT_EQ(Load("bob").Tasks.size(), 2u);
  // Once done, a new assignment is a new task.
  List bob = Load("bob");
  for (auto& item : bob.Tasks) item.Done = true;
  ASSERT_TRUE(store_->Add(bob).Ok());
  ASSERT_TRUE(store_->AddAll({assignment("bob", ReferenceType::Case, "A")}).Ok());
  EXPECT_EQ(Load("bob").Tasks.size(), 3u);
}

// An assignment whose test was deleted after it was loaded adds no item
// that would outlive the deletion.
TEST_F(TaskStoreTest, AssigningADeletedTestIsGone) {
  auto s = sequencesSQL(engine_).Get(id::NewTestID(demo_, "S", id::TestKind::Sequence));
  ASSERT_TRUE(s.Ok() && s->has_value());
  ASSERT_TRUE(casesSQL(engine_).Delete(a_).Ok());
  ASSERT_TRUE(sequencesSQL(engine_).Delete(**s).Ok());
  for (auto [kind, name] : {std::pair{ReferenceType::Case, "A"}, std::pair{ReferenceType::Sequence, "S"}}) {
    List list = domain::task::NewList("bob");
    list.AddItem(id::ActorID("alice"), demo_, Type::Assignment, kind, name, {});
    auto r = store_->Add(list);
    ASSERT_FALSE(r.Ok()) << name;
    EXPECT_TRUE(IsGone(r.Err())) << r.Err().Message();
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "0");
}

TEST_F(TaskStoreTest, RefusesItemsThatNameNothing) {
  List list = domain::task::NewList("bob");
  list.AddItem(id::ActorID("alice"), demo_, Type::Assignment, ReferenceType::Case, "nope", {});
  auto r = store_->Add(list);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no test case with name \"nope\""));
  list.Tasks[0].Reference = {"A", static_cast<ReferenceType>(3)};
  r = store_->Add(list);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no reference type with the id 3"));
  EXPECT_FALSE(store_->Add(domain::task::NewList("nobody")).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_lists"), "0");
}

}  // namespace
}  // namespace vnx::store
