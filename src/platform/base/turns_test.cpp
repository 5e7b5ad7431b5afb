#include "platform/base/turns.h"

#include <atomic>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

// Waits, without a fixed sleep, until the condition holds.
template <class F>
void pollUntil(F condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(Turns, GivesNoMoreThanItsNumberAtOnce) {
  Turns turns(2);
  Turns::Turn a = turns.Take();
  Turns::Turn b = turns.Take();
  EXPECT_EQ(turns.Out(), 2u);

  std::atomic<bool> third{false};
  std::thread t([&] {
    Turns::Turn c = turns.Take();
    third = true;
  });
  pollUntil([&] { return turns.Waiting() == 1; });
  EXPECT_FALSE(third);
  EXPECT_EQ(turns.Out(), 2u);

  a.End();
  t.join();
  EXPECT_TRUE(third);
  EXPECT_EQ(turns.Waiting(), 0u);
  EXPECT_EQ(turns.Out(), 1u);  // b's; the third ended with its thread
}

TEST(Turns, ServesTheWaitingInTheOrderTheyAsked) {
  Turns turns(1);
  Turns::Turn first = turns.Take();
  std::mutex mu;
  std::vector<int> order;
  std::vector<Turns::Turn> held(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      Turns::Turn turn = turns.Take();
      std::lock_guard lock(mu);
      order.push_back(i);
      held[static_cast<std::size_t>(i)] = std::move(turn);
    });
    // The next asks only once this one waits in line.
    pollUntil([&] { return turns.Waiting() == static_cast<std::size_t>(i + 1); });
  }
  first.End();
  for (int i = 0; i < 3; ++i) {
    pollUntil([&] {
      std::lock_guard lock(mu);
      return order.size() == static_cast<std::size_t>(i + 1);
    });
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(order.back(), i);
      EXPECT_EQ(turns.Out(), 1u);
      held[static_cast<std::size_t>(i)].End();  // the next one's turn
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(turns.Out(), 0u);
}

TEST(Turns, MovedTurnIsGivenBackOnce) {
  Turns turns(1);
  Turns::Turn a = turns.Take();
  Turns::Turn b = std::move(a);
  EXPECT_FALSE(a.Held());
  EXPECT_TRUE(b.Held());
  a.End();
  EXPECT_EQ(turns.Out(), 1u);
  b = Turns::Turn();
  EXPECT_EQ(turns.Out(), 0u);
  Turns::Turn again = turns.Take();  // free again
  EXPECT_TRUE(again.Held());
}

// A waiter whose work is no longer wanted leaves the line without a turn,
// and the turn given back afterwards goes to the one behind it.
TEST(Turns, AWaiterAskedToStopLeavesTheLineWithoutATurn) {
  Turns turns(1);
  Turns::Turn first = turns.Take();
  std::stop_source gone;
  std::atomic<bool> leftWithout{false};
  std::thread leaving([&] {
    Turns::Turn turn = turns.Take(gone.get_token());
    leftWithout = !turn.Held();
  });
  pollUntil([&] { return turns.Waiting() == 1; });
  std::atomic<bool> behindHasIt{false};
  std::thread behind([&] {
    Turns::Turn turn = turns.Take();
    behindHasIt = true;
  });
  pollUntil([&] { return turns.Waiting() == 2; });
  gone.request_stop();
  leaving.join();
  EXPECT_TRUE(leftWithout);
  EXPECT_EQ(turns.Waiting(), 1u);
  EXPECT_EQ(turns.Out(), 1u);
  first.End();
  behind.join();
  EXPECT_TRUE(behindHasIt);
  EXPECT_EQ(turns.Out(), 0u);

  // Asked to stop before: no turn, even when one is free.
  EXPECT_FALSE(turns.Take(gone.get_token()).Held());
  EXPECT_EQ(turns.Out(), 0u);
}

TEST(Turns, TryTakeGivesAFreeTurnAndNeverWaits) {
  Turns turns(1);
  Turns::Turn a = turns.TryTake();
  EXPECT_TRUE(a.Held());
  EXPECT_FALSE(turns.TryTake().Held());
  EXPECT_EQ(turns.Waiting(), 0u);
  a.End();
  EXPECT_TRUE(turns.TryTake().Held());
  EXPECT_EQ(turns.Out(), 0u);  // the temporary's turn went with it
}

TEST(Turns, NoneIsAtLeastOne) {
  Turns turns(0);
  EXPECT_EQ(turns.AtOnce(), 1u);
  Turns::Turn a = turns.Take();
  EXPECT_TRUE(a.Held());
}

}  // namespace
}  // namespace vnx::platform::base
