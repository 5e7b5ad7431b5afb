/*
 * Converts booleans, integers, floats and durations between text and values, and quotes text for
 * messages. A number parser scans its input with a local helper; rejected input goes through
 * MakeNumError, which fills a NumError, renders its Text() and wraps both in an Error. Text()
 * quotes the input with Quote, so a change to the quoting code also changes those error texts.
 * Signed parsing reuses the unsigned core and then narrows the range, while durations report plain
 * Errors without a detail. The functions keep no state of their own between calls.
 */
#include "platform/base/strconv.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace vnx::platform::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Serves the failures whose fallback values stay zero. An int as last argument picks this overload
// over the template below, because a non-template wins when both match equally well.
Error MakeNumError(std::string_view func, std::string_view num, NumError::Kind kind, int arg = 0) {
  auto detail = std::make_shared<NumError>();
  detail->func = std::string(func);
  detail->num = std::string(num);
  detail->kind = kind;
  detail->arg = arg;
  // The text is rendered while detail still points to the object; after the move below it would be
  // null.
  std::string text = detail->Text();
  return Error(std::move(text), std::move(detail));
}

template <class Fill>
Error MakeNumError(std::string_view func, std::string_view num, NumError::Kind kind, Fill fill) {
  auto detail = std::make_shared<NumError>();
  detail->func = std::string(func);
  detail->num = std::string(num);
  detail->kind = kind;
  // fill runs before Text() because the text reads arg: ParseUint sets a bad base here, and a
  // later call would leave "invalid base 0" in the message.
  fill(*detail);
  std::string text = detail->Text();
  return Error(std::move(text), std::move(detail));
}

// The rule for "_" in integers with base prefix.
bool UnderscoreOK(std::string_view s) {
  // saw is the class of the last character: '^' at the start, '0' for a digit or a base prefix,
  // '_' for an underscore, '!' for anything else. An underscore needs '0' before it and a digit
  // after it, so "0x_1F" passes while "_1", "1__0" and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

struct UintOutcome {
  uint64_t value = 0;
  bool ok = true;
  NumError::Kind kind = NumError::Kind::kSyntax;
  int arg = 0;
};

// Unsigned parser behind ParseUint and ParseIntAs. It takes no sign, so '+' and '-' are syntax
// errors here. A failure leaves 0 in value, except a range failure, which leaves the largest value
// of the bit size.
UintOutcome ParseUintCore(std::string_view s, int base, int bitSize) {
  UintOutcome r;
  auto fail = [&](NumError::Kind kind, uint64_t value = 0, int arg = 0) {
    r.ok = false;
    r.kind = kind;
    r.value = value;
    r.arg = arg;
    return r;
  };
  if (s.empty()) return fail(NumError::Kind::kSyntax);
  const bool base0 = base == 0;
  const std::string_view s0 = s;
  if (base >= 2 && base <= 36) {
    // as given
  } else if (base == 0) {
    base = 10;
    // A letter prefix needs a third character, so a bare "0x" drops to octal and fails on the 'x'.
    // A lone "0" goes the same way: the zero is stripped, the loop sees no digit and the result
    // stays 0.
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else {
    return fail(NumError::Kind::kBase, 0, base);
  }
  if (bitSize == 0) bitSize = 64;
  if (bitSize < 0 || bitSize > 64) return fail(NumError::Kind::kBitSize, 0, bitSize);

  // The smallest n for which n * base no longer fits 64 bits; for base 10 it is
  // 1844674407370955162.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(base) + 1;
  const uint64_t max_val = bitSize == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bitSize) - 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    int d = 0;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return fail(NumError::Kind::kSyntax);
    }
    if (d >= base) return fail(NumError::Kind::kSyntax);
    // An overflow ends the scan at once, so what follows is not looked at: with 32 bits,
    // "99999999999x" is a range error and not a syntax error.
    if (n >= cutoff) return fail(NumError::Kind::kRange, max_val);
    n *= static_cast<uint64_t>(base);
    uint64_t n1 = n + static_cast<uint64_t>(d);
    // n1 < n catches an addition that wraps, which the cutoff lets through: 18446744073709551610 +
    // 6 becomes 0.
    if (n1 < n || n1 > max_val) return fail(NumError::Kind::kRange, max_val);
    n = n1;
  }
  // The check gets s0 and not s because it must see the prefix: in "0_7" the underscore follows
  // the zero that was stripped.
  if (underscores && !UnderscoreOK(s0)) return fail(NumError::Kind::kSyntax);
  r.value = n;
  return r;
}

Result<int64_t> ParseIntAs(std::string_view func, std::string_view s, int base, int bitSize) {
  if (s.empty()) return MakeNumError(func, s, NumError::Kind::kSyntax);
  const std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  UintOutcome u = ParseUintCore(s, base, bitSize);
  // A range failure is held back, because its fallback depends on the sign, which the core never
  // saw. At 32 bits its value is 4294967295, which fails the checks below and becomes 2147483647
  // or -2147483648.
  if (!u.ok && u.kind != NumError::Kind::kRange) {
    if (u.kind == NumError::Kind::kSyntax) return MakeNumError(func, s0, u.kind);
    return MakeNumError(func, s0, u.kind, u.arg);
  }
  if (bitSize == 0) bitSize = 64;
  // Negative numbers reach one further than positive ones: at 8 bits the cutoff is 128, so "128"
  // is refused with fallback 127 while "-128" passes.
  const uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  auto range = [&](int64_t fallback) {
    return MakeNumError(func, s0, NumError::Kind::kRange, [&](NumError& e) { e.int_value = fallback; });
  };
  if (!neg && u.value >= cutoff) return range(static_cast<int64_t>(cutoff - 1));
  // Written as -(cutoff - 1) - 1 because 2^63 itself does not fit a positive int64_t; the unsigned
  // negation below serves the same limit.
  if (neg && u.value > cutoff) return range(-static_cast<int64_t>(cutoff - 1) - 1);
  int64_t n = static_cast<int64_t>(u.value);
  if (neg) n = static_cast<int64_t>(0 - u.value);
  return n;
}

// Reads a float's syntax; returns the length of the number read (0: none)
// and whether it is hexadecimal. `clean` receives the text for the
// conversion (no sign, no underscores, no "0x").
bool ScanFloat(std::string_view s, bool& neg, bool& hex, std::string& clean) {
  // clean is only appended to, so the caller hands in an empty string. "-0x1.8p3" sets neg and hex
  // and leaves "1.8p3".
  std::size_t i = 0;
  neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  hex = false;
  int base = 10;
  char exp_char = 'e';
  bool underscores = false;
  if (i + 2 <= s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    base = 16;
    hex = true;
    // 'e' is a digit in base 16, so it cannot also introduce the exponent.
    exp_char = 'p';
    i += 2;
    underscores = true;  // a base prefix allows "_"
  }
  bool saw_dot = false;
  bool saw_digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (!underscores) return false;
      continue;
    }
    if (c == '.') {
      if (saw_dot) return false;
      saw_dot = true;
      clean += '.';
      continue;
    }
    if ((c >= '0' && c <= '9') || (base == 16 && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw_digits = true;
      clean += c;
      continue;
    }
    break;
  }
  if (!saw_digits) return false;
  if (i < s.size() && Lower(s[i]) == exp_char) {
    clean += exp_char;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      clean += s[i];
      ++i;
    }
    bool exp_digits = false;
    for (; i < s.size(); ++i) {
      if (s[i] == '_' && underscores) continue;
      if (s[i] < '0' || s[i] > '9') break;
      clean += s[i];
      exp_digits = true;
    }
    if (!exp_digits) return false;
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its "p" exponent
  }
  // Unread characters make the whole text invalid, so "1.5 " fails. ParseFloat relies on this and
  // does not look at how far from_chars got.
  if (i != s.size()) return false;
  if (underscores && !UnderscoreOK(s)) return false;
  return true;
}

std::size_t PrefixLenIgnoreCase(std::string_view s, std::string_view prefix) {
  std::size_t n = 0;
  while (n < s.size() && n < prefix.size() && Lower(s[n]) == prefix[n]) ++n;
  return n;
}

// The shortest decimal digits and exponent of a finite non-negative v:
// v = 0.d1d2d3... * 10^dp (digits without trailing zeros).
void ShortestDigits(double v, std::string& digits, int& dp) {
  // 1234567 is printed as "1.234567e+06", which gives digits "1234567" and dp 7. Zero keeps the
  // single digit "0" and has its dp set to 0 at the end.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = text.find('e');
  std::string_view mant = text.substr(0, e);
  int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  digits.clear();
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  dp = exp + 1;
  if (digits == "0") dp = 0;
}

std::string ExpText(int exp) {
  std::string out = exp < 0 ? "-" : "+";
  int a = exp < 0 ? -exp : exp;
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

// raw starts at the bytes of the rune and width is their count. The order of the tests matters: a
// quote or backslash is printable, so it must be escaped before the printable branch copies it
// unchanged.
void AppendQuotedRune(std::string& out, char32_t r, int width, std::string_view raw, bool ascii_only) {
  // An invalid byte is known by kRuneError together with width 1. Its value is taken from raw, as
  // r no longer tells it, and made unsigned so that the shift gives an index from 0 to 15.
  if (r == kRuneError && width == 1) {
    out += "\\x";
    out += kLowerHex[static_cast<unsigned char>(raw[0]) >> 4];
    out += kLowerHex[static_cast<unsigned char>(raw[0]) & 0xF];
    return;
  }
  if (r == '"' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    out.append(raw.substr(0, static_cast<std::size_t>(width)));
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kLowerHex[(r >> 4) & 0xF];
    out += kLowerHex[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out += kLowerHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kLowerHex[(r >> s) & 0xF];
  }
}

std::string QuoteWith(std::string_view s, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // The loop ends only if DecodeRune reports a size of at least 1 for non-empty text.
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    AppendQuotedRune(out, d.rune, d.size, s, ascii_only);
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  out += '"';
  return out;
}

// The time package's quoting in its error texts: non-ASCII and control
// bytes as \xNN.
std::string TimeQuote(std::string_view s) {
  std::string out = "\"";
  // Works on bytes and not on runes, so the two bytes of "é" come out as \xc3\xa9.
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string NumError::Reason() const {
  switch (kind) {
    case Kind::kSyntax:
      return "invalid syntax";
    case Kind::kRange:
      return "value out of range";
    case Kind::kBase:
      return fmt::format("invalid base {}", arg);
    case Kind::kBitSize:
      return fmt::format("invalid bit size {}", arg);
  }
  return "invalid syntax";
}

std::string NumError::Text() const { return fmt::format("strconv.{}: parsing {}: {}", func, Quote(num), Reason()); }

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return MakeNumError("ParseBool", s, NumError::Kind::kSyntax);
}

std::string FormatBool(bool value) { return value ? "true" : "false"; }

Result<uint64_t> ParseUint(std::string_view text, int base, int bitSize) {
  UintOutcome u = ParseUintCore(text, base, bitSize);
  if (u.ok) return u.value;
  return MakeNumError("ParseUint", text, u.kind, [&](NumError& e) {
    // The core leaves 0 after bad syntax and the unsigned maximum after an overflow, so its value
    // can be copied whatever the kind.
    e.arg = u.arg;
    e.uint_value = u.value;
  });
}

Result<int64_t> ParseInt(std::string_view text, int base, int bitSize) {
  return ParseIntAs("ParseInt", text, base, bitSize);
}

Result<int64_t> Atoi(std::string_view text) { return ParseIntAs("Atoi", text, 10, 64); }

std::string FormatUint(uint64_t value, int base) {
  if (base < 2 || base > 36) base = 10;
  // A 64-bit value in base 2 needs at most 64 digits, and FormatInt one more for the sign, so 72
  // bytes are enough and the result code is not tested.
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, value, base);
  return std::string(buf, r.ptr);
}

std::string FormatInt(int64_t value, int base) {
  if (base < 2 || base > 36) base = 10;
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, value, base);
  return std::string(buf, r.ptr);
}

Result<double> ParseFloat(std::string_view s) {
  auto syntax = [&] { return MakeNumError("ParseFloat", s, NumError::Kind::kSyntax); };
  if (s.empty()) return syntax();
  // Infinity and not-a-number.
  {
    std::string_view t = s;
    double sign = 1;
    bool signed_text = false;
    if (t[0] == '+' || t[0] == '-') {
      sign = t[0] == '-' ? -1 : 1;
      t.remove_prefix(1);
      signed_text = true;
    }
    // The length is compared as well as the match: "infin" matches five letters, is neither form,
    // and goes on to ScanFloat, which refuses it. A signed "nan" ends the same way.
    std::size_t n = PrefixLenIgnoreCase(t, "infinity");
    if ((n == 3 && t.size() == 3) || (n == 8 && t.size() == 8)) return sign * std::numeric_limits<double>::infinity();
    if (!signed_text && PrefixLenIgnoreCase(t, "nan") == 3 && t.size() == 3) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  bool neg = false;
  bool hex = false;
  std::string clean;
  if (!ScanFloat(s, neg, hex, clean)) return syntax();
  double value = 0;
  // from_chars accepts neither a leading '+' nor "0x", which is why ScanFloat removed them; the
  // sign is put back at the end.
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                           hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range || r.ec != std::errc()) {
    // Overflow or underflow: strtod tells which.
    std::string c = hex ? "0x" + clean : clean;
    value = std::strtod(c.c_str(), nullptr);
    // Only infinity is an error. "1e-400" underflows to 0 and is returned as a success.
    if (std::isinf(value)) {
      double inf = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return MakeNumError("ParseFloat", s, NumError::Kind::kRange, [&](NumError& e) { e.float_value = inf; });
    }
  }
  return neg ? -value : value;
}

std::string FormatFloat(double v, char format, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  if (precision >= 0) {
    std::chars_format f = format == 'e'   ? std::chars_format::scientific
                          : format == 'f' ? std::chars_format::fixed
                                          : std::chars_format::general;
    if (format == 'f' && std::fabs(v) >= 1e300) {
      return fmt::format("{:.{}f}", v, precision);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, f, precision);
    if (r.ec != std::errc()) return fmt::format("{}", v);
    return std::string(buf, r.ptr);
  }
  if (format == 'f') {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec == std::errc()) return std::string(buf, r.ptr);
    return fmt::format("{:f}", v);
  }
  std::string digits;
  int dp = 0;
  ShortestDigits(std::fabs(v), digits, dp);
  // signbit, unlike v < 0, also sees the sign of negative zero, which gives "-0".
  std::string out = std::signbit(v) ? "-" : "";
  const int exp = dp - 1;
  // For 'g', 100000 has exp 5 and stays plain while 1e6 has exp 6 and does not; at the low end
  // 0.0001 has exp -4 and stays plain.
  const bool use_exp = format == 'e' || (format != 'f' && digits != "0" && (exp < -4 || exp >= 6));
  if (use_exp) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += ExpText(digits == "0" ? 0 : exp);
    return out;
  }
  // plain
  if (digits == "0") return out + "0";
  // The point goes before, after or inside the digits. 0.0001 has digits "1" and dp -3, giving
  // "0." + "000" + "1"; 100000 has dp 6 and gets five zeros; 3.14 has dp 1 and is split after the
  // 3.
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<std::size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(dp) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dp));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dp));
  }
  return out;
}

Result<int64_t> ParseDuration(std::string_view text) {
  // 2^63 is one more than int64_t can hold; it is allowed while summing so that the lowest
  // negative duration can be read.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  const std::string_view orig = text;
  std::string_view s = text;
  auto invalid = [&] { return Errorf("time: invalid duration {}", TimeQuote(orig)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return int64_t{0};
  if (s.empty()) return invalid();
  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // leading integer
    uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // fraction
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      std::size_t j = 0;
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        // Digits beyond the precision are still consumed but no longer change f or scale, so a
        // long fraction is cut short and not refused.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // A digit is needed on at least one side of the point: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return invalid();
    // unit
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return Errorf("time: missing unit in duration {}", TimeQuote(orig));
    std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit = 0;
    if (unit_text == "ns") {
      unit = 1;
    } else if (unit_text == "us" || unit_text == "\xc2\xb5s" || unit_text == "\xce\xbcs") {
      unit = 1000;
    } else if (unit_text == "ms") {
      unit = 1000000;
    } else if (unit_text == "s") {
      unit = 1000000000;
    } else if (unit_text == "m") {
      unit = 60ull * 1000000000;
    } else if (unit_text == "h") {
      unit = 3600ull * 1000000000;
    } else {
      return Errorf("time: unknown unit {} in duration {}", TimeQuote(unit_text), TimeQuote(orig));
    }
    // Dividing the limit avoids an overflowing product: for hours the largest v is 2562047, so
    // "3000000h" is refused here.
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For "3.5s", f is 5 and scale is 10, which adds 500000000. The cast drops what is below a
      // nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    d += v;
    if (d > kLimit) return invalid();
  }
  // Negated while unsigned, so that a sum of 2^63 gives the lowest int64_t; without the minus sign
  // that sum is out of range.
  if (neg) return static_cast<int64_t>(0 - d);
  if (d > kLimit - 1) return invalid();
  return static_cast<int64_t>(d);
}

// Fills buf from the end backwards, with w at the first used byte, so a unit is written before its
// number and seconds before minutes. The longest result, for the lowest int64_t, takes 25 of the
// 32 bytes.
std::string FormatDuration(int64_t ns) {
  char buf[32];
  int w = sizeof buf;
  uint64_t u = static_cast<uint64_t>(ns);
  const bool neg = ns < 0;
  if (neg) u = 0 - u;

  // Writes the last prec digits of v without trailing zeros and returns the rest: 3500000000 with
  // prec 9 writes ".5" and returns 3. If those digits are all zero, the point is left out too.
  auto fmt_frac = [&](uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      int digit = static_cast<int>(v % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) buf[--w] = '.';
    return v;
  };
  auto fmt_int = [&](uint64_t v) {
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };

  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      buf[--w] = '\xb5';  // "µ" in UTF-8: C2 B5
      buf[--w] = '\xc2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = fmt_frac(u, prec);
    fmt_int(u);
  } else {
    buf[--w] = 's';
    u = fmt_frac(u, 9);
    // 5400 seconds write 0 here, then 30 of the 90 minutes, then 1 hour, giving "1h30m0s". Zeros
    // below a larger unit are kept, and hours are not split into days.
    fmt_int(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmt_int(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmt_int(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - static_cast<std::size_t>(w));
}

std::string Quote(std::string_view text) { return QuoteWith(text, false); }

std::string QuoteToASCII(std::string_view text) { return QuoteWith(text, true); }

}  // namespace vnx::platform::base
