// Creation inserts only: of concurrent creations of one name exactly one is
// stored, and every other is refused as a taken name with nothing of it
// written.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "domain/group/group.h"
#include "domain/id/bad_request.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/group_rows.h"
#include "store/group_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/test_records_support.h"

namespace vnx::store {
namespace {

namespace id = domain::id;
using platform::base::Result;

// Even, so that the tests that split their racers by i % 2 get four of each kind.
constexpr int kRacers = 8;

// Runs the creations at the same moment and gives the index of the one
// that succeeded, checking that every other was refused as taken.
int Race(const std::function<Result<void>(int)>& create) {
  // One slot per racer, filled before the threads start: each thread writes its own slot and the
  // vector does not grow meanwhile, so no lock is needed. The initial error also counts as a
  // failure should a slot stay unwritten.
  std::vector<Result<void>> results(kRacers, Result<void>(platform::base::Error("not run")));
  std::vector<std::thread> racers;
  // The index is captured by value, as the loop changes i while the threads run; the rest may be
  // taken by reference because all threads are joined before it goes out of scope.
  for (int i = 0; i < kRacers; ++i) racers.emplace_back([&, i] { results[i] = create(i); });
  // The results are read only after every thread has ended, which also keeps the expectations
  // below on the test's own thread.
  for (auto& t : racers) t.join();
  int winner = -1;
  for (int i = 0; i < kRacers; ++i) {
    if (results[i].Ok()) {
      EXPECT_EQ(winner, -1) << "two creations of one name succeeded";
      winner = i;
      continue;
    }
    // A loser must fail with the rule violation itself. Any other error, such as a busy database,
    // gives null here and fails the test with its message.
    const auto* refusal = results[i].Err().As<id::RuleViolation>();
    EXPECT_NE(refusal, nullptr) << results[i].Err().Message();
    if (refusal != nullptr) {
      EXPECT_EQ(refusal->Title(), "Invalid name");
      EXPECT_EQ(refusal->Message(), "The given name already exists.");
    }
  }
  // Still -1 when all were refused, which would mean that the racers blocked each other and the
  // name was not created at all.
  EXPECT_NE(winner, -1);
  return winner;
}

using CreationTest = testing::StoredRecordsTest;

TEST_F(CreationTest, ProjectsAreCreatedOnceAndNeverOverwritten) {
  projectsSQL projects(engine_);
  int winner = Race([&](int i) {
    auto p = domain::project::NewProject(
        "Raced", id::ActorID("alice"), "racer " + std::to_string(i),
        i % 2 ? domain::visibility::Visibility::Public : domain::visibility::Visibility::Private);
    // Odd racers enter alice and even ones bob, so a membership left behind by a loser of the
    // other kind would show as a second member below.
    p.AddMember(id::ActorID(i % 2 ? "alice" : "bob"), "Owner");
    return projects.Create(p);
  });
  auto stored = projects.Get(Project("alice", "Raced"));
  ASSERT_TRUE(stored.Ok() && stored->has_value());
  EXPECT_EQ((*stored)->Description, "racer " + std::to_string(winner));
  EXPECT_EQ((*stored)->UserMembers.size(), 1u);
  // The existing project, too, is refused rather than updated.
  EXPECT_FALSE(projects
                   .Create(domain::project::NewProject("demo", id::ActorID("alice"), "",
                                                       domain::visibility::Visibility::Private))
                   .Ok());
  // The refused creation carried an empty description, so the old text shows that the row was not
  // overwritten.
  EXPECT_EQ(Scalar("SELECT description FROM projects WHERE name = 'demo'"), "about demo");
}

TEST_F(CreationTest, CasesAreCreatedOnceWithTheWinnersVersion) {
  casesSQL cases(engine_);
  int winner = Race([&](int i) {
    // Description and precondition both carry the racer's number, so the stored version can be
    // matched to the winner.
    auto c = domain::test::NewTestCase(
        "Raced", {.Description = "racer " + std::to_string(i), .Preconditions = {{0, 0, "pre " + std::to_string(i)}}},
        {}, demo_);
    c.TestCaseVersions.front().Steps = {{"do", "see", 1}};
    return cases.Create(c);
  });
  domain::test::Case stored = LoadCase(demo_, "Raced");
  ASSERT_EQ(stored.TestCaseVersions.size(), 1u);
  EXPECT_EQ(stored.TestCaseVersions.front().Description, "racer " + std::to_string(winner));
  // Each racer brings one precondition, so a count above 1 would mean that a refused creation left
  // rows in a table below the case.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_preconditions"), "1");
}

TEST_F(CreationTest, SequencesAreCreatedOnceWithTheWinnersVersion) {
  // The case is stored before the race, since every racer's sequence refers to it.
  domain::test::Case a = AddCase(demo_, "A");
  sequencesSQL sequences(engine_);
  int winner = Race([&](int i) {
    return sequences.Create(
        domain::test::NewTestSequence("Raced", {.Description = "racer " + std::to_string(i), .Cases = {a}}, {}, demo_));
  });
  auto stored = sequences.Get(id::NewTestID(demo_, "Raced", id::TestKind::Sequence));
  ASSERT_TRUE(stored.Ok() && stored->has_value());
  ASSERT_EQ((*stored)->SequenceVersions.size(), 1u);
  EXPECT_EQ((*stored)->SequenceVersions.front().Description, "racer " + std::to_string(winner));
}

TEST_F(CreationTest, GroupsAreCreatedOnceAndNeverTakeAUsersName) {
  groupsSQL groups(engine_);
  auto group = [](const std::string& name, int i) {
    domain::group::Group g;
    g.Name = name;
    g.Description = "racer " + std::to_string(i);
    g.Visibility = domain::visibility::Visibility::Public;
    return g;
  };
  int winner = Race([&](int i) { return groups.Create(group("raced group", i)); });
  auto stored = groups.Get(id::ActorID("raced group"));
  ASSERT_TRUE(stored.Ok() && stored->has_value());
  EXPECT_EQ((*stored)->Description, "racer " + std::to_string(winner));

  // Users and groups share the names in the table owners, so a group called like the existing user
  // alice is refused by the same rule, and her owner row stays the only one.
  auto user = groups.Create(group("alice", 0));
  ASSERT_FALSE(user.Ok());
  EXPECT_NE(user.Err().As<id::RuleViolation>(), nullptr);
  EXPECT_EQ(Scalar("SELECT count(*) FROM owners WHERE name = 'alice'"), "1");
}

}  // namespace
}  // namespace vnx::store
