#pragma once

// The next batch of a streamed list, read on a thread of its own while the
// batch before is written and sent: for a long list, reading takes about as
// long as writing and sending together, and each would otherwise wait for
// the other. Each read takes a turn of the heavy answers (heavy_answers.h).
// The thread is made once per list; where none can be made, each batch is
// read when it is waited for.
//
//   batchAhead<Protocol> ahead([&](std::vector<Protocol>& into) { return reader.NextInto(500, into); });
//   ahead.Start(next);   // next is the reader's until Wait returns
//   write(current);
//   auto r = ahead.Wait();

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/turns.h"
#include "web/handler/heavy_answers.h"

namespace vnx::web::handler::json {

template <class Record>
class batchAhead {
 public:
  // Reads the next batch into its argument, which it may find holding the
  // batch before last.
  using Read = std::function<platform::base::Result<void>(std::vector<Record>&)>;

  explicit batchAhead(Read read) : read_(std::move(read)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Read in Wait instead.
    }
  }
  ~batchAhead() { Stop(); }
  batchAhead(const batchAhead&) = delete;
  batchAhead& operator=(const batchAhead&) = delete;

  // Ends the thread once the read under way, which uses the reader and the
  // batch, is done (one still waiting for its turn reads nothing once it has
  // it). An answer given up on the way, whose client went away, can be
  // dropped on a network thread: this is the one wait it makes there.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Begins reading the next batch into `into`, which stays untouched by
  // anyone else until Wait returns.
  void Start(std::vector<Record>& into) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      into_ = &into;
      done_ = false;
    }
    changed_.notify_all();
  }
  // The outcome of the read begun last, once it is done.
  platform::base::Result<void> Wait() {
    if (!thread_.joinable()) return read(*std::exchange(into_, nullptr));
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return done_; });
    return std::move(result_);
  }

 private:
  platform::base::Result<void> read(std::vector<Record>& into) {
    platform::base::Turns::Turn turn = HeavyAnswers().Take();
    if (stop_) return {};
    return read_(into);
  }

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || into_ != nullptr; });
      if (stop_) return;
      std::vector<Record>& into = *std::exchange(into_, nullptr);
      lock.unlock();
      platform::base::Result<void> r = read(into);
      lock.lock();
      result_ = std::move(r);
      done_ = true;
      changed_.notify_all();
    }
  }

  Read read_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Record>* into_ = nullptr;  // the batch to read, until the read begins
  bool done_ = false;                    // the read begun last is done
  std::atomic<bool> stop_ = false;
  platform::base::Result<void> result_;
  std::thread thread_;  // last: it starts when everything else is there
};

}  // namespace vnx::web::handler::json
