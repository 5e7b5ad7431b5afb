#pragma once

#include <string>

#include "platform/base/result.h"

namespace vnx::platform::crypto {

// `n` bytes from the system's cryptographic random source.
base::Result<std::string> RandomBytes(std::size_t n);

}  // namespace vnx::platform::crypto
