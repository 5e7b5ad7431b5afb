#include "platform/sanitize/checks.h"

#include <cwctype>
#include <initializer_list>

#include <locale.h>

#include "platform/sanitize/ascii.h"

namespace vnx::platform::sanitize {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii::Lower(a[i]) != ascii::Lower(b[i])) return false;
  }
  return true;
}

bool OneOfIgnoringCase(std::string_view v, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (EqualsIgnoringCase(v, w)) return true;
  }
  return false;
}

bool AllDigits(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Calls f with every code point of the UTF-8 text; stops and gives false
// when f does.
template <class F>
bool AllCodePoints(std::string_view text, F f) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!f(cp)) return false;
    i += length;
  }
  return true;
}

// Letters and digits of any script.
bool IsLetterOrDigit(char32_t cp) {
  if (cp < 0x80) return ascii::IsLetter(static_cast<char>(cp)) || IsDigit(static_cast<char>(cp));
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

bool IsNameCharacter(char32_t cp) { return cp == '_' || cp == '-' || IsLetterOrDigit(cp); }

// Reads exactly n digits at v[pos].
bool Digits(std::string_view v, size_t& pos, size_t n) {
  if (pos + n > v.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(v[pos + i])) return false;
  }
  pos += n;
  return true;
}

bool Expect(std::string_view v, size_t& pos, char c) {
  if (pos >= v.size() || v[pos] != c) return false;
  ++pos;
  return true;
}

bool ValidEscapes(std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') continue;
    if (i + 2 >= v.size() || !IsHexDigit(v[i + 1]) || !IsHexDigit(v[i + 2])) return false;
  }
  return true;
}

bool ValidHost(std::string_view authority) {
  const size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view port;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
    host = host.substr(1, close - 1);
    for (char c : host) {
      if (!IsHexDigit(c) && c != ':' && c != '.') return false;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty() && !AllDigits(port.substr(1)) && port != ":") return false;
  for (char c : authority) {
    switch (c) {
      case ' ':
      case '<':
      case '>':
      case '"':
      case '`':
      case '{':
      case '}':
      case '|':
      case '\\':
      case '^':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool IsDirection(std::string_view v) { return OneOfIgnoringCase(v, {"ltr", "rtl"}); }

bool HasTwoLettersInRow(std::string_view v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (ascii::IsLetter(v[i - 1]) && ascii::IsLetter(v[i])) return true;
  }
  return false;
}

bool HasIdCharacter(std::string_view v) {
  for (char c : v) {
    if (ascii::IsLetter(c) || IsDigit(c) || c == ':' || c == '-' || c == '_' || c == '.') return true;
  }
  return false;
}

bool IsPlainText(std::string_view v) {
  return AllCodePoints(v, [](char32_t cp) {
    switch (cp) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\f':
      case '\v':
      case '-':
      case '_':
      case '\'':
      case ',':
      case '[':
      case ']':
      case '!':
      case '.':
      case '/':
      case '\\':
      case '(':
      case ')':
        return true;
      default:
        return IsLetterOrDigit(cp);
    }
  });
}

bool IsEmptyOrOpen(std::string_view v) { return v.empty() || EqualsIgnoringCase(v, "open"); }

bool IsName(std::string_view v) { return !v.empty() && AllCodePoints(v, IsNameCharacter); }

bool IsSpaceSeparatedTokens(std::string_view v) {
  bool any = false;
  const bool ok = AllCodePoints(v, [&any](char32_t cp) {
    if (cp < 0x80 && ascii::IsSpace(static_cast<char>(cp))) return true;
    any = true;
    return IsNameCharacter(cp);
  });
  return ok && any;
}

bool IsCoordinates(std::string_view v) {
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = v.find(',', start);
    if (!AllDigits(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start))) {
      return false;
    }
    ++parts;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts >= 2;
}

bool IsAreaShape(std::string_view v) { return OneOfIgnoringCase(v, {"default", "circle", "rect", "poly"}); }

bool IsMapReference(std::string_view v) { return v.starts_with('#') && IsName(v.substr(1)); }

bool IsImageAlignment(std::string_view v) {
  return OneOfIgnoringCase(
      v, {"left", "right", "top", "texttop", "middle", "absmiddle", "baseline", "bottom", "absbottom"});
}

bool IsCellAlignment(std::string_view v) {
  return OneOfIgnoringCase(v, {"center", "justify", "left", "right", "char"});
}

bool IsCellVerticalAlignment(std::string_view v) {
  return OneOfIgnoringCase(v, {"baseline", "bottom", "middle", "top"});
}

bool IsListType(std::string_view v) {
  return OneOfIgnoringCase(v, {"circle", "disc", "square"}) || v == "a" || v == "A" || v == "i" || v == "I" || v == "1";
}

bool IsCellScope(std::string_view v) { return OneOfIgnoringCase(v, {"row", "col", "rowgroup", "colgroup"}); }

bool IsEmptyOrNowrap(std::string_view v) { return v.empty() || EqualsIgnoringCase(v, "nowrap"); }

bool IsInteger(std::string_view v) { return AllDigits(v); }

bool IsNumber(std::string_view v) {
  if (v.starts_with('-') || v.starts_with('+')) v.remove_prefix(1);
  const size_t dot = v.find('.');
  if (dot == std::string_view::npos) return AllDigits(v);
  const std::string_view whole = v.substr(0, dot);
  const std::string_view fraction = v.substr(dot + 1);
  return (whole.empty() || AllDigits(whole)) && AllDigits(fraction);
}

bool IsNumberOrPercent(std::string_view v) {
  if (v.ends_with('%')) v.remove_suffix(1);
  return AllDigits(v);
}

bool IsIso8601(std::string_view v) {
  size_t pos = 0;
  if (!Digits(v, pos, 4)) return false;
  if (pos == v.size()) return true;
  if (!Expect(v, pos, '-') || !Digits(v, pos, 2)) return false;
  if (pos == v.size()) return true;
  if (!Expect(v, pos, '-') || !Digits(v, pos, 2)) return false;
  if (pos == v.size()) return true;
  if (v[pos] != 'T' && v[pos] != ' ') return false;
  ++pos;
  if (!Digits(v, pos, 2) || !Expect(v, pos, ':') || !Digits(v, pos, 2)) return false;
  if (pos < v.size() && v[pos] == ':') {
    ++pos;
    if (!Digits(v, pos, 2)) return false;
    if (pos < v.size() && v[pos] == '.') {
      ++pos;
      size_t n = 0;
      while (pos < v.size() && IsDigit(v[pos]) && n < 6) ++pos, ++n;
      if (n == 0) return false;
    }
  }
  if (pos < v.size() && v[pos] == 'Z') ++pos;
  if (pos < v.size() && (v[pos] == '+' || v[pos] == '-')) {
    ++pos;
    if (!Digits(v, pos, 2) || !Expect(v, pos, ':') || !Digits(v, pos, 2)) return false;
  }
  return pos == v.size();
}

bool IsAcceptableUrl(std::string_view v) {
  while (!v.empty() && ascii::IsSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && ascii::IsSpace(v.back())) v.remove_suffix(1);
  for (char c : v) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }

  // Percent escapes must be whole, except in the query, which is kept raw.
  const size_t query = v.find('?');
  const size_t fragment = v.find('#');
  const size_t queryEnd = fragment == std::string_view::npos ? v.size() : fragment;
  if (query != std::string_view::npos && query < queryEnd) {
    if (!ValidEscapes(v.substr(0, query)) || !ValidEscapes(v.substr(queryEnd))) return false;
  } else if (!ValidEscapes(v)) {
    return false;
  }

  size_t schemeEnd = 0;
  if (!v.empty() && ascii::IsLetter(v[0])) {
    schemeEnd = 1;
    while (schemeEnd < v.size() && (ascii::IsLetter(v[schemeEnd]) || IsDigit(v[schemeEnd]) || v[schemeEnd] == '+' ||
                                    v[schemeEnd] == '-' || v[schemeEnd] == '.')) {
      ++schemeEnd;
    }
  }
  if (schemeEnd > 0 && schemeEnd < v.size() && v[schemeEnd] == ':') {
    const std::string_view scheme = v.substr(0, schemeEnd);
    const std::string_view rest = v.substr(schemeEnd + 1);
    if (EqualsIgnoringCase(scheme, "mailto")) return true;
    if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https")) return false;
    if (!rest.starts_with("//")) return true;
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    return ValidHost(authority);
  }

  // A relative URL: a colon before the first "/", "?" or "#" would make it
  // read as a scheme.
  const std::string_view first = v.substr(0, v.find_first_of("/?#"));
  if (first.find(':') != std::string_view::npos) return false;
  if (v.starts_with("//")) return ValidHost(v.substr(2, v.find_first_of("/?#", 2) - 2));
  return true;
}

}  // namespace vnx::platform::sanitize
