/*
 * Posts numbered tasks to a pool of one thread and then to a pool of three, recording under a
 * mutex which threads ran them. Each pool's destructor, at the end of its block, joins the
 * threads, so the results are complete and can be read without the lock.
 */
#include "platform/base/workers.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

TEST(Workers, RunsEveryTaskOnItsOwnThreadsAndWhatIsQueuedBeforeItEnds) {
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<int> order;
  {
    Workers one(1);
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(one.Post([&, i] {
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
        order.push_back(i);
      }));
    }
  }  // runs the rest first
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

  threads.clear();
  std::atomic<int> ran = 0;
  {
    Workers three(3);
    EXPECT_EQ(three.Threads(), 3u);
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(three.Post([&] {
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran, 200);
  // At most, not exactly: a quick worker may take tasks before the others wake.
  EXPECT_LE(threads.size(), 3u);
}

}  // namespace
}  // namespace vnx::platform::base
