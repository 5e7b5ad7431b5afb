/*
 * Checks the parsers, formatters and quoting against tables of inputs, mostly with one loop per
 * test that compares the value or the complete error text. Where an integer or float is refused,
 * the fallback value in the NumError detail is compared too. The fatal ASSERT checks on Ok() end a
 * test before a Result is read for the side it does not hold. Floats and durations are also taken
 * through both directions, text to value and value to text.
 */
#include "platform/base/strconv.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

// Matching is by exact spelling, so the refused inputs include near misses: mixed case in "tRUE",
// a leading space, and a digit other than 0 and 1.
TEST(Strconv, ParseBool) {
  struct Case {
    const char* in;
    bool ok;
    bool want;
  };
  const Case cases[] = {
      {"1", true, true},    {"t", true, true},      {"T", true, true},      {"TRUE", true, true},
      {"true", true, true}, {"True", true, true},   {"0", true, false},     {"f", true, false},
      {"F", true, false},   {"FALSE", true, false}, {"false", true, false}, {"False", true, false},
      {"", false, false},   {"yes", false, false},  {"tRUE", false, false}, {" true", false, false},
      {"2", false, false},
  };
  for (const auto& c : cases) {
    auto r = ParseBool(c.in);
    ASSERT_EQ(r.Ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      EXPECT_EQ(r.Err().Message(), std::string("strconv.ParseBool: parsing \"") + c.in + "\": invalid syntax");
      ASSERT_NE(r.Err().As<NumError>(), nullptr);
      EXPECT_TRUE(r.Err().As<NumError>()->IsSyntax());
    }
  }
  EXPECT_EQ(FormatBool(true), "true");
  EXPECT_EQ(FormatBool(false), "false");
}

TEST(Strconv, ParseInt) {
  struct Case {
    const char* in;
    int base;
    int bits;
    int64_t want;     // the value, or the fallback on error
    const char* err;  // nullptr: success
  };
  // The rows run from valid input through syntax and range errors to a bad base and a bad bit
  // size. "08" fails because its leading zero selects octal, where 8 is no digit. The 64-bit
  // overflows fail at two stages: "9223372036854775808" fits 64 unsigned bits and is refused when
  // the sign is considered, while the long row of nines already overflows as its digits are read.
  const Case cases[] = {
      {"0", 0, 32, 0, nullptr},
      {"42", 0, 32, 42, nullptr},
      {"+42", 0, 32, 42, nullptr},
      {"-42", 0, 32, -42, nullptr},
      {"0x1F", 0, 32, 31, nullptr},
      {"0X1f", 0, 32, 31, nullptr},
      {"-0x80", 0, 32, -128, nullptr},
      {"0777", 0, 32, 511, nullptr},
      {"0o17", 0, 32, 15, nullptr},
      {"0b101", 0, 32, 5, nullptr},
      {"1_000", 0, 32, 1000, nullptr},
      {"0x_1F", 0, 32, 31, nullptr},
      {"2147483647", 0, 32, 2147483647, nullptr},
      {"-2147483648", 0, 32, -2147483648LL, nullptr},
      {"9223372036854775807", 0, 64, std::numeric_limits<int64_t>::max(), nullptr},
      {"-9223372036854775808", 0, 64, std::numeric_limits<int64_t>::min(), nullptr},
      {"ff", 16, 64, 255, nullptr},
      {"z", 36, 64, 35, nullptr},
      {"", 0, 32, 0, "invalid syntax"},
      {"abc", 0, 32, 0, "invalid syntax"},
      {"12a", 10, 32, 0, "invalid syntax"},
      {"1_000", 10, 32, 0, "invalid syntax"},  // "_" only with base 0
      {"1__0", 0, 32, 0, "invalid syntax"},
      {"_1", 0, 32, 0, "invalid syntax"},
      {"1_", 0, 32, 0, "invalid syntax"},
      {"08", 0, 32, 0, "invalid syntax"},
      {"0x", 0, 32, 0, "invalid syntax"},
      {"-", 0, 32, 0, "invalid syntax"},
      {" 1", 0, 32, 0, "invalid syntax"},
      {"2147483648", 0, 32, 2147483647, "value out of range"},
      {"-2147483649", 0, 32, -2147483648LL, "value out of range"},
      {"99999999999", 10, 32, 2147483647, "value out of range"},
      {"9223372036854775808", 0, 64, std::numeric_limits<int64_t>::max(), "value out of range"},
      {"-9223372036854775809", 0, 64, std::numeric_limits<int64_t>::min(), "value out of range"},
      {"99999999999999999999999", 10, 64, std::numeric_limits<int64_t>::max(), "value out of range"},
      {"128", 10, 8, 127, "value out of range"},
      {"-32769", 10, 16, -32768, "value out of range"},
      {"1", 1, 64, 0, "invalid base 1"},
      {"1", 10, 65, 0, "invalid bit size 65"},
  };
  for (const auto& c : cases) {
    auto r = ParseInt(c.in, c.base, c.bits);
    SCOPED_TRACE(c.in);
    if (c.err == nullptr) {
      // The text after << is evaluated only when the assertion fails, the one case in which Err()
      // can be read.
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      EXPECT_EQ(*r, c.want);
      continue;
    }
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().Message(), std::string("strconv.ParseInt: parsing \"") + c.in + "\": " + c.err);
    const NumError* e = r.Err().As<NumError>();
    ASSERT_NE(e, nullptr);
    // The syntax, base and bit size rows expect 0, the default of int_value; the range rows expect
    // a limit that the parser must have filled in.
    EXPECT_EQ(e->int_value, c.want);
  }
}

TEST(Strconv, ParseUint) {
  struct Case {
    const char* in;
    int bits;
    uint64_t want;
    const char* err;
  };
  // The loop passes base 0, so "0xFFFFFFFF" is read as hexadecimal. A sign is refused even in
  // "+1", unlike in ParseInt. "18446744073709551616" is 2^64: its last digit wraps the sum to 0,
  // which must end as a range error and not as a small value.
  const Case cases[] = {
      {"0", 32, 0, nullptr},
      {"4294967295", 32, 4294967295u, nullptr},
      {"0xFFFFFFFF", 32, 4294967295u, nullptr},
      {"18446744073709551615", 64, std::numeric_limits<uint64_t>::max(), nullptr},
      {"4294967296", 32, 4294967295u, "value out of range"},
      {"18446744073709551616", 64, std::numeric_limits<uint64_t>::max(), "value out of range"},
      {"-1", 32, 0, "invalid syntax"},
      {"+1", 32, 0, "invalid syntax"},
      {"", 64, 0, "invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseUint(c.in, 0, c.bits);
    if (c.err == nullptr) {
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      EXPECT_EQ(*r, c.want);
      continue;
    }
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().Message(), std::string("strconv.ParseUint: parsing \"") + c.in + "\": " + c.err);
    EXPECT_EQ(r.Err().As<NumError>()->uint_value, c.want);
  }
}

TEST(Strconv, AtoiAndFormatInt) {
  EXPECT_EQ(*Atoi("-17"), -17);
  EXPECT_EQ(Atoi("x").Err().Message(), "strconv.Atoi: parsing \"x\": invalid syntax");
  // Atoi fixes base 10, so no prefix is recognised and the 'x' is an invalid digit.
  EXPECT_EQ(Atoi("0x10").Err().Message(), "strconv.Atoi: parsing \"0x10\": invalid syntax");
  EXPECT_EQ(FormatInt(-255, 16), "-ff");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatUint(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Itoa(0), "0");
}

TEST(Strconv, ParseFloat) {
  struct Case {
    const char* in;
    double want;
    const char* err;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Underflow and overflow differ: "1e-400" succeeds with 0, while "1e400" is a range error that
  // keeps a signed infinity. Underscores depend on the base prefix, so "0x_1p0" passes and "1_0"
  // does not.
  const Case cases[] = {
      {"0", 0, nullptr},
      {"1", 1, nullptr},
      {"-1.5", -1.5, nullptr},
      {"+2.5e3", 2500, nullptr},
      {".5", 0.5, nullptr},
      {"5.", 5, nullptr},
      {"1E-2", 0.01, nullptr},
      {"1e-400", 0, nullptr},
      {"0x1p-2", 0.25, nullptr},
      {"0x1.8p1", 3, nullptr},
      {"0x_1p0", 1, nullptr},
      {"inf", inf, nullptr},
      {"+Inf", inf, nullptr},
      {"-infinity", -inf, nullptr},
      {"INFINITY", inf, nullptr},
      {"1.7976931348623157e308", 1.7976931348623157e308, nullptr},
      {"", 0, "invalid syntax"},
      {"x", 0, "invalid syntax"},
      {".", 0, "invalid syntax"},
      {"1e", 0, "invalid syntax"},
      {"e5", 0, "invalid syntax"},
      {"1_0", 0, "invalid syntax"},
      {"0x1", 0, "invalid syntax"},  // a hexadecimal float needs its exponent
      {"infin", 0, "invalid syntax"},
      {"+nan", 0, "invalid syntax"},
      {"1.5 ", 0, "invalid syntax"},
      {"1e400", inf, "value out of range"},
      {"-1e400", -inf, "value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseFloat(c.in);
    if (c.err == nullptr) {
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      // The comparison has no tolerance: the parser must yield the very double that the literal in
      // the table denotes.
      EXPECT_EQ(*r, c.want);
      continue;
    }
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().Message(), std::string("strconv.ParseFloat: parsing \"") + c.in + "\": " + c.err);
    EXPECT_EQ(r.Err().As<NumError>()->float_value, c.want);
  }
  // NaN is unequal to itself, so the EXPECT_EQ of the table loop could not confirm it.
  auto nan = ParseFloat("NaN");
  ASSERT_TRUE(nan.Ok());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Strconv, FormatFloatShortest) {
  struct Case {
    double in;
    const char* want;
  };
  // Neighbouring rows pin down the two switches of form: 100000 against 1e6, and 0.0001 against
  // 1e-5. 0.1 + 0.2 needs 17 digits to be told from 0.3, and 5e-324 is the smallest positive
  // double.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.5, "0.5"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {123456789, "1.23456789e+08"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {3.14, "3.14"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
    // The round trip is limited to finite values, as NaN would not compare equal. It cannot tell
    // -0 from 0, which compare equal; the text check above does.
    if (std::isfinite(c.in)) {
      EXPECT_EQ(*ParseFloat(FormatFloat(c.in)), c.in) << c.want;
    }
  }
  EXPECT_EQ(FormatFloat(1.5, 'f', 3), "1.500");
  EXPECT_EQ(FormatFloat(1.5, 'e', 2), "1.50e+00");
  // With 'f' the exponent form is not used, even far above the point where 'g' switches to it.
  EXPECT_EQ(FormatFloat(1e21, 'f'), "1000000000000000000000");
}

TEST(Strconv, Duration) {
  struct Case {
    const char* in;
    int64_t want;
    const char* text;  // FormatDuration of want, or the error
    bool ok;
  };
  // text is the normal form and can differ from the input: "90m" comes back as "1h30m0s", and
  // "1h1h" adds up to "2h0m0s". The long nanosecond rows mark both ends of int64_t:
  // 9223372036854775808 is accepted with a minus sign and refused without one. "3000000h" goes out
  // of range only through its unit.
  const Case cases[] = {
      {"0", 0, "0s", true},
      {"+0", 0, "0s", true},
      {"-0", 0, "0s", true},
      {"0s", 0, "0s", true},
      {"1h30m", 90 * 60 * 1000000000LL, "1h30m0s", true},
      {"90m", 90 * 60 * 1000000000LL, "1h30m0s", true},
      {"3.5s", 3500000000LL, "3.5s", true},
      {"1.5ms", 1500000, "1.5ms", true},
      {"2us", 2000, "2µs", true},
      {"2\xc2\xb5s", 2000, "2µs", true},
      {"2\xce\xbcs", 2000, "2µs", true},
      {"10ns", 10, "10ns", true},
      {"-1m", -60000000000LL, "-1m0s", true},
      {"1h2m3.004s", 3723004000000LL, "1h2m3.004s", true},
      {".5s", 500000000, "500ms", true},
      {"1.s", 1000000000, "1s", true},
      {"1h1h", 7200000000000LL, "2h0m0s", true},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s", true},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s", true},
      {"", 0, "time: invalid duration \"\"", false},
      {"-", 0, "time: invalid duration \"-\"", false},
      {"s", 0, "time: invalid duration \"s\"", false},
      {".s", 0, "time: invalid duration \".s\"", false},
      {"1", 0, "time: missing unit in duration \"1\"", false},
      {"1x", 0, "time: unknown unit \"x\" in duration \"1x\"", false},
      {"1\xc3\xa9", 0, "time: unknown unit \"\\xc3\\xa9\" in duration \"1\\xc3\\xa9\"", false},
      {"9223372036854775808ns", 0, "time: invalid duration \"9223372036854775808ns\"", false},
      {"3000000h", 0, "time: invalid duration \"3000000h\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseDuration(c.in);
    // This can also fail on a Result that holds a value, so the streamed text asks Ok() before it
    // reads Err().
    ASSERT_EQ(r.Ok(), c.ok) << (r.Ok() ? "" : r.Err().Message());
    if (c.ok) {
      EXPECT_EQ(*r, c.want);
      EXPECT_EQ(FormatDuration(*r), c.text);
    } else {
      EXPECT_EQ(r.Err().Message(), c.text);
    }
  }
  EXPECT_EQ(FormatDuration(1), "1ns");
  // Trailing zeros of the fraction are dropped: 1100 ns has the digits 100 after the point and
  // prints one of them.
  EXPECT_EQ(FormatDuration(1100), "1.1µs");
  EXPECT_EQ(FormatDuration(-1500000), "-1.5ms");
  EXPECT_EQ(FormatDuration(59999999999LL), "59.999999999s");
}

TEST(Strconv, Quote) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"a\xc3", "\"a\\xc3\""},                  // truncated sequence
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // surrogate
      {"é日本", "\"é日本\""},
      {"😀", "\"😀\""},
      {"\xc2\xa0", "\"\\u00a0\""},  // no-break space
      {"\xc2\x85", "\"\\u0085\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xe3\x80\x80", "\"\\u3000\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      {"a b", "\"a b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
  EXPECT_EQ(QuoteToASCII("é😀"), "\"\\u00e9\\U0001f600\"");
}

}  // namespace
}  // namespace vnx::platform::base
