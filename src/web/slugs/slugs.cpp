#include "web/slugs/slugs.h"

#include <cstddef>

namespace vnx::web::slugs {

namespace {

constexpr bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string URLEncode(std::string_view text) {
  // Every link of a long list goes through here: the length is counted
  // first and the text written once into it.
  std::size_t escaped = 0;
  for (const char c : text) escaped += unreserved(static_cast<unsigned char>(c)) ? 0 : 1;
  std::string out(text.size() + 2 * escaped, '\0');
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out.data();
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      *p++ = ch;
    } else {
      *p++ = '%';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace vnx::web::slugs
