#pragma once

// Text the clients send is made valid UTF-8 once, where it enters the
// application, so that no handler ever stores or echoes bytes that a page
// labelled UTF-8 cannot show. Every form value of the query and of a
// urlencoded body, and every other body (the JSON documents), has each byte
// that is no part of valid UTF-8 replaced by U+FFFD. Names are then refused
// by their rules, which take U+FFFD for the mark of such bytes
// (domain::id::validateNameText); other texts keep the replacement.
//
// Requests that are valid UTF-8 already, which is nearly all of them, pass
// unchanged and uncopied.

#include "platform/http/request.h"
#include "platform/http/values.h"
#include "platform/router/router.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;
namespace router = vnx::platform::router;

// Whether every key and value is valid UTF-8.
bool validUtf8Values(const http::Values& values);

// The values as a query string with each invalid byte replaced by U+FFFD.
std::string cleanQueryString(const http::Values& values);

// Makes the request's query, form body or other body valid UTF-8 in place.
void cleanRequestText(http::Request& r);

// The middleware step that runs cleanRequestText before the rest.
router::Middleware cleanInput();

}  // namespace vnx::web::routing
