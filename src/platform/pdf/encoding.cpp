#include "platform/pdf/encoding.h"

#include "platform/base/text.h"

namespace vnx::platform::pdf {

namespace {

// The characters that code page 1252 puts at 0x80 to 0x9F, by code; 0 for
// the five codes it leaves unassigned.
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

bool isDropped(char32_t r) { return (r < 0x20 && r != U'\n') || (r >= 0x7F && r < 0xA0); }

}  // namespace

std::u32string Runes(std::string_view utf8) {
  std::u32string runes;
  runes.reserve(utf8.size());
  while (!utf8.empty()) {
    base::DecodedRune d = base::DecodeRune(utf8);
    utf8.remove_prefix(static_cast<std::size_t>(d.size));
    char32_t r = d.rune;
    if (r == U'\t') r = U' ';
    // An invalid byte decodes as U+FFFD too, which is kept.
    if (isDropped(r)) continue;
    runes.push_back(r);
  }
  return runes;
}

bool EncodeWinAnsi(std::u32string_view runes, std::string& out) {
  out.reserve(out.size() + runes.size());
  for (char32_t r : runes) {
    if (r < 0x80 || (r >= 0xA0 && r <= 0xFF)) {
      out.push_back(static_cast<char>(r));
      continue;
    }
    int code = -1;
    for (int i = 0; i < 32; ++i) {
      if (kWinAnsiHigh[i] != 0 && kWinAnsiHigh[i] == r) {
        code = 0x80 + i;
        break;
      }
    }
    if (code < 0) return false;
    out.push_back(static_cast<char>(code));
  }
  return true;
}

std::string EncodeUtf8(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size() * 2);
  for (char32_t r : runes) base::AppendRune(out, r);
  return out;
}

}  // namespace vnx::platform::pdf
