#pragma once

// The threads that run request handlers. Most handlers are done within a
// fraction of a millisecond, and for them the cheapest pool is one with no
// more threads awake than there are cores: a thread that finds the next task
// waiting takes it without sleeping, and no task has to wake a thread. Some
// handlers wait, though (for the write lock, on a password hash, on a large
// document), and those must not hold up the rest.
//
// So the pool has many threads but keeps only `running` of them awake. A
// task that has run for longer than `heldAfter` no longer counts as running:
// a watching thread, awake only while tasks wait, notices it and wakes
// another thread for the waiting tasks. A thread done with its task goes back
// to sleep when more threads are awake than are allowed. The most recently
// idle thread is the first woken, so the awake ones stay warm.
//
// The tasks that may wait at once are bounded (`queued`): beyond, Post
// refuses, and the caller answers "busy" at once instead of letting the
// wait grow without end. Tasks whose work nobody wants any more (their
// client has gone, `givenUp`) do not count: when the queue is full they
// are run at once, on the thread that posts, to make room; so such a task
// must then do next to nothing (hand what it holds back to its owner).
//
//   HandlerPool pool({.threads = 32, .running = 8, .queued = 1024});
//   if (!pool.Post([] { ... }, gone)) answer busy;
//   pool.PostAlways([] { ... });  // the next step of work already admitted
//   pool.Join();                  // runs what is queued, then ends the threads
//
// Tasks must not throw. Tasks posted once the threads have ended are dropped.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vnx::platform::http {

class HandlerPool {
 public:
  struct Options {
    std::size_t threads = 16;
    // Threads awake at once, not counting those held by long tasks (at
    // least one, at most `threads`).
    std::size_t running = 1;
    std::chrono::microseconds heldAfter{std::chrono::milliseconds(5)};
    // Tasks posted with Post that may wait at once, those given up not
    // counted.
    std::size_t queued = SIZE_MAX;
  };

  explicit HandlerPool(Options options);
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues the task; false, and the task dropped, when `queued` tasks wait
  // already. A task whose `givenUp` is asked to stop no longer counts, and
  // may be run at once by a later Post (see above).
  bool Post(std::function<void()> task, std::stop_token givenUp = {});
  // Queues the task whatever waits.
  void PostAlways(std::function<void()> task);
  // The tasks waiting now that Post counts (some may be given up since).
  std::size_t Queued() const;
  // Runs every queued task (and those they post meanwhile), then ends the
  // threads. Not to be called from a task.
  void Join();

 private:
  using Clock = std::chrono::steady_clock;
  struct Worker {
    std::condition_variable wake;
    bool woken = false;
    bool held = false;
    // When its task began; the epoch while it runs none.
    Clock::time_point since{};
    std::thread thread;
  };

  void Work(Worker& self);
  void Watch();
  // Wakes idle threads while tasks wait and fewer are awake than allowed.
  // Returns the ones to notify once the lock is released.
  void WakeForQueue(std::vector<Worker*>& toNotify);
  bool MayWake() const { return awake_ < options_.running + held_ && !idle_.empty(); }
  // Takes the most recently idle thread off the idle list, counted awake;
  // the caller notifies it once the lock is released.
  Worker* WakeIdle();

  struct entry {
    std::function<void()> task;
    std::stop_token givenUp;
    bool counted = false;  // posted with Post
  };
  // Takes the given-up tasks out of the queue, into `out`; under mu_.
  void takeGivenUp(std::vector<std::function<void()>>& out);
  // Queues the entry and wakes a thread for it; releases the lock.
  void push(std::unique_lock<std::mutex>& lock, entry e);

  Options options_;
  mutable std::mutex mu_;
  std::deque<entry> queue_;
  std::size_t counted_ = 0;  // entries of queue_ posted with Post
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the most recently idle last
  std::size_t awake_ = 0;      // threads not waiting in idle_
  std::size_t held_ = 0;       // awake threads whose task has run for longer than heldAfter
  std::size_t ended_ = 0;      // threads that have left their loop
  bool stopping_ = false;
  bool watching_ = false;  // whether the watcher is counting held threads
  std::condition_variable watch_;
  std::thread watcher_;
};

}  // namespace vnx::platform::http
