#include "platform/base/turns.h"

#include <algorithm>
#include <cassert>

namespace vnx::platform::base {

Turns::Turn& Turns::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    End();
    turns_ = other.turns_;
    other.turns_ = nullptr;
  }
  return *this;
}

void Turns::Turn::End() {
  if (turns_ == nullptr) return;
  turns_->giveBack();
  turns_ = nullptr;
}

Turns::Turn Turns::Take(std::stop_token gone) {
  waiter self;
  std::unique_lock lock(mu_);
  if (gone.stop_requested()) return Turn();
  if (out_ < atOnce_ && line_.empty()) {
    ++out_;
    return Turn(this);
  }
  line_.push_back(&self);
  if (!gone.stop_possible()) {
    self.cv.wait(lock, [&] { return self.admitted; });
    // The turn was handed over as it was: out_ counts it still.
    return Turn(this);
  }
  // The callback takes the lock, and a stop asked before it is made runs it
  // at once, on this thread: it is made outside the lock. Its end waits for
  // a run under way on another thread, which needs the lock: so it ends
  // outside the lock, too, and `self` outlives it.
  lock.unlock();
  {
    std::stop_callback leaveWhenGone(gone, [this, &self] { leave(self); });
    lock.lock();
    self.cv.wait(lock, [&] { return self.admitted || self.left; });
    lock.unlock();
  }
  return self.admitted ? Turn(this) : Turn();
}

Turns::Turn Turns::TryTake() {
  std::lock_guard lock(mu_);
  if (out_ >= atOnce_ || !line_.empty()) return Turn();
  ++out_;
  return Turn(this);
}

void Turns::leave(waiter& w) {
  std::lock_guard lock(mu_);
  if (w.admitted || w.left) return;
  line_.erase(std::find(line_.begin(), line_.end(), &w));
  w.left = true;
  w.cv.notify_one();
}

void Turns::giveBack() {
  std::lock_guard lock(mu_);
  assert(out_ > 0);
  if (line_.empty()) {
    --out_;
    return;
  }
  waiter* next = line_.front();
  line_.pop_front();
  next->admitted = true;
  // Under the lock: the waiter, once it sees it is admitted, returns and
  // takes its condition variable with it.
  next->cv.notify_one();
}

std::size_t Turns::Out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::size_t Turns::Waiting() const {
  std::lock_guard lock(mu_);
  return line_.size();
}

}  // namespace vnx::platform::base
