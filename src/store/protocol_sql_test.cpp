// The protocol store: case and sequence protocols with their step and
// precondition results, the attaching of a sequence run's case protocols,
// the refusal of results outside the scale, the numbering and the queries
// by test version and by project.

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "domain/test/protocol_nr.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/test_records_support.h"

namespace vnx::store {
namespace {

using domain::duration::Duration;
using domain::test::Case;
using domain::test::CaseExecutionProtocol;
using domain::test::Result;
using domain::test::Sequence;
using domain::test::SequenceExecutionProtocol;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace id = domain::id;
namespace base = platform::base;

// Keeps just the protocol numbers, in the order given, so a test can compare them without spelling
// out the test and version part of the ids.
std::vector<int32_t> Numbers(const std::vector<id::ProtocolID>& ids) {
  std::vector<int32_t> n;
  for (const auto& i : ids) n.push_back(i.Protocol);
  return n;
}

// The tests start from one project holding case A (three steps, two preconditions), case B and the
// sequence S that lists A and then B. The helpers build protocols from these records with fixed
// values, so the same arguments give an equal record again; tests use that to name a stored
// protocol, or one that was not stored, by its ID().
class ProtocolStoreTest : public testing::StoredRecordsTest {
 protected:
  void SetUp() override {
    StoredRecordsTest::SetUp();
    // A failed ASSERT in the base SetUp leaves just that function, so without this check the rest
    // would run on a fixture that was not set up.
    if (HasFatalFailure()) return;
    // The store shares engine_ with the casesSQL and sequencesSQL objects the tests create, so a
    // rename or deletion through those is seen here.
    store_ = std::make_shared<protocolsSQL>(engine_);
    a_ = AddCase(demo_, "A", 3, {}, 10, {"logged in", "data loaded"});
    b_ = AddCase(demo_, "B", 1);
    auto s = domain::test::NewTestSequence(
        "S", {.Description = "run A and B", .Preconditions = {{0, 0, "fresh browser"}}, .Cases = {a_, b_}}, {}, demo_);
    ASSERT_TRUE(sequencesSQL(engine_).Add(s).Ok());
    // seq_ is the record as the store gives it back, not the one built above. Nothing refreshes it
    // later: after a rename or deletion it still carries the old name, and several tests depend on
    // that.
    auto loaded = sequencesSQL(engine_).Get(s.ID());
    ASSERT_TRUE(loaded.Ok() && loaded->has_value());
    // The first dereference opens the Result, the second the optional in it; the assertion above
    // checks both levels.
    seq_ = **loaded;
  }

  // `version` goes into the id alone. The steps and preconditions come from the case's last
  // version whatever number is passed, so a test can make protocols of version 2 with the same
  // content as those of version 1.
  static CaseExecutionProtocol CaseProtocol(const Case& c, int32_t version, int32_t nr, Result result = Result::Pass) {
    CaseExecutionProtocol p;
    p.TestVersion = id::NewTestVersionID(c.ID(), version);
    p.ProtocolNr = nr;
    p.SUTVersion = "1.0";
    p.SUTVariant = "Desktop";
    // The number is also the second of the date: number 1 gives 05:06:01, number 2 a second later.
    // Protocols built here therefore grow newer with their numbers, unless a test sets the date
    // itself.
    p.ExecutionDate = base::Time::Date(2024, 3, 4, 5, 6, nr);
    p.UserName = "User alice";
    // Number 1 is not anonymous, number 2 is, so a test that stores both covers both values of the
    // flag.
    p.IsAnonymous = nr % 2 == 0;
    for (const auto& pre : c.TestCaseVersions.back().Preconditions)
      p.PreconditionResults.push_back({pre, "ok " + pre.Content});
    // For case A this gives 1 s, "saw 0", Pass, visited; 2 s, "saw 1", Fail, visited; 3 s, "saw
    // 2", Pass, not visited. The three steps differ in time, text and flags, so a mixed-up order
    // or a lost flag shows in a comparison.
    for (std::size_t i = 0; i < c.TestCaseVersions.back().Steps.size(); ++i) {
      p.StepProtocols.push_back({Duration(int64_t(i + 1) * base::kSecond), "saw " + std::to_string(i),
                                 i == 1 ? Result::Fail : Result::Pass, "step comment", i != 2});
    }
    // The protocol's result is the one passed in and isn't derived from the steps: A's default is
    // Pass although its second step is Fail.
    p.Result = result;
    p.Comment = "**done**";
    // 90 seconds are 90000000000 nanoseconds, the number that the test of wrongly typed rows
    // writes back by hand. Change both together, and likewise the texts and times of the first
    // step.
    p.OtherNeededTime = Duration(90 * base::kSecond);
    return p;
  }

  // Uses the name in seq_ as it was loaded, with version 1 and one fixed date for any number. A
  // test that needs the runs in a certain order of time must set ExecutionDate afterwards.
  SequenceExecutionProtocol SequenceProtocol(int32_t nr, std::vector<CaseExecutionProtocol> cases) {
    SequenceExecutionProtocol p;
    p.TestVersion = id::NewTestVersionID(seq_.ID(), 1);
    p.ProtocolNr = nr;
    p.SUTVersion = "1.0";
    p.SUTVariant = "Mobile";
    p.ExecutionDate = base::Time::Date(2024, 3, 5, 6, 7, 8);
    p.UserName = "User bob";
    for (const auto& pre : seq_.SequenceVersions.front().Preconditions) p.PreconditionResults.push_back({pre, "yes"});
    // The result isn't set by hand, as it follows from the cases: a run with a failed case is read
    // back as Fail, one without cases as NotAssessed. A test that wants another result has to set
    // it after this helper returns.
    for (const auto& c : cases) p.AddCaseExecutionProtocol(c);
    p.OtherNeededTime = Duration(3 * base::kMinute);
    return p;
  }

  // A failed ASSERT in here ends this helper but not the test that called it; the test is marked
  // failed and runs on.
  void AddCaseProtocol(const CaseExecutionProtocol& p) {
    auto r = store_->AddCaseProtocol(p, {});
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
  }

  // Copies taken in SetUp. A rename in the database does not reach them, so their ID() keeps the
  // old name while their row id still points to the stored case.
  Case a_, b_;
  Sequence seq_;
  std::shared_ptr<protocolsSQL> store_;
};

TEST_F(ProtocolStoreTest, StoresAndLoadsACaseProtocolWhole) {
  const auto p = CaseProtocol(a_, 1, 1);
  AddCaseProtocol(p);

  auto loaded = store_->GetCaseExecutionProtocol(p.ID());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  // The whole record is compared first; the single fields after it are checked whether or not the
  // record's operator== covers them.
  EXPECT_EQ(*loaded, p);
  ASSERT_EQ(loaded->PreconditionResults.size(), 2u);
  EXPECT_EQ(loaded->PreconditionResults[1].Precondition.Content, "data loaded");
  EXPECT_EQ(loaded->PreconditionResults[1].Result, "ok data loaded");
  ASSERT_EQ(loaded->StepProtocols.size(), 3u);
  EXPECT_EQ(loaded->StepProtocols[1].Result, Result::Fail);
  EXPECT_FALSE(loaded->StepProtocols[2].Visited);
  // The next three lines look at the stored form itself, past the store's own reading: the result
  // by its name, the date as text to the second, and the sequence column.
  EXPECT_EQ(Scalar("SELECT result FROM test_case_protocols"), "Pass");
  EXPECT_EQ(Scalar("SELECT execution_date FROM test_case_protocols"), "2024-03-04 05:06:01");
  // A case protocol outside any run holds 0 here and not NULL. Other tests count attached
  // protocols with "test_sequence <> 0", a condition that NULL would not meet either, so this line
  // is the one that tells the two apart.
  EXPECT_EQ(Scalar("SELECT test_sequence FROM test_case_protocols"), "0");

  auto all = store_->GetCaseExecutionProtocols(a_.ID());
  ASSERT_TRUE(all.Ok());
  EXPECT_THAT(*all, ElementsAre(p));
}

TEST_F(ProtocolStoreTest, ADeletedCasesProtocolsKeepTheirPreconditionTexts) {
  const auto p = CaseProtocol(a_, 1, 1);
  AddCaseProtocol(p);
  const auto other = CaseProtocol(b_, 1, 1);
  AddCaseProtocol(other);
  ASSERT_TRUE(casesSQL(engine_).Delete(a_).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_preconditions WHERE test_version IN "
                   "(SELECT id FROM test_case_versions WHERE test_case_id = ?)",
                   {a_.Id}),
            "0");

  // The id was made before the deletion and still finds the protocol, because the deleted case can
  // still be looked up by its name for reading.
  auto loaded = store_->GetCaseExecutionProtocol(p.ID());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  // The version row they belonged to is gone; id, text and result stay.
  ASSERT_EQ(loaded->PreconditionResults.size(), 2u);
  // The fields are compared one by one because the loaded record as a whole differs from p: its
  // preconditions no longer carry the version they were recorded with.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded->PreconditionResults[i].Precondition.Id, p.PreconditionResults[i].Precondition.Id);
    EXPECT_EQ(loaded->PreconditionResults[i].Precondition.Content, p.PreconditionResults[i].Precondition.Content);
    EXPECT_EQ(loaded->PreconditionResults[i].Result, p.PreconditionResults[i].Result);
  }
  // B was not deleted, so its protocol must still be equal as a whole; the deletion of A may not
  // touch it.
  auto kept = store_->GetCaseExecutionProtocol(other.ID());
  ASSERT_TRUE(kept.Ok());
  EXPECT_EQ(*kept, other);
}

TEST_F(ProtocolStoreTest, AProtocolWithoutStepsOrPreconditionsStoresOnlyItsRow) {
  auto p = CaseProtocol(b_, 1, 1);
  // B has a step of its own, so the list must be emptied to get a protocol without steps. Loading
  // it must give empty lists and not an error.
  p.StepProtocols.clear();
  p.PreconditionResults.clear();
  AddCaseProtocol(p);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_step_protocols"), "0");
  auto loaded = store_->GetCaseExecutionProtocol(p.ID());
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(*loaded, p);
}

TEST_F(ProtocolStoreTest, RefusesResultsOutsideTheScale) {
  // This local Case hides domain::test::Case within the test body.
  struct Case {
    const char* what;
    std::function<void(CaseExecutionProtocol&)> spoil;
  };
  // The scale runs from 0 to 4. The values tried lie just below it (-1), just above it (5) and
  // further out (7), once in a step whose protocol has a valid result of its own.
  const std::vector<Case> cases = {
      {"protocol result 7", [](CaseExecutionProtocol& p) { p.Result = static_cast<Result>(7); }},
      {"protocol result -1", [](CaseExecutionProtocol& p) { p.Result = static_cast<Result>(-1); }},
      {"step result 5", [](CaseExecutionProtocol& p) { p.StepProtocols[0].Result = static_cast<Result>(5); }},
  };
  for (const auto& c : cases) {
    // A fresh record for each round, so that what one round spoiled does not make the next one
    // fail for the wrong reason.
    auto p = CaseProtocol(a_, 1, 1);
    c.spoil(p);
    auto r = store_->AddCaseProtocol(p, {});
    ASSERT_FALSE(r.Ok()) << c.what;
    EXPECT_THAT(r.Err().Message(), HasSubstr("invalid result")) << c.what;
  }
  auto s = SequenceProtocol(1, {});
  // Set after the helper has run, since the helper leaves the result that follows from the cases.
  s.Result = static_cast<Result>(5);
  EXPECT_FALSE(store_->AddSequenceProtocol(s, {}).Ok());
  // The refused step belongs to a protocol with a valid result, so a count of 0 also shows that no
  // protocol row stays behind when one of its steps is refused.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "0");

  // Every result of the scale is stored under its name and read back.
  for (int32_t r = 0; r <= 4; ++r) AddCaseProtocol(CaseProtocol(b_, 1, r + 1, static_cast<Result>(r)));
  auto all = store_->GetCaseExecutionProtocols(b_.ID());
  ASSERT_TRUE(all.Ok());
  ASSERT_EQ(all->size(), 5u);
  // Result r was stored under number r + 1, and the list comes in the order stored, so index r
  // holds it: index 0 is number 1 with result 0, index 4 is number 5 with result 4.
  for (int32_t r = 0; r <= 4; ++r) EXPECT_EQ((*all)[r].Result, static_cast<Result>(r));
}

TEST_F(ProtocolStoreTest, AStoredTextThatIsNoResultFailsTheLoadOfEveryListHoldingIt) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  AddCaseProtocol(CaseProtocol(a_, 1, 2));
  // Changes the steps of both protocols, among them the third step, which was stored as not
  // visited. Any value but 0 must read as visited, not just 1.
  Exec("UPDATE test_case_step_protocols SET visited = 2");
  // The names of the results are matched with their case: "Pass" is one of them, "pass" is not.
  Exec("UPDATE test_case_protocols SET result = 'pass' WHERE protocol_nr = 2");
  // Number 1 has no bad text and still loads by itself. The lists below hold number 2 as well and
  // fail as a whole instead of leaving it out.
  auto one = store_->GetCaseExecutionProtocol(CaseProtocol(a_, 1, 1).ID());
  ASSERT_TRUE(one.Ok());
  EXPECT_TRUE(one->StepProtocols[2].Visited);
  for (const auto& r :
       {store_->GetCaseExecutionProtocols(a_.ID()), store_->GetCaseExecutionProtocolsForProject(demo_)}) {
    ASSERT_FALSE(r.Ok());
    EXPECT_THAT(r.Err().Message(), HasSubstr("Invalid string for result"));
  }
}

// The protocol rows and steps of a batch are read straight from the
// statement; a row holding a value of another stored type than its
// column's reads as the table's rows read it, in every list.
TEST_F(ProtocolStoreTest, ARowStoredAsAnotherTypeReadsAsTheTablesRowsReadIt) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  AddCaseProtocol(CaseProtocol(a_, 1, 2));
  // Scalar gives the value as text, so the row id can be joined straight into the statements
  // below.
  const std::string protocol = Scalar("SELECT id FROM test_case_protocols WHERE protocol_nr = 2");
  const std::string date = Scalar("SELECT execution_date FROM test_case_protocols WHERE id = " + protocol);
  // The braces are filled by fmt with the SET part of a table entry, or later with the values that
  // undo it. Protocol 2 is the one changed; protocol 1 stays as the control.
  const std::string ofProtocol = "UPDATE test_case_protocols SET {} WHERE id = " + protocol;
  const std::string ofFirstStep =
      "UPDATE test_case_step_protocols SET {} WHERE id = (SELECT min(id) FROM "
      "test_case_step_protocols WHERE test_case = " +
      protocol + ")";
  // `update` refers to one of the two strings above, which must outlive the table. An entry has
  // either an `error`, a part of the expected message, or an `expect` that turns the stored
  // protocol into what should be read. The X'' literals store blobs where the column holds text,
  // and these read as that text. A fraction or a word in a whole-number column is an error, and so
  // is 4294967296, which is 2 to the power of 32 and does not fit the int32_t fields of the rows.
  struct {
    const std::string& update;
    const char* set;
    const char* error;  // none: read as `expect` changes the stored protocol
    std::function<void(CaseExecutionProtocol&)> expect;
  } cases[] = {
      {ofFirstStep, "observed_behavior = X'6869'", nullptr,
       [](auto& p) { p.StepProtocols[0].ObservedBehavior = "hi"; }},
      {ofFirstStep, "result = X'4661696C'", nullptr, [](auto& p) { p.StepProtocols[0].Result = Result::Fail; }},
      {ofFirstStep, "needed_time = 7.5", "reading column needed_time of test_case_step_protocols", nullptr},
      {ofFirstStep, "visited = 'yes'", "reading column visited of test_case_step_protocols", nullptr},
      {ofFirstStep, "case_protocol = 4294967296", "out of range", nullptr},
      {ofFirstStep, "result = 'pass'", "Invalid string for result", nullptr},
      {ofProtocol, "sut_variant = X'5456'", nullptr, [](auto& p) { p.SUTVariant = "TV"; }},
      {ofProtocol, "comment = X''", nullptr, [](auto& p) { p.Comment.clear(); }},
      {ofProtocol, "execution_date = 'yesterday'", "cannot read the time \"yesterday\"", nullptr},
      {ofProtocol, "other_needed_time = 2.5", "reading column other_needed_time of test_case_protocols", nullptr},
      {ofProtocol, "test_version = 4294967296", "out of range", nullptr},
  };
  // Taken before anything is changed: the base for the expected values of each round and for the
  // last comparison of the test.
  const auto stored = store_->GetCaseExecutionProtocols(a_.ID());
  ASSERT_TRUE(stored.Ok());
  ASSERT_EQ(stored->size(), 2u);
  for (const auto& c : cases) {
    // fmt::runtime is needed because the format string is put together at run time and can't be
    // checked by the compiler.
    Exec(fmt::format(fmt::runtime(c.update), c.set));
    auto reader = store_->ReadCaseProtocols(a_.ID());
    // A failure to open the reader is passed on as the error of the read, so the loop can treat
    // the reader like the two lists. A batch of 10 is more than the two protocols stored, so one
    // call reads both.
    auto streamed = reader.Ok() ? (*reader)->Next(10) : base::Result<std::vector<CaseExecutionProtocol>>(reader.Err());
    // The loop variable is a copy because the elements of an initializer list are const and the
    // list is sorted below.
    for (auto read :
         {store_->GetCaseExecutionProtocols(a_.ID()), store_->GetCaseExecutionProtocolsForProject(demo_), streamed}) {
      // An entry with an error has no `expect`, and calling an empty std::function would throw, so
      // the round goes on to the next read here.
      if (c.error != nullptr) {
        ASSERT_FALSE(read.Ok()) << c.set;
        EXPECT_THAT(read.Err().Message(), HasSubstr(c.error)) << c.set;
        continue;
      }
      ASSERT_TRUE(read.Ok()) << c.set << ": " << read.Err().Message();
      // The reader gives the newest first, the lists the order stored. Sorting by number lets one
      // comparison serve for all three.
      std::sort(read->begin(), read->end(), [](const auto& a, const auto& b) { return a.ProtocolNr < b.ProtocolNr; });
      // Index 1 is protocol 2, the changed one. Protocol 1 must come back as it was, so a bad row
      // may not spill into its neighbour.
      CaseExecutionProtocol want = (*stored)[1];
      c.expect(want);
      EXPECT_EQ(*read, (std::vector{(*stored)[0], want})) << c.set;
    }
    // Puts back the protocol columns that the table changes, with the values CaseProtocol gave
    // them, so the rounds don't add up. A new entry that changes another column needs that column
    // restored here, or in the statement for the step after it.
    Exec(fmt::format(fmt::runtime(ofProtocol), "sut_variant = 'Desktop', comment = '**done**', execution_date = '" +
                                                   date + "', other_needed_time = 90000000000, test_version = 1"));
    Exec(fmt::format(fmt::runtime(ofFirstStep),
                     "observed_behavior = 'saw 0', result = 'Pass', needed_time = 1000000000, visited = 1, "
                     "case_protocol = 2"));
  }
  // Shows that the statements above undid what the entries changed; a forgotten column that is
  // part of the record would show here.
  auto restored = store_->GetCaseExecutionProtocols(a_.ID());
  ASSERT_TRUE(restored.Ok());
  EXPECT_EQ(*restored, *stored);
}

TEST_F(ProtocolStoreTest, AProtocolThatIsNotStoredIsAnError) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  // Three ways to miss: number 1 exists but under version 1 and not 2, number 2 was not stored,
  // and the case itself does not exist. The version in the id counts for this lookup, and the
  // answer is the same message for all three.
  for (const auto& pid :
       {CaseProtocol(a_, 2, 1).ID(), CaseProtocol(a_, 1, 2).ID(),
        id::ProtocolID(id::NewTestVersionID(id::NewTestID(demo_, "nope", id::TestKind::Case), 1), 1)}) {
    auto r = store_->GetCaseExecutionProtocol(pid);
    ASSERT_FALSE(r.Ok()) << pid.String();
    EXPECT_EQ(r.Err().Message(), kInvalidResultText);
  }
  auto r = store_->GetSequenceExecutionProtocol(SequenceProtocol(1, {}).ID());
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), kInvalidResultText);

  // For the list of one test an unknown project is an error, while an unknown case in a known
  // project, checked next, gives an empty list.
  auto unknownProject =
      store_->GetCaseExecutionProtocols(id::NewTestID(Project("alice", "nowhere"), "A", id::TestKind::Case));
  ASSERT_FALSE(unknownProject.Ok());
  EXPECT_EQ(unknownProject.Err().Message(), "1 error occurred:\n\t* no project with name \"nowhere\"\n\n");
  auto unknownCase = store_->GetCaseExecutionProtocols(id::NewTestID(demo_, "nope", id::TestKind::Case));
  ASSERT_TRUE(unknownCase.Ok());
  EXPECT_TRUE(unknownCase->empty());

  // A holds number 1 from the first line of the test, so this second save is refused. The text of
  // that refusal is checked in RefusesANumberTheTestHoldsAlready.
  auto missingCase = store_->AddCaseProtocol(CaseProtocol(a_, 1, 1), {});
  ASSERT_FALSE(missingCase.Ok());
}

TEST_F(ProtocolStoreTest, ARenamedCaseCarriesItsProtocols) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  const auto renamed = id::NewTestID(demo_, "A renamed", id::TestKind::Case);
  ASSERT_TRUE(casesSQL(engine_).Rename(a_.ID(), renamed).Ok());
  auto all = store_->GetCaseExecutionProtocols(renamed);
  ASSERT_TRUE(all.Ok());
  ASSERT_EQ(all->size(), 1u);
  // The rows refer to the case by its row id, so the id built on loading carries the name the case
  // has now and not the one the protocol was saved under.
  EXPECT_EQ((*all)[0].TestVersion.GetTestID(), renamed);
}

TEST_F(ProtocolStoreTest, RefusesANumberTheTestHoldsAlready) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  // Another version, the same number: still the same test.
  auto r = store_->AddCaseProtocol(CaseProtocol(a_, 2, 1), {});
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), HasSubstr("protocol number 1 of the test \"A\" is already taken"));
  // The schema refuses it too.
  EXPECT_FALSE(engine_
                   ->Exec("INSERT INTO test_case_protocols (protocol_nr, test_case, test_version, project_row_id) "
                          "VALUES (1, ?, 3, ?)",
                          {a_.Id, a_.ProjectID})
                   .Ok());
  // Another case counts on its own.
  AddCaseProtocol(CaseProtocol(b_, 1, 1));
  // Number 1 of A and number 1 of B; neither the refused save nor the refused INSERT left a row.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols"), "2");
}

TEST_F(ProtocolStoreTest, ConcurrentSavesGetDistinctNumbers) {
  AddCaseProtocol(CaseProtocol(a_, 1, 1));
  AddCaseProtocol(CaseProtocol(a_, 1, 2));
  // A name of its own, so that the numbers the process handed out for
  // other tests play no part.
  const auto renamed = id::NewTestID(demo_, "A concurrent", id::TestKind::Case);
  ASSERT_TRUE(casesSQL(engine_).Rename(a_.ID(), renamed).Ok());
  // The ids built from a_ must carry the new name, since AddCaseProtocol looks the case up by the
  // name in the protocol's id.
  a_.Name = "A concurrent";

  constexpr int kThreads = 8;
  std::mutex mu;
  std::vector<int32_t> numbers;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread has a store object of its own and they share just the engine, so distinct
      // numbers can't come from anything kept in one store object.
      const protocolsSQL store(engine_);
      // The number 0 is a placeholder until one is handed out. The threads alternate between
      // versions 1 and 2, which share one numbering because numbers belong to the test.
      auto p = CaseProtocol(a_, 1 + i % 2, 0);
      // Getting the number and saving under it are two separate calls. Other threads may come in
      // between, and the number must still be free when the save runs.
      auto nr = domain::test::GetProtocolNr(store, {.Kind = id::TestKind::Case, .RowID = a_.Id});
      if (!nr) {
        ++failures;
        return;
      }
      p.ProtocolNr = *nr;
      if (!store.AddCaseProtocol(p, {}).Ok()) ++failures;
      std::lock_guard lock(mu);
      numbers.push_back(*nr);
    });
  }
  // Joined before any assertion that could leave the test: the threads use locals by reference,
  // and destroying a std::thread that was not joined ends the process. After this, `numbers` can
  // be read without the lock.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Distinct and consecutive, after the stored ones (from 3 on a first run).
  std::sort(numbers.begin(), numbers.end());
  // An ASSERT, because front() on an empty vector is undefined. A thread that got no number adds
  // nothing to the list.
  ASSERT_EQ(numbers.size(), std::size_t{kThreads});
  EXPECT_GE(numbers.front(), 3);
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  auto ids = store_->GetTestVersionProtocols(id::NewTestVersionID(renamed, 1));
  ASSERT_TRUE(ids.Ok());
  const auto stored = Numbers(*ids);
  // The 2 stored at the start and the 8 of the threads. Asking for version 1 gives the numbers of
  // both versions, and as the set drops duplicates, one number used twice would leave 9.
  EXPECT_EQ(std::set<int32_t>(stored.begin(), stored.end()).size(), 10u);
}

TEST_F(ProtocolStoreTest, ASequenceProtocolAttachesTheCaseProtocolsOfItsRun) {
  const auto pa = CaseProtocol(a_, 1, 1, Result::Pass);
  const auto pb = CaseProtocol(b_, 1, 1, Result::Fail);
  const auto pa2 = CaseProtocol(a_, 1, 2, Result::Pass);
  AddCaseProtocol(pa);
  AddCaseProtocol(pb);
  AddCaseProtocol(pa2);
  // Listed but not stored, and stored but of another project: neither is
  // attached, and the save goes on.
  const auto other = AddProject("bob", "elsewhere");
  // Same case name, version and number as pa, in another project. Just the project part of the id
  // tells them apart, so a lookup that ignored it would attach the wrong protocol.
  auto foreignCase = AddCase(other, "A");
  const auto foreign = CaseProtocol(foreignCase, 1, 1);
  AddCaseProtocol(foreign);
  const auto ghost = CaseProtocol(a_, 1, 9);

  // Listed in another order than they were stored in (pa, pb, pa2), to show that the loaded order
  // does not come from this list.
  auto s = SequenceProtocol(1, {pb, pa, ghost, foreign, pa2});
  ASSERT_TRUE(store_->AddSequenceProtocol(s, seq_.SequenceVersions.front()).Ok());
  // pa, pb and pa2. Two protocols of A may be attached by this call although the version lists A
  // once.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "3");

  auto loaded = store_->GetSequenceExecutionProtocol(s.ID());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  EXPECT_EQ(loaded->Result, Result::Fail);
  EXPECT_EQ(loaded->TestVersion, s.TestVersion);
  EXPECT_EQ(loaded->UserName, "User bob");
  EXPECT_EQ(loaded->OtherNeededTime, s.OtherNeededTime);
  // In the order the run stored them.
  EXPECT_THAT(loaded->CaseExecutionProtocols, ElementsAre(pa.ID(), pb.ID(), pa2.ID()));
  ASSERT_EQ(loaded->PreconditionResults.size(), 1u);
  EXPECT_EQ(loaded->PreconditionResults[0].Precondition.Content, "fresh browser");
  EXPECT_EQ(loaded->PreconditionResults[0].Result, "yes");

  // A protocol that another sequence protocol holds stays with it.
  auto second = SequenceProtocol(2, {pa});
  // The save succeeds with nothing attached: AddSequenceProtocol passes over protocols it can't
  // take, whereas AddSequenceRunProtocol refuses the whole run.
  ASSERT_TRUE(store_->AddSequenceProtocol(second, {}).Ok());
  auto loadedSecond = store_->GetSequenceExecutionProtocol(second.ID());
  ASSERT_TRUE(loadedSecond.Ok());
  EXPECT_TRUE(loadedSecond->CaseExecutionProtocols.empty());

  // The case protocols of a run still count for their cases.
  auto ofA = store_->GetCaseExecutionProtocols(a_.ID());
  ASSERT_TRUE(ofA.Ok());
  EXPECT_EQ(ofA->size(), 2u);
  auto all = store_->GetSequenceExecutionProtocols(seq_.ID());
  ASSERT_TRUE(all.Ok());
  ASSERT_EQ(all->size(), 2u);
  // The list must build the same record as the load by id, with the attached cases and
  // precondition results.
  EXPECT_EQ((*all)[0], *loaded);
}

// The case protocols of a deleted sequence's runs stay with their cases,
// no longer part of any run; the sequence protocols go.
TEST_F(ProtocolStoreTest, DeletingASequenceUntagsTheCaseProtocolsOfItsRuns) {
  const auto pa = CaseProtocol(a_, 1, 1);
  const auto pb = CaseProtocol(b_, 1, 1);
  // Stays outside the run, so the count of 2 below shows that the run takes what it lists and not
  // all protocols of A.
  const auto alone = CaseProtocol(a_, 1, 2);
  AddCaseProtocol(pa);
  AddCaseProtocol(pb);
  AddCaseProtocol(alone);
  ASSERT_TRUE(store_->AddSequenceRunProtocol(SequenceProtocol(1, {pa, pb}), seq_, seq_.SequenceVersions.front()).Ok());
  ASSERT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "2");

  ASSERT_TRUE(sequencesSQL(engine_).Delete(seq_).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");
  for (const auto& p : {pa, pb, alone}) {
    auto loaded = store_->GetCaseExecutionProtocol(p.ID());
    ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
    EXPECT_EQ(loaded->StepProtocols.size(), p.StepProtocols.size());
    // The lookup needs the case record that belongs to the id, picked here by the case's name.
    auto run = store_->GetCaseProtocolRun(p.ID().Test() == "A" ? a_ : b_, p.ID());
    ASSERT_TRUE(run.Ok());
    EXPECT_EQ(*run, CaseProtocolRun::Free);
  }
}

// A protocol saved after its test was deleted would be a new record of a
// deleted test: refused, nothing stored.
TEST_F(ProtocolStoreTest, AProtocolOfATestDeletedMeanwhileIsGone) {
  const auto pa = CaseProtocol(a_, 1, 1);
  AddCaseProtocol(pa);
  // seq_ still holds the deleted sequence as it was loaded. The store must notice the deletion
  // when it saves, not rely on the record it is given.
  ASSERT_TRUE(sequencesSQL(engine_).Delete(seq_).Ok());
  auto run = store_->AddSequenceRunProtocol(SequenceProtocol(1, {pa}), seq_, seq_.SequenceVersions.front());
  ASSERT_FALSE(run.Ok());
  EXPECT_TRUE(IsGone(run.Err())) << run.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");

  ASSERT_TRUE(casesSQL(engine_).Delete(a_).Ok());
  // Number 2 is free, so the refusal can't come from the numbering; the error must say that the
  // test is gone.
  auto saved = store_->AddCaseProtocol(CaseProtocol(a_, 1, 2), {});
  ASSERT_FALSE(saved.Ok());
  EXPECT_TRUE(IsGone(saved.Err())) << saved.Err().Message();
  // The row of the deleted case is still there under its name, so its protocols can be counted
  // through it. The one left is pa, saved before the deletion.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_case IN (SELECT id FROM test_cases WHERE "
                   "name = 'A')"),
            "1");
}

TEST_F(ProtocolStoreTest, ARunSavedWholeTakesAllItsCaseProtocolsOrNothing) {
  const auto pa = CaseProtocol(a_, 1, 1);
  const auto pb = CaseProtocol(b_, 1, 1, Result::Fail);
  const auto pb2 = CaseProtocol(b_, 1, 2);
  AddCaseProtocol(pa);
  AddCaseProtocol(pb);
  AddCaseProtocol(pb2);
  const auto other = AddProject("bob", "elsewhere");
  const auto foreign = CaseProtocol(AddCase(other, "A"), 1, 1);
  AddCaseProtocol(foreign);
  const auto c = CaseProtocol(AddCase(demo_, "C"), 1, 1);
  AddCaseProtocol(c);
  // The parameter c hides the protocol c declared above. The Result is opened unchecked, which
  // fits the calls here as they are expected to succeed.
  auto run = [&](const Case& c, const CaseExecutionProtocol& p) { return *store_->GetCaseProtocolRun(c, p.ID()); };
  EXPECT_EQ(run(a_, pa), CaseProtocolRun::Free);
  // A number that was not stored is an answer of its own, NotStored, and not an error.
  EXPECT_EQ(run(a_, CaseProtocol(a_, 1, 9)), CaseProtocolRun::NotStored);

  // Each list starts with pa, which is free and belongs to the run, so a save that attached what
  // it could before refusing would leave pa marked. The third list holds three protocols while the
  // version has two cases.
  struct {
    const char* what;
    std::vector<CaseExecutionProtocol> cases;
  } refused[] = {
      {"one not stored", {pa, CaseProtocol(b_, 1, 9)}},
      {"one of another project", {pa, foreign}},
      {"one more than the version has cases", {pa, pb, c}},
  };
  for (const auto& row : refused) {
    auto r = store_->AddSequenceRunProtocol(SequenceProtocol(1, row.cases), seq_, seq_.SequenceVersions.front());
    ASSERT_FALSE(r.Ok()) << row.what;
    // A conflict and not "gone": the sequence exists, but the listed protocols don't fit it as
    // they stand.
    EXPECT_TRUE(IsConflict(r.Err())) << row.what << ": " << r.Err().Message();
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");

  // Number 1 can still be used, since the refused runs stored no sequence protocol that would hold
  // it.
  ASSERT_TRUE(store_->AddSequenceRunProtocol(SequenceProtocol(1, {pa, pb}), seq_, seq_.SequenceVersions.front()).Ok());
  EXPECT_EQ(run(a_, pa), CaseProtocolRun::Attached);
  EXPECT_EQ(run(b_, pb2), CaseProtocolRun::Free);
  // A second run that lists a protocol the first one holds is refused whole.
  auto again = store_->AddSequenceRunProtocol(SequenceProtocol(2, {pa, pb2}), seq_, seq_.SequenceVersions.front());
  ASSERT_FALSE(again.Ok());
  EXPECT_THAT(again.Err().Message(), HasSubstr("part of a sequence protocol already"));
  // pb2 was free and could have been attached by itself. It must stay free because pa, listed with
  // it, belongs to the first run.
  EXPECT_EQ(run(b_, pb2), CaseProtocolRun::Free);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "1");
}

// A run that began before its sequence and a case were renamed is stored
// under the names they have now: its cases are found by their place in the
// version and their rows, and the names the protocols carry play no part.
TEST_F(ProtocolStoreTest, ARunAcrossRenamesIsStoredUnderTheCurrentNames) {
  const auto pa = CaseProtocol(a_, 1, 1);
  const auto pb = CaseProtocol(b_, 1, 1);
  AddCaseProtocol(pa);
  AddCaseProtocol(pb);
  const auto caseRenamed = id::NewTestID(demo_, "B renamed", id::TestKind::Case);
  ASSERT_TRUE(casesSQL(engine_).Rename(b_.ID(), caseRenamed).Ok());
  const auto sequenceRenamed = id::NewTestID(demo_, "S renamed", id::TestKind::Sequence);
  ASSERT_TRUE(sequencesSQL(engine_).Rename(seq_.ID(), sequenceRenamed).Ok());

  // The records as the run loaded them, before the renames.
  EXPECT_EQ(*store_->GetCaseProtocolRun(b_, pb.ID()), CaseProtocolRun::Free);
  auto read = store_->GetCaseRunProtocol(b_, pb.ID());
  ASSERT_TRUE(read.Ok()) << read.Err().Message();
  // The protocol is found through the row id in b_ although the name in b_ and in pb.ID() is the
  // old one; what comes back carries the new name.
  EXPECT_EQ(read->TestVersion.GetTestID(), caseRenamed);
  ASSERT_TRUE(store_->AddSequenceRunProtocol(SequenceProtocol(1, {pa, pb}), seq_, seq_.SequenceVersions.front()).Ok());

  auto stored = store_->GetSequenceExecutionProtocols(sequenceRenamed);
  ASSERT_TRUE(stored.Ok());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].TestVersion.GetTestID(), sequenceRenamed);
  EXPECT_THAT((*stored)[0].CaseExecutionProtocols,
              ElementsAre(pa.ID(), id::ProtocolID(id::NewTestVersionID(caseRenamed, 1), 1)));
  EXPECT_EQ(*store_->GetCaseProtocolRun(b_, pb.ID()), CaseProtocolRun::Attached);

  // The run's case protocol saved under the case's row, too.
  auto p = CaseProtocol(b_, 1, 2);
  // AddCaseRunProtocol takes the case record and saves under its row, so the old name in p does no
  // harm. The count by row id is then 2: pb and p.
  ASSERT_TRUE(store_->AddCaseRunProtocol(p, b_).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_case = " + std::to_string(b_.Id)), "2");
  auto highest = store_->GetHighestProtocolNr({.Kind = id::TestKind::Case, .RowID = b_.Id});
  ASSERT_TRUE(highest.Ok());
  EXPECT_EQ(*highest, 2);
  // A number the case holds is refused for what it is, nothing stored.
  auto taken = store_->AddCaseRunProtocol(p, b_);
  ASSERT_FALSE(taken.Ok());
  EXPECT_TRUE(IsProtocolNrTaken(taken.Err())) << taken.Err().Message();
  // The name in this protocol is the old one, yet number 1 is found to be taken, because the check
  // goes by the sequence's row.
  auto takenRun = store_->AddSequenceRunProtocol(SequenceProtocol(1, {}), seq_, seq_.SequenceVersions.front());
  ASSERT_FALSE(takenRun.Ok());
  EXPECT_TRUE(IsProtocolNrTaken(takenRun.Err())) << takenRun.Err().Message();
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "1");
}

// C belongs to the project and its protocol is stored, but S lists just A and B.
// AddSequenceProtocol leaves it out and saves the run with pa alone.
TEST_F(ProtocolStoreTest, AttachesOnlyCasesTheRunsVersionLists) {
  auto c = AddCase(demo_, "C");
  const auto pc = CaseProtocol(c, 1, 1);
  const auto pa = CaseProtocol(a_, 1, 1);
  AddCaseProtocol(pc);
  AddCaseProtocol(pa);
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(1, {pa, pc}), {}).Ok());
  auto loaded = store_->GetSequenceExecutionProtocol(SequenceProtocol(1, {}).ID());
  ASSERT_TRUE(loaded.Ok());
  EXPECT_THAT(loaded->CaseExecutionProtocols, ElementsAre(pa.ID()));
}

TEST_F(ProtocolStoreTest, ASequenceProtocolWithoutCasesAndARenamedSequence) {
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(1, {}), {}).Ok());
  const auto renamed = id::NewTestID(demo_, "S2", id::TestKind::Sequence);
  ASSERT_TRUE(sequencesSQL(engine_).Rename(seq_.ID(), renamed).Ok());
  auto all = store_->GetSequenceExecutionProtocols(renamed);
  ASSERT_TRUE(all.Ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].TestVersion.GetTestID(), renamed);
  EXPECT_TRUE((*all)[0].CaseExecutionProtocols.empty());
  // Without case protocols there is nothing to derive a result from, so the run is stored as not
  // assessed.
  EXPECT_EQ((*all)[0].Result, Result::NotAssessed);

  // seq_ still carries the name "S", and AddSequenceProtocol finds the sequence by name, so it
  // fails after the rename. AddSequenceRunProtocol works from the record's row and would not
  // depend on the name.
  auto missing = store_->AddSequenceProtocol(SequenceProtocol(2, {}), {});
  ASSERT_FALSE(missing.Ok());
  EXPECT_THAT(missing.Err().Message(), HasSubstr("no test sequence with name \"S\""));
}

TEST_F(ProtocolStoreTest, TestVersionProtocolsCountEveryVersionOfTheTest) {
  for (int32_t nr = 1; nr <= 3; ++nr) AddCaseProtocol(CaseProtocol(a_, 1, nr));
  AddCaseProtocol(CaseProtocol(a_, 2, 4));
  for (int32_t version : {1, 2}) {
    const auto tv = id::NewTestVersionID(a_.ID(), version);
    auto ids = store_->GetTestVersionProtocols(tv);
    ASSERT_TRUE(ids.Ok());
    EXPECT_THAT(Numbers(*ids), ElementsAre(1, 2, 3, 4));
    // The ids carry the version asked for, not the one a protocol was stored under: number 4 was
    // stored for version 2 but comes back under version 1 when version 1 is asked for.
    for (const auto& i : *ids) EXPECT_EQ(i.GetTestVersionID(), tv);
  }

  // A case and a sequence of one name count apart.
  auto sameName = domain::test::NewTestSequence("A", {.Cases = {b_}}, {}, demo_);
  ASSERT_TRUE(sequencesSQL(engine_).Add(sameName).Ok());
  auto ofSequence = store_->GetTestVersionProtocols(id::NewTestVersionID(sameName.ID(), 1));
  ASSERT_TRUE(ofSequence.Ok());
  // The case A has four protocols, but the kind is part of the test's id, so none of them shows up
  // for the sequence A.
  EXPECT_TRUE(ofSequence->empty());
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(7, {}), {}).Ok());
  // No protocol was stored for version 3, and the answer still holds number 7, which was stored
  // for version 1. The number also shows that a test's numbering need not start at 1.
  auto ofS = store_->GetTestVersionProtocols(id::NewTestVersionID(seq_.ID(), 3));
  ASSERT_TRUE(ofS.Ok());
  EXPECT_THAT(Numbers(*ofS), ElementsAre(7));

  auto notStored =
      store_->GetTestVersionProtocols(id::NewTestVersionID(id::NewTestID(demo_, "nope", id::TestKind::Case), 1));
  ASSERT_TRUE(notStored.Ok());
  EXPECT_TRUE(notStored->empty());
  auto noProject = store_->GetTestVersionProtocols(
      id::NewTestVersionID(id::NewTestID(Project("alice", "nowhere"), "A", id::TestKind::Case), 1));
  ASSERT_FALSE(noProject.Ok());
  // The plain message, without the "1 error occurred" frame that GetCaseExecutionProtocols puts
  // around the same text.
  EXPECT_EQ(noProject.Err().Message(), "no project with name \"nowhere\"");
  auto noOwner = store_->GetTestVersionProtocols(
      id::NewTestVersionID(id::NewTestID(Project("nobody", "demo"), "A", id::TestKind::Case), 1));
  ASSERT_FALSE(noOwner.Ok());
  EXPECT_EQ(noOwner.Err().Message(), "no owner with name \"nobody\"");
}

TEST_F(ProtocolStoreTest, ProjectListsComeInTheOrderStored) {
  auto empty = store_->GetCaseExecutionProtocolsForProject(demo_);
  ASSERT_TRUE(empty.Ok());
  EXPECT_TRUE(empty->empty());

  const auto pb = CaseProtocol(b_, 1, 1);
  const auto pa = CaseProtocol(a_, 1, 1);
  const auto pb2 = CaseProtocol(b_, 1, 2);
  AddCaseProtocol(pb);
  AddCaseProtocol(pa);
  // Run 2 is stored before run 1, and B's protocol before A's, so a list sorted by number or by
  // name would fail the checks below.
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(2, {pa}), {}).Ok());
  AddCaseProtocol(pb2);
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(1, {pb2}), {}).Ok());
  const auto other = AddProject("bob", "elsewhere");
  AddCaseProtocol(CaseProtocol(AddCase(other, "A"), 1, 1));

  auto cases = store_->GetCaseExecutionProtocolsForProject(demo_);
  ASSERT_TRUE(cases.Ok());
  std::vector<id::ProtocolID> caseIDs;
  for (const auto& p : *cases) caseIDs.push_back(p.ID());
  EXPECT_THAT(caseIDs, ElementsAre(pb.ID(), pa.ID(), pb2.ID()));

  auto sequences = store_->GetSequenceExecutionProtocolsForProject(demo_);
  ASSERT_TRUE(sequences.Ok());
  ASSERT_EQ(sequences->size(), 2u);
  EXPECT_EQ((*sequences)[0].ProtocolNr, 2);
  EXPECT_THAT((*sequences)[0].CaseExecutionProtocols, ElementsAre(pa.ID()));
  EXPECT_EQ((*sequences)[1].ProtocolNr, 1);
  EXPECT_THAT((*sequences)[1].CaseExecutionProtocols, ElementsAre(pb2.ID()));

  // A list for a whole project treats an unknown project as empty, unlike the lists for one test,
  // where it is an error. An unknown owner is an error here too.
  auto unknown = store_->GetSequenceExecutionProtocolsForProject(Project("alice", "nowhere"));
  ASSERT_TRUE(unknown.Ok());
  EXPECT_TRUE(unknown->empty());
  auto noOwner = store_->GetCaseExecutionProtocolsForProject(Project("nobody", "demo"));
  ASSERT_FALSE(noOwner.Ok());
  EXPECT_THAT(noOwner.Err().Message(), HasSubstr("no owner with name \"nobody\""));
}

// The readers of the streamed lists build a batch of protocols at once;
// whatever the size of the batches, they give what the protocols' own loads
// give, newest first: the steps and precondition results each with their
// own protocol, the kept texts of a deleted case's preconditions, the case
// protocols of each run. A stored text that is no result, also in a case
// protocol of a run, fails the list.
TEST_F(ProtocolStoreTest, ReadersGiveInEveryBatchWhatTheWholeLoadsGive) {
  // C is deleted further down, so the batches also hold protocols whose precondition texts have to
  // come from what was kept.
  const Case c = AddCase(demo_, "C", 2, {}, 10, {"c ready"});
  std::vector<CaseExecutionProtocol> stored;  // in the order stored
  for (int32_t nr = 1; nr <= 4; ++nr) {
    for (const Case* test : std::vector<const Case*>{&a_, &b_, &c}) {
      auto p = CaseProtocol(*test, 1, nr);
      // Dates out of the stored order, some of them shared.
      p.ExecutionDate = base::Time::Date(2024, 3, 4, 5, 6, (nr * 7 + static_cast<int>(stored.size())) % 5);
      AddCaseProtocol(p);
      stored.push_back(std::move(p));
    }
  }
  // The indexes follow the loop above, three per number: 0 and 1 are number 1 of A and B, 3 and 4
  // their number 2, and 6 is number 3 of A. Those of C (2, 5, 8, 11) are left out because S does
  // not list C. The second run has no cases, so a batch also holds an empty one.
  std::vector<SequenceExecutionProtocol> runs = {SequenceProtocol(1, {stored[0], stored[1]}), SequenceProtocol(2, {}),
                                                 SequenceProtocol(3, {stored[3], stored[4]}),
                                                 SequenceProtocol(4, {stored[6]})};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The seconds are 0, 1, 0, 1, so newest first means runs 2, 4, 1, 3.
    runs[i].ExecutionDate = base::Time::Date(2024, 3, 5, 6, 7, static_cast<int>(i % 2));
    ASSERT_TRUE(store_->AddSequenceProtocol(runs[i], {}).Ok());
  }
  ASSERT_TRUE(casesSQL(engine_).Delete(c).Ok());
  // Brings the expected records in line with the deletion of C; its protocols are otherwise read
  // back unchanged.
  for (auto& p : stored) {
    if (p.TestVersion.Test() != "C") continue;
    for (auto& r : p.PreconditionResults) r.Precondition.TestVersion = 0;  // its version row is gone
  }

  auto newestFirst = [](auto list) {
    // The sort must be stable: protocols of one date keep the order they were stored in, and the
    // readers are held to that same order.
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) {
      return x.ExecutionDate.UnixNano() > y.ExecutionDate.UnixNano();
    });
    return list;
  };
  // Reads a reader to its end and joins the batches. It works for case and sequence readers alike,
  // as the type of the list is taken from what Next returns; that expression stands in a decltype
  // and is not run.
  auto readAll = [](auto reader, std::size_t count) {
    using List = std::remove_reference_t<decltype(*(*reader)->Next(1))>;
    List all;
    // EXPECT with a return of its own, because an ASSERT can't be used in a function that returns
    // a value.
    EXPECT_TRUE(reader.Ok());
    if (!reader.Ok()) return all;
    while (!(*reader)->Done()) {
      auto batch = (*reader)->Next(count);
      EXPECT_TRUE(batch.Ok()) << batch.Err().Message();
      // Without this a failed batch would be opened as if it held a list.
      if (!batch.Ok()) break;
      all.insert(all.end(), batch->begin(), batch->end());
    }
    return all;
  };
  std::vector<CaseExecutionProtocol> ofA;
  for (const auto& p : stored) {
    if (p.TestVersion.Test() == "A") ofA.push_back(p);
  }
  // For the 12 case protocols, 1 and 2 divide evenly, 5 gives batches of 5, 5 and 2 and cuts
  // through the groups of four that share a date, and 100 takes everything in one.
  for (std::size_t count : {1, 2, 5, 100}) {
    EXPECT_EQ(readAll(store_->ReadCaseProtocols(demo_), count), newestFirst(stored)) << count;
    EXPECT_EQ(readAll(store_->ReadCaseProtocols(a_.ID()), count), newestFirst(ofA)) << count;
    EXPECT_EQ(readAll(store_->ReadSequenceProtocols(demo_), count), newestFirst(runs)) << count;
    EXPECT_EQ(readAll(store_->ReadSequenceProtocols(seq_.ID()), count), newestFirst(runs)) << count;
  }

  // Spoils the step of B's number 2, which is part of run 3. The protocol's own result stays
  // valid, so the error shows that the steps of a run's cases are read as well.
  Exec(
      "UPDATE test_case_step_protocols SET result = 'pass' WHERE test_case = "
      "(SELECT id FROM test_case_protocols WHERE test_case = ? AND protocol_nr = 2)",
      {b_.Id});
  for (bool ofProject : {true, false}) {
    auto sequences = ofProject ? store_->ReadSequenceProtocols(demo_) : store_->ReadSequenceProtocols(seq_.ID());
    // Opening the reader succeeds, since it reads just the keys. The bad text comes up when a
    // batch is built, and the batch of 100 holds all runs, run 3 among them.
    ASSERT_TRUE(sequences.Ok());
    auto batch = (*sequences)->Next(100);
    ASSERT_FALSE(batch.Ok());
    EXPECT_THAT(batch.Err().Message(), HasSubstr(kInvalidResultText));
  }
}

// The rows of a batch come to each protocol in the order of their ids,
// however the read gave them.
TEST(RowsByProtocol, GivesEachProtocolItsRowsInTheOrderOfTheirIDs) {
  struct {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> rows;  // (protocol, id) as read
  } cases[] = {
      {"none", {}},
      {"grouped and ordered", {{7, 1}, {7, 2}, {3, 5}, {9, 3}, {9, 4}}},
      {"a group out of order", {{7, 2}, {7, 1}, {3, 5}}},
      {"a group split", {{7, 1}, {3, 5}, {7, 2}, {3, 6}}},
      {"scattered", {{3, 9}, {7, 4}, {3, 2}, {9, 8}, {7, 1}, {3, 5}}},
  };
  for (const auto& c : cases) {
    std::vector<stepProtocolRow> rows;
    for (auto [protocol, id] : c.rows) {
      stepProtocolRow& row = rows.emplace_back();
      row.ID = id;
      row.TestCase = protocol;
    }
    // The member pointer names the column to group by. In a step row, TestCase holds the row id of
    // the case protocol, not of the case.
    const rowsByProtocol<stepProtocolRow> grouped(rows, &stepProtocolRow::TestCase);
    // 11 occurs in none of the tables and must give an empty group.
    for (int64_t protocol : {3, 7, 9, 11}) {
      std::vector<int64_t> want;
      for (auto [p, id] : c.rows) {
        if (p == protocol) want.push_back(id);
      }
      // The expected ids are worked out apart from the class, by filtering and sorting: in
      // "scattered", protocol 3 has the ids 9, 2 and 5 as read and must give 2, 5, 9.
      std::sort(want.begin(), want.end());
      std::vector<int64_t> got;
      for (const auto& row : grouped.Of(protocol)) got.push_back(row.ID);
      EXPECT_EQ(got, want) << c.what << ", protocol " << protocol;
    }
  }
}

// The summaries are the whole project-wide reads without what was recorded
// inside the runs, in the same order, and leave out the same rows.
TEST_F(ProtocolStoreTest, ProjectSummariesAreTheWholeReadsWithoutTheRunsInside) {
  const auto pa = CaseProtocol(a_, 1, 1, Result::Fail);
  const auto pb = CaseProtocol(b_, 1, 1);
  AddCaseProtocol(pa);
  AddCaseProtocol(pb);
  ASSERT_TRUE(store_->AddSequenceProtocol(SequenceProtocol(1, {pa, pb}), {}).Ok());
  AddCaseProtocol(CaseProtocol(a_, 1, 2, Result::PartiallySuccessful));
  // A protocol of another project, which neither the whole read nor the summaries may hold; the
  // count of 3 below is pa, pb and number 2 of A.
  AddCaseProtocol(CaseProtocol(AddCase(AddProject("bob", "elsewhere"), "A"), 1, 1));

  auto whole = store_->GetCaseExecutionProtocolsForProject(demo_);
  auto summaries = store_->GetCaseProtocolSummariesForProject(demo_);
  ASSERT_TRUE(whole.Ok() && summaries.Ok());
  ASSERT_EQ(whole->size(), 3u);
  // Makes sure there was something to leave out; if the whole read gave no steps either, the
  // comparison would show nothing.
  ASSERT_FALSE(whole->front().StepProtocols.empty());
  for (auto& p : *whole) {
    p.StepProtocols.clear();
    p.PreconditionResults.clear();
  }
  EXPECT_EQ(*summaries, *whole);

  auto wholeSequences = store_->GetSequenceExecutionProtocolsForProject(demo_);
  auto sequenceSummaries = store_->GetSequenceProtocolSummariesForProject(demo_);
  ASSERT_TRUE(wholeSequences.Ok() && sequenceSummaries.Ok());
  ASSERT_EQ(wholeSequences->size(), 1u);
  // Comes from the failed pa. The summary must give the same result although it does not list the
  // run's case protocols.
  EXPECT_EQ(wholeSequences->front().Result, Result::Fail);
  for (auto& p : *wholeSequences) {
    p.CaseExecutionProtocols.clear();
    p.PreconditionResults.clear();
  }
  EXPECT_EQ(*sequenceSummaries, *wholeSequences);

  // The summaries must answer a missing project or owner as the whole reads do: an empty list for
  // the project, an error for the owner.
  auto unknown = store_->GetCaseProtocolSummariesForProject(Project("alice", "nowhere"));
  ASSERT_TRUE(unknown.Ok());
  EXPECT_TRUE(unknown->empty());
  auto noOwner = store_->GetSequenceProtocolSummariesForProject(Project("nobody", "demo"));
  ASSERT_FALSE(noOwner.Ok());
  EXPECT_THAT(noOwner.Err().Message(), HasSubstr("no owner with name \"nobody\""));
}

}  // namespace
}  // namespace vnx::store
