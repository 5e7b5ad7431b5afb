#pragma once

// Standard Base64 (RFC 4648: "+" and "/", padded with "="), by OpenSSL.

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vnx::platform::crypto {

// Decodes strictly: only the standard alphabet, a length that is a multiple
// of four, "=" only as one or two final padding characters. The error names
// the position of the first byte that breaks these rules, as
// "illegal base64 data at input byte N".
base::Result<std::string> Base64Decode(std::string_view text);

std::string Base64Encode(std::string_view bytes);

}  // namespace vnx::platform::crypto
