#pragma once

// Percent-encoding, written once for every layer that puts text into a
// URL: each byte outside the set a place keeps is written as "%" and two
// upper-case hexadecimal digits.
//
//   base::PercentEncoded("a b/ä", base::kURLUnreserved)   // "a%20b%2F%C3%A4"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vnx::platform::base {

// A set of bytes, by value.
using ByteSet = std::array<bool, 256>;

// The unreserved characters of a URL: the ASCII letters and digits and
// "-", ".", "_", "~". A text encoded to these alone can stand in any part
// of a URL without ending it, starting a query or breaking an escape, and
// reads back as it was.
inline constexpr ByteSet kURLUnreserved = [] {
  ByteSet t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  }
  return t;
}();

// Appends s with each byte that `kept` lacks percent-encoded. The bytes
// kept are copied a run at a time: most texts are nearly all kept.
inline void AppendPercentEncoded(std::string& out, std::string_view s, const ByteSet& kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const char* const run = p;
    while (p != end && kept[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) return;
    const auto c = static_cast<unsigned char>(*p++);
    const char escape[] = {'%', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escape, sizeof escape);
  }
}

// Every link of a long list is written through here: the length is counted
// first, so that the text is written once into its own string.
inline std::string PercentEncoded(std::string_view s, const ByteSet& kept) {
  std::size_t escaped = 0;
  for (const char c : s) escaped += kept[static_cast<unsigned char>(c)] ? 0 : 1;
  std::string out;
  out.reserve(s.size() + 2 * escaped);
  AppendPercentEncoded(out, s, kept);
  return out;
}

}  // namespace vnx::platform::base
