#pragma once

// ASCII character classes of HTML's tokeniser: its whitespace, its letters
// and lower-casing are ASCII-only, whatever the locale says.

namespace vnx::platform::sanitize::ascii {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace vnx::platform::sanitize::ascii
