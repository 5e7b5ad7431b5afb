#pragma once

// Names as people write them, over utf8proc's Unicode tables: one stored
// form of each name (NFC, with the space-like characters as plain spaces),
// and the places where a zero-width joiner or non-joiner belongs inside a
// word or an emoji.

#include <cstddef>
#include <string>
#include <string_view>

namespace vnx::platform::base {

// Whether the rune is one of the characters that look like a plain space
// and are written as one in a name: U+00A0, U+2000-U+200A, U+202F, U+205F,
// U+3000.
bool IsSpaceLike(char32_t r);

// The text in Unicode's normalisation form C (composed: "e" followed by a
// combining acute accent is "é"), with every space-like character
// (IsSpaceLike) replaced by U+0020. Text that is no valid UTF-8 is given
// back as it is, for the name rules to refuse.
std::string NormalText(std::string_view text);

// NormalText, trimmed of surrounding white space (TrimSpace): the form in
// which a name is checked and stored.
std::string NormalName(std::string_view name);

// Whether the zero-width non-joiner (U+200C) or joiner (U+200D) at `runes[i]`
// stands where Unicode's rules for identifiers (UAX #31) allow one: after a
// virama that follows a letter and before a letter ("क्‍ष"); a non-joiner
// between two Arabic-script letters, marks aside ("می‌خواهم"); a joiner
// between two pictographs of an emoji sequence, modifiers aside ("👩‍💻").
// Never at either end of the text, nor after another joiner.
bool JoinerAllowed(std::u32string_view runes, std::size_t i);

}  // namespace vnx::platform::base
