#pragma once

// The answers the edits of cases and sequences share beyond those of their
// own handlers.

#include <cstdint>
#include <source_location>
#include <string_view>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/http/request.h"

namespace vnx::web::handler::update {

// 409: the edit was made on a page that no longer shows the newest version
// (another save came first), so nothing was saved. `editedVersion` is the
// number the page showed, `newest` the number stored now; 0 for either when
// the store found the conflict while saving.
platform::base::Error StaleEdit(domain::id::TestKind what, const platform::http::Request& r, int32_t editedVersion,
                                int32_t newest, const platform::base::Error* cause = nullptr,
                                std::source_location where = std::source_location::current());

// 400: the edit's body could not be read (no JSON, a value of the wrong
// kind, a number beyond its range).
platform::base::Error UnreadableEdit(domain::id::TestKind what, const platform::http::Request& r,
                                     const platform::base::Error& cause,
                                     std::source_location where = std::source_location::current());

// The answer to a save that failed: a conflict with another save is the
// stale-edit answer, and so is a record deleted meanwhile when the edit
// named the version it was made on (`namedVersion`), without one it is the
// 404 of a record that does not exist; a rule the store checked (a name
// another save took meanwhile) keeps its own 400 answer, anything else is
// a 500 naming the rename or the edit that failed. `oldID` and `newID` are
// the record's identifiers before and after the edit, as the log shows
// them.
platform::base::Error SaveFailed(domain::id::TestKind what, const platform::base::Error& cause, bool renameOnly,
                                 std::string_view oldID, std::string_view newID, bool namedVersion,
                                 const platform::http::Request& r,
                                 std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler::update
