#pragma once

// bcrypt password hashes (libxcrypt): the standard 60-character text form.

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vnx::platform::crypto {

inline constexpr int kBcryptDefaultCost = 10;

// The bcrypt hash of the password, version 2a, at the given cost, with a
// fresh random salt. bcrypt uses at most the first 72 bytes of a password.
// A password holding a NUL byte is refused (the byte would end it early).
base::Result<std::string> BcryptHash(std::string_view password, int cost = kBcryptDefaultCost);

// Whether the password matches the stored hash (versions 2a, 2b and 2y),
// compared in constant time. A stored text that is no bcrypt hash is an
// error, not a mismatch.
base::Result<bool> BcryptMatches(std::string_view hash, std::string_view password);

// Spends the work of one comparison at the default cost without a stored
// hash, so that checking an unknown account takes as long as a known one.
void BcryptDummyCompare(std::string_view password);

}  // namespace vnx::platform::crypto
