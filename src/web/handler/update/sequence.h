#pragma once

// Editing a test sequence: PUT
// /:container/:project/testsequences/:testsequence/update with the form
// values of the sequence creation plus "inputCommitMessage" and "isMinor".
// The sequence is renamed when the name, trimmed of surrounding white space
// as at the creation, was changed and gets a new version when the entered
// content (test::SequenceContent: description, preconditions, list of
// cases) laid over its newest version differs from it as
// test::SameVersion compares them (preconditions by their texts, cases by
// their names in order); both are saved in one transaction. The
// answer is 201 with the header "newName" (the name after the edit, as it
// is) and the sequence page in its newest version.

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "web/handler/route.h"
#include "web/handler/test_input.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr std::string_view kCommitMessageKey = "inputCommitMessage";
inline constexpr std::string_view kIsMinorKey = "isMinor";
// The number of the version the edit form showed (absent: not checked).
inline constexpr std::string_view kEditedVersionKey = "editedVersion";

struct testSequenceEditInput {
  handler::TestSequenceInput TestSequenceInput;
  std::string InputCommitMessage;
  std::string IsMinor;        // read as a boolean only when a new version is made
  int32_t EditedVersion = 0;  // 0: the client does not say
};

// The input of the form; the labels and preconditions are refused as by
// the creation, an "editedVersion" that is no number with 400.
platform::base::Result<testSequenceEditInput> getTestSequenceEditInput(
    const platform::http::Request& r, std::source_location where = std::source_location::current());

// 400 "Test sequence without versions.".
platform::base::Error NoSequenceVersions(const platform::http::Request& r, const domain::id::TestID& id,
                                         std::source_location where = std::source_location::current());
// 400 "Can't determine if edit is minor.".
platform::base::Error InvalidIsMinor(const platform::http::Request& r, const std::string& text,
                                     const platform::base::Error& cause,
                                     std::source_location where = std::source_location::current());

// The handler of a sequence's editor. Checks, in this order: labels and
// preconditions (400), the new name (400 "Invalid name"), versions (400), the
// version the form showed (409), the number of cases (400), the minor flag of
// changed content (400); then saves the rename and the new version together
// (409 when another save came first).
Body SequencePut(const Stores& stores);  // caseGetter, sequences, sequenceNames, comments

}  // namespace vnx::web::handler::update
