#pragma once

// Error answers that many handlers share. Each call builds a new answer;
// callers write it with errors::Respond or hand it on as an error value.
// The log of each names the place that called the function.

#include <source_location>
#include <string>

#include "platform/http/request.h"
#include "web/errors/errors.h"

namespace vnx::web::handler {

// The link to the issue tracker that many messages end with:
// <a href="...">issue tracker</a> (the caller adds the full stop).
std::string IssueTrackerLink();

// 500 with an empty body (no page, no dialog); log "error retrieving the
// entities of the context" and a dump of the request. The Err of every
// ContextEntities.
errors::HandlerError InvalidRequest(const platform::http::Request& r,
                                    std::source_location where = std::source_location::current());
// The same without a request to dump (null).
errors::HandlerError InvalidRequest(const platform::http::Request* r,
                                    std::source_location where = std::source_location::current());
// 403 "Unauthorized", page or dialog by the request; the log names the path.
errors::HandlerError UnauthorizedAccess(const platform::http::Request& r,
                                        std::source_location where = std::source_location::current());
// 400 "Invalid visibility", always the dialog.
errors::HandlerError InvalidVisibility(std::source_location where = std::source_location::current());
// 400 "Invalid test case version", always the dialog.
errors::HandlerError InvalidTCVersion(std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
