#include "platform/base/workers.h"

#include <utility>

namespace vnx::platform::base {

Workers::Workers(std::size_t threads) {
  const std::size_t count = threads == 0 ? 1 : threads;
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  posted_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Workers::Post(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (ending_) {
    lock.unlock();
    return false;  // the task goes with its argument, outside the lock
  }
  queue_.push_back(std::move(task));
  lock.unlock();
  posted_.notify_one();
  return true;
}

void Workers::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    posted_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes outside the lock, too
    lock.lock();
  }
}

}  // namespace vnx::platform::base
