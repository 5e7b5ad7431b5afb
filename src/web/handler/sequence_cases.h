#pragma once

// The test cases a sequence form names: the case names joined by "/", as
// the sequence creation, the sequence edit and the sequence information
// send them, and the cases they load.
//
// A sequence holds every case it names as a whole copy, so the number of
// names is capped: without a cap, one request of a few megabytes of "a/"
// would make the server look up and hold millions of cases.

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/stores.h"

namespace vnx::web::handler {

// The most test cases one sequence version (or one information request)
// may name.
inline constexpr std::size_t kMaxSequenceCases = 1000;

// The names of the text split at every "/", as they are (not trimmed); an
// empty text gives none. More than kMaxSequenceCases names are answered
// 400 "Too many test cases" before the text is split.
platform::base::Result<std::vector<std::string>> SplitCaseNames(
    std::string_view text, const platform::http::Request& r,
    std::source_location where = std::source_location::current());

// Copies of the project's cases of these names, as GetTestCases
// (version.h) gives them for their identifiers.
platform::base::Result<std::vector<domain::test::Case>> LoadCases(const TestCaseGetter& getter,
                                                                  const domain::id::ProjectID& project,
                                                                  const std::vector<std::string>& names);

// The cases a save of a sequence names, every one of them: a name that finds
// no case of the project (renamed or deleted since the client chose it) is
// answered ChosenCaseGone (409), so that no save leaves a case out without
// a word. Empty names name nothing and are passed over.
platform::base::Result<std::vector<domain::test::Case>> LoadChosenCases(
    const TestCaseGetter& getter, const domain::id::ProjectID& project, const std::vector<std::string>& names,
    const platform::http::Request& r, std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
