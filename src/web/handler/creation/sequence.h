#pragma once

// Creation of a test sequence with form values (the names of its cases joined
// by "/", the labels and the preconditions as JSON texts). The sequence is
// built with its first version from the cases found, its name checked and the
// sequence stored; the answer is the header "newName" (the trimmed name,
// URL-encoded) and 303 See Other to the sequence list fragment
// (".?fragment=true").
//
// The sequence's form is read as web/handler/test_input.h reads it for the
// editing of a sequence too.

#include <source_location>
#include <string>
#include <vector>

#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/creation/stores.h"
#include "web/handler/route.h"
#include "web/handler/test_input.h"

namespace vnx::web::handler::creation {

// The new sequence of the project with version 1, of the cases the input
// names, in their order (names without a case left out), its trimmed name
// checked (taken, too short, forbidden or control characters).
platform::base::Result<domain::test::Sequence> createTestSequence(const TestCaseGetter& t,
                                                                  const domain::id::TestExistenceChecker& tec,
                                                                  const domain::project::Project& project,
                                                                  const TestSequenceInput& input,
                                                                  const platform::http::Request& r);

// The handler of sequence creation. Checks, in this order: the labels and
// preconditions (400), the number of cases (400), the name (400 "Invalid
// name"); then stores the sequence.
Body SequencePost(const Stores& stores);  // caseGetter, sequences, sequenceNames

}  // namespace vnx::web::handler::creation
