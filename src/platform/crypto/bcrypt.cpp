/*
 * Makes and checks password hashes through libxcrypt's reentrant calls. Making, checking and the
 * dummy comparison all run Crypt over a password cut by Key and differ in the setting: a fresh
 * salt, or an existing hash from which crypt reads version, cost and salt again. IsBcryptHash
 * guards both what is made and what is compared.
 */
#include "platform/crypto/bcrypt.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace vnx::platform::crypto {

using base::Error;
using base::Result;

namespace {

constexpr std::size_t kMaxPasswordBytes = 72;
constexpr std::size_t kHashLength = 60;

// bcrypt ignores everything after 72 bytes; cutting it here keeps long
// passwords within libxcrypt's own limit on pass phrases.
std::string Key(std::string_view password) { return std::string(password.substr(0, kMaxPasswordBytes)); }

// The version prefix, two cost digits and "$" make 7 characters; the 53 after them hold salt and
// checksum in bcrypt's own alphabet.
bool IsBcryptHash(std::string_view h) {
  if (h.size() != kHashLength) return false;
  if (!(h.starts_with("$2a$") || h.starts_with("$2b$") || h.starts_with("$2y$"))) return false;
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9' || h[6] != '$') return false;
  for (char c : h.substr(7)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Runs crypt over the key and the setting (a salt or a stored hash).
Result<std::string> Crypt(const std::string& key, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  // Cleared so that the message below cannot report an error left by an earlier call.
  errno = 0;
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (!out || out[0] == '*') {
    return Error(fmt::format("bcrypt failed: {}", errno ? std::strerror(errno) : "invalid setting"));
  }
  return std::string(out);
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password, int cost) {
  if (password.find('\0') != std::string_view::npos) return Error("the password contains a NUL byte");
  if (cost < 4 || cost > 31) return Error(fmt::format("bcrypt cost {} is outside 4 to 31", cost));
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  errno = 0;
  // With no random bytes passed in, libxcrypt draws them from the system.
  if (!crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt)) {
    return Error(fmt::format("making a bcrypt salt failed: {}", std::strerror(errno)));
  }
  auto hash = Crypt(Key(password), salt);
  if (!hash) return hash;
  if (!IsBcryptHash(*hash)) return Error("bcrypt gave no hash of the standard form");
  return hash;
}

Result<bool> BcryptMatches(std::string_view hash, std::string_view password) {
  if (!IsBcryptHash(hash)) return Error("the stored password hash is not a bcrypt hash");
  if (password.find('\0') != std::string_view::npos) {
    // c_str() would end the key at the NUL, so such a password is never hashed for real; the dummy
    // run still spends a comparison's work.
    BcryptDummyCompare("");
    return false;
  }
  auto computed = Crypt(Key(password), std::string(hash));
  if (!computed) return std::move(computed).Err();
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  if (computed->size() != hash.size()) return false;
  return CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

void BcryptDummyCompare(std::string_view password) {
  // A hash of the default cost made once; what it hashes does not matter.
  static const std::string kDummy = [] {
    auto h = BcryptHash("no account has this password");
    return h ? *h : std::string();
  }();
  // The kept hash serves as the setting, so its cost decides the work done; the result is thrown
  // away.
  if (!kDummy.empty()) (void)Crypt(Key(password), kDummy);
}

}  // namespace vnx::platform::crypto
