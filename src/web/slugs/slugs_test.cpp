#include "web/slugs/slugs.h"

#include <gtest/gtest.h>

namespace vnx::web::slugs {
namespace {

TEST(URLEncode, EscapesEverythingButUnreservedBytes) {
  EXPECT_EQ(URLEncode("a b+c/ä"), "a%20b%2Bc%2F%C3%A4");
  EXPECT_EQ(URLEncode("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(URLEncode("\r\n?&=%"), "%0D%0A%3F%26%3D%25");
  EXPECT_EQ(URLEncode(""), "");
}

}  // namespace
}  // namespace vnx::web::slugs
