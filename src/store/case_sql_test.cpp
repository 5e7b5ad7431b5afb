// The test case store: whole cases with their versions, steps,
// preconditions, SUT variants, testers and labels; append-only versions
// and the conflicts of concurrent saves; renaming and deleting.

#include "store/case_rows.h"
#include "store/case_sql.h"

#include <atomic>
#include <latch>
#include <thread>

#include <gmock/gmock.h>

#include "domain/id/bad_request.h"

#include "store/comment_rows.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/precondition_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/records_test_support.h"

namespace vnx::store {
namespace {

using domain::id::ActorID;
using domain::id::NewProjectID;
using domain::id::NewTestID;
using domain::id::TestKind;
using domain::project::Label;
using domain::test::Case;
using domain::test::CaseVersion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests count on the order of this project's data: the variants linux, windows, mac are read
// back in that order whatever order a case links them in, and the label "Ui" comes before "bug" in
// byte order although it is added second.
class CaseStore : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    AddUser("alice");
    AddUser("bob");
    auto p = ProjectRecord("alice", "demo");
    p.Versions["1.0"] = SUT("1.0", {"linux", "windows", "mac"});
    p.Versions["2.0"] = SUT("2.0", {"arm"});
    p.Labels = {{"bug", "a fault", "ff0000"}, {"Ui", "the surface", "00ff00"}};
    ASSERT_TRUE(projectsSQL(engine_).Add(p).Ok());
    project_ = p.ID();
    store_ = std::make_unique<casesSQL>(engine_);
  }

  // Reads through Get, so what comes back is the stored record and not the one the test built. An
  // ASSERT can't be used in a function that returns a value, so a failed load is noted and an
  // empty case returned, and the test goes on.
  Case Load(const std::string& name) {
    auto got = store_->Get(NewTestID(project_, name, TestKind::Case));
    EXPECT_TRUE(got.Ok()) << got.Err().Message();
    EXPECT_TRUE(got.Ok() && got->has_value()) << name;
    return got.Ok() && got->has_value() ? **got : Case{};
  }
  // Saves through Add, which inserts a new name and updates a stored one. The ASSERT leaves only
  // this helper, so after a failed save the calling test still runs its next lines.
  void Save(const Case& c) {
    auto r = store_->Add(c);
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
  }
  std::vector<std::string> ListedNames() {
    auto cases = store_->List(project_);
    EXPECT_TRUE(cases.Ok()) << cases.Err().Message();
    std::vector<std::string> names;
    if (cases) {
      for (const auto& c : *cases) names.push_back(c.Name);
    }
    return names;
  }

  domain::id::ProjectID project_;
  std::unique_ptr<casesSQL> store_;
};

// The record is built with data that can't be stored as given, so the read shows what the store
// puts in order, drops or replaces. CaseRecord gives three versions, the newest first: index 0 is
// version 3.
TEST_F(CaseStore, SavesAndLoadsAWholeCase) {
  Case c = CaseRecord(project_, "login", 3);
  CaseVersion& v3 = c.TestCaseVersions[0];
  // Saved out of order on purpose: the steps must come back by their index 1, 2, 3 and not in the
  // order of the list.
  v3.Steps = {{"third", "3", 3}, {"first", "1", 1}, {"second", "2", 2}};
  // The ids 7 and 99 belong to no row of this case and must not be taken over. The repeated "A"
  // and the empty text are preconditions of their own, so four rows are expected in just this
  // order.
  v3.Preconditions = {{7, 99, "A"}, {0, 0, "B"}, {0, 0, "A"}, {0, 0, ""}};
  // Of these four names two links remain: "unknown" is no variant of the project and is dropped,
  // the second "linux" adds nothing, and linux comes before mac as in the project.
  v3.Versions["1.0"] = SUT("1.0", {"mac", "linux", "unknown", "linux"});
  // The map key differs from the name inside the SUT version; the name decides, so this entry is
  // read back under "2.0".
  v3.Versions["renamed key"] = SUT("2.0", {"arm"});
  v3.Tester["bob"] = UserRecord("bob");
  // No user "ghost" was added, so this tester is left out without failing the save, and only bob
  // is read back.
  v3.Tester["ghost"] = UserRecord("ghost");
  c.TestCaseVersions[1].Steps.clear();
  // When none of the variants is known no link is stored, so the whole "1.0" entry is missing from
  // version 2 when it is read.
  c.TestCaseVersions[1].Versions["1.0"] = SUT("1.0", {"nothing known"});
  // Labels are matched by name alone: "bug" given twice is one label, "nope" is not in the project
  // and is dropped, and the text and colour come from the project's label, not from this record.
  c.Labels = {{"bug", "another text", "000000"}, {"Ui", "", ""}, {"bug", "", ""}, {"nope", "", ""}};
  Save(c);

  const Case got = Load("login");
  EXPECT_GT(got.Id, 0);
  EXPECT_GT(got.ProjectID, 0);
  EXPECT_EQ(got.Name, "login");
  EXPECT_EQ(got.Project, project_);
  EXPECT_EQ(got.Labels, (std::vector<Label>{{"Ui", "the surface", "00ff00"}, {"bug", "a fault", "ff0000"}}));
  ASSERT_EQ(got.TestCaseVersions.size(), 3u);

  const CaseVersion& g3 = got.TestCaseVersions[0];
  EXPECT_EQ(g3.VersionNr, 3);
  EXPECT_EQ(g3.Message, v3.Message);
  EXPECT_EQ(g3.Description, v3.Description);
  EXPECT_EQ(g3.Duration, v3.Duration);
  EXPECT_EQ(g3.CreationDate, v3.CreationDate);
  EXPECT_EQ(g3.Case, c.ID());
  EXPECT_EQ(g3.Steps, (std::vector<domain::test::Step>{{"first", "1", 1}, {"second", "2", 2}, {"third", "3", 3}}));
  ASSERT_EQ(g3.Preconditions.size(), 4u);
  std::vector<std::string> contents;
  for (const auto& p : g3.Preconditions) {
    contents.push_back(p.Content);
    EXPECT_GT(p.Id, 0);
    // All four preconditions must name the same version row, the one they were saved with.
    EXPECT_EQ(p.TestVersion, g3.Preconditions[0].TestVersion);
  }
  EXPECT_THAT(contents, ElementsAre("A", "B", "A", ""));
  EXPECT_NE(g3.Preconditions[0].Id, 7);
  // Variants in the order of their project rows, under the SUT version's name.
  domain::test::SUTVersions wantSUT{{"1.0", SUT("1.0", {"linux", "mac"})}, {"2.0", SUT("2.0", {"arm"})}};
  EXPECT_EQ(g3.Versions, wantSUT);
  ASSERT_EQ(g3.Tester.size(), 1u);
  EXPECT_EQ(g3.Tester.at("bob"), UserRecord("bob"));

  const CaseVersion& g2 = got.TestCaseVersions[1];
  EXPECT_EQ(g2.VersionNr, 2);
  EXPECT_TRUE(g2.Steps.empty());
  EXPECT_TRUE(g2.Versions.empty());
  EXPECT_TRUE(g2.Tester.empty());
  EXPECT_EQ(got.TestCaseVersions[2].VersionNr, 1);
  EXPECT_EQ(got.TestCaseVersions[2].Preconditions.at(0).Content, "ready 1");

  // The loaded case saves again without change.
  Save(got);
  // Equality covers the row ids as well, so saving the unchanged record must neither write new
  // rows for its versions nor reorder anything; the count of three versions confirms it.
  EXPECT_EQ(Load("login"), got);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_versions"), "3");
}

TEST_F(CaseStore, OnlyVersionsBeyondTheStoredOnesAreInserted) {
  Save(CaseRecord(project_, "login", 1));
  Case c = Load("login");
  // Kept to tell later whether the row of version 1 survived the second save or was written anew.
  const std::string firstPreconditionID = std::to_string(c.TestCaseVersions[0].Preconditions.at(0).Id);
  CaseVersion next = VersionRecord(2, "second");
  // The copies carry the row ids of version 1's preconditions. The save must give version 2 a row
  // of its own instead of moving the old one, hence two rows below, the smallest id still being
  // the first.
  next.Preconditions = c.TestCaseVersions[0].Preconditions;  // copied from the previous version
  c.AddVersion(next);
  // AddVersion puts the new version in front, so index 1 is now the stored version 1. The tester
  // added to it must not be written, which the empty Tester after the load shows.
  c.TestCaseVersions[1].Tester["bob"] = UserRecord("bob");  // a stored version's links never change
  Save(c);

  const Case got = Load("login");
  ASSERT_EQ(got.TestCaseVersions.size(), 2u);
  EXPECT_EQ(got.TestCaseVersions[0].Description, "second");
  EXPECT_TRUE(got.TestCaseVersions[1].Tester.empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_preconditions"), "2");
  EXPECT_EQ(Scalar("SELECT min(id) FROM test_case_preconditions"), firstPreconditionID);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases"), "1");
}

// Each record disagrees with the two stored versions in another way, and each must be refused with
// a conflict that names the case.
TEST_F(CaseStore, SavesThatWouldLoseOrDuplicateAVersionAreConflicts) {
  Save(CaseRecord(project_, "login", 2));
  const Case stored = Load("login");

  struct Stale {
    const char* what;
    Case record;
  };
  std::vector<Stale> stale;
  stale.push_back({"fewer versions than stored", CaseRecord(project_, "login", 1)});
  Case skipping = stored;
  // Two versions are stored, so the next number would have to be 3; with 4 the record lacks a
  // version in between.
  skipping.AddVersion(VersionRecord(4, "skips 3"));
  stale.push_back({"a number that does not continue", skipping});
  Case other = stored;
  // The numbers 1 and 2 agree with the stored ones and only the text of version 2 differs, so
  // comparing the numbers would not find it.
  other.TestCaseVersions[0].Description = "another version 2";
  stale.push_back({"another version of the stored number", other});
  Case otherSteps = stored;
  // Version 3 continues the numbers correctly, but the version 2 below it has a changed step. The
  // save has to compare the steps of the version it builds on, too.
  otherSteps.TestCaseVersions[0].Steps[0].Action = "other";
  otherSteps.AddVersion(VersionRecord(3, "third"));
  stale.push_back({"built on another version", otherSteps});

  for (auto& s : stale) {
    // saveCase writes the labels before it checks the versions, so a label on each refused record
    // shows that the transaction is rolled back: the label count must still be 0 afterwards.
    s.record.Labels = {{"bug", "", ""}};
    auto r = store_->Add(s.record);
    ASSERT_FALSE(r.Ok()) << s.what;
    EXPECT_TRUE(IsConflict(r.Err())) << s.what << ": " << r.Err().Message();
    EXPECT_THAT(r.Err().Message(), HasSubstr("\"login\"")) << s.what;
  }
  // Nothing of the refused saves stays, the labels included.
  EXPECT_EQ(Load("login"), stored);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_labels"), "0");

  // A label change of the current record is no conflict.
  Case labelled = stored;
  // With unchanged versions there is nothing to conflict about, and Add still writes the labels.
  labelled.Labels = {{"bug", "", ""}};
  Save(labelled);
  EXPECT_EQ(Load("login").Labels.size(), 1u);
}

// Both threads build version 2 on the same version 1. Write transactions take turns, so the second
// one finds version 2 stored with another description and must fail instead of replacing it or
// adding another.
TEST_F(CaseStore, TwoConcurrentEditsEndWithOneNewVersionAndOneConflict) {
  Save(CaseRecord(project_, "login", 1));
  const Case loaded = Load("login");
  std::latch start(2);
  // Sized before the threads start, so that each writes a slot of its own and needs no lock; the
  // join comes before the results are read.
  std::vector<base::Result<void>> results(2, base::Result<void>{});
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      Case mine = loaded;
      mine.AddVersion(VersionRecord(2, "edit by thread " + std::to_string(i)));
      // The latch holds each thread until both have their record ready, so that the two saves
      // start as close together as possible.
      start.arrive_and_wait();
      results[i] = store_->Add(mine);
    });
  }
  for (auto& t : threads) t.join();

  int ok = 0, conflicts = 0;
  for (const auto& r : results) {
    if (r.Ok())
      ++ok;
    else if (IsConflict(r.Err()))
      ++conflicts;
    else
      ADD_FAILURE() << r.Err().Message();
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(conflicts, 1);
  const Case got = Load("login");
  ASSERT_EQ(got.TestCaseVersions.size(), 2u);
  // The stored text must be that of the thread whose save succeeded, whichever it was.
  EXPECT_EQ(got.TestCaseVersions[0].Description, results[0].Ok() ? "edit by thread 0" : "edit by thread 1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_versions WHERE version_nr = 2"), "1");
}

// An unknown variant is dropped, but an unknown SUT version is an error. The case row is already
// inserted when the versions are saved, so Exists giving false shows that the row was rolled back
// with the rest.
TEST_F(CaseStore, AnUnknownSUTVersionFailsTheWholeSave) {
  Case c = CaseRecord(project_, "login", 1);
  c.TestCaseVersions[0].Versions["9.9"] = SUT("9.9", {"linux"});
  auto r = store_->Add(c);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "1 error occurred:\n\t* no version with name \"9.9\"\n\n");
  auto exists = store_->Exists(c.ID());
  ASSERT_TRUE(exists.Ok());
  EXPECT_FALSE(*exists);
}

TEST_F(CaseStore, ListsCompleteCasesInByteOrder) {
  EXPECT_TRUE(ListedNames().empty());
  // In byte order capitals come before small letters, and "Test 10" comes before "Test 9" because
  // '1' is less than '9'. An order by language or by number would fail here.
  for (const char* name : {"alpha", "Test 9", "Zeta", "Test 10"}) Save(CaseRecord(project_, name, 1));
  // A case without versions can be saved as a new row, but such a row counts as deleted, so it
  // must not be listed.
  Case empty = CaseRecord(project_, "no versions", 0);
  Save(empty);
  EXPECT_THAT(ListedNames(), ElementsAre("Test 10", "Test 9", "Zeta", "alpha"));

  auto cases = store_->List(project_);
  ASSERT_TRUE(cases.Ok());
  EXPECT_EQ(cases->at(0), Load("Test 10"));

  auto missing = store_->List(NewProjectID(ActorID("alice"), "nothing"));
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "1 error occurred:\n\t* no project with name \"nothing\"\n\n");
}

// A project of varied cases: several versions each, steps out of order and
// of equal index, repeated preconditions, SUT versions and variants under
// several keys, testers, labels, and a deleted case without versions.
TEST_F(CaseStore, ListBuildsEveryCaseAsGetDoes) {
  AddUser("carol");
  Case login = CaseRecord(project_, "login", 3);
  // Two steps share the index 1. They must keep the order they were saved in, "first" before "also
  // first", from List as well as from Get.
  login.TestCaseVersions[0].Steps = {{"third", "3", 3}, {"first", "1", 1}, {"also first", "1b", 1}, {"two", "2", 2}};
  login.TestCaseVersions[0].Preconditions = {{0, 0, "B"}, {0, 0, "A"}, {0, 0, "B"}};
  login.TestCaseVersions[0].Versions["1.0"] = SUT("1.0", {"mac", "linux"});
  login.TestCaseVersions[0].Versions["other key"] = SUT("2.0", {"arm"});
  login.TestCaseVersions[0].Tester = {{"bob", UserRecord("bob")}, {"alice", UserRecord("alice")}};
  login.TestCaseVersions[1].Versions["2.0"] = SUT("2.0", {"arm"});
  login.TestCaseVersions[1].Tester["carol"] = UserRecord("carol");
  login.Labels = {{"bug", "", ""}, {"Ui", "", ""}};
  Case logout = CaseRecord(project_, "logout", 2);
  logout.TestCaseVersions[0].Versions["1.0"] = SUT("1.0", {"windows"});
  logout.TestCaseVersions[0].Tester["alice"] = UserRecord("alice");
  logout.Labels = {{"Ui", "", ""}};
  Case search = CaseRecord(project_, "search", 1);
  search.TestCaseVersions[0].Steps.clear();
  search.TestCaseVersions[0].Preconditions.clear();
  Case zed = CaseRecord(project_, "Zed", 4);
  zed.TestCaseVersions[0].Tester["bob"] = UserRecord("bob");
  zed.TestCaseVersions[2].Versions["1.0"] = SUT("1.0", {"linux", "windows", "mac"});
  zed.Labels = {{"bug", "", ""}};
  for (const Case& c : {login, logout, search, CaseRecord(project_, "gone", 2), zed}) Save(c);
  // The deleted case leaves its row in the project, so List has to pass over a row that has no
  // versions between rows that have some.
  ASSERT_TRUE(store_->Delete(Load("gone")).Ok());

  auto listed = store_->List(project_);
  ASSERT_TRUE(listed.Ok()) << listed.Err().Message();
  std::vector<std::string> names;
  for (const auto& c : *listed) names.push_back(c.Name);
  ASSERT_THAT(names, ElementsAre("Zed", "login", "logout", "search"));
  for (const Case& c : *listed) {
    const Case got = Load(c.Name);
    // The JSON is compared first since its text shows where two cases differ; the comparison of
    // the records after it also covers fields that the JSON might not carry.
    EXPECT_EQ(domain::test::ToJson(c).dump(1), domain::test::ToJson(got).dump(1));
    EXPECT_TRUE(c == got) << c.Name;
  }
  const Case& first = listed->at(1);
  ASSERT_EQ(first.TestCaseVersions.at(0).Steps.size(), 4u);
  EXPECT_EQ(first.TestCaseVersions[0].Steps[0].Action, "first");
  EXPECT_EQ(first.TestCaseVersions[0].Steps[1].Action, "also first");

  // The same on an engine that binds only a few values per statement.
  orm::EngineOptions few;
  // The project has five case rows, the deleted one among them, and ten versions, so a list of
  // their ids doesn't fit into four bound values. The result must not depend on how such lists are
  // divided.
  few.maxBoundValues = 4;
  auto narrow = orm::Engine::Open(engine_->Path(), few);
  ASSERT_TRUE(narrow.Ok()) << narrow.Err().Message();
  auto split = casesSQL(*narrow).List(project_);
  ASSERT_TRUE(split.Ok()) << split.Err().Message();
  EXPECT_TRUE(*split == *listed);
}

// The reader gives what List gives, batch by batch, of every size.
TEST_F(CaseStore, ReadGivesTheListedCasesBatchByBatch) {
  // By name the three deleted cases come last, after "Z", "a", "b" and "c", so the reader still
  // has rows left when the last live case has been given and must end with an empty batch all the
  // same.
  for (const char* name : {"b", "gone 1", "gone 2", "a", "Z", "c", "gone 3"}) Save(CaseRecord(project_, name, 2));
  for (const char* name : {"gone 1", "gone 2", "gone 3"}) ASSERT_TRUE(store_->Delete(Load(name)).Ok());
  auto listed = store_->List(project_);
  ASSERT_TRUE(listed.Ok());
  ASSERT_EQ(listed->size(), 4u);

  // Four live cases against these sizes give batches of one, batches that come out even, a last
  // batch that is not full, and a single batch larger than the list.
  for (std::size_t batch : {1, 2, 3, 100}) {
    SCOPED_TRACE(batch);
    auto reader = store_->Read(project_);
    ASSERT_TRUE(reader.Ok()) << reader.Err().Message();
    std::vector<Case> read;
    for (;;) {
      auto some = (*reader)->Next(batch);
      ASSERT_TRUE(some.Ok()) << some.Err().Message();
      if (some->empty()) break;
      EXPECT_LE(some->size(), batch);
      read.insert(read.end(), some->begin(), some->end());
    }
    EXPECT_TRUE(read == *listed);
    // Asking again after the end must give an empty batch once more, not an error and not the
    // cases from the start.
    auto after = (*reader)->Next(batch);
    ASSERT_TRUE(after.Ok());
    EXPECT_TRUE(after->empty());
  }

  // A project that is not stored is reported by Read itself, so the caller gets no reader that
  // fails only at its first batch.
  auto missing = store_->Read(NewProjectID(ActorID("alice"), "nothing"));
  ASSERT_FALSE(missing.Ok());
  EXPECT_THAT(missing.Err().Message(), HasSubstr("no project with name \"nothing\""));
}

// Between two batches the reader holds no transaction: writers go on, and
// a checkpoint takes the whole WAL back. Each batch is read when it is
// asked for, so the cases listed when the reader was made come as they are
// then, each whole: changed, under a new name at the old place, or not at
// all once deleted; a case added meanwhile does not come.
TEST_F(CaseStore, ReadHoldsNoSnapshotBetweenBatches) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Save(CaseRecord(project_, name, 2));
  auto reader = store_->Read(project_);
  ASSERT_TRUE(reader.Ok()) << reader.Err().Message();
  auto first = (*reader)->Next(1);
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().Name, "a");

  // This name falls between "a" and "b", just where the reader stands. It would come next if the
  // names were read again for each batch.
  Save(CaseRecord(project_, "added meanwhile", 1));
  Case changed = Load("b");
  CaseVersion newest = changed.TestCaseVersions.front();
  // Two versions are stored, so the copy of the newest becomes number 3 and the save is no
  // conflict.
  newest.VersionNr = 3;
  newest.Description = "changed meanwhile";
  changed.AddVersion(newest);
  Save(changed);
  // The new name sorts after "e", yet the case must come at the place of "c": the order is fixed
  // when the reader is made, while the content is read later.
  ASSERT_TRUE(store_->Rename(Load("c").ID(), NewTestID(project_, "z renamed", TestKind::Case)).Ok());
  ASSERT_TRUE(store_->Delete(Load("d")).Ok());
  auto checkpoint = engine_->Query("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const orm::Record& r) {
    EXPECT_EQ(std::get<int64_t>(r.values.at(0)), 0) << "a reader still holds a part of the WAL";
    return base::Result<void>();
  });
  ASSERT_TRUE(checkpoint.Ok()) << checkpoint.Err().Message();

  std::vector<Case> rest;
  for (;;) {
    auto some = (*reader)->Next(1);
    ASSERT_TRUE(some.Ok()) << some.Err().Message();
    // With batches of one, the deleted "d" has to be skipped within the call. If it gave an empty
    // batch, this loop would stop there and never reach "e".
    if (some->empty()) break;
    rest.insert(rest.end(), some->begin(), some->end());
  }
  std::vector<std::string> names;
  for (const Case& c : rest) names.push_back(c.Name);
  EXPECT_THAT(names, ElementsAre("b", "z renamed", "e"));
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_TRUE(rest[0] == Load("b"));
  EXPECT_EQ(rest[0].TestCaseVersions.size(), 3u);
  EXPECT_TRUE(rest[1] == Load("z renamed"));
  EXPECT_TRUE(rest[2] == Load("e"));
}

// Versions that link the same variants as the version read before them get
// the same SUT versions, and a version that links others gets its own
// (variants in the order of the project's).
TEST_F(CaseStore, VersionsLinkingTheSameOrOtherVariantsReadBackAsSaved) {
  // Newest version first: the same links twice, then others, none, the first ones again after
  // none, and last a larger set of the same SUT version. Each change would show links carried over
  // from the neighbouring version.
  const std::vector<domain::test::SUTVersions> linked = {
      {{"1.0", SUT("1.0", {"linux", "mac"})}},
      {{"1.0", SUT("1.0", {"linux", "mac"})}},
      {{"1.0", SUT("1.0", {"linux"})}, {"2.0", SUT("2.0", {"arm"})}},
      {},
      {{"1.0", SUT("1.0", {"linux", "mac"})}},
      {{"1.0", SUT("1.0", {"linux", "windows", "mac"})}},
  };
  Case c = CaseRecord(project_, "linked", static_cast<int32_t>(linked.size()));
  for (std::size_t i = 0; i < linked.size(); ++i) c.TestCaseVersions[i].Versions = linked[i];
  Save(c);
  Case other = CaseRecord(project_, "other", 2);
  // The newest version of the second case links what the first case's does and its older version
  // links nothing, so links must not cross from case to case either.
  other.TestCaseVersions[0].Versions = linked[0];
  Save(other);

  auto listed = store_->List(project_);
  ASSERT_TRUE(listed.Ok()) << listed.Err().Message();
  ASSERT_EQ(listed->size(), 2u);
  const Case& got = listed->at(0);
  ASSERT_EQ(got.TestCaseVersions.size(), linked.size());
  for (std::size_t i = 0; i < linked.size(); ++i) EXPECT_EQ(got.TestCaseVersions[i].Versions, linked[i]) << i;
  EXPECT_EQ(listed->at(1).TestCaseVersions[0].Versions, linked[0]);
  EXPECT_TRUE(listed->at(1).TestCaseVersions[1].Versions.empty());
}

// Reading into the cases of the batch before fills their step lists anew:
// nothing of a longer list, a longer text or another version is left over,
// whatever the earlier batch held.
TEST_F(CaseStore, ReadIntoEarlierCasesGivesTheListedCases) {
  // By name: many steps and versions, then none, then a few, then many again.
  const struct {
    const char* name;
    int versions;
    // The counts go up and down on purpose, to 0 and to 7, so that a reused list has to shrink, be
    // emptied and grow again.
    std::vector<int> steps;  // of each version, newest first
  } cases[] = {
      {"a", 3, {5, 0, 2}}, {"b", 1, {0}}, {"c", 2, {1, 3}}, {"d", 1, {7}}, {"e", 2, {2, 2}},
  };
  for (const auto& c : cases) {
    Case r = CaseRecord(project_, c.name, c.versions);
    for (std::size_t i = 0; i < r.TestCaseVersions.size(); ++i) {
      auto& steps = r.TestCaseVersions[i].Steps;
      steps.clear();
      for (int s = 1; s <= c.steps[i]; ++s) {
        const std::string text = std::string(c.name) + " " + std::to_string(i) + "." + std::to_string(s);
        // The padding gets shorter with the step: 35 dashes for step 1 and 5 for step 7, the
        // largest number used here, so the length stays above zero. A reused string thus meets
        // longer and shorter texts.
        steps.push_back({text + std::string(static_cast<std::size_t>(40 - 5 * s), '-'), "see " + text, s});
      }
    }
    Save(r);
  }
  auto listed = store_->List(project_);
  ASSERT_TRUE(listed.Ok());
  ASSERT_EQ(listed->size(), std::size(cases));

  for (std::size_t batch : {1, 2, 3}) {
    SCOPED_TRACE(batch);
    auto reader = store_->Read(project_);
    ASSERT_TRUE(reader.Ok()) << reader.Err().Message();
    // The vector starts with five full records, more than any batch size used here, and in reverse
    // order, so the first call has to cut it down and replace records of other cases.
    std::vector<Case> into = *listed;  // records of other cases to begin with
    std::reverse(into.begin(), into.end());
    std::vector<Case> read;
    for (;;) {
      auto r = (*reader)->NextInto(batch, into);
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      if (into.empty()) break;
      EXPECT_LE(into.size(), batch);
      // The batch is copied out before the next call, which fills the same records again; the
      // copies must not change with them.
      read.insert(read.end(), into.begin(), into.end());
    }
    EXPECT_TRUE(read == *listed);
  }
}

TEST_F(CaseStore, ADeletedCaseIsAbsentButKeepsItsName) {
  Save(CaseRecord(project_, "login", 2));
  Case c = Load("login");
  // Two comments with the same test_id differ only in is_case. Row ids of cases and sequences can
  // be equal, so the deletion has to look at the kind as well.
  Exec("INSERT INTO comment (test_id, author_id, text, is_case, is_edit) VALUES (?, 'alice', 'hi', 1, 0)", {c.Id});
  Exec("INSERT INTO comment (test_id, author_id, text, is_case, is_edit) VALUES (?, 'alice', 'seq', 0, 0)", {c.Id});

  ASSERT_TRUE(store_->Delete(c).Ok());
  auto got = store_->Get(c.ID());
  ASSERT_TRUE(got.Ok());
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(ListedNames().empty());
  auto exists = store_->Exists(c.ID());
  ASSERT_TRUE(exists.Ok());
  // Exists asks only for the row, and the row stays after a deletion so that its name stays taken.
  // Get asks for versions and therefore finds no case.
  EXPECT_TRUE(*exists);
  for (const char* table : {"test_case_versions", "test_steps", "test_case_preconditions", "test_case_labels"}) {
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // The case's comments are gone, a sequence's of the same row id stay.
  EXPECT_EQ(Scalar("SELECT group_concat(text) FROM comment"), "seq");
  // A second deletion finds nothing to delete.
  auto twice = store_->Delete(c);
  ASSERT_FALSE(twice.Ok());
  EXPECT_TRUE(IsGone(twice.Err())) << twice.Err().Message();

  // This record has no row id and is looked up by name. No row of that name was ever stored, so
  // the error says there is no such case instead of that it was deleted.
  auto unknown = store_->Delete(CaseRecord(project_, "nothing", 1));
  ASSERT_FALSE(unknown.Ok());
  EXPECT_EQ(unknown.Err().Message(), "1 error occurred:\n\t* no test case with name \"nothing\"\n\n");

  // A deleted case stays deleted: neither the loaded record nor a new one
  // of its name brings it back.
  for (const Case& again : {c, CaseRecord(project_, "login", 1)}) {
    auto saved = store_->Add(again);
    ASSERT_FALSE(saved.Ok());
    EXPECT_TRUE(IsGone(saved.Err())) << saved.Err().Message();
  }
  EXPECT_FALSE(store_->Get(c.ID())->has_value());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_versions"), "0");
}

// The edit of a case loaded before another request deleted it: the save
// writes nothing, with a rename or without.
TEST_F(CaseStore, AnEditOfACaseDeletedMeanwhileIsGone) {
  Save(CaseRecord(project_, "login", 1));
  Case loaded = Load("login");
  loaded.Labels = {{"bug", "", ""}};
  ASSERT_TRUE(store_->Delete(loaded).Ok());

  Case edited = loaded;
  CaseVersion next = edited.TestCaseVersions.front();
  next.VersionNr = 2;
  edited.AddVersion(next);
  // loadedCaseRow runs before the versions are compared, so the caller learns that the case is
  // gone and does not get a conflict about version 2.
  auto saved = store_->RenameAndAdd(loaded.ID(), edited);
  ASSERT_FALSE(saved.Ok());
  EXPECT_TRUE(IsGone(saved.Err())) << saved.Err().Message();
  Case renamed = edited;
  renamed.Rename("logout");
  // The new name "logout" is free, but the deletion is noticed before the name is checked or
  // written, so the row keeps "login" as the query below shows.
  saved = store_->RenameAndAdd(loaded.ID(), renamed);
  ASSERT_FALSE(saved.Ok());
  EXPECT_TRUE(IsGone(saved.Err())) << saved.Err().Message();
  // Rename has no record to go by and finds the row by its old name, then sees that it has no
  // versions.
  auto moved = store_->Rename(loaded.ID(), renamed.ID());
  ASSERT_FALSE(moved.Ok());
  EXPECT_TRUE(IsGone(moved.Err())) << moved.Err().Message();

  EXPECT_EQ(Scalar("SELECT group_concat(name) FROM test_cases"), "login");
  for (const char* table : {"test_case_versions", "test_steps", "test_case_labels"}) {
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
}

TEST_F(CaseStore, RenamesWithinTheProjectOnly) {
  Save(CaseRecord(project_, "login", 1));
  const Case before = Load("login");
  // Only the owner differs and no such project was created. The ids are compared before the
  // database is asked, so the answer is the refusal to move and not a missing project.
  const auto otherProject = NewProjectID(ActorID("bob"), "demo");
  auto moved = store_->Rename(before.ID(), NewTestID(otherProject, "login", TestKind::Case));
  ASSERT_FALSE(moved.Ok());
  EXPECT_EQ(moved.Err().Message(), kCaseMoveError);

  auto missing =
      store_->Rename(NewTestID(project_, "nothing", TestKind::Case), NewTestID(project_, "new", TestKind::Case));
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "1 error occurred:\n\t* no test case with name \"nothing\"\n\n");

  ASSERT_TRUE(store_->Rename(before.ID(), NewTestID(project_, "sign in", TestKind::Case)).Ok());
  const Case after = Load("sign in");
  // The same row id shows that the row was updated and not replaced, so whatever refers to it by
  // id still finds it.
  EXPECT_EQ(after.Id, before.Id);
  EXPECT_EQ(after.TestCaseVersions.size(), 1u);
  auto old = store_->Exists(before.ID());
  ASSERT_TRUE(old.Ok());
  // After a rename the old name belongs to no row, unlike after a deletion, where it stays taken.
  EXPECT_FALSE(*old);
}

// A rename adds no version, so the check of the versions does not see it:
// a save of the record as loaded before a rename, a rename or an edit, is a
// conflict too, and undoes nothing.
TEST_F(CaseStore, ASaveOfARecordThatARenameOvertookIsAConflict) {
  Save(CaseRecord(project_, "first name", 1));
  const Case loaded = Load("first name");
  Case renamed = loaded;
  renamed.Rename("second name");
  ASSERT_TRUE(store_->RenameAndAdd(loaded.ID(), renamed).Ok());

  Case otherRename = loaded;
  otherRename.Rename("third name");
  Case edit = loaded;
  edit.AddVersion(VersionRecord(2, "edited"));
  // One stale record asks for another name and the other only adds version 2. Both are passed with
  // the old id "first name", while the row they name by id is now "second name", and this
  // difference makes the conflict. Pointers are used because RenameAndAdd may change its record.
  for (Case* stale : {&otherRename, &edit}) {
    auto saved = store_->RenameAndAdd(loaded.ID(), *stale);
    ASSERT_FALSE(saved.Ok()) << stale->Name;
    EXPECT_TRUE(IsConflict(saved.Err())) << saved.Err().Message();
    EXPECT_THAT(saved.Err().Message(), HasSubstr("renamed to \"second name\"")) << stale->Name;
  }
  const Case after = Load("second name");
  EXPECT_EQ(after.TestCaseVersions.size(), 1u);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases WHERE name = 'third name'"), "0");
}

TEST_F(CaseStore, RenameAndAddIsOneTransaction) {
  Save(CaseRecord(project_, "login", 1));
  Save(CaseRecord(project_, "taken", 1));
  const Case before = Load("login");

  // Both: the row keeps its id and takes the new name and the new version.
  Case edited = before;
  // Rename and new version go in with one call. Afterwards no row may be left under "login", and
  // the two versions must belong to the row with the old id.
  edited.Rename("sign in");
  edited.AddVersion(VersionRecord(2, "second"));
  for (auto& v : edited.TestCaseVersions) v.Case = edited.ID();
  ASSERT_TRUE(store_->RenameAndAdd(before.ID(), edited).Ok());
  const Case after = Load("sign in");
  EXPECT_EQ(after.Id, before.Id);
  ASSERT_EQ(after.TestCaseVersions.size(), 2u);
  EXPECT_EQ(after.TestCaseVersions[0].Description, "second");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases WHERE name = 'login'"), "0");

  struct Refused {
    const char* what;
    std::string name;
    int32_t version;  // the number of the added version
    bool conflict;
    const char* message;
  };
  // Two versions are stored. The first two entries add version 3, which would be accepted, so only
  // the name can be the reason. The last has a free name and repeats number 2, so it fails after
  // the row was already renamed in the transaction.
  for (const Refused& r : std::vector<Refused>{
           {"a name another case bears", "taken", 3, false, "The given name already exists."},
           {"a name the rules refuse", "a/b c", 3, false, "forbidden character '/'"},
           {"a version another save added first", "fresh name", 2, true, "\"fresh name\""},
       }) {
    Case again = after;
    again.Rename(r.name);
    domain::test::CaseVersion v = VersionRecord(r.version, "refused");
    again.AddVersion(v);
    auto saved = store_->RenameAndAdd(after.ID(), again);
    ASSERT_FALSE(saved.Ok()) << r.what;
    EXPECT_EQ(IsConflict(saved.Err()), r.conflict) << r.what << ": " << saved.Err().Message();
    // A refused name keeps the rule check's answer, a conflict says whose.
    const auto* rule = saved.Err().As<domain::id::RuleViolation>();
    // A refused name must be a RuleViolation and a version conflict must not be one, so the caller
    // can tell which of the two went wrong.
    EXPECT_EQ(rule != nullptr, !r.conflict) << r.what;
    EXPECT_THAT(rule != nullptr ? rule->Message() : saved.Err().Message(), HasSubstr(r.message)) << r.what;
    // Neither the rename nor the version stays.
    EXPECT_EQ(Load("sign in"), after) << r.what;
    // Only "sign in" and "taken" may be stored: no refused call may leave a row behind.
    EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases"), "2") << r.what;
  }

  // Without a new name it is Add.
  Case same = after;
  // The name is unchanged, so the name check is skipped. It would otherwise find the case's own
  // row and call the name taken.
  same.AddVersion(VersionRecord(3, "third"));
  ASSERT_TRUE(store_->RenameAndAdd(after.ID(), same).Ok());
  EXPECT_EQ(Load("sign in").TestCaseVersions.size(), 3u);
}

// An edit writes what it changes and no more: labels saved after the edit's
// record was loaded stand, with a rename or without, and labels are saved
// onto the row the record came from, whatever it is named since.
TEST_F(CaseStore, EditsAndLabelSavesLeaveEachOthersWritesStanding) {
  Save(CaseRecord(project_, "login", 1));
  const Case loaded = Load("login");

  // Both this record and the edit below start from the same loaded copy, which has no labels, as
  // two pages opened at the same time would.
  Case labelled = loaded;
  labelled.Labels = {{"bug", "", ""}};
  ASSERT_TRUE(store_->SetLabels(labelled).Ok());
  Case edited = loaded;
  edited.AddVersion(VersionRecord(2, "second"));
  ASSERT_TRUE(store_->RenameAndAdd(loaded.ID(), edited).Ok());
  // The edit came in without labels. RenameAndAdd does not write that empty list over the stored
  // one but fills the record with the stored labels, texts and colours included.
  EXPECT_EQ(edited.Labels, (std::vector<Label>{{"bug", "a fault", "ff0000"}}));
  EXPECT_EQ(Load("login").Labels, edited.Labels);

  Case renamed = Load("login");
  renamed.Rename("sign in");
  renamed.AddVersion(VersionRecord(3, "third"));
  for (auto& v : renamed.TestCaseVersions) v.Case = renamed.ID();
  // The renamed record was loaded while "bug" was set. The label is replaced by "Ui" before that
  // record is saved, so reading back "Ui" shows that the save did not restore its older label.
  labelled.Labels = {{"Ui", "", ""}};
  ASSERT_TRUE(store_->SetLabels(labelled).Ok());
  ASSERT_TRUE(store_->RenameAndAdd(loaded.ID(), renamed).Ok());
  const Case after = Load("sign in");
  EXPECT_EQ(after.TestCaseVersions.size(), 3u);
  EXPECT_EQ(after.Labels, (std::vector<Label>{{"Ui", "the surface", "00ff00"}}));

  // Still by the row after the rename, from the record of before it.
  labelled.Labels = {{"bug", "", ""}, {"Ui", "", ""}};
  // The record still says "login", but its row id leads to the case now named "sign in". A lookup
  // by name would find nothing.
  ASSERT_TRUE(store_->SetLabels(labelled).Ok());
  EXPECT_EQ(Load("sign in").Labels.size(), 2u);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases"), "1");

  ASSERT_TRUE(store_->Delete(after).Ok());
  // The row is still there after the deletion but has no versions, so the labels are refused and
  // none are left on a deleted case.
  auto gone = store_->SetLabels(labelled);
  ASSERT_FALSE(gone.Ok());
  EXPECT_TRUE(IsGone(gone.Err())) << gone.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_labels"), "0");
}

TEST_F(CaseStore, ADuplicateUnderANewNameGetsRowsOfItsOwn) {
  Save(CaseRecord(project_, "login", 2));
  Case copy = Load("login");
  copy.Rename("login copy");
  // The copy still carries the row id of "login". Create pays no attention to it and inserts a new
  // row, whereas Add would take a new name with an old id for a deleted case and refuse it.
  ASSERT_TRUE(store_->Create(copy).Ok());
  const Case got = Load("login copy");
  EXPECT_NE(got.Id, copy.Id);
  EXPECT_EQ(got.TestCaseVersions.size(), 2u);
  // Two versions of each case: the copy's versions are new rows and were not taken from the
  // original.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_versions"), "4");
  EXPECT_EQ(Load("login").TestCaseVersions.size(), 2u);
}

TEST_F(CaseStore, TheSchemaRefusesDuplicateNamesAndVersionNumbers) {
  Save(CaseRecord(project_, "login", 1));
  const std::string id = std::to_string(Load("login").Id);
  // The statements go past the store's own checks, so it is the database that has to refuse a
  // second version 1 of a case and a second case of the same name in a project.
  EXPECT_FALSE(
      engine_->Exec("INSERT INTO test_case_versions (test_case_id, version_nr) VALUES (?, 1)", {std::stoll(id)}).Ok());
  EXPECT_FALSE(engine_->Exec("INSERT INTO test_cases (project_id, name) SELECT project_id, name FROM test_cases").Ok());
  Save(CaseRecord(project_, "other", 1));
  // Rename does not check whether the new name is free, so here the refusal depends on the
  // database and must reach the caller as an error.
  auto renamed =
      store_->Rename(NewTestID(project_, "other", TestKind::Case), NewTestID(project_, "login", TestKind::Case));
  EXPECT_FALSE(renamed.Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_cases WHERE name = 'login'"), "1");
}

TEST_F(CaseStore, PreconditionLookupByRowID) {
  Save(CaseRecord(project_, "login", 1));
  const auto stored = Load("login").TestCaseVersions[0].Preconditions.at(0);
  // The engine itself serves as the handle here, so the lookup works outside a transaction as
  // well.
  auto found = getPreconditionCaseById(*engine_, stored.Id);
  ASSERT_TRUE(found.Ok());
  EXPECT_EQ(*found, stored);
  // An id without a row is no error: the caller gets an empty precondition and has to recognise it
  // as such.
  auto none = getPreconditionCaseById(*engine_, 12345);
  ASSERT_TRUE(none.Ok());
  EXPECT_EQ(*none, domain::test::Precondition{});
}

}  // namespace
}  // namespace vnx::store
