#pragma once

// Creation of a test case: POST /:container/:project/testcases/save with the
// whole case as one JSON document, TestCaseInput. The case is built with its
// first version, its name checked and the case stored; the answer is the
// header "newName" (the trimmed name, URL-encoded) and 303 See Other to the
// case list fragment (".?fragment=true": /:container/:project/testcases?fragment=true).
//
// TestCaseInput and ConstructSteps also serve the editing of a case.

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "web/handler/creation/stores.h"

namespace vnx::web::handler::creation {

// One step as the editor sends it.
struct InputStep {
  int32_t ID = 0;
  std::string Actual;    // the action the tester performs
  std::string Expected;  // the expected result
};

// The body of case creation. Keys are the field names, matched without
// regard to case; unknown keys are ignored, missing ones leave the field
// empty.
struct TestCaseInput {
  std::string InputTestCaseName;
  std::string InputTestCaseDescription;
  std::vector<std::string> InputTestCasePreconditions;
  std::vector<domain::project::Label> InputTestCaseLabels;
  int32_t InputHours = 0;
  int32_t InputMinutes = 0;
  domain::test::SUTVersions InputTestCaseSUTVersions;
  std::vector<InputStep> InputSteps;
};

platform::base::Result<void> FromJson(const domain::id::Json& json, InputStep& step);
platform::base::Result<void> FromJson(const domain::id::Json& json, TestCaseInput& input);

// The first JSON value of the text, whatever follows it; an error for an
// empty text or one that does not begin with a JSON value.
platform::base::Result<domain::id::Json> ReadFirstJsonValue(std::string_view text);

// The request body's first JSON value read as a TestCaseInput.
platform::base::Result<TestCaseInput> getCaseInput(const platform::http::Request& r);

// The steps in the order sent: Action from Actual, ExpectedResult from
// Expected, Index from ID (neither renumbered nor sorted).
std::vector<domain::test::Step> ConstructSteps(const std::vector<InputStep>& steps);

// One precondition per text, in order, both row ids 0.
std::vector<domain::test::Precondition> handlePreconditions(const std::vector<std::string>& preconditions);

// The estimated duration of hours and minutes: negative entries, and a
// total that 64-bit nanoseconds cannot hold, are the 400 answer "Invalid
// Test Duration".
platform::base::Result<domain::duration::Duration> EstimatedDuration(int32_t hours, int32_t minutes);

// The new case of the project with version 1 built from the input.
platform::base::Result<domain::test::Case> createCase(const domain::id::ProjectID& project, const TestCaseInput& input);

// Checks the case's name (taken, too short, forbidden or control
// characters) and stores it as a new case: a name taken by the time it is
// written is refused as taken, and nothing of this case is stored.
platform::base::Result<void> addCase(const TestCaseCreator& ta, const domain::id::TestExistenceChecker& caseChecker,
                                     const domain::test::Case& testCase);

// The SUT versions and variants a case is to apply to must be the
// project's: any other is the 400 answer "Unknown SUT version" naming it.
platform::base::Result<void> CheckSUTVersions(const domain::project::Project& project,
                                              const domain::test::SUTVersions& versions,
                                              std::source_location caller = std::source_location::current());
// The case's label names obey the rules of every name
// (domain::id::validateNameText).
platform::base::Result<void> CheckLabelNames(const std::vector<domain::project::Label>& labels,
                                             std::source_location caller = std::source_location::current());

// The handler of POST /:container/:project/testcases/save. Checks, in this
// order: a project (500, empty body), CreateCase (403), the body (400
// "Invalid input" when it cannot be read), its SUT versions (400 "Unknown
// SUT version") and label names (400 "Invalid name"), the duration (400
// "Invalid Test Duration"), the name (400 "Invalid name"); then stores the
// case, refusing a name that another creation took meanwhile as taken.
platform::http::Handler CasePost(const Stores& stores);  // cases, caseNames

}  // namespace vnx::web::handler::creation
