/*
 * Checks the text helpers through tables of byte strings and expected results, plus single calls
 * for the simpler functions. The inputs are written as hex escapes where the exact bytes matter,
 * so that broken sequences can be spelled out and do not depend on how an editor shows them.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

TEST(Text, TrimSpaceKnowsUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The cases with \xff and the cut-off \xe2\x80 show that trimming stops at broken bytes and
  // keeps them, while the plain spaces around them still go.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\v\f\rabc \t\n\v\f\r", "abc"},
      {"\xc2\x85x\xc2\xa0", "x"},                                  // U+0085, U+00A0
      {"\xe1\x9a\x80x\xe2\x80\x80", "x"},                          // U+1680, U+2000
      {"\xe2\x80\x8ax\xe2\x80\xa8\xe2\x80\xa9", "x"},              // U+200A, U+2028, U+2029
      {"\xe2\x80\xafx\xe2\x81\x9f\xe3\x80\x80", "x"},              // U+202F, U+205F, U+3000
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // U+200B is not white space
      {"  a b  ", "a b"},
      {" \xff ", "\xff"},
      {" \xe2\x80 ", "\xe2\x80"},
      {"\xc2\xa0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Text, DecodeRune) {
  struct Case {
    const char* in;
    char32_t rune;
    int size;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xff", kRuneError, 1},
      {"\xc3", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},          // overlong
      {"\xe0\x80\x80", kRuneError, 1},      // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // beyond U+10FFFF
      {"\xef\xbf\xbd", 0xFFFD, 3},          // a real U+FFFD
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
  EXPECT_TRUE(ValidUtf8("héllo 😀"));
  EXPECT_FALSE(ValidUtf8("h\xffllo"));
  // The literals are split before "b" because b is a hex digit and would otherwise be read as part
  // of the preceding escape.
  EXPECT_EQ(ToValidUtf8("a\xff\xfe"
                        "b"),
            "a\xef\xbf\xbd\xef\xbf\xbd"
            "b");
  std::string out;
  AppendRune(out, 0x1F600);
  EXPECT_EQ(out, "\xf0\x9f\x98\x80");
  EXPECT_EQ(DecodeLastRune("a\xc3\xa9").rune, 0xE9u);
  // Four bytes give three runes: h, the two-byte U+00E9 and the lone broken byte.
  EXPECT_EQ(RuneCount("h\xc3\xa9\xff"), 3u);
}

TEST(Text, SmallHelpers) {
  EXPECT_TRUE(HasPrefix("--port", "--"));
  EXPECT_EQ(TrimPrefix("--port", "--"), "port");
  EXPECT_EQ(TrimSuffix("a.ini", ".ini"), "a");
  // The capital with the umlaut lies outside ASCII, so it keeps its case while B changes.
  EXPECT_EQ(ToLowerAscii("ÄBc"), "Äbc");
  EXPECT_TRUE(EqualFoldAscii("True", "tRUE"));
  EXPECT_EQ(Split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  // Empty input still gives one part, not an empty vector.
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Join({"a", "b"}, ", "), "a, b");
}

}  // namespace
}  // namespace vnx::platform::base
