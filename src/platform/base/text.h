#pragma once

// Small text helpers: UTF-8 decoding and encoding, Unicode white space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vnx::platform::base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kRuneError for invalid input
  int size;       // bytes used: 1 for an invalid byte, 0 only for empty input
};

// Decodes the first rune of s. Invalid UTF-8 (bad or truncated sequences,
// overlong forms, surrogates, values above U+10FFFF) gives {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view s);
// Decodes the last rune of s, with the same rules.
DecodedRune DecodeLastRune(std::string_view s);
bool ValidUtf8(std::string_view s);
// Appends the UTF-8 encoding of r (invalid runes as U+FFFD).
void AppendRune(std::string& out, char32_t r);
// Invalid bytes replaced by U+FFFD, one per byte.
std::string ToValidUtf8(std::string_view s);

// The Unicode White_Space property: \t \n \v \f \r, space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t r);
// A rune that strconv's quoting keeps as it is: a graphic rune (letters,
// marks, numbers, punctuation, symbols) or the ASCII space.
bool IsPrint(char32_t r);

// Leading and trailing Unicode white space removed.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

inline bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
inline bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
inline std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix) ? s.substr(prefix.size()) : s;
}
inline std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

// ASCII case mapping (other bytes unchanged).
std::string ToLowerAscii(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

// Splits at every occurrence of sep (non-empty); "" gives one empty part.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// The number of runes (invalid bytes count one each).
std::size_t RuneCount(std::string_view s);

}  // namespace vnx::platform::base
