/*
 * Checks when a sized block grows in place or moves, and that Reset returns memory above the
 * limit.
 */
#include "platform/base/arena.h"

#include <cstring>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

TEST(Arena, GrowsTheLastSizedBlockInPlaceAndCopiesOthers) {
  Arena arena(0);
  auto* a = static_cast<char*>(arena.AllocateSized(8));
  // The eighth byte is the terminating zero, which the string comparison after the move relies on.
  std::memcpy(a, "abcdefg", 8);
  EXPECT_EQ(arena.ReallocateSized(a, 4000), a);
  // With b behind it, a is no longer the last block, so its next growth has to copy.
  auto* b = static_cast<char*>(arena.AllocateSized(16));
  auto* moved = static_cast<char*>(arena.ReallocateSized(a, 8000));
  EXPECT_NE(moved, a);
  EXPECT_STREQ(moved, "abcdefg");
  EXPECT_NE(b, moved);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.Allocate(3)) % alignof(std::max_align_t), 0u);
}

TEST(Arena, GivesBackWhatALargeInputNeededBeyondTheKeptBytes) {
  Arena arena(1024 * 1024);
  for (int i = 0; i < 1000; ++i) std::memset(arena.Allocate(100 * 1024), 1, 100 * 1024);
  EXPECT_GE(arena.ReservedBytes(), 100u * 1024 * 1000);
  arena.Reset();
  EXPECT_LE(arena.ReservedBytes(), 1024u * 1024);
  EXPECT_NE(arena.Allocate(10), nullptr);
}

}  // namespace
}  // namespace vnx::platform::base
