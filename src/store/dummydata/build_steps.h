#pragma once

// The steps of the build that have files of their own. Only the module's
// sources include this header.

#include <cstddef>
#include <vector>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "store/dummydata/dummydata.h"

namespace vnx::store::dummydata {

// The positions of the cases in Cases: 0 to 11 of the first project, 12 to
// 28 of the second. The tables of protocols and sequences name cases by
// these, so that no lookup can miss.
enum CaseAt : std::size_t {
  ChangeTheme,
  SearchForWebsites,
  SearchForImages,
  SearchForDefinitions,
  ChangeLanguage,
  InstallForChrome,
  ChangeFontSize,
  Map,
  EnableAutosuggestion,
  SearchForRecipes,
  InstallForFirefox,
  InstallForEdge,
  SignIn,
  SignOut,
  Registration,
  CreateAProject,
  CommentOnATestCase,
  CommentOnATestSequence,
  CreateTestCase,
  AddTestSteps,
  EditATestCase,
  ExecuteATestCase,
  CreateTestSequence,
  AssignATestCase,
  AssignATestSequence,
  ViewProtocols,
  TimeExecution,
  Versioning,
  Print,
  kCaseCount,
};

// The 29 cases, for the projects and vnxVariants of the set, which the
// steps before have built; records in sharing.caseVersions which map each
// version holds.
std::vector<domain::test::Case> buildCases(const DataSet& set, Sharing& sharing);

// The 32 case protocols of the completed cases.
std::vector<domain::test::CaseExecutionProtocol> buildProtocols(const std::vector<domain::test::Case>& cases);

// The five sequences over the completed cases; records in
// sharing.sequenceInfoVersions which map each version's SequenceInfo holds.
std::vector<domain::test::Sequence> buildSequences(const DataSet& set, Sharing& sharing);

}  // namespace vnx::store::dummydata
