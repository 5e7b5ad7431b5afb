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

// The versions of a stale edit: the number the page showed, and the number
// stored now.
struct EditedVersions {
  int32_t edited = 0;
  int32_t newest = 0;
};

// 409: the edit was made on a page that no longer shows the newest version
// (another save came first), so nothing was saved.
platform::base::Error StaleEdit(domain::id::TestKind what, const platform::http::Request& r, EditedVersions versions,
                                std::source_location where = std::source_location::current());

// 409 as a stale edit when the edit names its test by row (as the edit
// pages do) and the test no longer bears the name in the path the page
// posted to: another save renamed it since the page was made.
platform::base::Result<void> RefuseRenamedMeanwhile(domain::id::TestKind what, const platform::http::Request& r,
                                                    std::string_view name,
                                                    std::source_location where = std::source_location::current());

// 400: the edit's body could not be read (no JSON, a value of the wrong
// kind, a number beyond its range).
platform::base::Error UnreadableEdit(domain::id::TestKind what, const platform::http::Request& r,
                                     const platform::base::Error& cause,
                                     std::source_location where = std::source_location::current());

// An edit whose save failed, as its answer tells of it.
struct FailedEdit {
  domain::id::TestKind what = domain::id::TestKind::Case;
  // The edit renamed the record and changed nothing else.
  bool renameOnly = false;
  // The record's identifiers before and after the edit, as the log shows
  // them.
  std::string_view oldID;
  std::string_view newID;
  // The edit named the version it was made on.
  bool namedVersion = false;
};

// The answer to a save that failed: a conflict with another save is the
// stale-edit answer, and so is a record deleted meanwhile when the edit
// named the version it was made on, without one it is the 404 of a record
// that does not exist; a rule the store checked (a name another save took
// meanwhile) keeps its own 400 answer, anything else is a 500 naming the
// rename or the edit that failed.
platform::base::Error SaveFailed(const FailedEdit& edit, const platform::base::Error& cause,
                                 const platform::http::Request& r,
                                 std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler::update
