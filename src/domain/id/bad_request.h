#pragma once

// The ready 400 answers of the domain's rule checks. They are built without
// a request, so their body is the dialog form of the error page ("modal/
// error"), and their log text ends with the place that asked for the check.

#include <source_location>
#include <string>

#include "platform/base/result.h"
#include "web/errors/errors.h"

namespace vnx::domain::id {

// The error answer record carried as the detail of the returned Error.
using Answer = web::errors::HandlerError;

// The 400 answer with the title, the (HTML) message and the log text; its
// log names `caller` as the place where it was created.
platform::base::Error BadRequest(const std::string& title, const std::string& message,
                                 const std::string& logText, std::source_location caller);

}  // namespace vnx::domain::id
