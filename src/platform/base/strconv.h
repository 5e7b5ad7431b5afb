#pragma once

// Parsing and formatting of the basic value forms, with the rules and the
// error texts of the well-known strconv and time packages:
//
//   ParseInt("abc", 0, 32)  -> error `strconv.ParseInt: parsing "abc": invalid syntax`
//   ParseInt("99999999999", 10, 32)
//                           -> error `strconv.ParseInt: parsing "99999999999": value out of range`
//   ParseDuration("1x")     -> error `time: unknown unit "x" in duration "1x"`
//
// A failed number parse carries a NumError detail (Error::As<NumError>())
// with the kind of failure and the parser's fallback value: 0 after a syntax
// error, the nearest limit after a range error (±Inf for floats).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vnx::platform::base {

struct NumError : ErrorDetail {
  enum class Kind { kSyntax, kRange, kBase, kBitSize };

  std::string func;  // "ParseInt", "ParseUint", "ParseFloat", "ParseBool", "Atoi"
  std::string num;   // the input
  Kind kind = Kind::kSyntax;
  int arg = 0;  // the bad base or bit size
  // The parser's fallback value, by the function's type.
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;

  bool IsSyntax() const { return kind == Kind::kSyntax; }
  bool IsRange() const { return kind == Kind::kRange; }
  // "invalid syntax", "value out of range", "invalid base 1", "invalid bit size 65".
  std::string Reason() const;
  // `strconv.<func>: parsing "<num>": <reason>`
  std::string Text() const;
};

// "1", "t", "T", "TRUE", "true", "True" / "0", "f", "F", "FALSE", "false", "False".
Result<bool> ParseBool(std::string_view text);
std::string FormatBool(bool value);  // "true" / "false"

// base 0: the prefix chooses: "0x"/"0X" hexadecimal, "0o"/"0O" octal, "0b"/"0B"
// binary, a leading "0" octal, otherwise decimal; "_" may then separate
// digits. Otherwise base 2..36 without prefix. bitSize 0 means 64; the value
// must fit a signed (ParseInt) or unsigned (ParseUint) integer of that size.
Result<int64_t> ParseInt(std::string_view text, int base = 10, int bitSize = 64);
Result<uint64_t> ParseUint(std::string_view text, int base = 10, int bitSize = 64);
// ParseInt(text, 10, 64) with the function name "Atoi".
Result<int64_t> Atoi(std::string_view text);

std::string FormatInt(int64_t value, int base = 10);  // lower-case digits
std::string FormatUint(uint64_t value, int base = 10);
inline std::string Itoa(int64_t value) { return FormatInt(value); }

// A 64-bit float: optional sign, decimal digits with an optional point and
// exponent, "inf"/"infinity"/"nan" in any case, or a hexadecimal float
// ("0x1.8p3", the "p" exponent required); "_" only after a base prefix.
// Too large a value is a range error with ±Inf as fallback.
Result<double> ParseFloat(std::string_view text);

// format 'g' with precision -1 (the default): the shortest text that reads
// back to the same number, in exponent form ("1e+06", "1e-05",
// "1.23456789e+08", at least two exponent digits) when the decimal exponent
// is below -4 or at least 6, otherwise plain ("100000", "0.5"). 'e' and 'f'
// (and 'g' with a precision) work as in printf, precision -1 meaning
// shortest. Infinities and NaN are "+Inf", "-Inf", "NaN".
std::string FormatFloat(double value, char format = 'g', int precision = -1);

// Durations: signed 64-bit nanosecond counts.
// One or more decimal numbers with optional fraction, each followed by a
// unit "ns", "us", "µs" (U+00B5 or U+03BC), "ms", "s", "m", "h", with an
// optional leading sign; or "0". Errors: `time: invalid duration "x"`,
// `time: missing unit in duration "1"`, `time: unknown unit "x" in duration "1x"`.
Result<int64_t> ParseDuration(std::string_view text);
// "1h30m0s", "3.5s", "1.5ms", "2µs", "10ns", "-1m0s", "0s".
std::string FormatDuration(int64_t ns);

// The double-quoted form (%q, and %#v of a text): \a \b \f \n \r \t \v \\ \"
// escaped, other control bytes and invalid UTF-8 bytes as \xNN, other
// non-printable runes as \uNNNN or \UNNNNNNNN; printable runes kept.
std::string Quote(std::string_view text);
// The same with every non-ASCII rune escaped.
std::string QuoteToASCII(std::string_view text);

}  // namespace vnx::platform::base
