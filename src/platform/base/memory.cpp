#include "platform/base/memory.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vnx::platform::base {

namespace {

// Trimming walks every arena and gives pages back with madvise, which
// stops every core for a moment; on the answering thread it would cost the
// answer a good part of its time, and answers at the same moment would
// each pay it. So one thread of its own trims, once the large answers have
// paused for a moment, however many there were.
class trimmer {
 public:
  void Ask() {
    {
      std::lock_guard lock(mu_);
      asked_ = Clock::now();
      pending_ = true;
    }
    cv_.notify_one();
  }

  static trimmer& Get() {
    static trimmer* t = [] {
      auto* made = new trimmer();  // lives as long as the process
      std::thread([made] { made->Run(); }).detach();
      return made;
    }();
    return *t;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kQuiet = std::chrono::milliseconds(500);

  [[noreturn]] void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return pending_; });
      // Until no large answer has ended for a moment.
      while (Clock::now() - asked_ < kQuiet) cv_.wait_until(lock, asked_ + kQuiet);
      pending_ = false;
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  Clock::time_point asked_{};
  bool pending_ = false;
};

}  // namespace

void ReleaseFreeMemory(std::size_t bytes) {
  if (bytes < kLargeAnswerBytes) return;
  trimmer::Get().Ask();
}

}  // namespace vnx::platform::base
