/*
 * Returns n bytes drawn from OpenSSL's generator, or an error in place of the buffer when the draw
 * fails.
 */
#include "platform/crypto/random.h"

#include <openssl/rand.h>

namespace vnx::platform::crypto {

base::Result<std::string> RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return base::Error("the random source failed");
  }
  return out;
}

}  // namespace vnx::platform::crypto
