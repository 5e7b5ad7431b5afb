#include "platform/http/handler_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// A pool shared between clients: one client's flood holds its few threads
// and places of the line, beyond which its own tasks are refused, and
// every other client's task takes the next free thread before it.
TEST(HandlerPoolTest, OneClientsFloodLeavesTheOthersTheirShare) {
  HandlerPool pool({.threads = 3, .running = 3, .perClientRunning = 2, .perClientQueued = 3});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> order;
  auto task = [&](std::string name, bool blocks) {
    return [&, name = std::move(name), blocks] {
      if (blocks) released.wait();
      std::lock_guard lock(mu);
      order.push_back(name);
    };
  };
  // The flood: two on the threads, three in line, the next refused.
  ASSERT_TRUE(pool.Post(task("a1", true), {}, "a"));
  ASSERT_TRUE(pool.Post(task("a2", true), {}, "a"));
  while (pool.Running("a") < 2) std::this_thread::yield();
  for (const char* name : {"a3", "a4", "a5"}) EXPECT_TRUE(pool.Post(task(name, false), {}, "a")) << name;
  EXPECT_EQ(pool.Waiting("a"), 3u);
  EXPECT_FALSE(pool.Post(task("refused", false), {}, "a"));
  // Its next steps are never refused, and wait in its line, but do not
  // count among its requests waiting.
  pool.PostAlways(task("a6", false), "a");
  EXPECT_EQ(pool.Waiting("a"), 4u);
  EXPECT_FALSE(pool.Post(task("refused", false), {}, "a"));

  // Another client is served at once, on the thread the flood may not take.
  std::promise<void> bDone;
  ASSERT_TRUE(pool.Post([&] { bDone.set_value(); }, {}, "b"));
  bDone.get_future().wait();
  EXPECT_EQ(pool.Waiting("a"), 4u);

  // A third client's task, posted after the flood's, goes first once a
  // thread is free: its client has none on the threads.
  std::promise<void> cBlock;
  std::shared_future<void> cReleased = cBlock.get_future().share();
  ASSERT_TRUE(pool.Post(
      [&] {
        cReleased.wait();
        std::lock_guard lock(mu);
        order.push_back("c1");
      },
      {}, "c"));
  while (pool.Running("c") < 1) std::this_thread::yield();  // the free third thread
  ASSERT_TRUE(pool.Post(task("c2", false), {}, "c"));
  ASSERT_TRUE(pool.Post(task("d1", false), {}, "d"));
  cBlock.set_value();  // c1 ends: d1 (none running, none had) before c2 and the flood
  while (true) {
    std::lock_guard lock(mu);
    if (order.size() >= 3) break;
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(order[0], "c1");
    EXPECT_EQ(order[1], "d1");
    EXPECT_EQ(order[2], "c2");
  }
  release.set_value();
  pool.Join();
  EXPECT_EQ(order.size(), 9u);
  EXPECT_EQ(std::count(order.begin(), order.end(), "refused"), 0);
  EXPECT_EQ(pool.Running("a") + pool.Waiting("a") + pool.Running("c") + pool.Waiting("c"), 0u);
}

// A client's given-up tasks leave its line: they make room for its next,
// run first, and its record is forgotten once it has nothing left.
TEST(HandlerPoolTest, AClientsGivenUpTasksLeaveItsLine) {
  HandlerPool pool({.threads = 1, .running = 1, .perClientRunning = 1, .perClientQueued = 1});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Post([&] { released.wait(); }, {}, "a"));
  while (pool.Running("a") < 1) std::this_thread::yield();
  std::stop_source gone;
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.Post([&] { ran += 10; }, gone.get_token(), "a"));
  EXPECT_FALSE(pool.Post([&] { ran += 100; }, {}, "a"));
  gone.request_stop();
  EXPECT_TRUE(pool.Post([&] { ++ran; }, {}, "a"));  // the given-up one counts no more
  EXPECT_EQ(pool.Waiting("a"), 2u);
  release.set_value();
  pool.Join();
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(pool.Running("a"), 0u);
  EXPECT_EQ(pool.Waiting("a"), 0u);
}

// A task posted from a task of the pool is its client's, and the pool
// that runs a task is known on its thread.
TEST(HandlerPoolTest, ATasksNextStepsAreItsClients) {
  HandlerPool pool({.threads = 2, .running = 2, .perClientRunning = 1, .perClientQueued = 4});
  EXPECT_EQ(HandlerPool::Current(), nullptr);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<HandlerPool*> seen{nullptr};
  std::atomic<bool> stepRan{false};
  ASSERT_TRUE(pool.Post(
      [&] {
        seen = HandlerPool::Current();
        HandlerPool::Current()->PostAlways([&] { stepRan = true; });
        released.wait();
      },
      {}, "a"));
  while (pool.Running("a") < 1 || pool.Waiting("a") < 1) std::this_thread::yield();
  // The step waits for its client's one thread, though the other is free.
  EXPECT_FALSE(stepRan);
  EXPECT_EQ(seen, &pool);
  release.set_value();
  pool.Join();
  EXPECT_TRUE(stepRan);
}

// Within a client's share, the next step of its admitted work goes before
// a new request of its own that waited longer: what it holds is done and
// let go first.
TEST(HandlerPoolTest, AClientsNextStepsGoBeforeItsNewRequests) {
  HandlerPool pool({.threads = 1, .running = 1, .perClientRunning = 1, .perClientQueued = 4});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](std::string name) {
    return [&, name = std::move(name)] {
      std::lock_guard lock(mu);
      order.push_back(name);
    };
  };
  ASSERT_TRUE(pool.Post([&] { released.wait(); }, {}, "a"));
  while (pool.Running("a") < 1) std::this_thread::yield();
  ASSERT_TRUE(pool.Post(note("request"), {}, "a"));
  pool.PostAlways(note("step"), "a");
  release.set_value();
  // Both run before the pool ends (which runs what is left in order).
  while (pool.Running("a") + pool.Waiting("a") > 0) std::this_thread::yield();
  pool.Join();
  EXPECT_EQ(order, (std::vector<std::string>{"step", "request"}));
}

TEST(HandlerPoolTest, AClientIsItsAddressWithoutThePort) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"192.0.2.7:5100", "192.0.2.7"},
      {"[2001:db8::1]:5100", "2001:db8::1"},
      {"192.0.2.7", "192.0.2.7"},
      {"2001:db8::1", "2001:db8::1"},
      {"", ""},
      {"[::1", "[::1"},
  };
  for (const auto& [address, client] : cases) EXPECT_EQ(ClientOf(address), client) << address;
}

}  // namespace
}  // namespace vnx::platform::http
