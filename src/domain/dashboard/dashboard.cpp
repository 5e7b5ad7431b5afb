/*
 * Builds the matrix of latest test results for a project: one element per variant, in it one row
 * per test, and in each row one cell per version. NewDashboard and NewDashboard_Sequences go
 * through newMatrix, which sorts variants and versions and has an element made for each variant;
 * rowsOf then finds each test's protocols and resultRow fills the cells from the latest matching
 * one. Cases and sequences share these templates and differ in small overloads. The matrix points
 * into the project and the tests it was given, so both must outlive it and stay unchanged.
 */
#include "domain/dashboard/dashboard.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "domain/dashboard/latest.h"

namespace vnx::domain::dashboard {

namespace {

// Stands in when no version has a variant, so that the matrix still has one element.
constexpr const char* kNoVariants = "No Variants";

// Whether the SUT versions a test applies to list the version with the variant.
bool appliesTo(const test::SUTVersions& applicable, const project::Version& version, const project::Variant& variant) {
  // A version the test doesn't list at all counts as not applicable, the same as a listed version
  // without this variant.
  auto it = applicable.find(version.Name);
  return it != applicable.end() && test::ContainsVariant(it->second.Variants, variant);
}

// A protocol's execution date as the rule of the latest compares it.
class executionDate {
 public:
  // Keeps the address of the time and copies nothing, so the protocol it comes from must stay in
  // place while dates are compared.
  explicit executionDate(const base::Time& time) : time_(&time) {}
  bool After(const executionDate& other) const { return time_->After(*other.time_); }
  bool Equal(const executionDate& other) const { return time_->Equal(*other.time_); }
  // A default-constructed base::Time serves as the zero here.
  bool AfterZero() const { return time_->After(base::Time()); }

 private:
  const base::Time* time_;
};

// The latest matching protocol of either kind, or nullptr.
template <class Protocol>
const Protocol* latest(const std::vector<Protocol>& protocols, const project::Version& version,
                       const project::Variant& variant) {
  // The version itself must still list the variant. Protocols recorded for version 1.0 with a
  // variant since taken off 1.0 are not considered, even if they match by name.
  if (!test::ContainsVariant(version.Variants, variant)) return nullptr;
  const Protocol* found = nullptr;
  // Holds the state of the scan. Each time it accepts an offer, `found` moves to that protocol, so
  // after the loop `found` is the last one accepted. The result points into `protocols` and is
  // valid no longer than that vector.
  LatestOfCell<executionDate> cell;
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    const Protocol& p = protocols[i];
    if (p.SUTVersion != version.Name || p.SUTVariant != variant.Name) continue;
    if (cell.Offer(executionDate(p.ExecutionDate), static_cast<int64_t>(i))) found = &p;
  }
  return found;
}

// The two picks of one cell, by the kind of protocol.
test::Result latestResultOf(const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
                            const project::Variant& variant) {
  // Callers in the templates use the one name latestResultOf, and the element type of the vector
  // selects the function for cases or the one for sequences.
  return getLatestResult(protocols, version, variant);
}
test::Result latestResultOf(const std::vector<test::SequenceExecutionProtocol>& protocols,
                            const project::Version& version, const project::Variant& variant) {
  return getLatestResult_Sequences(protocols, version, variant);
}
// Returns the protocol by value, so a row keeps its own copy and doesn't depend on the protocol
// map afterwards.
test::CaseExecutionProtocol latestProtocolOf(const std::vector<test::CaseExecutionProtocol>& protocols,
                                             const project::Version& version, const project::Variant& variant) {
  return getLatestTestCaseProtocolForVersion(protocols, version, variant);
}
test::SequenceExecutionProtocol latestProtocolOf(const std::vector<test::SequenceExecutionProtocol>& protocols,
                                                 const project::Version& version, const project::Variant& variant) {
  return getLatestTestSequenceProtocolForVersion(protocols, version, variant);
}

// The SUT versions a test's current version applies to, or nullptr.
const test::SUTVersions* applicableOf(const test::Case& c) {
  // A test without any version gives nullptr, and resultRow then marks its whole row
  // NotApplicable.
  return c.TestCaseVersions.empty() ? nullptr : &c.TestCaseVersions.front().Versions;
}
// Sequences hold the same list one level deeper, in the SequenceInfo of the version.
const test::SUTVersions* applicableOf(const test::Sequence& s) {
  return s.SequenceVersions.empty() ? nullptr : &s.SequenceVersions.front().SequenceInfo.Versions;
}
// Whether the identifier names the test, compared part by part (the name
// tells most tests apart) without an identifier being made of the test.
bool isTest(const id::TestID& id, const test::Case& c) {
  // Checking IsCase keeps a case apart from a sequence with the same name in the same project.
  return id.Test() == c.Name && id.IsCase() && id.GetProjectID() == c.Project;
}
bool isTest(const id::TestID& id, const test::Sequence& s) {
  return id.Test() == s.Name && !id.IsCase() && id.GetProjectID() == s.Project;
}
// The row stores the address of the test, so the test must outlive the row.
void setTest(CaseResult& row, const test::Case& c) { row.TestCase = &c; }
void sortElements(std::vector<DashboardElement>& elements) { sortDashboardElements(elements); }
void sortElements(std::vector<DashboardElement_Sequences>& elements) { sortDashboardElements_Sequences(elements); }
void setTest(SequenceResult& row, const test::Sequence& s) { row.TestSequence = &s; }

// One row of either kind of test. A cell the test applies to gets the
// latest protocol's result, and the protocol beside it when the rows keep
// them; the empty protocol of a cell without one has the result
// NotAssessed, so either way the cell is picked once.
template <class Row, class Test, class Protocol>
Row resultRow(const Test& test, const std::vector<Protocol>& protocols,
              const std::vector<const project::Version*>& versions, const project::Variant& variant, Cells cells) {
  // Results gets one entry for each version, in the order of `versions`, so a cell's index is also
  // the index of its column.
  Row row;
  setTest(row, test);
  const test::SUTVersions* applicable = applicableOf(test);
  row.Results.reserve(versions.size());
  for (const project::Version* v : versions) {
    if (applicable == nullptr || !appliesTo(*applicable, *v, variant)) {
      row.Results.push_back(test::Result::NotApplicable);
      continue;
    }
    // In this mode no protocol is copied and the row's Protocols stays empty.
    if (cells == Cells::kResultsOnly) {
      row.Results.push_back(latestResultOf(protocols, *v, variant));
      continue;
    }
    // Cells that don't apply add nothing to Protocols, so its indexes can differ from those of
    // Results. With three versions of which the second doesn't apply, Results has three entries
    // and Protocols two, the second of them belonging to the third version.
    row.Protocols.push_back(latestProtocolOf(protocols, *v, variant));
    row.Results.push_back(row.Protocols.back().Result);
  }
  return row;
}

// The pointers lead into proj.Versions, so they hold as long as the project is neither changed nor
// destroyed.
std::vector<const project::Version*> sortedVersions(const project::Project& proj) {
  std::vector<const project::Version*> versions;
  versions.reserve(proj.Versions.size());
  for (const auto& [name, version] : proj.Versions) versions.push_back(&version);
  sortVersions(versions);
  return versions;
}

// One variant's rows of either kind of test, one per test in their order,
// each made by `rowOf(test, its protocols)`.
template <class Row, class Test, class Protocol, class RowOf>
std::vector<Row> rowsOf(const std::vector<const Test*>& tests, const std::map<id::TestID, std::vector<Protocol>>& map,
                        const RowOf& rowOf) {
  // Stands for the protocols of a test the map doesn't know. Being const like the map's own
  // vectors, it lets the choice in the call below yield a reference, so no vector is copied for
  // either outcome.
  static const std::vector<Protocol> none;
  std::vector<Row> rows;
  rows.reserve(tests.size());
  // The tests mostly come in the map's order, both by name: the entry
  // after the one found last is tried before the map is searched.
  auto next = map.begin();
  for (const Test* t : tests) {
    // With map entries a, b, d and tests a, b, c, d, the first two match `next` at once. c
    // doesn't, and the search fails too, so `next` stays at d, which then matches without a
    // search. Tests in another order still get the right entry, through find.
    auto found = next != map.end() && isTest(next->first, *t) ? next : map.find(t->ID());
    // Guarded because the end of the map has no successor; after a miss the old position is kept
    // for the next test.
    if (found != map.end()) next = std::next(found);
    rows.push_back(rowOf(*t, found == map.end() ? none : found->second));
  }
  return rows;
}

// The matrix of either kind of test: its rows point into `tests` (listed in
// the member `shown`), one element per variant in name order, each made by
// `elementOf(tests, versions, variant, protocolMap, cells)`. The map is kept
// in it unless the rows hold the results alone, which is all they show of
// it.
template <class Matrix, class Test, class ProtocolMap, class ElementOf>
Matrix newMatrix(const project::Project& proj, const std::vector<Test>& tests, ProtocolMap protocolMap,
                 std::vector<const Test*> Matrix::*shown, Cells cells, const ElementOf& elementOf) {
  Matrix d;
  d.Project = &proj;
  // `shown` selects the member to fill, Cases or Sequences, which lets one template serve both
  // matrices.
  std::vector<const Test*>& rows = d.*shown;
  rows.reserve(tests.size());
  // Addresses of the caller's own elements: adding to or reordering `tests` later would leave
  // these rows pointing at the wrong place.
  for (const Test& t : tests) rows.push_back(&t);
  d.Variants = getAllVariantsOfProject(proj);
  sortVariants(d.Variants);
  // Variants and versions have to be in their final order before the first element is built,
  // because each row's cells are laid out by the position in d.Versions.
  d.Versions = sortedVersions(proj);
  d.DashboardElements.reserve(d.Variants.size());
  for (const project::Variant& variant : d.Variants) {
    d.DashboardElements.push_back(elementOf(rows, d.Versions, variant, protocolMap, cells));
  }
  // In the order of the variants already, which the sort keeps.
  sortElements(d.DashboardElements);
  // Must follow the loop, since every element reads the map and moving it empties the source. With
  // results alone the map is dropped when this function returns.
  if (cells == Cells::kWithProtocols) d.ProtocolMap = std::move(protocolMap);
  return d;
}

}  // namespace

// Collects the variants of all versions without repeats: versions with {A, B} and {B, C} give A,
// B, C in some order, which newMatrix then sorts. If only the placeholder is returned, no version
// lists it, so latest() finds no protocol for any cell.
std::vector<project::Variant> getAllVariantsOfProject(const project::Project& proj) {
  std::vector<project::Variant> variants;
  for (const auto& [name, version] : proj.Versions) {
    for (const project::Variant& v : version.Variants) {
      if (!test::ContainsVariant(variants, v)) variants.push_back(v);
    }
  }
  if (variants.empty()) variants.push_back(project::Variant{kNoVariants});
  return variants;
}

// Names are compared as text and not as numbers, so "1.10" comes before "1.9".
void sortVersions(std::vector<const project::Version*>& versions) {
  std::sort(versions.begin(), versions.end(),
            [](const project::Version* a, const project::Version* b) { return a->Name < b->Name; });
}

// Sorts the given vector in place and returns that same vector, so a call can be used inside an
// expression.
std::vector<project::Variant>& sortVariants(std::vector<project::Variant>& variants) {
  std::sort(variants.begin(), variants.end(),
            [](const project::Variant& a, const project::Variant& b) { return a.Name < b.Name; });
  return variants;
}

// Orders whole elements by the name of their variant; the rows inside each element keep the order
// of the tests.
void sortDashboardElements(std::vector<DashboardElement>& elements) {
  std::sort(elements.begin(), elements.end(),
            [](const DashboardElement& a, const DashboardElement& b) { return a.Variant.Name < b.Variant.Name; });
}

void sortDashboardElements_Sequences(std::vector<DashboardElement_Sequences>& elements) {
  std::sort(elements.begin(), elements.end(),
            [](const DashboardElement_Sequences& a, const DashboardElement_Sequences& b) {
              return a.Variant.Name < b.Variant.Name;
            });
}

// NotAssessed covers both a cell without a matching protocol and a version that doesn't list the
// variant.
test::Result getLatestResult(const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
                             const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? p->Result : test::Result::NotAssessed;
}

// Without a match the caller gets a default-made protocol, never a null, and has to tell the two
// apart by its content.
test::CaseExecutionProtocol getLatestTestCaseProtocolForVersion(
    const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
    const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? *p : test::CaseExecutionProtocol{};
}

test::Result getLatestResult_Sequences(const std::vector<test::SequenceExecutionProtocol>& protocols,
                                       const project::Version& version, const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? p->Result : test::Result::NotAssessed;
}

// Follows the same rule as for cases, including the empty protocol when nothing matches.
test::SequenceExecutionProtocol getLatestTestSequenceProtocolForVersion(
    const std::vector<test::SequenceExecutionProtocol>& protocols, const project::Version& version,
    const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? *p : test::SequenceExecutionProtocol{};
}

// `protocols` must already be those of this test. The search compares version and variant but not
// the test, so a protocol of another test in the list would be counted as this one's.
CaseResult GetCaseResultForVariant(const test::Case& testCase,
                                   const std::vector<test::CaseExecutionProtocol>& protocols,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant, Cells cells) {
  return resultRow<CaseResult>(testCase, protocols, versions, variant, cells);
}

SequenceResult GetCaseResultForVariant_Sequences(const test::Sequence& testSequence,
                                                 const std::vector<test::SequenceExecutionProtocol>& protocols,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant, Cells cells) {
  return resultRow<SequenceResult>(testSequence, protocols, versions, variant, cells);
}

// Gives one row per case, in the order of `cases`. A case missing from the map still gets its row,
// with NotAssessed in the cells that apply.
std::vector<CaseResult> GetResults(const std::vector<const test::Case*>& cases, const CaseProtocolMap& protocolMap,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant, Cells cells) {
  // The lambda holds references to the arguments, which is enough because rowsOf calls it before
  // returning and doesn't keep it.
  return rowsOf<CaseResult>(cases, protocolMap, [&](const test::Case& c, const auto& protocols) {
    return GetCaseResultForVariant(c, protocols, versions, variant, cells);
  });
}

std::vector<SequenceResult> GetResults_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                 const SequenceProtocolMap& protocolMap,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant, Cells cells) {
  return rowsOf<SequenceResult>(sequences, protocolMap, [&](const test::Sequence& s, const auto& protocols) {
    return GetCaseResultForVariant_Sequences(s, protocols, versions, variant, cells);
  });
}

// `versions` gives the columns of every row in the element, so it must be in its final order here;
// nothing sorts it later.
DashboardElement NewDashboardElement(const std::vector<const test::Case*>& cases,
                                     const std::vector<const project::Version*>& versions,
                                     const project::Variant& variant, const CaseProtocolMap& protocolMap, Cells cells) {
  return DashboardElement{versions, variant, GetResults(cases, protocolMap, versions, variant, cells)};
}

DashboardElement_Sequences NewDashboardElement_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                         const std::vector<const project::Version*>& versions,
                                                         const project::Variant& variant,
                                                         const SequenceProtocolMap& protocolMap, Cells cells) {
  return DashboardElement_Sequences{versions, variant,
                                    GetResults_Sequences(sequences, protocolMap, versions, variant, cells)};
}

// The map is taken by value so that a caller who has no more use for it can move it in. `proj` and
// `cases` are referred to by the result, so temporaries must not be passed for them.
Dashboard NewDashboard(const project::Project& proj, const std::vector<test::Case>& cases, CaseProtocolMap protocolMap,
                       Cells cells) {
  return newMatrix<Dashboard>(proj, cases, std::move(protocolMap), &Dashboard::Cases, cells,
                              [](const auto&... args) { return NewDashboardElement(args...); });
}

Dashboard_Sequences NewDashboard_Sequences(const project::Project& proj, const std::vector<test::Sequence>& sequences,
                                           SequenceProtocolMap protocolMap, Cells cells) {
  // The lambda passes newMatrix's arguments on unchanged, so sequences go through the same steps
  // as cases and differ in the element function and the member that lists the tests.
  return newMatrix<Dashboard_Sequences>(proj, sequences, std::move(protocolMap), &Dashboard_Sequences::Sequences, cells,
                                        [](const auto&... args) { return NewDashboardElement_Sequences(args...); });
}

}  // namespace vnx::domain::dashboard
