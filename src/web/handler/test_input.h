#pragma once

// What the editors of test cases and sequences send, read alike for
// creating a test and for editing it.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/http/request.h"

namespace vnx::web::handler {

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

// The content of a case version that the input enters: its description,
// preconditions, SUT versions, duration and steps as the functions above
// make them; the duration's refusal (400 "Invalid Test Duration") when it
// is out of bounds.
platform::base::Result<domain::test::CaseContent> CaseContentOf(const TestCaseInput& input);

// The form keys of the sequence forms.
inline constexpr std::string_view kSequenceNameKey = "inputTestSequenceName";
inline constexpr std::string_view kSequenceDescriptionKey = "inputTestSequenceDescription";
inline constexpr std::string_view kSequencePreconditionsKey = "inputTestSequencePreconditions";
inline constexpr std::string_view kSequenceCasesKey = "inputTestSequenceTestCase";
inline constexpr std::string_view kSequenceLabelsKey = "inputTestSequenceLabels";

struct TestSequenceInput {
  std::string InputTestSequenceName;
  std::string InputTestSequenceDescription;
  std::vector<domain::test::Precondition> InputTestSequencePreconditions;
  std::string InputTestSequenceTestCase;  // the case names joined by "/"
  std::vector<domain::project::Label> InputTestSequenceLabels;
};

// The labels: a JSON array of labels; anything else, the empty text
// included, is the 400 answer "Unable to read labels from request.".
platform::base::Result<std::vector<domain::project::Label>> getTestSequenceLabels(
    const platform::http::Request& r, std::source_location where = std::source_location::current());
// The preconditions: empty gives none; otherwise a JSON array of texts (null
// gives none), anything else the 400 answer "Unable to read preconditions
// from request".
platform::base::Result<std::vector<domain::test::Precondition>> getTestSequencePreconditions(
    const platform::http::Request& r, std::source_location where = std::source_location::current());

// The form's values: the labels first (their refusal ends it), then the
// preconditions, the name, the description and the case names.
platform::base::Result<TestSequenceInput> GetTestSequenceInput(
    const platform::http::Request& r, std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
