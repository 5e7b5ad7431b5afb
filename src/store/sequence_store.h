#pragma once

// The test sequence store: one row per sequence in "test_sequences", with
// its label links and its append-only versions. A sequence is saved whole in
// one transaction and loaded whole, every listed case with all its versions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/orm/batches.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The narrow views of the sequence store that the handlers and the
// middleware hold. Of a TestID only the owner, the project and the name are
// used, never its kind flag.

class TestSequenceStore {
 public:
  virtual ~TestSequenceStore() = default;
  // The sequence with its versions (newest first) and labels, or none. A
  // sequence without versions is found.
  virtual base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID& id) const = 0;
};

// What the middleware loads the sequence of a run with: by the row the run
// began on, whatever the sequence is named now.
class TestSequenceRowGetter {
 public:
  virtual ~TestSequenceRowGetter() = default;
  // The sequence of that row id among the sequences of the project (a
  // record loaded from the store), under its current name; none when the
  // project has no such sequence.
  virtual base::Result<std::optional<domain::test::Sequence>> GetByRow(const domain::project::Project& project,
                                                                       int64_t rowID) const = 0;
};

// The tests of a project as the dashboard shows them.
struct DashboardTests {
  std::vector<domain::test::Case> cases;
  std::vector<domain::test::Sequence> sequences;
};

class TestSequenceLister {
 public:
  virtual ~TestSequenceLister() = default;
  // All sequences of the project (also those without versions), each whole,
  // sorted by name in byte order.
  virtual base::Result<std::vector<domain::test::Sequence>> List(const domain::id::ProjectID& project) const = 0;
  // The same sequences in the same order as the list pages and the
  // dashboard show them: each with its labels and its newest version alone,
  // which holds its texts, number, creation time and SequenceInfo, and its
  // cases each with its name alone; no preconditions, no testers. Its cost
  // follows the sequences and the cases they list, not their histories.
  // (Whole sequences serve too.)
  virtual base::Result<std::vector<domain::test::Sequence>> ListSummaries(const domain::id::ProjectID& project) const {
    return List(project);
  }
  // The same sequences in the same order as the dashboard shows them: each
  // with its newest version alone, which holds its texts, number and
  // SequenceInfo, its cases by name; no labels. (Summaries serve too.)
  virtual base::Result<std::vector<domain::test::Sequence>> ListForDashboard(
      const domain::id::ProjectID& project) const {
    return ListSummaries(project);
  }
  // The project's cases as the cases' ListForDashboard gives them and its
  // sequences as ListForDashboard gives them, read in one read transaction,
  // so that the sequences' infos are made of the very cases listed; none
  // from a lister that reads them one by one only.
  virtual base::Result<std::optional<DashboardTests>> ListTestsForDashboard(
      const domain::id::ProjectID& /*project*/) const {
    return std::optional<DashboardTests>();
  }
  // The same sequences in the same order by name alone (and their ids),
  // for pages that show the names only. (Summaries serve too.)
  virtual base::Result<std::vector<domain::test::Sequence>> ListNames(const domain::id::ProjectID& project) const {
    return ListSummaries(project);
  }
};

// The sequences of a project a few at a time, for answers too large to hold
// every sequence of a project at once: the sequences of the project when the
// reader was made, in List's order, each whole as it was stored at one
// moment, in batches read as TestCaseReader reads cases (each in a read
// transaction of its own that has ended when Next returns). A reader is
// used by one thread at a time, but for the batches taken, as
// TestCaseReader has them.
class TestSequenceReader {
 public:
  virtual ~TestSequenceReader() = default;
  // The next sequences, at most `count` (at least one is asked for); none
  // once all are read.
  virtual base::Result<std::vector<domain::test::Sequence>> Next(std::size_t count) = 0;
  // The same, given in `sequences` (which may hold those of an earlier
  // call); on an error it holds nothing.
  virtual base::Result<void> NextInto(std::size_t count, std::vector<domain::test::Sequence>& sequences) = 0;
  // Batches taken in the list's order and read apart, as TestCaseReader's.
  virtual orm::TakenKeys Take(std::size_t count) = 0;
  // About the bytes the reader holds while the list is read (its keys):
  // what an answer that streams it holds between two batches.
  virtual std::size_t HeldBytes() const { return 0; }
  virtual base::Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<domain::test::Sequence>& sequences) = 0;
};

class TestSequenceStreamer {
 public:
  virtual ~TestSequenceStreamer() = default;
  // A reader of the project's sequences; a project that is not stored is
  // an error, as for List.
  virtual base::Result<std::unique_ptr<TestSequenceReader>> Read(const domain::id::ProjectID& project) const = 0;
};

class TestSequenceAdder {
 public:
  virtual ~TestSequenceAdder() = default;
  // Saves the sequence whole: its row (found by project and name, inserted
  // when there is none), its label links replaced, and the versions at the
  // front of its list beyond those stored. Stored versions never change.
  // When another save added versions since the record was loaded, the save
  // fails with a ConflictError and stores nothing. A record loaded from a
  // row (its Id set) is saved only onto that row: when it is gone, the
  // sequence was deleted, and the save fails with a GoneError and stores
  // nothing.
  virtual base::Result<void> Add(const domain::test::Sequence& sequence) const = 0;
};

class TestSequenceCreator {
 public:
  virtual ~TestSequenceCreator() = default;
  // Stores a new sequence as Add does, but only when the project has no
  // sequence of that name: the test and the insert are one write, so of two
  // creations of one name exactly one succeeds. A taken name is the
  // "Invalid name" refusal of domain::id::AlreadyExists, and nothing is
  // written.
  virtual base::Result<void> Create(const domain::test::Sequence& sequence) const = 0;
};

// Every write below addresses the stored sequence the record was loaded
// from by its row (a record made by hand, without a row id, by its project
// and name), never by a name looked up again: a sequence renamed meanwhile
// is still the one written, and one deleted meanwhile stays deleted (a
// GoneError, and nothing is written), whatever sequence bears its name
// since.

class TestSequenceDeleter {
 public:
  virtual ~TestSequenceDeleter() = default;
  // Deletes the sequence's row (its versions, links, protocols and task
  // items go with it; the case protocols of its runs stay with their cases,
  // no longer tagged as part of a run), then its comments. A sequence that
  // is no longer stored is a GoneError.
  virtual base::Result<void> Delete(const domain::test::Sequence& sequence) const = 0;
};

// Which sequences a case belongs to, for the question before the case is
// deleted: a deleted case drops out of every sequence that lists it.
class SequenceHolderLister {
 public:
  virtual ~SequenceHolderLister() = default;
  // The names of the case's project's sequences whose newest version lists
  // the case, each once, in byte order; none for a case that is not stored.
  // Read by the rows the case was loaded with: a project deleted or renamed
  // since leaves none, where its name would no longer be found.
  virtual base::Result<std::vector<std::string>> HoldingSequences(const domain::test::Case& testCase) const = 0;
};

// What the label dialog saves a sequence's labels with.
class TestSequenceLabeler {
 public:
  virtual ~TestSequenceLabeler() = default;
  // Replaces the sequence's labels with the record's; nothing else of the
  // sequence is written, so an edit or a rename saved meanwhile stands, and
  // so do these labels beside it.
  virtual base::Result<void> SetLabels(const domain::test::Sequence& sequence) const = 0;
};

class TestSequenceUpdater {
 public:
  virtual ~TestSequenceUpdater() = default;
  virtual base::Result<void> Add(const domain::test::Sequence& sequence) const = 0;
  virtual base::Result<void> Delete(const domain::test::Sequence& sequence) const = 0;
  // Gives the stored sequence of the old name the new name within the same
  // project; its row, versions, labels, protocols and comments stay.
  virtual base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const = 0;
  // The save of an edit, in one transaction, writing only what the edit
  // changes: the record's name when it differs from oldID's (the name the
  // edit was made on), and the versions at the front of its list beyond
  // those stored (a ConflictError when another save added versions since
  // the record was loaded). The labels are not written, and neither is the
  // name when the edit kept it, so a label save or a rename saved meanwhile
  // stands. A new name that a sequence of the project already bears is
  // refused with the rule check's "Invalid name" ("The given name already
  // exists."), checked inside the transaction. On success the record holds
  // the sequence's name and labels as stored.
  virtual base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Sequence& sequence) const = 0;
};

// The sequence store with all its operations.
class Sequences : public TestSequenceStore,
                  public TestSequenceRowGetter,
                  public TestSequenceLister,
                  public TestSequenceStreamer,
                  public TestSequenceAdder,
                  public TestSequenceCreator,
                  public TestSequenceDeleter,
                  public TestSequenceLabeler,
                  public TestSequenceUpdater,
                  public SequenceHolderLister,
                  public domain::id::TestExistenceChecker {
 public:
  base::Result<std::vector<domain::test::Sequence>> List(const domain::id::ProjectID& project) const override = 0;
  base::Result<void> Add(const domain::test::Sequence& sequence) const override = 0;
  base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const override = 0;
  base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Sequence& sequence) const override = 0;
  base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID& id) const override = 0;
  base::Result<void> Delete(const domain::test::Sequence& sequence) const override = 0;
  // Whether the project has a sequence of that name; runs without a
  // transaction.
  base::Result<bool> Exists(const domain::id::TestID& id) const override = 0;
};

}  // namespace vnx::store
