#pragma once

#include <string>
#include <string_view>

namespace vnx::platform::orm {

// The column name of a record field: "TestCaseVersionID" gives
// "test_case_version_id", "SUTVersion" gives "sut_version", "ID" gives "id".
//
// Walking the name: an upper-case ASCII letter after the first character
// gets a "_" before it unless the character written just before is itself
// upper case; any other character from the third on splits the two
// upper-case letters written just before it (the last one starts a word).
// Finally everything is lowered.
std::string SnakeCase(std::string_view name);

}  // namespace vnx::platform::orm
