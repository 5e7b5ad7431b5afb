/*
 * Checks both encoders against literal results, and the path encoder also against the plain one
 * applied segment by segment.
 */
#include "web/slugs/slugs.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vnx::web::slugs {
namespace {

TEST(URLEncode, EscapesEverythingButUnreservedBytes) {
  // "ä" is two bytes in UTF-8 and each byte is escaped by itself, hence "%C3%A4".
  EXPECT_EQ(URLEncode("a b+c/ä"), "a%20b%2Bc%2F%C3%A4");
  EXPECT_EQ(URLEncode("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(URLEncode("\r\n?&=%"), "%0D%0A%3F%26%3D%25");
  EXPECT_EQ(URLEncode(""), "");
}

TEST(URLEncodePath, EscapesEachSegmentAndKeepsTheSlashes) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/alice/Shop 50%/testcases/a?b#c/", "/alice/Shop%2050%25/testcases/a%3Fb%23c/"},
      {"data/projects/Rate 50% ok/projectimage/x.png", "data/projects/Rate%2050%25%20ok/projectimage/x.png"},
      {"//ä\\", "//%C3%A4%5C"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URLEncodePath(c.path), c.want) << c.path;
    std::string segmentwise;
    std::string_view rest = c.path;
    // `slash` counts from the start of `rest`, so the prefix is removed only after the body has
    // used it. A leading "//" yields two empty segments, each adding just "/".
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
      segmentwise += URLEncode(rest.substr(0, slash)) + "/";
    }
    segmentwise += URLEncode(rest);
    EXPECT_EQ(URLEncodePath(c.path), segmentwise) << c.path;
  }
}

}  // namespace
}  // namespace vnx::web::slugs
