#pragma once

#include <string_view>

namespace vnx::platform::http {

// The Content-Type of an answer whose handler set none, guessed from its
// first bytes: HTML, XML, PDF, the common image types, UTF-8 text, or
// "application/octet-stream".
std::string_view DetectContentType(std::string_view body);

}  // namespace vnx::platform::http
