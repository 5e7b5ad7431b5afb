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
// A pool may also share its threads fairly between clients (the heavy
// answers' pool does, server.h): each task posted names its client (the
// address it came from), a client has at most `perClientRunning` tasks on
// the threads at once (the next steps of its admitted work too: they wait
// in its line, never refused) and at most `perClientQueued` posted with
// Post waiting, beyond which its Post is refused, and each thread that becomes free takes the waiting
// task of the client with the fewest tasks on the threads (of those, the
// one that has had the fewest since it came), the next steps of its
// admitted work before its new requests, its longest waiting first. So one client's flood holds a few threads and
// a few places in the line, and everyone else's tasks find a thread about as soon as when it is idle. A task posted
// with PostAlways from a task of the pool is its client's, too. Given-up tasks are taken first: they do next to
// nothing, and their client leaves the line.
//
//   HandlerPool heavy({.threads = 8, .running = 8, .perClientRunning = 4, .perClientQueued = 8});
//   if (!heavy.Post([] { ... }, gone, "192.0.2.7")) answer busy;
//   if (heavy.Admit([] { ... }, gone, "192.0.2.7") == HandlerPool::Admission::kClientFull) answer busy to it alone;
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
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vnx::platform::http {

// The client that a remote address names: its address without the port
// ("192.0.2.7:5100" and "[2001:db8::1]:5100" are "192.0.2.7" and
// "2001:db8::1"; an address without a port is itself).
std::string_view ClientOf(std::string_view remoteAddress);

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
    // For each client: tasks on the threads at once, and tasks posted with
    // Post waiting at once (those given up not counted); 0 for no bound. Either bound makes
    // the pool share its threads between clients (above).
    std::size_t perClientRunning = 0;
    std::size_t perClientQueued = 0;
  };

  explicit HandlerPool(Options options);
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues the task; false, and the task dropped, when `queued` tasks wait
  // already. A task whose `givenUp` is asked to stop no longer counts, and
  // may be run at once by a later Post (see above).
  // In a pool shared between clients, also false when the client has its
  // `perClientQueued` tasks waiting.
  bool Post(std::function<void()> task, std::stop_token givenUp = {}, std::string_view client = {});
  // As Post, saying why a task was refused: the whole line full, or the
  // client's own part of it (which the client alone has filled).
  enum class Admission { kQueued, kLineFull, kClientFull };
  Admission Admit(std::function<void()> task, std::stop_token givenUp = {}, std::string_view client = {});
  // Queues the task whatever waits: the task's client is the given one, or
  // when none is given and the caller is a task of this pool, the caller's.
  void PostAlways(std::function<void()> task, std::string_view client = {});
  // The tasks waiting now that Post counts (some may be given up since).
  std::size_t Queued() const;
  // The client's tasks on the threads now, and waiting now.
  std::size_t Running(std::string_view client) const;
  std::size_t Waiting(std::string_view client) const;
  // The pool whose task the calling thread runs; none off its threads.
  static HandlerPool* Current();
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

  // A client's tasks; kept while it has any on the threads or waiting.
  struct client {
    std::string address;
    std::size_t running = 0;  // on the threads
    std::size_t waiting = 0;  // in queue_
    std::size_t served = 0;   // tasks taken by the threads since it came
  };
  struct entry {
    std::function<void()> task;
    std::stop_token givenUp;
    bool counted = false;     // posted with Post
    client* owner = nullptr;  // in a pool shared between clients
  };
  bool sharedByClients() const { return options_.perClientRunning != 0 || options_.perClientQueued != 0; }
  // The client's record, made when it has none; under mu_. None for a pool
  // not shared between clients.
  client* clientOf(std::string_view address);
  // Forgets a client once it has nothing on the threads or in line.
  void forgetIfIdle(client* c);
  // The client's waiting tasks posted with Post, those given up not; under mu_.
  std::size_t countedWaiting(const client* c) const;
  // Whether a thread may take the entry now.
  bool mayRun(const entry& e) const;
  // The entry a free thread takes next, queue_.end() when none may run
  // now; under mu_.
  std::deque<entry>::iterator next();
  // The entries a free thread may take now; under mu_.
  std::size_t runnable() const;
  // Takes the entry out of the queue, counted as running; under mu_.
  entry take(std::deque<entry>::iterator it);
  // Takes the given-up tasks out of the queue, into `out`, and the clients
  // whose count fell into `touched`; under mu_.
  void takeGivenUp(std::vector<std::function<void()>>& out, std::vector<client*>& touched);
  // Queues the entry and wakes a thread for it; releases the lock.
  void push(std::unique_lock<std::mutex>& lock, entry e);

  Options options_;
  mutable std::mutex mu_;
  std::deque<entry> queue_;
  std::size_t counted_ = 0;  // entries of queue_ posted with Post
  // The clients with tasks on the threads or waiting; their records do not
  // move while they are kept (the entries point to them).
  std::unordered_map<std::string, client> clients_;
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
