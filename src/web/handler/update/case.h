#pragma once

// Editing a test case with the edited case as one JSON document,
// testCaseEditInput. The case is renamed when the name, trimmed of
// surrounding white space as at the creation, was changed and gets a new
// version when the entered content differs from its newest version; both are
// saved in one transaction. The answer is 201 with the header "newName" (the
// name after the edit, URL-encoded) and the case page.
//
// An edit never changes the earlier versions or the case's labels, and
// nothing is carried over from the version before: a new version is built
// from the entered content alone.

#include <cstdint>
#include <string>

#include "domain/test/case.h"
#include "platform/base/result.h"
#include "web/handler/route.h"
#include "web/handler/test_input.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

struct testCaseEditInput {
  bool IsMinor = false;
  std::string InputCommitMessage;
  TestCaseInput Data;
  // The number of the version the edit form showed; 0 (absent) when the
  // client does not say. A number other than the newest one means that
  // another save came first, and the edit is refused with 409.
  int32_t EditedVersion = 0;
};

platform::base::Result<void> FromJson(const domain::id::Json& json, testCaseEditInput& input);

// The first JSON value of the body as a testCaseEditInput; whatever follows
// it is not read. Anything else is the 400 answer "Couldn't read your edit.".
platform::base::Result<testCaseEditInput> getTestCaseEditingInput(const platform::http::Request& r);

// Whether the entered content differs from the case's newest version:
// description, preconditions, SUT versions and variants, duration (hours
// and minutes) and steps (their texts, not their numbers), compared exactly.
// The name, the labels, the minor flag and the message are no content.
bool testCaseMetadataChanged(const TestCaseInput& input, const domain::test::Case& c);
bool sutVersionsChanged(const domain::test::SUTVersions& entered, const domain::test::SUTVersions& stored);
bool timeChanged(int32_t hours, int32_t minutes, const domain::duration::Duration& stored);
bool stepsChanged(const std::vector<InputStep>& entered, const std::vector<domain::test::Step>& stored);

// The case with a new version of the entered content in front.
platform::base::Result<domain::test::Case> createNewTestCaseVersion(const testCaseEditInput& input,
                                                                    domain::test::Case c);

// The handler of a case's editor. Checks, in this order: the body (400), the
// new name (400 "Invalid name"), versions (400), the version the form showed
// (409), the duration of changed content (400); then saves the rename and the
// new version together (409 when another save came first).
Body CasePut(const Stores& stores);  // cases, caseNames, comments

}  // namespace vnx::web::handler::update
