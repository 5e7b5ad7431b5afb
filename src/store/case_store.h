#pragma once

// The test case store: one row per case in "test_cases", with the case's
// label links and its append-only versions. A case is saved whole in one
// transaction and loaded whole: every version (newest first) with its
// steps, preconditions, SUT versions and variants and testers, and the
// labels. A case without versions (a deleted one) counts as absent when
// loading, while its row keeps its name taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/orm/batches.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The narrow views of the case store that the handlers and the middleware
// hold. Of a TestID only the owner, the project and the name are used,
// never its kind flag.

class TestCaseGetter {
 public:
  virtual ~TestCaseGetter() = default;
  // The case with all its versions (newest first) and labels; none when it
  // is not stored or has no versions.
  virtual base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const = 0;
};

// What the middleware loads a case with.
class TestCaseStore {
 public:
  virtual ~TestCaseStore() = default;
  virtual base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const = 0;
};

// What the middleware loads the case of a run with: by the row the run
// began on, whatever the case is named now.
class TestCaseRowGetter {
 public:
  virtual ~TestCaseRowGetter() = default;
  // The case of that row id among the cases of the project (a record loaded
  // from the store), whole, under its current name; none when the project
  // has no such case or it is deleted.
  virtual base::Result<std::optional<domain::test::Case>> GetByRow(const domain::project::Project& project,
                                                                   int64_t rowID) const = 0;
};

class TestCaseLister {
 public:
  virtual ~TestCaseLister() = default;
  // The project's cases that have versions, each whole, sorted by name in
  // byte order.
  virtual base::Result<std::vector<domain::test::Case>> List(const domain::id::ProjectID& project) const = 0;
  // The same cases in the same order as the list pages and the dashboard
  // show them: each with its labels and its newest version alone, which
  // holds its texts, number, duration, creation time and SUT versions, and
  // as many steps as it has, each empty; no preconditions, no testers. Its
  // cost follows the cases, not their histories. (Whole cases serve too.)
  virtual base::Result<std::vector<domain::test::Case>> ListSummaries(const domain::id::ProjectID& project) const {
    return List(project);
  }
  // The same cases in the same order as the case list page shows them:
  // each with its labels and its newest version alone, which holds its
  // description, number, duration and creation time and as many steps as
  // it has, each empty; no message, no SUT versions, no preconditions, no
  // testers. (Summaries serve too.)
  virtual base::Result<std::vector<domain::test::Case>> ListForListPage(const domain::id::ProjectID& project) const {
    return ListSummaries(project);
  }
  // The same cases in the same order as the dashboard shows them: each with
  // its newest version alone, which holds its texts, number, duration and
  // SUT versions; no labels, no steps. (Summaries serve too.)
  virtual base::Result<std::vector<domain::test::Case>> ListForDashboard(const domain::id::ProjectID& project) const {
    return ListSummaries(project);
  }
  // The same cases in the same order by name alone (and their ids), for
  // pages that show the names only; nothing of their versions is read.
  // (Summaries serve too.)
  virtual base::Result<std::vector<domain::test::Case>> ListNames(const domain::id::ProjectID& project) const {
    return ListSummaries(project);
  }
};

class TestCaseAdder {
 public:
  virtual ~TestCaseAdder() = default;
  // Saves the case whole: its row (found by project and name, inserted when
  // there is none), its label links replaced, and the versions at the front
  // of its list beyond those stored. Stored versions never change. When
  // another save added versions since the record was loaded, the save fails
  // with a ConflictError and stores nothing. A deleted case stays deleted:
  // a save onto a row without versions, or of a record loaded from a row
  // that is no longer the row of its name, fails with a GoneError and
  // stores nothing.
  virtual base::Result<void> Add(const domain::test::Case& testCase) const = 0;
};

class TestCaseCreator {
 public:
  virtual ~TestCaseCreator() = default;
  // Stores a new case as Add does, but only when the project has no case
  // row of that name (Exists): the test and the insert are one write, so of
  // two creations of one name exactly one succeeds. A taken name is the
  // "Invalid name" refusal of domain::id::AlreadyExists, and nothing is
  // written.
  virtual base::Result<void> Create(const domain::test::Case& testCase) const = 0;
};

// Every write below addresses the stored case the record was loaded from
// by its row (a record made by hand, without a row id, by its project and
// name), never by a name looked up again: a case renamed meanwhile is still
// the one written, and one deleted meanwhile stays deleted (a GoneError,
// and nothing is written), whatever case bears its name since.

class TestCaseDeleter {
 public:
  virtual ~TestCaseDeleter() = default;
  // Deletes the case's versions, labels, task items and comments; the row
  // stays. A case deleted already is a GoneError.
  virtual base::Result<void> Delete(const domain::test::Case& testCase) const = 0;
};

// What the label dialog saves a case's labels with.
class TestCaseLabeler {
 public:
  virtual ~TestCaseLabeler() = default;
  // Replaces the case's labels with the record's; nothing else of the case
  // is written, so an edit or a rename saved meanwhile stands, and so do
  // these labels beside it.
  virtual base::Result<void> SetLabels(const domain::test::Case& testCase) const = 0;
};

class TestCaseUpdater {
 public:
  virtual ~TestCaseUpdater() = default;
  virtual base::Result<void> Add(const domain::test::Case& testCase) const = 0;
  virtual base::Result<void> Delete(const domain::test::Case& testCase) const = 0;
  // Gives the stored case of the old name the new name within the same
  // project; its row, versions, labels, protocols and comments stay.
  virtual base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const = 0;
  // The save of an edit, in one transaction, writing only what the edit
  // changes: the record's name when it differs from oldID's (the name the
  // edit was made on), and the versions at the front of its list beyond
  // those stored (a ConflictError when another save added versions since
  // the record was loaded). The labels are not written, and neither is the
  // name when the edit kept it, so a label save or a rename saved meanwhile
  // stands. A new name that a case of the project already bears is refused
  // with the rule check's "Invalid name" ("The given name already
  // exists."), checked inside the transaction, so that two renames onto one
  // name cannot both pass. On success the record holds the case's name and
  // labels as stored.
  virtual base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Case& testCase) const = 0;
};

// The cases of a project a few at a time: for answers too large to hold
// every case of a project at once. The cases are those of the project when
// the reader was made, in List's order; each batch is read in a read
// transaction of its own that has ended when Next returns, so a reader
// waiting between batches (for a slow client) holds no snapshot of the
// database. Each case comes whole as it was stored at one moment; a case
// deleted meanwhile is left out, one renamed comes under its new name at
// its old place (orm::KeyedBatches). A reader is used by one thread at a
// time, but for the batches it has handed out with Take, which may be read
// on several at once.
class TestCaseReader {
 public:
  virtual ~TestCaseReader() = default;
  // The next cases in the order List gives them, at most `count` (at least
  // one is asked for); none once all are read.
  virtual base::Result<std::vector<domain::test::Case>> Next(std::size_t count) = 0;
  // The same, given in `cases`, which may hold the cases of an earlier call:
  // their memory (the step lists and texts, most of a batch's) serves the
  // next ones instead of being given back and asked for again. On an error
  // `cases` holds nothing.
  virtual base::Result<void> NextInto(std::size_t count, std::vector<domain::test::Case>& cases) {
    auto next = Next(count);
    if (!next) {
      cases.clear();
      return std::move(next).Err();
    }
    cases = std::move(*next);
    return {};
  }
  // The place of the next `count` cases in the list, as Next would read
  // them, for ReadTaken; none once all are read or taken.
  virtual orm::TakenKeys Take(std::size_t count) = 0;
  // About the bytes the reader holds while the list is read (its keys):
  // what an answer that streams it holds between two batches.
  virtual std::size_t HeldBytes() const { return 0; }
  // The cases of a batch taken, into `cases` as NextInto gives them, each
  // batch in a read transaction of its own: batches taken apart may be read
  // at once on several threads. A batch whose cases are all gone reads as
  // none.
  virtual base::Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<domain::test::Case>& cases) = 0;
};

class TestCaseStreamer {
 public:
  virtual ~TestCaseStreamer() = default;
  // A reader of the project's cases; a project that is not stored is an
  // error, as for List.
  virtual base::Result<std::unique_ptr<TestCaseReader>> Read(const domain::id::ProjectID& project) const = 0;
};

// The case store with all its operations.
class Cases : public TestCaseGetter,
              public TestCaseStore,
              public TestCaseRowGetter,
              public TestCaseLister,
              public TestCaseStreamer,
              public TestCaseAdder,
              public TestCaseCreator,
              public TestCaseDeleter,
              public TestCaseLabeler,
              public TestCaseUpdater,
              public domain::id::TestExistenceChecker {
 public:
  base::Result<std::vector<domain::test::Case>> List(const domain::id::ProjectID& project) const override = 0;
  base::Result<void> Add(const domain::test::Case& testCase) const override = 0;
  base::Result<void> Rename(const domain::id::TestID& oldID, const domain::id::TestID& newID) const override = 0;
  base::Result<void> RenameAndAdd(const domain::id::TestID& oldID, domain::test::Case& testCase) const override = 0;
  base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const override = 0;
  base::Result<void> Delete(const domain::test::Case& testCase) const override = 0;
  // Whether the project has a case row of that name, with or without
  // versions.
  base::Result<bool> Exists(const domain::id::TestID& id) const override = 0;
};

// The refusal of a write to a deleted case (IsGone).
base::Error deletedCaseError(const std::string& name);

}  // namespace vnx::store
