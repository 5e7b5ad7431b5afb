#pragma once

// Editing a test case with the edited case as one JSON document,
// testCaseEditInput. The case is renamed when the name, trimmed of
// surrounding white space as at the creation, was changed and gets a new
// version when the entered content differs from its newest version; both are
// saved in one transaction. The answer is 201 with the header "newName" (the
// name after the edit, URL-encoded) and the case page.
//
// An edit never changes the earlier versions or the case's labels. The new
// version is the newest one with the entered content (test::CaseContent:
// description, preconditions, SUT versions and variants, duration and
// steps) laid over it, and there is a change when it differs from the
// newest in any field as test::SameVersion compares them (preconditions and
// steps by their texts, the duration by its hours and minutes); the name,
// the labels, the minor flag and the message are no content. A new version
// has no testers.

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

// The handler of a case's editor. Checks, in this order: the body (400), the
// new name (400 "Invalid name"), versions (400), the version the form showed
// (409), the duration of changed content (400); then saves the rename and the
// new version together (409 when another save came first).
Body CasePut(const Stores& stores);  // cases, caseNames, comments

}  // namespace vnx::web::handler::update
