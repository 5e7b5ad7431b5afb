#pragma once

// The refusals the editing endpoints share.

#include <source_location>
#include <string_view>

#include "domain/id/id.h"
#include "platform/base/json.h"
#include "platform/base/result.h"
#include "platform/http/request.h"

namespace vnx::web::handler::json {

// 400 with the title, the message (followed by the link to the issue
// tracker and ".") and the log text, the decoding error as its cause and a
// dump of the request.
platform::base::Error Undecodable(std::string_view title, std::string_view message, std::string_view log,
                                  const platform::base::Error& cause, const platform::http::Request& r,
                                  std::source_location where = std::source_location::current());

// A failed save of the labels of a test of that kind: 404 when another
// request deleted the test (a label save writes the labels alone, so no
// other save of the test is in its way), otherwise the store's error.
platform::base::Error SaveFailure(const platform::base::Error& cause, domain::id::TestKind kind,
                                  const platform::http::Request& r,
                                  std::source_location where = std::source_location::current());

// Whether a client's change of a list was made on the list as stored: the
// tag of the stored list is the one of "If-Match" ("*" matches any); a
// request without one must have loaded the stored list. Otherwise the
// store's conflict error, for ProjectListSaveFailure.
platform::base::Result<void> CheckListBase(const platform::http::Request& r, const platform::base::Json& stored,
                                           const platform::base::Json& loaded, std::string_view what);

// A failed change of a project's list (its labels, its SUT versions): 409
// with the title when the list was changed by another save since the
// client read it, 404 when the project was deleted meanwhile, otherwise the
// error as it is. `what` names the list in the message ("labels").
platform::base::Error ProjectListSaveFailure(std::string_view title, std::string_view what,
                                             const platform::base::Error& cause, const platform::http::Request& r,
                                             std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler::json
