#include "platform/http/handler_pool.h"

#include <algorithm>
#include <utility>

namespace vnx::platform::http {

HandlerPool::HandlerPool(Options options) : options_(options) {
  options_.threads = std::max<std::size_t>(1, options_.threads);
  options_.running = std::clamp<std::size_t>(options_.running, 1, options_.threads);
  options_.heldAfter = std::max(options_.heldAfter, std::chrono::microseconds(100));
  std::lock_guard lock(mu_);
  awake_ = options_.threads;
  workers_.reserve(options_.threads);
  idle_.reserve(options_.threads);
  for (std::size_t i = 0; i < options_.threads; ++i) {
    auto& w = *workers_.emplace_back(std::make_unique<Worker>());
    w.thread = std::thread([this, &w] { Work(w); });
  }
  watcher_ = std::thread([this] { Watch(); });
}

HandlerPool::~HandlerPool() { Join(); }

bool HandlerPool::Post(std::function<void()> task, std::stop_token givenUp) {
  std::vector<std::function<void()>> givenUpTasks;
  std::unique_lock lock(mu_);
  if (ended_ == workers_.size()) {
    lock.unlock();
    return false;  // the task goes with its argument, outside the lock
  }
  if (counted_ >= options_.queued) takeGivenUp(givenUpTasks);
  const bool room = counted_ < options_.queued;
  if (room) push(lock, entry{std::move(task), std::move(givenUp), true});
  if (lock.owns_lock()) lock.unlock();
  for (auto& t : givenUpTasks) {
    t();
    t = nullptr;
  }
  return room;
}

void HandlerPool::PostAlways(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (ended_ == workers_.size()) {
    lock.unlock();
    return;  // the task goes with its argument, outside the lock
  }
  push(lock, entry{std::move(task), {}, false});
}

std::size_t HandlerPool::Queued() const {
  std::lock_guard lock(mu_);
  return counted_;
}

void HandlerPool::takeGivenUp(std::vector<std::function<void()>>& out) {
  auto kept = queue_.begin();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->givenUp.stop_requested()) {
      out.push_back(std::move(it->task));
      if (it->counted) --counted_;
    } else {
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  }
  queue_.erase(kept, queue_.end());
}

void HandlerPool::push(std::unique_lock<std::mutex>& lock, entry e) {
  if (e.counted) ++counted_;
  queue_.push_back(std::move(e));
  Worker* woken = MayWake() ? WakeIdle() : nullptr;
  bool watch = false;
  if (woken == nullptr && !watching_) {
    watching_ = true;
    watch = true;
  }
  lock.unlock();
  if (woken != nullptr) woken->wake.notify_one();
  if (watch) watch_.notify_one();
}

HandlerPool::Worker* HandlerPool::WakeIdle() {
  Worker* w = idle_.back();
  idle_.pop_back();
  w->woken = true;
  ++awake_;
  return w;
}

void HandlerPool::WakeForQueue(std::vector<Worker*>& toNotify) {
  while (toNotify.size() < queue_.size() && MayWake()) toNotify.push_back(WakeIdle());
}

void HandlerPool::Work(Worker& self) {
  std::unique_lock lock(mu_);
  for (;;) {
    // While stopping, every thread helps to run what is left.
    if (!queue_.empty() && (stopping_ || awake_ <= options_.running + held_)) {
      std::function<void()> task = std::move(queue_.front().task);
      if (queue_.front().counted) --counted_;
      queue_.pop_front();
      self.since = Clock::now();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes outside the lock, too
      lock.lock();
      self.since = {};
      if (self.held) {
        self.held = false;
        --held_;
      }
      continue;
    }
    if (stopping_) break;
    --awake_;
    idle_.push_back(&self);
    self.woken = false;
    self.wake.wait(lock, [&] { return self.woken || stopping_; });
    if (!self.woken) {
      idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
      ++awake_;
    }
  }
  --awake_;
  ++ended_;
}

void HandlerPool::Watch() {
  const auto tick = options_.heldAfter / 2;
  std::vector<Worker*> toNotify;
  toNotify.reserve(options_.threads);
  std::unique_lock lock(mu_);
  for (;;) {
    watch_.wait(lock, [&] { return watching_ || stopping_; });
    if (watch_.wait_for(lock, tick, [&] { return stopping_; })) return;
    if (queue_.empty()) {
      watching_ = false;
      continue;
    }
    const auto now = Clock::now();
    for (auto& w : workers_) {
      if (!w->held && w->since != Clock::time_point{} && now - w->since >= options_.heldAfter) {
        w->held = true;
        ++held_;
      }
    }
    WakeForQueue(toNotify);
    if (toNotify.empty()) continue;
    lock.unlock();
    for (Worker* w : toNotify) w->wake.notify_one();
    toNotify.clear();
    lock.lock();
  }
}

void HandlerPool::Join() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  for (auto& w : workers_) w->wake.notify_one();
  watch_.notify_one();
  for (auto& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
  }
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace vnx::platform::http
