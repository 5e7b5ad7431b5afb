// Building many test cases at once: every version of the cases, their
// steps, preconditions, SUT variant and tester links and the cases' labels
// are read with one statement each (over lists of row ids), and the records
// are put together in memory. A project's cases are also read a batch at a
// time, each batch in a read transaction of its own, for answers that write
// them as they come.

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/orm/query.h"
#include "store/case_link_sql.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/case_version_sql.h"
#include "store/batch_sql.h"
#include "store/precondition_sql.h"

namespace vnx::store {

using base::Result;
using domain::id::ProjectID;
using domain::id::TestID;
using domain::test::Case;
using domain::test::CaseVersion;
using domain::test::Step;

namespace {

// Where the columns of a step row stand in the step table's select list.
struct stepColumnsAt {
  int id, version, index, action, expected;
};
const stepColumnsAt& stepColumns() {
  static const stepColumnsAt at = [] {
    const std::vector<std::string>& names = stepTable().ColumnNames();
    auto at = [&](std::string_view name) {
      return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    return stepColumnsAt{at("id"), at("test_case_version_id"), at("step_index"), at("action"), at("expected_result")};
  }();
  return at;
}

// A version being built, with what the reading of its steps knows of it.
struct versionSlot {
  CaseVersion* version = nullptr;
  std::size_t steps = 0;  // steps read into it so far
  int64_t lastStep = 0;   // row id of the last of them
};
using versionSlots = std::unordered_map<int64_t, versionSlot>;  // by version row id

// The step of a row whose columns hold the types they are written with,
// read straight from the cursor: of all the rows of a project the
// steps are the most, and the general row reader costs more than the step.
// Anything else (a value SQLite would have to convert, an index out of
// range) is left to the row reader and its errors.
struct directStep {
  int64_t id = 0;
  int64_t versionID = 0;
  int32_t index = 0;
  std::string_view action, expected;  // into the cursor's row
};
bool readStepDirectly(const orm::Cursor& c, directStep& step) {
  const stepColumnsAt& at = stepColumns();
  const auto id = c.StoredInteger(at.id);
  const auto version = c.StoredInteger(at.version);
  const auto index = c.StoredInteger(at.index);
  const auto action = c.StoredText(at.action);
  const auto expected = c.StoredText(at.expected);
  if (!id || !version || !index || !action || !expected || !std::in_range<int32_t>(*index)) return false;
  step = {*id, *version, static_cast<int32_t>(*index), *action, *expected};
  return true;
}

// The steps of the versions, by index; steps of equal index in the order
// they were saved. Read straight into the versions: a list of rows in
// between would, for a project of many cases, be as large as the steps
// themselves, and new memory is dear. A version's step list may hold steps
// of an earlier batch: they are written over, so that their texts' memory
// serves again, and what is left over is cut off. Rows come version by
// version, each version's in the order of the index on the version, that
// is by row id; should a query plan give them otherwise, they are read
// again as rows and sorted.
Result<void> readSteps(orm::Handle& h, const std::vector<int64_t>& versionIDs, versionSlots& slots) {
  const auto& table = stepTable();
  const idStatement st = selectByIDRanges(table.Name(), table.ColumnNames(), "test_case_version_id", versionIDs);
  if (st.none) return {};
  bool inOrder = true;
  // Rows come in runs of one version, so the slots are looked up once a run.
  int64_t runVersionID = 0;
  versionSlot* run = nullptr;
  orm::detail::RowReader<stepRow> reader(table);
  stepRow row;
  auto scanned = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> Result<void> {
    directStep read;
    const bool direct = readStepDirectly(c, read);  // which reads the version as an integer
    if (!direct) {
      if (!st.Named(c)) return {};
      if (auto loaded = reader.Read(c, row); !loaded) return loaded;
      read.id = row.ID;
      read.versionID = row.TestCaseVersionID;
    }
    const int64_t id = read.id;
    const int64_t versionID = read.versionID;
    if (run == nullptr || versionID != runVersionID) {
      auto slot = slots.find(versionID);
      if (slot == slots.end()) return {};
      run = &slot->second;
      runVersionID = versionID;
    }
    inOrder = inOrder && (run->steps == 0 || run->lastStep < id);
    run->lastStep = id;
    std::vector<Step>& steps = run->version->Steps;
    Step& step = run->steps < steps.size() ? steps[run->steps] : steps.emplace_back();
    ++run->steps;
    if (direct) {
      step.Action.assign(read.action);
      step.ExpectedResult.assign(read.expected);
      step.Index = read.index;
    } else {
      step = Step{std::move(row.Action), std::move(row.ExpectedResult), row.StepIndex};
    }
    return {};
  });
  if (!scanned) return scanned;
  for (auto& [versionID, slot] : slots) slot.version->Steps.resize(slot.steps);
  if (inOrder) {
    auto byIndex = [](const Step& a, const Step& b) { return a.Index < b.Index; };
    for (auto& [versionID, slot] : slots) {
      std::vector<Step>& steps = slot.version->Steps;
      if (!std::is_sorted(steps.begin(), steps.end(), byIndex)) std::stable_sort(steps.begin(), steps.end(), byIndex);
    }
    return {};
  }
  for (auto& [versionID, slot] : slots) slot.version->Steps.clear();
  auto rows = selectRowsByIDRanges(h, stepTable(), "test_case_version_id", versionIDs);
  if (!rows) return std::move(rows).Err();
  std::sort(rows->begin(), rows->end(), [](const stepRow& a, const stepRow& b) {
    return std::tie(a.StepIndex, a.ID) < std::tie(b.StepIndex, b.ID);
  });
  for (auto& row : *rows) {
    if (auto slot = slots.find(row.TestCaseVersionID); slot != slots.end()) {
      slot->second.version->Steps.push_back(Step{std::move(row.Action), std::move(row.ExpectedResult), row.StepIndex});
    }
  }
  return {};
}

}  // namespace

Result<void> buildDistinctCasesInto(orm::Handle& h, const ProjectID& project, const std::vector<caseRow>& rows,
                                    std::vector<Case>& cases) {
  // The step lists of the cases given, for the new versions to fill.
  std::vector<std::vector<Step>> spareSteps;
  for (Case& c : cases) {
    for (CaseVersion& v : c.TestCaseVersions) {
      if (v.Steps.capacity() > 0) spareSteps.push_back(std::move(v.Steps));
    }
  }
  cases.clear();
  auto built = [&]() -> Result<void> {
    std::vector<int64_t> caseIDs;
    caseIDs.reserve(rows.size());
    for (const auto& row : rows) caseIDs.push_back(row.Id);
    caseIDs = distinctIDs(caseIDs);

    auto versionRows =
        selectVersionRows(h, caseVersionTable(), "test_case_id", caseIDs, &orm::ReadPlainRow<caseVersionRow>);
    if (!versionRows) return std::move(versionRows).Err();
    // Each case's versions in a run, newest first.
    const auto versionsOf = versionRuns(*versionRows, &caseVersionRow::TestCaseID);

    // The cases with versions, each once, in the order of the rows; the
    // versions are made in place and found by their row ids.
    cases.reserve(versionsOf.size());
    std::unordered_map<int64_t, std::size_t> caseAt;  // case row id → position in cases
    caseAt.reserve(versionsOf.size());
    versionSlots slots;
    slots.reserve(versionRows->size());
    std::vector<int64_t> versionIDs;
    versionIDs.reserve(versionRows->size());
    for (const auto& row : rows) {
      auto range = versionsOf.find(row.Id);
      if (range == versionsOf.end()) continue;  // no versions: a deleted case
      if (!caseAt.emplace(row.Id, cases.size()).second) continue;
      Case& c = cases.emplace_back();
      base::CopyFields(row, c);
      c.Project = project;
      const TestID id = c.ID();
      const auto [first, last] = range->second;
      c.TestCaseVersions.resize(last - first);
      for (std::size_t i = first; i < last; ++i) {
        CaseVersion& v = c.TestCaseVersions[i - first];
        fillCaseVersion(v, std::move((*versionRows)[i]));
        v.Case = id;
        if (!spareSteps.empty()) {
          v.Steps = std::move(spareSteps.back());
          spareSteps.pop_back();
        }
        slots.emplace((*versionRows)[i].ID, versionSlot{&v});
        versionIDs.push_back((*versionRows)[i].ID);
      }
    }
    auto version = [&](int64_t versionRowID) -> CaseVersion* {
      auto slot = slots.find(versionRowID);
      return slot == slots.end() ? nullptr : slot->second.version;
    };

    if (auto r = readSteps(h, versionIDs, slots); !r) return r;
    auto preconditions = getPreconditionsCaseForVersions(h, versionIDs);
    if (!preconditions) return std::move(preconditions).Err();
    for (auto& p : *preconditions) {
      if (CaseVersion* v = version(p.TestVersion)) v->Preconditions.push_back(std::move(p));
    }
    auto sut = listSUTVersionSetsForCaseVersions(h, versionIDs);
    if (!sut) return std::move(sut).Err();
    for (const auto& [versionRowID, at] : sut->setOf) {
      if (CaseVersion* v = version(versionRowID)) v->Versions = sut->sets[at];
    }
    auto testers = listTestersForCaseVersions(h, versionIDs);
    if (!testers) return std::move(testers).Err();
    for (auto& [versionRowID, users] : *testers) {
      if (CaseVersion* v = version(versionRowID)) v->Tester = std::move(users);
    }
    auto labels = listCaseLabels(h, caseIDs);
    if (!labels) return std::move(labels).Err();
    for (auto& [caseRowID, linked] : *labels) {
      if (auto at = caseAt.find(caseRowID); at != caseAt.end()) cases[at->second].Labels = std::move(linked);
    }
    return {};
  }();
  if (!built) cases.clear();
  return built;
}

Result<std::vector<Case>> buildCases(orm::Handle& h, const ProjectID& project, const std::vector<caseRow>& rows) {
  std::vector<Case> cases;
  if (auto r = buildDistinctCasesInto(h, project, rows, cases); !r) return std::move(r).Err();
  return atEachRow(rows, std::move(cases));
}

Result<std::unique_ptr<TestCaseReader>> casesSQL::Read(const ProjectID& project) const {
  return rowBatchReader<TestCaseReader, caseRow, Case>::Open(
      e_, caseTable(), [&](orm::Handle& h) { return listCaseRows(h, project); },
      [project](orm::Handle& h, const std::vector<caseRow>& rows, std::vector<Case>& cases) {
        return buildDistinctCasesInto(h, project, rows, cases);
      });
}

}  // namespace vnx::store
