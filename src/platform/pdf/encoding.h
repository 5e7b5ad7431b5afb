#pragma once

// The characters of document text and the two byte forms libharu takes
// them in.

#include <string>
#include <string_view>

namespace vnx::platform::pdf {

// The characters of UTF-8 text as the documents print them: each byte that
// is no UTF-8 as U+FFFD, tabs as blanks; carriage returns and the other
// control characters but the line break left out.
std::u32string Runes(std::string_view utf8);

// The text in Windows code page 1252, appended to out; false (out then
// undefined) when a character has no code there.
bool EncodeWinAnsi(std::u32string_view runes, std::string& out);

// The text as UTF-8.
std::string EncodeUtf8(std::u32string_view runes);

}  // namespace vnx::platform::pdf
