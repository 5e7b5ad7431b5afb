#pragma once

// The project dashboard: for every SUT variant of a project a matrix whose
// rows are the project's test cases (or sequences), whose columns are its
// SUT versions, and whose cells hold the result of the latest execution of
// that test on that version and variant.
//
// A dashboard views the project and tests it is built from (it holds
// pointers to them) and must not outlive them; the protocol map is kept as
// handed in, unless only the results are asked for. Nothing here changes
// what it is given or fails.

#include <cstdint>
#include <map>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/result.h"
#include "domain/test/sequence.h"

namespace vnx::domain::dashboard {

namespace base = vnx::platform::base;

using CaseProtocolMap = std::map<id::TestID, std::vector<test::CaseExecutionProtocol>>;
using SequenceProtocolMap = std::map<id::TestID, std::vector<test::SequenceExecutionProtocol>>;

struct CaseResult {
  const test::Case* TestCase = nullptr;
  std::vector<test::Result> Results;  // one per column
  // The latest protocol of each cell the case applies to, in column order.
  std::vector<test::CaseExecutionProtocol> Protocols;
};

struct DashboardElement {
  std::vector<const project::Version*> Versions;  // the columns, sorted by name
  project::Variant Variant;
  std::vector<CaseResult> Results;  // one row per case
};

struct Dashboard {
  const project::Project* Project = nullptr;
  std::vector<const test::Case*> Cases;
  std::vector<const project::Version*> Versions;
  std::vector<project::Variant> Variants;
  CaseProtocolMap ProtocolMap;
  std::vector<DashboardElement> DashboardElements;  // one per variant, same order
};

struct SequenceResult {
  const test::Sequence* TestSequence = nullptr;
  std::vector<test::Result> Results;
  std::vector<test::SequenceExecutionProtocol> Protocols;
};

struct DashboardElement_Sequences {
  std::vector<const project::Version*> Versions;
  project::Variant Variant;
  std::vector<SequenceResult> Results;
};

struct Dashboard_Sequences {
  const project::Project* Project = nullptr;
  std::vector<const test::Sequence*> Sequences;
  std::vector<const project::Version*> Versions;
  std::vector<project::Variant> Variants;
  SequenceProtocolMap ProtocolMap;
  std::vector<DashboardElement_Sequences> DashboardElements;
};

// What the rows hold of their cells: the latest protocol of each beside
// its result, or the results alone (all a page shows of them; a protocol
// list of every row is as large as the protocols themselves).
enum class Cells : uint8_t { kWithProtocols, kResultsOnly };

// The case matrix of the project; the protocols of each case are looked up
// in protocolMap under the case's identifier (none: no protocols).
Dashboard NewDashboard(const project::Project& proj, const std::vector<test::Case>& cases, CaseProtocolMap protocolMap,
                       Cells cells = Cells::kWithProtocols);
Dashboard NewDashboard(project::Project&&, const std::vector<test::Case>&, CaseProtocolMap,
                       Cells = Cells::kWithProtocols) = delete;
Dashboard NewDashboard(const project::Project&, std::vector<test::Case>&&, CaseProtocolMap,
                       Cells = Cells::kWithProtocols) = delete;

DashboardElement NewDashboardElement(const std::vector<const test::Case*>& cases,
                                     const std::vector<const project::Version*>& versions,
                                     const project::Variant& variant, const CaseProtocolMap& protocolMap,
                                     Cells cells = Cells::kWithProtocols);
std::vector<CaseResult> GetResults(const std::vector<const test::Case*>& cases, const CaseProtocolMap& protocolMap,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant, Cells cells = Cells::kWithProtocols);
// One row: a cell the case applies to (its current version lists the SUT
// version with the variant) gets the latest matching protocol's result;
// any other cell, and every cell of a case without versions, NotApplicable.
CaseResult GetCaseResultForVariant(const test::Case& testCase,
                                   const std::vector<test::CaseExecutionProtocol>& protocols,
                                   const std::vector<const project::Version*>& versions,
                                   const project::Variant& variant, Cells cells = Cells::kWithProtocols);

// The sequence twins; a sequence applies to a cell when the SequenceInfo of
// its current version lists the SUT version with the variant.
Dashboard_Sequences NewDashboard_Sequences(const project::Project& proj, const std::vector<test::Sequence>& sequences,
                                           SequenceProtocolMap protocolMap, Cells cells = Cells::kWithProtocols);
Dashboard_Sequences NewDashboard_Sequences(project::Project&&, const std::vector<test::Sequence>&, SequenceProtocolMap,
                                           Cells = Cells::kWithProtocols) = delete;
Dashboard_Sequences NewDashboard_Sequences(const project::Project&, std::vector<test::Sequence>&&, SequenceProtocolMap,
                                           Cells = Cells::kWithProtocols) = delete;
DashboardElement_Sequences NewDashboardElement_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                         const std::vector<const project::Version*>& versions,
                                                         const project::Variant& variant,
                                                         const SequenceProtocolMap& protocolMap,
                                                         Cells cells = Cells::kWithProtocols);
std::vector<SequenceResult> GetResults_Sequences(const std::vector<const test::Sequence*>& sequences,
                                                 const SequenceProtocolMap& protocolMap,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant, Cells cells = Cells::kWithProtocols);
SequenceResult GetCaseResultForVariant_Sequences(const test::Sequence& testSequence,
                                                 const std::vector<test::SequenceExecutionProtocol>& protocols,
                                                 const std::vector<const project::Version*>& versions,
                                                 const project::Variant& variant, Cells cells = Cells::kWithProtocols);

// The latest protocol on the SUT version and variant: only when the
// project's version itself lists the variant; among the protocols with that
// version and variant name, the one with the strictly latest execution date
// (the first in the list among equal dates; a protocol dated at the zero
// time never counts). NotAssessed, or an empty protocol, when none matches.
test::Result getLatestResult(const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
                             const project::Variant& variant);
test::CaseExecutionProtocol getLatestTestCaseProtocolForVersion(
    const std::vector<test::CaseExecutionProtocol>& protocols, const project::Version& version,
    const project::Variant& variant);
test::Result getLatestResult_Sequences(const std::vector<test::SequenceExecutionProtocol>& protocols,
                                       const project::Version& version, const project::Variant& variant);
test::SequenceExecutionProtocol getLatestTestSequenceProtocolForVersion(
    const std::vector<test::SequenceExecutionProtocol>& protocols, const project::Version& version,
    const project::Variant& variant);

// Every variant name of every SUT version of the project, each once; the
// single variant "No Variants" when there is none.
std::vector<project::Variant> getAllVariantsOfProject(const project::Project& proj);
// Ascending by name, byte-wise.
void sortVersions(std::vector<const project::Version*>& versions);
std::vector<project::Variant>& sortVariants(std::vector<project::Variant>& variants);
void sortDashboardElements(std::vector<DashboardElement>& elements);
void sortDashboardElements_Sequences(std::vector<DashboardElement_Sequences>& elements);

}  // namespace vnx::domain::dashboard
