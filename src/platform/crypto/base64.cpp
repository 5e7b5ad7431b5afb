/*
 * Converts between bytes and padded Base64 text with OpenSSL's block functions, which work on
 * groups of three bytes and four characters. Decoding checks the whole text before the call and
 * cuts off the padding's bytes after it.
 */
#include "platform/crypto/base64.h"

#include <openssl/evp.h>

#include <algorithm>

#include <fmt/format.h>

namespace vnx::platform::crypto {

using base::Error;
using base::Result;

namespace {

bool InAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

Error Illegal(std::size_t at) { return Error(fmt::format("illegal base64 data at input byte {}", at)); }

}  // namespace

Result<std::string> Base64Decode(std::string_view text) {
  // Check first, so that OpenSSL never sees anything it might read leniently
  // (white space, missing padding).
  const std::size_t firstPad = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < firstPad; ++i) {
    if (!InAlphabet(static_cast<unsigned char>(text[i]))) return Illegal(i);
  }
  const std::size_t padding = text.size() - firstPad;
  for (std::size_t i = firstPad; i < text.size(); ++i) {
    if (text[i] != '=') return Illegal(i);
  }
  if (padding > 2) return Illegal(firstPad);
  // Points at the start of the incomplete last group: 6 characters give 6 - 2 = 4.
  if (text.size() % 4 != 0) return Illegal(text.size() - text.size() % 4);
  if (text.empty()) return std::string();

  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return Illegal(0);
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to three bytes, and dropping two
  // leaves "M".
  out.resize(out.size() - padding);
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each group of three bytes begun, and one for the NUL that EVP_EncodeBlock
  // writes: 4 bytes need 8 + 1 = 9, and the resize below drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

}  // namespace vnx::platform::crypto
