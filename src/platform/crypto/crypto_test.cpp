/*
 * Checks the bcrypt, Base64 and random helpers from the outside, through the results they return.
 * A result is tested with Ok() before its value is read, and the refusal tests expect Ok() to be
 * false. Except in the first test, bcrypt runs at cost 4, the lowest that bcrypt allows, which
 * keeps the tests quick.
 */
#include <gtest/gtest.h>

#include "platform/crypto/base64.h"
#include "platform/crypto/bcrypt.h"
#include "platform/crypto/random.h"

namespace vnx::platform::crypto {
namespace {

TEST(Bcrypt, HashesInTheStandardFormAndVerifies) {
  auto h = BcryptHash("secret password");
  ASSERT_TRUE(h.Ok()) << h.Err().Message();
  EXPECT_EQ(h->size(), 60u);
  // With no cost argument the hash carries cost 10; the 60 characters are this 7-character prefix,
  // 22 of salt and 31 of digest.
  EXPECT_EQ(h->substr(0, 7), "$2a$10$");
  auto ok = BcryptMatches(*h, "secret password");
  ASSERT_TRUE(ok.Ok());
  EXPECT_TRUE(*ok);
  // Only the last letter differs; a wrong password is a successful result holding false, not an
  // error.
  auto wrong = BcryptMatches(*h, "secret passwort");
  ASSERT_TRUE(wrong.Ok());
  EXPECT_FALSE(*wrong);
  auto again = BcryptHash("secret password");
  ASSERT_TRUE(again.Ok());
  EXPECT_NE(*again, *h);  // a fresh salt each time
}

TEST(Bcrypt, VerifiesTheOtherVersionPrefixes) {
  auto h = BcryptHash("pw", 4);
  ASSERT_TRUE(h.Ok());
  for (const char* prefix : {"$2b$", "$2y$"}) {
    // Dropping the first 4 characters removes "$2a$" and leaves "04$...", so only the version
    // changes.
    std::string other = prefix + h->substr(4);
    auto ok = BcryptMatches(other, "pw");
    ASSERT_TRUE(ok.Ok()) << prefix << ": " << ok.Err().Message();
    EXPECT_TRUE(*ok) << prefix;
  }
}

TEST(Bcrypt, UsesTheFirst72BytesOnly) {
  const std::string base(72, 'a');
  auto h = BcryptHash(base + "tail", 4);
  ASSERT_TRUE(h.Ok());
  // Both passwords begin with the same 72 bytes and differ only after them, so they must match.
  auto ok = BcryptMatches(*h, base + "other tail");
  ASSERT_TRUE(ok.Ok());
  EXPECT_TRUE(*ok);
  auto huge = BcryptHash(std::string(5000, 'x'), 4);
  EXPECT_TRUE(huge.Ok());
}

TEST(Bcrypt, RefusesNulBytesAndBrokenHashes) {
  // The explicit length 3 keeps the NUL and the "b"; built from the bare literal, the string would
  // end at "a".
  EXPECT_FALSE(BcryptHash(std::string("a\0b", 3), 4).Ok());
  auto h = BcryptHash("a", 4);
  ASSERT_TRUE(h.Ok());
  // The hash is of "a", so a comparison that stopped at the NUL would wrongly match.
  auto nul = BcryptMatches(*h, std::string("a\0b", 3));
  ASSERT_TRUE(nul.Ok());
  EXPECT_FALSE(*nul);
  for (const char* broken : {"", "plain text", "$1$abc$defghijklmnop", "$2a$10$short"}) {
    EXPECT_FALSE(BcryptMatches(broken, "a").Ok()) << broken;
  }
}

TEST(Base64, DecodesStandardPaddedText) {
  // The last pair covers the two non-alphanumeric characters: "+/+/" is 62, 63, 62, 63 in six-bit
  // groups, which regroup to fb ff bf.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [in, want] : cases) {
    auto d = Base64Decode(in);
    ASSERT_TRUE(d.Ok()) << in << ": " << d.Err().Message();
    EXPECT_EQ(*d, want) << in;
    EXPECT_EQ(Base64Encode(want), in);
  }
}

TEST(Base64, RefusesAnythingElseNamingTheByte) {
  // Offsets count from 0: in "Zg==Zg==" byte 4 is the first after the finished padding, and in
  // "Zm-_" byte 2 is the "-" of the URL-safe alphabet.
  const std::pair<const char*, const char*> cases[] = {
      {"Zg=", "illegal base64 data at input byte 0"},      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zm 9v", "illegal base64 data at input byte 2"},    {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"}, {"Zm9v\n", "illegal base64 data at input byte 4"},
      {"Zm-_", "illegal base64 data at input byte 2"},
  };
  for (const auto& [in, want] : cases) {
    auto d = Base64Decode(in);
    ASSERT_FALSE(d.Ok()) << in;
    EXPECT_EQ(d.Err().Message(), want) << in;
  }
}

TEST(Random, GivesTheBytesAsked) {
  auto r = RandomBytes(16);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r->size(), 16u);
}

}  // namespace
}  // namespace vnx::platform::crypto
