#pragma once

// What the handlers that create or rename a thing ask of its name beyond the
// identifiers' own rules, and the answer that leads the page script to the
// created thing.

#include <source_location>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::web::handler {

// The headers of an answer to a created or renamed thing: its trimmed name
// and the signed-in user's name, both URL-encoded, which the page script
// builds its next address from.
inline constexpr const char* kNewNameHeader = "newName";
inline constexpr const char* kSignedInUserHeader = "signedInUser";

// Refuses a name that holds a control character (a byte below 0x20: NUL,
// CR, LF, TAB and the others) with the 400 answer "Invalid name" (always the
// dialog). Such a name could not be shown, sent in a header or written in a
// path faithfully.
platform::base::Result<void> RefuseControlCharacters(std::string_view name,
                                                     std::source_location caller = std::source_location::current());

// The Location of a redirect to `target` (a relative path, possibly with a
// query) for a request to the decoded path `decodedPath`: the target is put
// after the path's folder (up to and including its last "/"), cleaned ("."
// and ".." resolved, doubled slashes collapsed, a trailing "/" kept), and
// every path segment percent-encoded; the query is kept as it is.
std::string ResolveAgainstPath(std::string_view target, std::string_view decodedPath);

// Answers 303 See Other to the target resolved against the request's
// decoded path, without a body.
void SeeOther(platform::http::ResponseWriter& w, const platform::http::Request& r, std::string_view target);

}  // namespace vnx::web::handler
