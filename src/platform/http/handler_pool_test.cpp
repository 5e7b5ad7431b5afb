#include "platform/http/handler_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::http {
namespace {

using namespace std::chrono_literals;

// Counts the tasks running at once, and the most seen.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    int n = ++now;
    for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
  }
  void Leave() { --now; }
};

TEST(HandlerPoolTest, RunsEveryTaskPostedFromManyThreadsAndNoMoreAtOnceThanAllowed) {
  Concurrency c;
  std::atomic<int> done{0};
  {
    // No task is held that long, so never more than two run at once.
    HandlerPool pool({.threads = 8, .running = 2, .heldAfter = 1h});
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
          pool.Post([&] {
            c.Enter();
            std::this_thread::yield();
            c.Leave();
            ++done;
          });
        }
      });
    }
    for (auto& t : posters) t.join();
    // Counted before Join, where every thread helps with what is left.
    while (done.load() < 2000) std::this_thread::yield();
    EXPECT_LE(c.most.load(), 2);
    pool.Join();
    pool.Post([&] { ++done; });  // after Join: dropped
  }
  EXPECT_EQ(done.load(), 2000);
}

// Tasks that wait for a later task: with one thread allowed to run they
// would wait for ever, unless waiting ones stop counting.
TEST(HandlerPoolTest, TasksThatWaitDoNotHoldUpTheOnesBehindThem) {
  for (std::size_t running : {1, 3}) {
    SCOPED_TRACE(running);
    HandlerPool pool({.threads = 8, .running = running, .heldAfter = 1ms});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waited{0};
    const int waiting = 5;
    for (int i = 0; i < waiting; ++i) {
      pool.Post([&] {
        released.wait();
        ++waited;
      });
    }
    std::promise<void> ran;
    pool.Post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(1min), std::future_status::ready);
    release.set_value();
    pool.Join();
    EXPECT_EQ(waited.load(), waiting);
  }
}

TEST(HandlerPoolTest, JoinRunsWhatIsQueuedAndWhatTasksPostMeanwhile) {
  std::atomic<int> done{0};
  HandlerPool pool({.threads = 2, .running = 1});
  for (int i = 0; i < 50; ++i) {
    pool.Post([&] {
      ++done;
      pool.Post([&] { ++done; });
    });
  }
  pool.Join();
  EXPECT_EQ(done.load(), 100);
}

// Beyond its bound the queue refuses; tasks given up make room, run at once
// on the thread that posts; the next steps of admitted work always pass.
TEST(HandlerPoolTest, RefusesTasksBeyondItsBoundWhileTheGivenUpOnesMakeRoom) {
  HandlerPool pool({.threads = 1, .running = 1, .queued = 2});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocking{false};
  ASSERT_TRUE(pool.Post([&] {
    blocking = true;
    released.wait();
  }));
  while (!blocking) std::this_thread::yield();

  std::atomic<int> ran{0};
  std::stop_source firstGone;
  std::thread::id firstRanOn;
  EXPECT_TRUE(pool.Post([&] { firstRanOn = std::this_thread::get_id(); }, firstGone.get_token()));
  EXPECT_TRUE(pool.Post([&] { ++ran; }));
  EXPECT_EQ(pool.Queued(), 2u);
  EXPECT_FALSE(pool.Post([&] { ran += 100; }));  // refused: never runs
  pool.PostAlways([&] { ++ran; });               // beyond the bound, too

  firstGone.request_stop();
  EXPECT_TRUE(pool.Post([&] { ++ran; }));  // the given-up one makes room
  EXPECT_EQ(firstRanOn, std::this_thread::get_id());
  EXPECT_EQ(pool.Queued(), 2u);

  release.set_value();
  pool.Join();
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace vnx::platform::http
