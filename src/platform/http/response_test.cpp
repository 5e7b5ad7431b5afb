/*
 * Follows one shared text through three writers, to show that sharing it is invisible in what Body
 * returns.
 */
#include "platform/http/response.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vnx::platform::http {
namespace {

TEST(ResponseWriter, ASharedBodyReadsAndGrowsLikeAWrittenOne) {
  auto text = std::make_shared<const std::string>("kept");
  ResponseWriter alone;
  alone.WriteShared(text);
  EXPECT_EQ(alone.SharedBody(), text);  // sent without a copy
  EXPECT_EQ(alone.Body(), "kept");

  ResponseWriter after;
  after.Write("a ");
  // The body is no longer empty, so the text is copied in and SharedBody stays null.
  after.WriteShared(text);
  after.Write(" b");
  EXPECT_EQ(after.SharedBody(), nullptr);
  EXPECT_EQ(after.Body(), "a kept b");
  EXPECT_EQ(*text, "kept");  // the shared text itself never changes

  ResponseWriter cleared;
  cleared.WriteShared(text);
  cleared.ClearBody();
  EXPECT_EQ(cleared.Body(), "");
  // Shared again after ClearBody, so that Reset has something to drop.
  cleared.WriteShared(text);
  cleared.Reset();
  EXPECT_EQ(cleared.SharedBody(), nullptr);
  EXPECT_EQ(cleared.Body(), "");
}

}  // namespace
}  // namespace vnx::platform::http
