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
  const uint64_t ticket = nextTicket_++;
  ++waiting_;
  cv_.wait(lock, [&] { return ticket < admitted_; });
  --waiting_;
  ++out_;
  assert(out_ <= atOnce_);
  return Turn(this);
}

void Turns::giveBack() {
  {
    std::lock_guard lock(mu_);
    assert(out_ > 0);
    --out_;
    ++admitted_;
  }
  // Every waiter checks its own ticket; only the next one in line goes.
  cv_.notify_all();
}

std::size_t Turns::Out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::size_t Turns::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace vnx::platform::base
