#pragma once

#include <functional>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::platform::http {

// A request handler. The request is mutable so that middleware can attach
// values to it; everything written to the writer is sent after it returns.
using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace vnx::platform::http
