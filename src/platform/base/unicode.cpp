/*
 * Brings text to one stored form and judges zero-width joiners, both from utf8proc's character
 * properties. NormalText composes first and then rewrites the result rune by rune; NormalName
 * trims what that gives. JoinerAllowed works on decoded runes: it searches left and right of the
 * joiner, skipping marks or modifiers, and tests the rune it lands on.
 */
#include "platform/base/unicode.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "platform/base/text.h"

namespace vnx::platform::base {

namespace {

constexpr char32_t kZWNJ = 0x200C;
constexpr char32_t kZWJ = 0x200D;
constexpr utf8proc_propval_t kViramaClass = 9;

const utf8proc_property_t& propertyOf(char32_t r) { return *utf8proc_get_property(static_cast<utf8proc_int32_t>(r)); }

bool isLetter(char32_t r) {
  const auto c = propertyOf(r).category;
  // Relies on utf8proc numbering the letter categories in one run, from LU to LO (upper, lower,
  // title case, modifier, other).
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

bool isMark(char32_t r) {
  const auto c = propertyOf(r).category;
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ME;
}

bool isVirama(char32_t r) { return propertyOf(r).combining_class == kViramaClass; }

// A letter of the scripts that join their letters (Arabic, Syriac, Thaana,
// N'Ko, …: right-to-left letters of the Arabic kind).
bool isJoiningLetter(char32_t r) { return isLetter(r) && propertyOf(r).bidi_class == UTF8PROC_BIDI_CLASS_AL; }

bool isPictograph(char32_t r) {
  switch (propertyOf(r).boundclass) {
    case UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC:
    case UTF8PROC_BOUNDCLASS_E_BASE:
    case UTF8PROC_BOUNDCLASS_E_BASE_GAZ:
    case UTF8PROC_BOUNDCLASS_GLUE_AFTER_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_ZWG:
      return true;
    default:
      return false;
  }
}

// What may stand between a pictograph and the joiner after it: skin tone
// modifiers and other extending characters.
bool extendsPictograph(char32_t r) {
  const auto c = propertyOf(r).boundclass;
  return c == UTF8PROC_BOUNDCLASS_EXTEND || c == UTF8PROC_BOUNDCLASS_E_MODIFIER;
}

// The index of the last rune before `i` that `skip` does not hold, or
// `npos`.
template <class Skip>
std::size_t before(std::u32string_view runes, std::size_t i, Skip skip) {
  while (i > 0) {
    --i;
    if (!skip(runes[i])) return i;
  }
  return std::u32string_view::npos;
}

template <class Skip>
std::size_t after(std::u32string_view runes, std::size_t i, Skip skip) {
  for (++i; i < runes.size(); ++i) {
    if (!skip(runes[i])) return i;
  }
  return std::u32string_view::npos;
}

}  // namespace

bool IsSpaceLike(char32_t r) {
  return r == 0x00A0 || (r >= 0x2000 && r <= 0x200A) || r == 0x202F || r == 0x205F || r == 0x3000;
}

std::string NormalText(std::string_view text) {
  if (!ValidUtf8(text)) return std::string(text);
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // utf8proc_map allocates its result with malloc, so std::free releases it. Taking ownership
  // before the error check covers every return, and freeing null does nothing.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (n < 0) return std::string(text);
  const std::string_view nfc(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n));
  std::string out;
  // A space-like character takes two or three bytes and its replacement one, so the output never
  // outgrows this: U+3000 goes from three bytes to one.
  out.reserve(nfc.size());
  for (std::string_view rest = nfc; !rest.empty();) {
    const DecodedRune r = DecodeRune(rest);
    if (IsSpaceLike(r.rune)) {
      out.push_back(' ');
    } else {
      out.append(rest.substr(0, static_cast<std::size_t>(r.size)));
    }
    rest.remove_prefix(static_cast<std::size_t>(r.size));
  }
  return out;
}

std::string NormalName(std::string_view name) {
  const std::string normal = NormalText(name);
  return std::string(TrimSpace(normal));
}

bool JoinerAllowed(std::u32string_view runes, std::size_t i) {
  if (i >= runes.size() || (runes[i] != kZWNJ && runes[i] != kZWJ)) return false;
  // Past this point both neighbours exist, so runes[i - 1] and runes[i + 1] are in range.
  if (i == 0 || i + 1 == runes.size()) return false;
  const char32_t prev = runes[i - 1];
  if (prev == kZWNJ || prev == kZWJ) return false;
  // After a virama, itself after a letter (marks between them aside), and
  // before a letter: the joiner or non-joiner chooses how the conjunct shows.
  if (isVirama(prev)) {
    // The search starts from the virama, not the joiner, so that the virama itself is passed over.
    // For KA, virama, joiner, SSA with i = 2 it starts at 1 and lands on KA at 0. When this rule
    // does not hold, the ones below still get their say.
    const std::size_t base = before(runes, i - 1, isMark);
    if (base != std::u32string_view::npos && isLetter(runes[base]) && isLetter(runes[i + 1])) return true;
  }
  if (runes[i] == kZWNJ) {
    const std::size_t left = before(runes, i, isMark);
    const std::size_t right = after(runes, i, isMark);
    return left != std::u32string_view::npos && right != std::u32string_view::npos && isJoiningLetter(runes[left]) &&
           isJoiningLetter(runes[right]);
  }
  // For woman, skin tone, joiner, laptop with i = 2, the tone at 1 is skipped and the woman at 0
  // is found. Nothing is skipped on the right: the very next rune must be a pictograph.
  const std::size_t left = before(runes, i, extendsPictograph);
  return left != std::u32string_view::npos && isPictograph(runes[left]) && isPictograph(runes[i + 1]);
}

}  // namespace vnx::platform::base
