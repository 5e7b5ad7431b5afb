#pragma once

// Choosing a version of a test case or sequence from the form value
// "version", and the numbers of form values.
//
// Versions are held newest first: of n versions, version v (1 to n) stands
// at position n - v. Selection goes by position; the VersionNr of the
// records is not read.

#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/stores.h"

namespace vnx::web::handler {

// The name of the form value that chooses a version.
inline constexpr std::string_view kVersionValue = "version";

// The text as a base-10 integer of 32 bits: an optional "+" or "-", then
// digits, nothing else. Any other text, the empty one included, and numbers
// beyond the 32-bit range give -1.
int32_t StringToInt(std::string_view text);

// The form value "version" (form body, then query): absent or empty gives
// the default, anything else StringToInt of it.
int32_t GetVersion(const platform::http::Request& r, int32_t def);

// The version "version" names, the newest when it is absent. A number that
// is not between 1 and the number of versions (also any version of a case
// that has none) is answered 400 "Invalid testcase version.". The result
// points into the case's own version list.
platform::base::Result<domain::test::CaseVersion*> GetTestCaseVersion(
    const platform::http::Request& r, domain::test::Case& c,
    std::source_location where = std::source_location::current());
platform::base::Result<const domain::test::CaseVersion*> GetTestCaseVersion(
    const platform::http::Request& r, const domain::test::Case& c,
    std::source_location where = std::source_location::current());

// The newest version, when "version" is absent or names it; any other
// value, and a case without versions, is answered 400 "Invalid testcase
// version.".
platform::base::Result<domain::test::CaseVersion*> GetLatestTestCaseVersion(
    const platform::http::Request& r, domain::test::Case& c,
    std::source_location where = std::source_location::current());
platform::base::Result<const domain::test::CaseVersion*> GetLatestTestCaseVersion(
    const platform::http::Request& r, const domain::test::Case& c,
    std::source_location where = std::source_location::current());

// GetTestCaseVersion for sequences; 400 "Invalid test sequence version.".
platform::base::Result<domain::test::SequenceVersion*> GetTestSequenceVersion(
    const platform::http::Request& r, domain::test::Sequence& s,
    std::source_location where = std::source_location::current());
platform::base::Result<const domain::test::SequenceVersion*> GetTestSequenceVersion(
    const platform::http::Request& r, const domain::test::Sequence& s,
    std::source_location where = std::source_location::current());

// Copies of the cases with these identifiers, in the order given (an
// identifier given twice gives the case twice); an identifier without a
// case is skipped. Each distinct identifier is looked up once. The first
// failed lookup ends it with the store's error.
platform::base::Result<std::vector<domain::test::Case>> GetTestCases(const TestCaseGetter& getter,
                                                                     const std::vector<domain::id::TestID>& ids);

}  // namespace vnx::web::handler
