#include "platform/base/turns.h"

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

Turns::Turn Turns::Take() {
  std::unique_lock lock(mu_);
  if (out_ < atOnce_ && line_.empty()) {
    ++out_;
    return Turn(this);
  }
  waiter self;
  line_.push_back(&self);
  self.cv.wait(lock, [&] { return self.admitted; });
  // The turn was handed over as it was: out_ counts it still.
  return Turn(this);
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
