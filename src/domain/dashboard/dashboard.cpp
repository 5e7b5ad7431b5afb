#include "domain/dashboard/dashboard.h"

#include <algorithm>

namespace vnx::domain::dashboard {

namespace {

constexpr const char* kNoVariants = "No Variants";

// Whether the SUT versions a test applies to list the version with the variant.
bool appliesTo(const test::SUTVersions& applicable, const project::Version& version,
               const project::Variant& variant) {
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
              const std::vector<const project::Version*>& versions, const project::Variant& variant) {
  Row row;
  for (const project::Version* v : versions) {
    if (applicable == nullptr || !appliesTo(*applicable, *v, variant)) {
      row.Results.push_back(test::Result::NotApplicable);
      continue;
    }
    const Protocol* p = latest(protocols, *v, variant);
    row.Protocols.push_back(p ? *p : Protocol{});
    row.Results.push_back(p ? p->Result : test::Result::NotAssessed);
  }
  return row;
}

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
  std::sort(elements.begin(), elements.end(), [](const DashboardElement_Sequences& a,
                                                 const DashboardElement_Sequences& b) {
    return a.Variant.Name < b.Variant.Name;
  });
}

test::Result getLatestResult(const std::vector<test::CaseExecutionProtocol>& protocols,
                             const project::Version& version, const project::Variant& variant) {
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
  const test::SUTVersions* applicable =
      testCase.TestCaseVersions.empty() ? nullptr : &testCase.TestCaseVersions.front().Versions;
  CaseResult row = resultRow<CaseResult>(applicable, protocols, versions, variant);
  row.TestCase = &testCase;
  return row;
}

SequenceResult GetCaseResultForVariant_Sequences(const test::Sequence& testSequence,
                                                 const std::vector<test::SequenceExecutionProtocol>& protocols,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant) {
  const test::SUTVersions* applicable = testSequence.SequenceVersions.empty()
                                            ? nullptr
                                            : &testSequence.SequenceVersions.front().SequenceInfo.Versions;
  SequenceResult row = resultRow<SequenceResult>(applicable, protocols, versions, variant);
  row.TestSequence = &testSequence;
  return row;
}

std::vector<CaseResult> GetResults(const std::vector<const test::Case*>& cases, const CaseProtocolMap& protocolMap,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant) {
  std::vector<CaseResult> rows;
  rows.reserve(cases.size());
  for (const test::Case* c : cases) {
    rows.push_back(GetCaseResultForVariant(*c, protocolsOf(protocolMap, c->ID()), versions, variant));
  }
  return rows;
}

std::vector<SequenceResult> GetResults_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                 const SequenceProtocolMap& protocolMap,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant) {
  std::vector<SequenceResult> rows;
  rows.reserve(sequences.size());
  for (const test::Sequence* s : sequences) {
    rows.push_back(GetCaseResultForVariant_Sequences(*s, protocolsOf(protocolMap, s->ID()), versions, variant));
  }
  return rows;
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
  return DashboardElement_Sequences{versions, variant,
                                    GetResults_Sequences(sequences, protocolMap, versions, variant)};
}

Dashboard NewDashboard(const project::Project& proj, const std::vector<test::Case>& cases,
                       CaseProtocolMap protocolMap) {
  Dashboard d;
  d.Project = &proj;
  for (const test::Case& c : cases) d.Cases.push_back(&c);
  d.Variants = getAllVariantsOfProject(proj);
  sortVariants(d.Variants);
  d.Versions = sortedVersions(proj);
  d.ProtocolMap = std::move(protocolMap);
  for (const project::Variant& variant : d.Variants) {
    d.DashboardElements.push_back(NewDashboardElement(d.Cases, d.Versions, variant, d.ProtocolMap));
  }
  sortDashboardElements(d.DashboardElements);
  return d;
}

Dashboard_Sequences NewDashboard_Sequences(const project::Project& proj, const std::vector<test::Sequence>& sequences,
                                           SequenceProtocolMap protocolMap) {
  Dashboard_Sequences d;
  d.Project = &proj;
  for (const test::Sequence& s : sequences) d.Sequences.push_back(&s);
  d.Variants = getAllVariantsOfProject(proj);
  sortVariants(d.Variants);
  d.Versions = sortedVersions(proj);
  d.ProtocolMap = std::move(protocolMap);
  for (const project::Variant& variant : d.Variants) {
    d.DashboardElements.push_back(NewDashboardElement_Sequences(d.Sequences, d.Versions, variant, d.ProtocolMap));
  }
  sortDashboardElements_Sequences(d.DashboardElements);
  return d;
}

}  // namespace vnx::domain::dashboard
