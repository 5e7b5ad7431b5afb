// Large pages take turns: every turn taken is given back, however many
// pages are built one after another or at once.

#include "web/handler/memory_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vnx::web::handler {
namespace {

TEST(LargePageTest, EveryTurnIsGivenBack) {
  const std::size_t turns = LargePageTurns();
  ASSERT_GE(turns, 2U);
  platform::http::ResponseWriter w;
  // More pages than turns, one after another: a turn kept would stop the loop.
  for (std::size_t i = 0; i < 3 * turns; ++i) LargePage page(w);

  // And at once: at most `turns` are built together, and all of them end.
  std::atomic<std::size_t> building = 0;
  std::atomic<std::size_t> most = 0;
  std::atomic<std::size_t> built = 0;
  std::vector<std::thread> visitors;
  for (std::size_t v = 0; v < 4 * turns; ++v) {
    visitors.emplace_back([&] {
      LargePage page(w);
      const std::size_t now = ++building;
      for (std::size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::yield();
      --building;
      ++built;
    });
  }
  for (auto& t : visitors) t.join();
  EXPECT_EQ(built.load(), 4 * turns);
  EXPECT_LE(most.load(), turns);
}

}  // namespace
}  // namespace vnx::web::handler
