// The test sequence store: sequences with their versions, ordered case
// lists, testers and labels, renaming, deletion and the conflict of two
// saves of one sequence.

#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "domain/id/bad_request.h"

#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/test_records_support.h"

namespace vnx::store {
namespace {

using domain::test::Case;
using domain::test::Sequence;
using domain::test::SequenceVersion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace id = domain::id;

// Duplicates and order are kept, so a list that holds a case twice shows it twice.
std::vector<std::string> Names(const std::vector<Case>& cases) {
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.Name);
  return names;
}

// Gives each test a database with the demo project and the stored cases A, B and C, and a store
// over the same engine. Tests build sequences in memory, save them through the store and check
// them by loading again or by counting rows directly.
class SequenceStoreTest : public testing::StoredRecordsTest {
 protected:
  void SetUp() override {
    StoredRecordsTest::SetUp();
    // A fatal failure in the base SetUp ends just that function, so without this return the cases
    // would be added on an engine that may not be there.
    if (HasFatalFailure()) return;
    store_ = std::make_shared<sequencesSQL>(engine_);
    // The cases differ in steps, versions and minutes so that a mix-up shows. A and C apply to 1.0
    // on Desktop and Mobile, B to 1.0 and 2.0 on Desktop alone, which leaves 1.0 on Desktop as
    // what all three share.
    a_ = AddCase(demo_, "A", 2, {{"1.0", Version("1.0", {"Desktop", "Mobile"})}}, 40);
    b_ = AddCase(demo_, "B", 3, {{"1.0", Version("1.0", {"Desktop"})}, {"2.0", Version("2.0", {"Desktop"})}}, 50);
    c_ = AddCase(demo_, "C", 1, {{"1.0", Version("1.0", {"Desktop", "Mobile"})}}, 5);
  }

  // The sequence exists in memory with one version, numbered 1, until a test adds it. The name
  // goes into the description untrimmed.
  Sequence NewSequence(const std::string& name, std::vector<Case> cases) {
    return domain::test::NewTestSequence(name,
                                         {.Description = "about " + name,
                                          .Preconditions = {{0, 0, "logged in"}, {0, 0, "clean data"}},
                                          .Cases = std::move(cases)},
                                         {}, demo_);
  }

  // A failed read and an absent sequence both come back as nullopt, but the failed read also marks
  // the test as failed. Callers therefore assert on the result before they use it.
  std::optional<Sequence> Load(const std::string& name, const id::ProjectID& project) {
    auto s = store_->Get(id::NewTestID(project, name, id::TestKind::Sequence));
    EXPECT_TRUE(s.Ok()) << s.Err().Message();
    return s.Ok() ? *s : std::nullopt;
  }
  std::optional<Sequence> Load(const std::string& name) { return Load(name, demo_); }

  // A new version of the loaded sequence, as the editor makes one.
  static void AddVersion(Sequence& s, std::string message, std::vector<Case> cases) {
    // The number comes from the record in hand, not from the database. Two copies of a record at
    // version 1 both make a version 2, which the conflict tests below depend on. The new version
    // goes to the front of the list.
    s.AddVersion(domain::test::NewTestSequenceVersion({.Description = "changed", .Cases = std::move(cases)},
                                                      {.VersionNr = s.NextVersionNr(), .Message = message}, s.ID()));
  }

  Case a_, b_, c_;
  std::shared_ptr<sequencesSQL> store_;
};

TEST_F(SequenceStoreTest, SavesAndLoadsASequenceWithVersionsCasesTestersAndLabels) {
  auto s = NewSequence(" Smoke run ", {a_, b_, a_});
  // Labels are matched by name and their other fields are filled from what is stored. The repeated
  // smoke collapses into one, and nope does not come back, so four labels go in and two come out.
  // The tester ghost is dropped in the same way, without failing the save.
  s.Labels = {{"smoke", "", ""}, {"smoke", "", ""}, {"ui", "", ""}, {"nope", "", ""}};
  s.SequenceVersions.front().Tester = {{"bob", {"", "bob", "", {}, false}}, {"ghost", {"", "ghost", "", {}, false}}};
  ASSERT_TRUE(store_->Add(s).Ok());

  auto loaded = Load("Smoke run");
  ASSERT_TRUE(loaded);
  EXPECT_GT(loaded->Id, 0);
  EXPECT_EQ(loaded->ProjectId, a_.ProjectID);
  EXPECT_EQ(loaded->Project, demo_);
  ASSERT_EQ(loaded->Labels.size(), 2u);
  EXPECT_EQ(loaded->Labels[0].Name, "smoke");
  EXPECT_EQ(loaded->Labels[0].Color, "00ff00");
  EXPECT_EQ(loaded->Labels[1].Name, "ui");

  ASSERT_EQ(loaded->SequenceVersions.size(), 1u);
  const SequenceVersion& v = loaded->SequenceVersions.front();
  EXPECT_EQ(v.VersionNr, 1);
  EXPECT_EQ(v.Message, "Initial test sequence created");
  // The name is trimmed on saving and the description loses its trailing blank, but the double
  // blank inside it stays.
  EXPECT_EQ(v.Description, "about  Smoke run");
  EXPECT_EQ(v.CreationDate, s.SequenceVersions.front().CreationDate);
  EXPECT_EQ(v.Testsequence, loaded->ID());
  // Both preconditions were given zeros in their first two fields, so the order they come back in
  // follows their place in the list.
  ASSERT_EQ(v.Preconditions.size(), 2u);
  EXPECT_EQ(v.Preconditions[0].Content, "logged in");
  EXPECT_EQ(v.Preconditions[1].Content, "clean data");
  // A is listed at two places and must keep both, so a link is told apart by its position and not
  // by its case.
  EXPECT_THAT(Names(v.Cases), ElementsAre("A", "B", "A"));
  EXPECT_EQ(v.Cases[1].TestCaseVersions.front().Steps.size(), 3u);
  ASSERT_EQ(v.Tester.size(), 1u);
  EXPECT_EQ(v.Tester.at("bob").DisplayName, "User bob");
  EXPECT_EQ(v.Tester.at("bob").Email, "bob@example.org");

  // Computed on load: 1.0 with Desktop is common to A and B; 40+50+40 min.
  ASSERT_EQ(v.SequenceInfo.Versions.size(), 1u);
  // Mobile is missing from B and 2.0 is missing from A, so both fall out of the intersection.
  EXPECT_EQ(v.SequenceInfo.Versions.at("1.0").Variants.size(), 1u);
  EXPECT_EQ(v.SequenceInfo.Versions.at("1.0").Variants[0].Name, "Desktop");
  // The case listed twice counts twice: 130 minutes are carried over into 2 hours and 10 minutes.
  EXPECT_EQ(v.SequenceInfo.DurationHours, 2);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 10);
  EXPECT_EQ(Scalar("SELECT group_concat(case_index) FROM test_sequence_version_test_cases"), "0,1,2");
}

TEST_F(SequenceStoreTest, AddsOnlyTheVersionsBeyondThoseStored) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  auto s = Load("run");
  ASSERT_TRUE(s);
  const int64_t rowID = s->Id;
  AddVersion(*s, "second", {b_, c_});
  AddVersion(*s, "third", {});
  // The record now holds versions 3, 2 and 1 while the database holds 1, so this save inserts two
  // versions and leaves the first as it is.
  ASSERT_TRUE(store_->Add(*s).Ok());
  // Saved again unchanged (a label change, say): nothing new.
  s->Labels = {{"ui", "", ""}};
  ASSERT_TRUE(store_->Add(*s).Ok());

  auto loaded = Load("run");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Id, rowID);
  ASSERT_EQ(loaded->SequenceVersions.size(), 3u);
  // Versions come back newest first, whatever order they were inserted in.
  EXPECT_EQ(loaded->SequenceVersions[0].VersionNr, 3);
  EXPECT_EQ(loaded->SequenceVersions[0].Message, "third");
  // A version without cases has nothing to intersect or add up, so it loads with no common
  // versions and a duration of zero instead of an error.
  EXPECT_TRUE(loaded->SequenceVersions[0].Cases.empty());
  EXPECT_TRUE(loaded->SequenceVersions[0].SequenceInfo.Versions.empty());
  EXPECT_EQ(loaded->SequenceVersions[0].SequenceInfo.DurationHours, 0);
  EXPECT_EQ(loaded->SequenceVersions[0].SequenceInfo.DurationMin, 0);
  EXPECT_THAT(Names(loaded->SequenceVersions[1].Cases), ElementsAre("B", "C"));
  EXPECT_THAT(Names(loaded->SequenceVersions[2].Cases), ElementsAre("A"));
  ASSERT_EQ(loaded->Labels.size(), 1u);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions"), "3");
}

TEST_F(SequenceStoreTest, ASequenceWithoutVersionsIsFoundAndListed) {
  // Built by hand because NewSequence would add a first version. A query that requires a version
  // row would miss this sequence.
  Sequence s;
  s.Name = "empty";
  s.Project = demo_;
  ASSERT_TRUE(store_->Add(s).Ok());
  auto loaded = Load("empty");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->SequenceVersions.empty());
  auto list = store_->List(demo_);
  ASSERT_TRUE(list.Ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "empty");
}

TEST_F(SequenceStoreTest, ListsByNameInByteOrder) {
  for (const char* name : {"beta", "alpha", "Alpha"}) ASSERT_TRUE(store_->Add(NewSequence(name, {a_})).Ok());
  auto list = store_->List(demo_);
  ASSERT_TRUE(list.Ok()) << list.Err().Message();
  std::vector<std::string> names;
  for (const auto& s : *list) names.push_back(s.Name);
  // In byte order an upper-case A sorts before a lower-case a, so Alpha comes first. The names
  // also differ in case alone, which shows that they count as two sequences.
  EXPECT_THAT(names, ElementsAre("Alpha", "alpha", "beta"));
  EXPECT_THAT(Names((*list)[0].SequenceVersions.front().Cases), ElementsAre("A"));
}

TEST_F(SequenceStoreTest, UnknownProjectsAndOwnersAreErrors) {
  auto s = NewSequence("run", {});
  s.Project = Project("alice", "nowhere");
  auto r = store_->Add(s);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no project with name \"nowhere\""));
  // The project name is valid for alice, so this failure can come from the owner alone. The
  // message has to say which of the two was not found.
  s.Project = Project("nobody", "demo");
  r = store_->Add(s);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no owner with name \"nobody\""));
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequences"), "0");

  const auto unknown = id::NewTestID(Project("alice", "nowhere"), "run", id::TestKind::Sequence);
  EXPECT_FALSE(store_->Get(unknown).Ok());
  EXPECT_FALSE(store_->List(unknown.GetProjectID()).Ok());
  EXPECT_FALSE(store_->Exists(unknown).Ok());
  EXPECT_FALSE(store_->Rename(unknown, id::NewTestID(unknown.GetProjectID(), "x", id::TestKind::Sequence)).Ok());

  // In a known project a missing sequence is a normal answer, an empty optional inside a
  // successful result. The calls above fail because the project itself cannot be found.
  auto missing = store_->Get(id::NewTestID(demo_, "run", id::TestKind::Sequence));
  ASSERT_TRUE(missing.Ok());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(SequenceStoreTest, RenameKeepsTheRowVersionsAndLabels) {
  auto s = NewSequence("old", {a_});
  s.Labels = {{"ui", "", ""}};
  ASSERT_TRUE(store_->Add(s).Ok());
  // Versions and labels hang on the row id, so a rename that kept the name but moved to a new row
  // would lose them. The id is remembered here to rule that out.
  const int64_t rowID = Load("old")->Id;
  const auto oldID = id::NewTestID(demo_, "old", id::TestKind::Sequence);
  const auto newID = id::NewTestID(demo_, "new", id::TestKind::Sequence);
  ASSERT_TRUE(store_->Rename(oldID, newID).Ok());

  auto loaded = Load("new");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Id, rowID);
  EXPECT_EQ(loaded->SequenceVersions.size(), 1u);
  // The ID inside a version is built from the current name, so it has to follow the rename.
  EXPECT_EQ(loaded->SequenceVersions[0].Testsequence, newID);
  EXPECT_EQ(loaded->Labels.size(), 1u);
  EXPECT_FALSE(*store_->Exists(oldID));
  EXPECT_TRUE(*store_->Exists(newID));

  // The old name no longer exists, and renaming it again must be an error and not a silent change
  // of nothing.
  auto missing = store_->Rename(oldID, newID);
  ASSERT_FALSE(missing.Ok());
  EXPECT_THAT(missing.Err().Message(), HasSubstr("no test sequence with name \"old\""));

  // The target project exists, so the refusal is about leaving the project and not about an
  // unknown one. The sequence must still be found where it was.
  const auto other = AddProject("alice", "other");
  auto moved = store_->Rename(newID, id::NewTestID(other, "new", id::TestKind::Sequence));
  ASSERT_FALSE(moved.Ok());
  EXPECT_EQ(moved.Err().Message(), kSequenceMoveError);
  EXPECT_TRUE(Load("new").has_value());
}

// An edit writes what it changes and no more: labels saved after the edit's
// record was loaded stand, and label saves find the row the record came
// from whatever it is named since.
TEST_F(SequenceStoreTest, EditsAndLabelSavesLeaveEachOthersWritesStanding) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  const Sequence loaded = *Load("run");

  Sequence labelled = loaded;
  labelled.Labels = {{"ui", "", ""}};
  ASSERT_TRUE(store_->SetLabels(labelled).Ok());
  // This copy was taken before the label was saved, so its label list is empty. RenameAndAdd must
  // not write that empty list over the stored label, and it hands the stored one back in the
  // record.
  Sequence edited = loaded;
  edited.Rename("long run");
  AddVersion(edited, "more", {a_, b_});
  ASSERT_TRUE(store_->RenameAndAdd(loaded.ID(), edited).Ok());
  ASSERT_EQ(edited.Labels.size(), 1u);
  EXPECT_EQ(edited.Labels[0].Name, "ui");
  const Sequence after = *Load("long run");
  EXPECT_EQ(after.SequenceVersions.size(), 2u);
  EXPECT_EQ(after.Labels, edited.Labels);

  // This record still bears the name run, although its row is now called long run. A save that
  // looked the row up by name would find nothing.
  labelled.Labels = {{"smoke", "", ""}, {"ui", "", ""}};
  ASSERT_TRUE(store_->SetLabels(labelled).Ok());
  EXPECT_EQ(Load("long run")->Labels.size(), 2u);

  ASSERT_TRUE(store_->Delete(after).Ok());
  // Once the row is deleted the save must report it as gone. Writing anyway would leave label rows
  // that belong to no sequence, which the count below would show.
  auto gone = store_->SetLabels(labelled);
  ASSERT_FALSE(gone.Ok());
  EXPECT_TRUE(IsGone(gone.Err())) << gone.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_labels"), "0");
}

TEST_F(SequenceStoreTest, RenameAndAddIsOneTransaction) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("taken", {a_})).Ok());
  const Sequence before = *Load("run");

  Sequence edited = before;
  // Renaming comes before AddVersion because the new version takes its ID from the record at that
  // moment.
  edited.Rename("long run");
  AddVersion(edited, "more", {a_, b_});
  ASSERT_TRUE(store_->RenameAndAdd(before.ID(), edited).Ok());
  const Sequence after = *Load("long run");
  EXPECT_EQ(after.Id, before.Id);
  ASSERT_EQ(after.SequenceVersions.size(), 2u);
  EXPECT_THAT(Names(after.SequenceVersions[0].Cases), ElementsAre("A", "B"));
  EXPECT_FALSE(Load("run").has_value());

  struct Refused {
    const char* what;
    std::string name;
    bool stale;  // built on the version before the stored newest
    bool conflict;
    const char* message;
  };
  // Each row fails for one reason. The first builds version 3 on the newest record and fails on
  // the name alone. The second has a free name but builds on version 1, so it brings a second
  // version 2 and meets the stored one.
  for (const Refused& r : std::vector<Refused>{
           {"a name another sequence bears", "taken", false, false, "The given name already exists."},
           {"a version another save added first", "fresh name", true, true, "fresh name"},
       }) {
    Sequence again = r.stale ? before : after;
    again.Rename(r.name);
    AddVersion(again, "refused", {c_});
    // The ID passed is the sequence's present one in both rows, so neither save can fail for want
    // of a sequence to rename.
    auto saved = store_->RenameAndAdd(after.ID(), again);
    ASSERT_FALSE(saved.Ok()) << r.what;
    EXPECT_EQ(IsConflict(saved.Err()), r.conflict) << r.what << ": " << saved.Err().Message();
    // A refused name keeps the rule check's answer, a conflict says whose.
    const auto* rule = saved.Err().As<domain::id::RuleViolation>();
    EXPECT_EQ(rule != nullptr, !r.conflict) << r.what;
    EXPECT_THAT(rule != nullptr ? rule->Message() : saved.Err().Message(), HasSubstr(r.message)) << r.what;
    // Comparing the whole record shows that a rename done before the failing step was undone with
    // it.
    EXPECT_EQ(*Load("long run"), after) << r.what;
    EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequences"), "2") << r.what;
  }
}

TEST_F(SequenceStoreTest, DeleteRemovesTheRowWithWhatHangsOnIt) {
  auto s = NewSequence("run", {a_, b_});
  s.Labels = {{"ui", "", ""}};
  s.SequenceVersions.front().Tester = {{"bob", {"", "bob", "", {}, false}}};
  ASSERT_TRUE(store_->Add(s).Ok());
  auto loaded = Load("run");
  ASSERT_TRUE(loaded);
  // The comment refers to its sequence by number and a flag, outside the record, so it is inserted
  // directly. Delete has to remove it as well.
  Exec("INSERT INTO comment (test_id, is_case, text) VALUES (?, 0, 'nice')", {loaded->Id});

  ASSERT_TRUE(store_->Delete(*loaded).Ok());
  EXPECT_FALSE(*store_->Exists(loaded->ID()));
  for (const char* table :
       {"test_sequences", "test_sequence_versions", "test_sequence_version_test_cases", "test_sequence_preconditions",
        "test_sequence_version_testers", "test_sequence_labels", "comment"}) {
    // The tables hold rows of this sequence alone, so any count above zero is something the
    // deletion left behind.
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  auto again = store_->Delete(*loaded);
  ASSERT_FALSE(again.Ok());
  EXPECT_THAT(again.Err().Message(), HasSubstr("no test sequence with name \"run\""));
  EXPECT_TRUE(IsGone(again.Err()));
  // The loaded record never brings it back; the name is free for a new one.
  auto revived = store_->Add(*loaded);
  ASSERT_FALSE(revived.Ok());
  EXPECT_TRUE(IsGone(revived.Err())) << revived.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions"), "0");
  // This record was built anew and came from no row, so it may take the freed name, unlike the
  // loaded one above.
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_, b_})).Ok());
  auto reAdded = Load("run");
  ASSERT_TRUE(reAdded);
  EXPECT_THAT(Names(reAdded->SequenceVersions[0].Cases), ElementsAre("A", "B"));
}

// A new row never takes a deleted row's id, also when the record still
// carries it: whatever hangs on the old id by number alone (comments, task
// items) could otherwise come back with it.
TEST_F(SequenceStoreTest, ANewRowNeverTakesADeletedRowsId) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_, b_})).Ok());
  auto loaded = Load("run");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(store_->Delete(*loaded).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_, b_})).Ok());
  auto reAdded = Load("run");
  ASSERT_TRUE(reAdded);
  EXPECT_NE(reAdded->Id, loaded->Id);
  // The record of the deleted row is not the new sequence of its name:
  // neither an edit nor a deletion of it reaches the new one.
  Sequence edited = *loaded;
  // Version 2 would fit the new sequence, whose newest version is 1, and the name matches too. The
  // refusal can therefore come only from the row id.
  edited.AddVersion(edited.SequenceVersions.front());
  edited.SequenceVersions.front().VersionNr = 2;
  // All three calls run in this order while the list is built, before the first result is checked.
  for (auto r : {store_->Add(edited), store_->RenameAndAdd(loaded->ID(), edited), store_->Delete(*loaded)}) {
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(IsGone(r.Err())) << r.Err().Message();
  }
  auto still = Load("run");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->Id, reAdded->Id);
  EXPECT_EQ(still->SequenceVersions.size(), 1U);
}

TEST_F(SequenceStoreTest, ExistsLooksAtSequencesOnly) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  // The kind inside the ID is ignored: an ID of kind Case finds the sequence run, while the name
  // of a case finds nothing among the sequences.
  EXPECT_TRUE(*store_->Exists(id::NewTestID(demo_, "run", id::TestKind::Case)));
  EXPECT_FALSE(*store_->Exists(id::NewTestID(demo_, "A", id::TestKind::Sequence)));
}

TEST_F(SequenceStoreTest, LoadsCasesAsTheyAreNow) {
  // The sequence stores links to the cases and no copies, so the changes made to them below must
  // show when it is loaded.
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_, b_, c_})).Ok());

  // B deleted, A renamed, C given a new version that applies to 2.0 only.
  ASSERT_TRUE(casesSQL(engine_).Delete(b_).Ok());
  ASSERT_TRUE(casesSQL(engine_).Rename(a_.ID(), id::NewTestID(demo_, "A2", id::TestKind::Case)).Ok());
  auto c = LoadCase(demo_, "C");
  auto v2 = domain::test::NewTestCaseVersion({.Description = "c",
                                              .Versions = {{"2.0", Version("2.0", {"Desktop"})}},
                                              .Duration = domain::duration::NewDuration(1, 0, 0)},
                                             {.VersionNr = 2, .Message = "for 2.0"}, c.ID());
  c.AddVersion(v2);
  ASSERT_TRUE(casesSQL(engine_).Add(c).Ok());

  auto loaded = Load("run");
  ASSERT_TRUE(loaded);
  const auto& v = loaded->SequenceVersions.front();
  // B's place is closed up on loading, and C moves from the third position to the second.
  EXPECT_THAT(Names(v.Cases), ElementsAre("A2", "C"));
  EXPECT_EQ(v.Cases[1].TestCaseVersions.size(), 2u);
  // A applies to 1.0 only and C now to 2.0 only: nothing in common.
  EXPECT_TRUE(v.SequenceInfo.Versions.empty());
  // A gives 40 minutes and C's newest version one hour, so the sum is 1 hour 40. The deleted B and
  // the 5 minutes of C's first version no longer count.
  EXPECT_EQ(v.SequenceInfo.DurationHours, 1);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 40);
}

TEST_F(SequenceStoreTest, RefusesCasesThatAreNotStoredOrOfAnotherProject) {
  // The copy keeps A's row id and changes just the name. It must be refused all the same, so the
  // id alone does not vouch for a case.
  auto ghost = a_;
  ghost.Name = "ghost";
  auto r = store_->Add(NewSequence("run", {a_, ghost}));
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no test case with name \"ghost\""));

  const auto other = AddProject("bob", "elsewhere");
  // The foreign case bears a name that demo also has. The save must fail and not quietly link
  // demo's own A in its place.
  auto foreign = AddCase(other, "A");
  r = store_->Add(NewSequence("run", {foreign}));
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("no test case with name \"A\""));
  // In the first attempt a valid case stood before the refused one, so these counts also show that
  // a half-written sequence is rolled back.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequences"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions"), "0");
}

TEST_F(SequenceStoreTest, LeavesOutLinkedCasesOfOtherProjects) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_, b_})).Ok());
  const auto other = AddProject("bob", "elsewhere");
  auto foreign = AddCase(other, "X");
  // Add refuses such a case, so the link is changed directly in the table. Position 1 held B, and
  // after the change loading skips it.
  Exec("UPDATE test_sequence_version_test_cases SET test_case = ? WHERE case_index = 1", {foreign.Id});
  EXPECT_THAT(Names(Load("run")->SequenceVersions[0].Cases), ElementsAre("A"));
}

// Sequences of several versions sharing cases, a case listed twice, a
// deleted case, one of another project, testers, labels and a sequence
// without versions: the list holds each as its own load does.
TEST_F(SequenceStoreTest, ListBuildsEverySequenceAsGetDoes) {
  auto gone = AddCase(demo_, "D", 2);
  auto run = NewSequence("run", {a_, b_, a_});
  run.Labels = {{"ui", "", ""}, {"smoke", "", ""}};
  run.SequenceVersions.front().Tester = {{"bob", {"", "bob", "", {}, false}}};
  ASSERT_TRUE(store_->Add(run).Ok());
  run = *Load("run");
  AddVersion(run, "second", {b_, c_, gone});
  // The testers are set now because the next AddVersion puts the third version at the front, and
  // front() would then mean that one.
  run.SequenceVersions.front().Tester = {{"alice", {"", "alice", "", {}, false}}, {"bob", {"", "bob", "", {}, false}}};
  AddVersion(run, "third", {});
  ASSERT_TRUE(store_->Add(run).Ok());
  auto other = NewSequence("Other", {c_, a_, gone});
  other.Labels = {{"ui", "", ""}};
  ASSERT_TRUE(store_->Add(other).Ok());
  Sequence empty;
  empty.Name = "empty";
  empty.Project = demo_;
  ASSERT_TRUE(store_->Add(empty).Ok());
  ASSERT_TRUE(casesSQL(engine_).Delete(gone).Ok());
  auto foreign = AddCase(AddProject("bob", "elsewhere"), "X");
  // C stands at position 0 in Other alone; in the second version of run it is at position 1 and
  // stays. Other is left with a foreign case, A and the deleted D, so only A remains.
  Exec("UPDATE test_sequence_version_test_cases SET test_case = ? WHERE test_case = ? AND case_index = 0",
       {foreign.Id, c_.Id});

  auto listed = store_->List(demo_);
  ASSERT_TRUE(listed.Ok()) << listed.Err().Message();
  std::vector<std::string> names;
  for (const auto& s : *listed) names.push_back(s.Name);
  ASSERT_THAT(names, ElementsAre("Other", "empty", "run"));
  for (const Sequence& s : *listed) {
    auto got = Load(s.Name);
    ASSERT_TRUE(got) << s.Name;
    // The JSON comparison comes first because it shows a readable difference; the equality check
    // then covers the whole record.
    EXPECT_EQ(domain::test::ToJson(s).dump(1), domain::test::ToJson(*got).dump(1));
    EXPECT_TRUE(s == *got) << s.Name;
  }
  EXPECT_THAT(Names(listed->at(0).SequenceVersions.at(0).Cases), ElementsAre("A"));
  const auto& versions = listed->at(2).SequenceVersions;
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_THAT(Names(versions[1].Cases), ElementsAre("B", "C"));
  EXPECT_THAT(Names(versions[2].Cases), ElementsAre("A", "B", "A"));
  EXPECT_EQ(versions[1].Tester.size(), 2u);

  // The same on an engine that binds only a few values per statement.
  orm::EngineOptions few;
  // With four values per statement, a lookup over many ids has to be split into several
  // statements, and the pieces must join into the same list. This second engine opens the same
  // database.
  few.maxBoundValues = 4;
  auto narrow = orm::Engine::Open(engine_->Path(), few);
  ASSERT_TRUE(narrow.Ok()) << narrow.Err().Message();
  auto split = sequencesSQL(*narrow).List(demo_);
  ASSERT_TRUE(split.Ok()) << split.Err().Message();
  EXPECT_TRUE(*split == *listed);
}

// The reader gives what List gives, batch by batch, into one list whose
// records lend their memory to the next batch: cases listed by several
// versions and sequences of one batch, or again in a later batch, come
// whole at every place, however many steps the cases of the batch before
// had.
TEST_F(SequenceStoreTest, ReadGivesTheListedSequencesBatchByBatch) {
  // Seven steps are more than A, B or C have. When its memory is used again for a shorter case,
  // leftover steps would show up in the comparison.
  auto many = AddCase(demo_, "Many steps", 7, {{"2.0", Version("2.0", {"Desktop"})}}, 15);
  auto run = NewSequence("a run", {a_, b_, a_});
  ASSERT_TRUE(store_->Add(run).Ok());
  run = *Load("a run");
  AddVersion(run, "second", {b_, many, c_});
  ASSERT_TRUE(store_->Add(run).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("b all", {many, a_, b_, c_, many})).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("c one", {c_})).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("d none", {})).Ok());
  ASSERT_TRUE(store_->Add(NewSequence("e again", {a_, many})).Ok());
  auto listed = store_->List(demo_);
  ASSERT_TRUE(listed.Ok()) << listed.Err().Message();
  ASSERT_EQ(listed->size(), 5u);

  // For five sequences, 1 makes every record a batch of its own, 2 and 3 cannot divide them
  // evenly, and 100 asks for more than there are.
  for (std::size_t batch : {1, 2, 3, 100}) {
    SCOPED_TRACE(batch);
    auto reader = store_->Read(demo_);
    ASSERT_TRUE(reader.Ok()) << reader.Err().Message();
    std::vector<Sequence> read, some;
    for (;;) {
      // The same list is passed in on each turn on purpose, so that records of the last batch are
      // overwritten in place. What is to be kept must be copied out before the next call.
      auto r = (*reader)->NextInto(batch, some);
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      // An empty list after a successful call marks the end.
      if (some.empty()) break;
      EXPECT_LE(some.size(), batch);
      read.insert(read.end(), some.begin(), some.end());
    }
    ASSERT_EQ(read.size(), listed->size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(domain::test::ToJson(read[i]).dump(1), domain::test::ToJson((*listed)[i]).dump(1));
    }
  }
}

TEST_F(SequenceStoreTest, TwoEditsOfOneVersionEndWithOneVersionAndOneConflict) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  auto first = Load("run");
  auto second = Load("run");
  ASSERT_TRUE(first && second);
  AddVersion(*first, "first edit", {b_});
  AddVersion(*second, "second edit", {c_});
  // Saving a stored version again is accepted without writing anything. Different dates and
  // messages make this a different version 2, which must be a conflict.
  second->SequenceVersions.front().CreationDate = first->SequenceVersions.front().CreationDate.Add(1'000'000'000);

  ASSERT_TRUE(store_->Add(*first).Ok());
  auto r = store_->Add(*second);
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(IsConflict(r.Err())) << r.Err().Message();

  auto loaded = Load("run");
  ASSERT_EQ(loaded->SequenceVersions.size(), 2u);
  EXPECT_EQ(loaded->SequenceVersions[0].Message, "first edit");

  // A record that holds fewer versions than are stored, and one whose new
  // version does not continue the stored ones, are conflicts too.
  auto stale = *loaded;
  // Without its newest version the record ends at 1 while 2 is stored, so it is out of date even
  // though it adds nothing.
  stale.SequenceVersions.erase(stale.SequenceVersions.begin());
  EXPECT_TRUE(IsConflict(store_->Add(stale).Err()));
  auto skipping = *loaded;
  AddVersion(skipping, "skips", {});
  // The stored versions end at 2, so number 4 would leave a gap at 3.
  skipping.SequenceVersions.front().VersionNr = 4;
  EXPECT_TRUE(IsConflict(store_->Add(skipping).Err()));
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions"), "2");
}

TEST_F(SequenceStoreTest, ConcurrentEditsNeverNumberTwoVersionsAlike) {
  ASSERT_TRUE(store_->Add(NewSequence("run", {a_})).Ok());
  auto base = Load("run");
  ASSERT_TRUE(base);
  constexpr int kThreads = 6;
  std::atomic<int> saved{0}, conflicts{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Every thread copies the same record at version 1, so all six try to add version 2. The
      // shared record is read and not changed.
      auto s = *base;
      AddVersion(s, "edit " + std::to_string(i), {});
      s.SequenceVersions.front().CreationDate = s.SequenceVersions.front().CreationDate.Add(int64_t{i} * 1'000'000'000);
      // Each thread has its own store over the shared engine, so a lock inside one store object
      // could not keep them apart.
      auto r = sequencesSQL(engine_).Add(s);
      // A failure that is no conflict is counted in neither number, so it makes the check for five
      // conflicts fail.
      if (r.Ok())
        ++saved;
      else if (IsConflict(r.Err()))
        ++conflicts;
    });
  }
  // The threads use local variables by reference, so they must end before the counts are read and
  // the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(conflicts.load(), kThreads - 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions WHERE version_nr = 2"), "1");
}

}  // namespace
}  // namespace vnx::store
