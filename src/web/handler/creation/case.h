#pragma once

// Creation of a test case with the whole case as one JSON document,
// TestCaseInput. The case is built with its first version, its name checked
// and the case stored; the answer is the header "newName" (the trimmed name,
// URL-encoded) and 303 See Other to the case list fragment
// (".?fragment=true", the list of the project's cases).
//
// The case's input is read as web/handler/test_input.h reads it for the
// editing of a case too.

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "web/handler/creation/stores.h"
#include "web/handler/route.h"
#include "web/handler/test_input.h"

namespace vnx::web::handler::creation {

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

// The handler of case creation. Checks, in this order: the body (400 "Invalid
// input" when it cannot be read), its SUT versions (400 "Unknown SUT
// version") and label names (400 "Invalid name"), the duration (400 "Invalid
// Test Duration"), the name (400 "Invalid name"); then stores the case,
// refusing a name that another creation took meanwhile as taken.
Body CasePost(const Stores& stores);  // cases, caseNames

}  // namespace vnx::web::handler::creation
