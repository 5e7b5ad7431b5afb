#include "domain/dashboard/dashboard.h"

#include <algorithm>

namespace vnx::domain::dashboard {

namespace {

constexpr const char* kNoVariants = "No Variants";

// Whether the SUT versions a test applies to list the version with the variant.
bool appliesTo(const test::SUTVersions& applicable, const project::Version& version, const project::Variant& variant) {
  auto it = applicable.find(version.Name);
  return it != applicable.end() && test::ContainsVariant(it->second.Variants, variant);
}

// The latest matching protocol of either kind, or nullptr.
template <class Protocol>
const Protocol* latest(const std::vector<Protocol>& protocols, const project::Version& version,
                       const project::Variant& variant) {
  if (!test::ContainsVariant(version.Variants, variant)) return nullptr;
  const Protocol* found = nullptr;
  base::Time latestDate;  // the zero time
  for (const Protocol& p : protocols) {
    if (p.SUTVersion != version.Name || p.SUTVariant != variant.Name) continue;
    if (p.ExecutionDate.After(latestDate)) {
      latestDate = p.ExecutionDate;
      found = &p;
    }
  }
  return found;
}

template <class Row, class Protocol>
Row resultRow(const test::SUTVersions* applicable, const std::vector<Protocol>& protocols,
              const std::vector<const project::Version*>& versions, const project::Variant& variant,
              Cells cells = Cells::kWithProtocols) {
  Row row;
  row.Results.reserve(versions.size());
  for (const project::Version* v : versions) {
    if (applicable == nullptr || !appliesTo(*applicable, *v, variant)) {
      row.Results.push_back(test::Result::NotApplicable);
      continue;
    }
    const Protocol* p = latest(protocols, *v, variant);
    if (cells == Cells::kWithProtocols) row.Protocols.push_back(p ? *p : Protocol{});
    row.Results.push_back(p ? p->Result : test::Result::NotAssessed);
  }
  return row;
}

// The SUT versions a test's current version applies to, or nullptr.
const test::SUTVersions* applicableOf(const test::Case& c) {
  return c.TestCaseVersions.empty() ? nullptr : &c.TestCaseVersions.front().Versions;
}
const test::SUTVersions* applicableOf(const test::Sequence& s) {
  return s.SequenceVersions.empty() ? nullptr : &s.SequenceVersions.front().SequenceInfo.Versions;
}
void setTest(CaseResult& row, const test::Case& c) { row.TestCase = &c; }
void setTest(SequenceResult& row, const test::Sequence& s) { row.TestSequence = &s; }

std::vector<const project::Version*> sortedVersions(const project::Project& proj) {
  std::vector<const project::Version*> versions;
  versions.reserve(proj.Versions.size());
  for (const auto& [name, version] : proj.Versions) versions.push_back(&version);
  sortVersions(versions);
  return versions;
}

template <class Protocol>
const std::vector<Protocol>& protocolsOf(const std::map<id::TestID, std::vector<Protocol>>& map,
                                         const id::TestID& test) {
  static const std::vector<Protocol> none;
  auto it = map.find(test);
  return it == map.end() ? none : it->second;
}

// One variant's rows of either kind of test, one per test in their order.
template <class Row, class Test, class Protocol>
std::vector<Row> rowsOf(const std::vector<const Test*>& tests, const std::map<id::TestID, std::vector<Protocol>>& map,
                        const std::vector<const project::Version*>& versions, const project::Variant& variant,
                        Cells cells) {
  std::vector<Row> rows;
  rows.reserve(tests.size());
  for (const Test* t : tests) {
    Row& row = rows.emplace_back(resultRow<Row>(applicableOf(*t), protocolsOf(map, t->ID()), versions, variant, cells));
    setTest(row, *t);
  }
  return rows;
}

// One variant's rows from the latest results alone, as resultRow makes them
// of the latest protocols: a cell the test applies to shows the result of
// its latest execution there, if the project's version lists the variant.
template <class Row, class Test>
std::vector<Row> latestRowsOf(const std::vector<const Test*>& tests, const LatestResults& latest,
                              const std::vector<const project::Version*>& versions, const project::Variant& variant) {
  // The columns are looked up once for all the rows, and each row's test
  // once for all its columns; a column whose version does not list the
  // variant has no results.
  std::vector<LatestResults::Column> columns;
  columns.reserve(versions.size());
  for (const project::Version* v : versions) {
    columns.push_back(test::ContainsVariant(v->Variants, variant) ? latest.ColumnOf(v->Name, variant.Name)
                                                                  : LatestResults::Column{});
  }
  std::vector<Row> rows;
  rows.reserve(tests.size());
  for (const Test* t : tests) {
    Row& row = rows.emplace_back();
    setTest(row, *t);
    row.Results.reserve(versions.size());
    const test::SUTVersions* applicable = applicableOf(*t);
    if (applicable == nullptr) {
      row.Results.assign(versions.size(), test::Result::NotApplicable);
      continue;
    }
    const LatestResults::TestCells cells = latest.CellsOf(t->Name);
    // The columns stand in the order of their names, as the SUT versions
    // the test applies to do: each is found walking the two together.
    auto listed = applicable->begin();
    for (std::size_t i = 0; i < versions.size(); ++i) {
      const std::string& name = versions[i]->Name;
      while (listed != applicable->end() && listed->first < name) ++listed;
      if (listed == applicable->end() || listed->first != name ||
          !test::ContainsVariant(listed->second.Variants, variant)) {
        row.Results.push_back(test::Result::NotApplicable);
        continue;
      }
      const test::Result* r = cells.Find(columns[i]);
      row.Results.push_back(r ? *r : test::Result::NotAssessed);
    }
  }
  return rows;
}

// The matrix of either kind of test: its rows point into `tests` (listed in
// the member `shown`), one element per variant in name order, its rows made
// by `rowsOf(tests, versions, variant)`.
template <class Matrix, class Test, class RowsOf>
Matrix newMatrix(const project::Project& proj, const std::vector<Test>& tests, std::vector<const Test*> Matrix::*shown,
                 const RowsOf& rowsOf) {
  using Element = typename decltype(Matrix::DashboardElements)::value_type;
  Matrix d;
  d.Project = &proj;
  std::vector<const Test*>& rows = d.*shown;
  rows.reserve(tests.size());
  for (const Test& t : tests) rows.push_back(&t);
  d.Variants = getAllVariantsOfProject(proj);
  sortVariants(d.Variants);
  d.Versions = sortedVersions(proj);
  d.DashboardElements.reserve(d.Variants.size());
  for (const project::Variant& variant : d.Variants) {
    d.DashboardElements.push_back(Element{d.Versions, variant, rowsOf(rows, d.Versions, variant)});
  }
  std::sort(d.DashboardElements.begin(), d.DashboardElements.end(),
            [](const auto& a, const auto& b) { return a.Variant.Name < b.Variant.Name; });
  return d;
}

// The matrix of the protocols of each test: the map is kept in it, unless
// the rows hold the results alone, which is all they show of them.
template <class Matrix, class Test, class ProtocolMap>
Matrix protocolMatrix(const project::Project& proj, const std::vector<Test>& tests, ProtocolMap protocolMap,
                      std::vector<const Test*> Matrix::*shown, Cells cells) {
  using Element = typename decltype(Matrix::DashboardElements)::value_type;
  using Row = typename decltype(Element::Results)::value_type;
  Matrix d = newMatrix<Matrix>(
      proj, tests, shown,
      [&](const std::vector<const Test*>& rows, const std::vector<const project::Version*>& versions,
          const project::Variant& variant) { return rowsOf<Row>(rows, protocolMap, versions, variant, cells); });
  if (cells == Cells::kWithProtocols) d.ProtocolMap = std::move(protocolMap);
  return d;
}

template <class Matrix, class Test>
Matrix latestMatrix(const project::Project& proj, const std::vector<Test>& tests, const LatestResults& latest,
                    std::vector<const Test*> Matrix::*shown) {
  using Element = typename decltype(Matrix::DashboardElements)::value_type;
  using Row = typename decltype(Element::Results)::value_type;
  return newMatrix<Matrix>(
      proj, tests, shown,
      [&](const std::vector<const Test*>& rows, const std::vector<const project::Version*>& versions,
          const project::Variant& variant) { return latestRowsOf<Row>(rows, latest, versions, variant); });
}

}  // namespace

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

void sortVersions(std::vector<const project::Version*>& versions) {
  std::sort(versions.begin(), versions.end(),
            [](const project::Version* a, const project::Version* b) { return a->Name < b->Name; });
}

std::vector<project::Variant>& sortVariants(std::vector<project::Variant>& variants) {
  std::sort(variants.begin(), variants.end(),
            [](const project::Variant& a, const project::Variant& b) { return a.Name < b.Name; });
  return variants;
}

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

test::Result getLatestResult(const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
                             const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? p->Result : test::Result::NotAssessed;
}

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

test::SequenceExecutionProtocol getLatestTestSequenceProtocolForVersion(
    const std::vector<test::SequenceExecutionProtocol>& protocols, const project::Version& version,
    const project::Variant& variant) {
  const auto* p = latest(protocols, version, variant);
  return p ? *p : test::SequenceExecutionProtocol{};
}

CaseResult GetCaseResultForVariant(const test::Case& testCase,
                                   const std::vector<test::CaseExecutionProtocol>& protocols,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant) {
  CaseResult row = resultRow<CaseResult>(applicableOf(testCase), protocols, versions, variant);
  setTest(row, testCase);
  return row;
}

SequenceResult GetCaseResultForVariant_Sequences(const test::Sequence& testSequence,
                                                 const std::vector<test::SequenceExecutionProtocol>& protocols,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant) {
  SequenceResult row = resultRow<SequenceResult>(applicableOf(testSequence), protocols, versions, variant);
  setTest(row, testSequence);
  return row;
}

std::vector<CaseResult> GetResults(const std::vector<const test::Case*>& cases, const CaseProtocolMap& protocolMap,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant) {
  return rowsOf<CaseResult>(cases, protocolMap, versions, variant, Cells::kWithProtocols);
}

std::vector<SequenceResult> GetResults_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                 const SequenceProtocolMap& protocolMap,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant) {
  return rowsOf<SequenceResult>(sequences, protocolMap, versions, variant, Cells::kWithProtocols);
}

DashboardElement NewDashboardElement(const std::vector<const test::Case*>& cases,
                                     const std::vector<const project::Version*>& versions,
                                     const project::Variant& variant, const CaseProtocolMap& protocolMap) {
  return DashboardElement{versions, variant, GetResults(cases, protocolMap, versions, variant)};
}

DashboardElement_Sequences NewDashboardElement_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                         const std::vector<const project::Version*>& versions,
                                                         const project::Variant& variant,
                                                         const SequenceProtocolMap& protocolMap) {
  return DashboardElement_Sequences{versions, variant, GetResults_Sequences(sequences, protocolMap, versions, variant)};
}

Dashboard NewDashboard(const project::Project& proj, const std::vector<test::Case>& cases, CaseProtocolMap protocolMap,
                       Cells cells) {
  return protocolMatrix<Dashboard>(proj, cases, std::move(protocolMap), &Dashboard::Cases, cells);
}

Dashboard NewDashboardOfResults(const project::Project& proj, const std::vector<test::Case>& cases,
                                const LatestResults& latest) {
  return latestMatrix<Dashboard>(proj, cases, latest, &Dashboard::Cases);
}

Dashboard_Sequences NewDashboard_Sequences(const project::Project& proj, const std::vector<test::Sequence>& sequences,
                                           SequenceProtocolMap protocolMap, Cells cells) {
  return protocolMatrix<Dashboard_Sequences>(proj, sequences, std::move(protocolMap), &Dashboard_Sequences::Sequences,
                                             cells);
}

Dashboard_Sequences NewDashboardOfResults_Sequences(const project::Project& proj,
                                                    const std::vector<test::Sequence>& sequences,
                                                    const LatestResults& latest) {
  return latestMatrix<Dashboard_Sequences>(proj, sequences, latest, &Dashboard_Sequences::Sequences);
}

}  // namespace vnx::domain::dashboard
