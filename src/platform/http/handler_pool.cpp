/*
 * Posted tasks go through Admit or PostAlways into push, which queues them under mu_ and wakes an
 * idle thread if the limit on awake threads allows it, or else the watcher. Each worker loops in
 * Work: next() picks an entry, take() moves its counts from waiting to running, and the task runs
 * with mu_ released. Watch marks tasks that run too long as held, which raises the limit and lets
 * another thread wake. Join sets stopping_, after which the client limits no longer apply and
 * workers leave once the queue is empty.
 */
#include "platform/http/handler_pool.h"

#include <algorithm>
#include <cassert>
#include <tuple>
#include <utility>

namespace vnx::platform::http {

namespace {

// The pool, and the client, of the task this thread runs.
thread_local HandlerPool* currentPool = nullptr;
// Kept as void* because the client record is a private type of HandlerPool and cannot be named
// here.
thread_local void* currentClient = nullptr;

}  // namespace

std::string_view ClientOf(std::string_view remoteAddress) {
  if (remoteAddress.starts_with('[')) {
    const auto close = remoteAddress.find(']');
    // For "[2001:db8::1]:5100" the bracket closes at index 12, so 11 characters are taken from
    // index 1.
    if (close != std::string_view::npos) return remoteAddress.substr(1, close - 1);
    return remoteAddress;
  }
  const auto colon = remoteAddress.find(':');
  // More than one colon: an IPv6 address without a port.
  if (colon == std::string_view::npos || remoteAddress.find(':', colon + 1) != std::string_view::npos) {
    return remoteAddress;
  }
  return remoteAddress.substr(0, colon);
}

HandlerPool* HandlerPool::Current() { return currentPool; }

HandlerPool::HandlerPool(Options options) : options_(options) {
  options_.threads = std::max<std::size_t>(1, options_.threads);
  // The clamp needs its upper bound to be at least 1, so threads is raised first.
  options_.running = std::clamp<std::size_t>(options_.running, 1, options_.threads);
  options_.heldAfter = std::max(options_.heldAfter, std::chrono::microseconds(100));
  // The new threads block on this lock in Work and Watch until the constructor has filled
  // workers_.
  std::lock_guard lock(mu_);
  // Every thread starts out counted as awake; those beyond the limit put themselves to sleep in
  // Work.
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

bool HandlerPool::Post(std::function<void()> task, std::stop_token givenUp, std::string_view client) {
  return Admit(std::move(task), std::move(givenUp), client) == Admission::kQueued;
}

HandlerPool::Admission HandlerPool::Admit(std::function<void()> task, std::stop_token givenUp,
                                          std::string_view client) {
  std::vector<std::function<void()>> givenUpTasks;
  std::unique_lock lock(mu_);
  // Until the last thread has left its loop, a stopping pool still accepts tasks, and the
  // remaining threads run them.
  if (ended_ == workers_.size()) {
    lock.unlock();
    return Admission::kLineFull;  // the task goes with its argument, outside the lock
  }
  HandlerPool::client* owner = clientOf(client);
  const auto lineFull = [&] { return counted_ >= options_.queued; };
  const auto clientFull = [&] {
    // The waiting count also includes PostAlways and given-up tasks, so it is never below the
    // exact count. Testing it first avoids scanning the queue in the usual case.
    return owner != nullptr && options_.perClientQueued != 0 && owner->waiting >= options_.perClientQueued &&
           countedWaiting(owner) >= options_.perClientQueued;
  };
  std::vector<HandlerPool::client*> touched;
  // This clears given-up tasks of all clients, not just the poster's, and then both bounds are
  // tested again.
  if (lineFull() || clientFull()) takeGivenUp(givenUpTasks, touched);
  const Admission admission =
      lineFull() ? Admission::kLineFull : (clientFull() ? Admission::kClientFull : Admission::kQueued);
  const bool room = admission == Admission::kQueued;
  // The clients left with nothing are forgotten, each once; the poster's
  // own is kept for its task.
  if (!room) touched.push_back(owner);
  std::sort(touched.begin(), touched.end());
  // A client that lost several tasks appears several times, and a second forgetIfIdle would read a
  // record already erased.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (HandlerPool::client* c : touched) {
    if (!(room && c == owner)) forgetIfIdle(c);
  }
  if (room) push(lock, entry{std::move(task), std::move(givenUp), true, owner});
  if (lock.owns_lock()) lock.unlock();
  // These run without the lock, so a task may itself call into the pool; mu_ is not recursive.
  for (auto& t : givenUpTasks) {
    t();
    t = nullptr;
  }
  return admission;
}

void HandlerPool::PostAlways(std::function<void()> task, std::string_view client) {
  std::unique_lock lock(mu_);
  if (ended_ == workers_.size()) {
    lock.unlock();
    return;  // the task goes with its argument, outside the lock
  }
  HandlerPool::client* owner = nullptr;
  if (!client.empty()) {
    owner = clientOf(client);
  } else if (currentPool == this && sharedByClients()) {
    // The record is still there, because the running task keeps its client's running count above
    // zero.
    owner = static_cast<HandlerPool::client*>(currentClient);
  }
  push(lock, entry{std::move(task), {}, false, owner});
}

std::size_t HandlerPool::Queued() const {
  std::lock_guard lock(mu_);
  return counted_;
}

std::size_t HandlerPool::Running(std::string_view client) const {
  std::lock_guard lock(mu_);
  auto it = clients_.find(std::string(client));
  return it == clients_.end() ? 0 : it->second.running;
}

std::size_t HandlerPool::Waiting(std::string_view client) const {
  std::lock_guard lock(mu_);
  auto it = clients_.find(std::string(client));
  return it == clients_.end() ? 0 : it->second.waiting;
}

HandlerPool::client* HandlerPool::clientOf(std::string_view address) {
  if (!sharedByClients() || address.empty()) return nullptr;
  auto [it, made] = clients_.try_emplace(std::string(address));
  // The record carries its own key so that forgetIfIdle can erase it from a pointer alone.
  if (made) it->second.address = it->first;
  return &it->second;
}

void HandlerPool::forgetIfIdle(client* c) {
  if (c == nullptr || c->running != 0 || c->waiting != 0) return;
  clients_.erase(c->address);
}

std::size_t HandlerPool::countedWaiting(const client* c) const {
  std::size_t n = 0;
  for (const entry& e : queue_) {
    if (e.owner == c && e.counted && !e.givenUp.stop_requested()) ++n;
  }
  return n;
}

// A given-up task may run even when its client is at its limit.
bool HandlerPool::mayRun(const entry& e) const {
  if (e.owner == nullptr || options_.perClientRunning == 0) return true;
  return e.owner->running < options_.perClientRunning || e.givenUp.stop_requested();
}

std::deque<HandlerPool::entry>::iterator HandlerPool::next() {
  if (stopping_ || !sharedByClients()) return queue_.begin();
  // A given-up task first, then a task of the client with the fewest on
  // the threads, of those the one that has had the fewest turns since it
  // came: the next step of its admitted work before a new request (so that
  // what it holds is done and let go first), the longest waiting first.
  auto best = queue_.end();
  // Tuples compare from left to right: {0, 3, true} beats {1, 4, false}, so fewer running tasks
  // outweigh being a next step. As false sorts before true, PostAlways entries win when the first
  // two are equal.
  std::tuple<std::size_t, std::size_t, bool> fewest{SIZE_MAX, SIZE_MAX, true};
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->givenUp.stop_requested()) return it;
    if (!mayRun(*it)) continue;
    const std::tuple<std::size_t, std::size_t, bool> had =
        it->owner == nullptr
            ? std::tuple<std::size_t, std::size_t, bool>{0, 0, it->counted}
            : std::tuple<std::size_t, std::size_t, bool>{it->owner->running, it->owner->served, it->counted};
    // The strict comparison keeps the earlier entry on a tie, which gives longest waiting first.
    if (had < fewest) {
      fewest = had;
      best = it;
    }
  }
  return best;
}

// Each entry is judged alone: a client with one slot left and three tasks waiting counts as three.
// A thread woken in excess finds nothing to take and goes idle again.
std::size_t HandlerPool::runnable() const {
  if (stopping_ || !sharedByClients()) return queue_.size();
  return static_cast<std::size_t>(
      std::count_if(queue_.begin(), queue_.end(), [&](const entry& e) { return mayRun(e); }));
}

HandlerPool::entry HandlerPool::take(std::deque<entry>::iterator it) {
  entry e = std::move(*it);
  queue_.erase(it);
  if (e.counted) {
    assert(counted_ > 0 && "a counted task is counted once");
    --counted_;
  }
  if (e.owner != nullptr) {
    assert(e.owner->waiting > 0 && "a client's task in line is counted as waiting");
    --e.owner->waiting;
    ++e.owner->running;
    ++e.owner->served;
  }
  return e;
}

// Compacts the queue in place and keeps the order of what stays: from A, G, B with G given up, B
// moves into G's slot and the tail is erased.
void HandlerPool::takeGivenUp(std::vector<std::function<void()>>& out, std::vector<client*>& touched) {
  auto kept = queue_.begin();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->givenUp.stop_requested()) {
      out.push_back(std::move(it->task));
      if (it->counted) {
        assert(counted_ > 0 && "a counted task is counted once");
        --counted_;
      }
      if (it->owner != nullptr) {
        assert(it->owner->waiting > 0 && "a client's task in line is counted as waiting");
        --it->owner->waiting;
        // Its record is forgotten by the caller, who may still use it.
        touched.push_back(it->owner);
      }
    } else {
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  }
  queue_.erase(kept, queue_.end());
}

void HandlerPool::push(std::unique_lock<std::mutex>& lock, entry e) {
  if (e.counted) ++counted_;
  if (e.owner != nullptr) ++e.owner->waiting;
  // Asked before the entry is moved into the queue, since e is emptied by the move.
  const bool runsNow = mayRun(e);
  queue_.push_back(std::move(e));
  Worker* woken = runsNow && MayWake() ? WakeIdle() : nullptr;
  bool watch = false;
  // With no thread woken, the task depends on an awake thread getting free or on the watcher
  // finding a held one. The flag spares later posters from notifying it again.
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
  // Counted here and not by the woken thread, so that another post sees the place as taken before
  // that thread gets to run.
  ++awake_;
  return w;
}

void HandlerPool::WakeForQueue(std::vector<Worker*>& toNotify) {
  // The list must come in empty, as its size is the number of threads woken so far.
  const std::size_t waiting = runnable();
  while (toNotify.size() < waiting && MayWake()) toNotify.push_back(WakeIdle());
}

void HandlerPool::Work(Worker& self) {
  currentPool = this;
  std::unique_lock lock(mu_);
  for (;;) {
    // While stopping, every thread helps to run what is left.
    auto it = queue_.end();
    // This thread is itself part of awake_, hence <= here but < in MayWake. With running = 2 and 8
    // threads awake, six go idle before the other two take tasks.
    if (!queue_.empty() && (stopping_ || awake_ <= options_.running + held_)) it = next();
    if (it != queue_.end()) {
      entry e = take(it);
      self.since = Clock::now();
      currentClient = e.owner;
      lock.unlock();
      e.task();
      e.task = nullptr;  // what it holds goes outside the lock, too
      lock.lock();
      currentClient = nullptr;
      self.since = {};
      // Giving back the held place lowers the limit: with running = 1, two awake and one held, 2
      // <= 1 now fails and this thread goes idle.
      if (self.held) {
        self.held = false;
        assert(held_ > 0 && "a held thread is counted once");
        --held_;
      }
      if (e.owner != nullptr) {
        assert(e.owner->running > 0 && "a client's task on a thread is counted as running");
        --e.owner->running;
        forgetIfIdle(e.owner);
      }
      continue;
    }
    // While stopping, next() returns the front of the queue, so this is reached only when the
    // queue is empty.
    if (stopping_) break;
    assert(awake_ > 0 && "a thread going idle was awake");
    --awake_;
    idle_.push_back(&self);
    self.woken = false;
    self.wake.wait(lock, [&] { return self.woken || stopping_; });
    // Woken by Join and not by WakeIdle, so the thread must leave the idle list and count itself
    // awake on its own.
    if (!self.woken) {
      idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
      ++awake_;
    }
  }
  --awake_;
  ++ended_;
}

void HandlerPool::Watch() {
  // Half the threshold bounds the delay: at 5 ms the check comes every 2.5 ms, so a task is marked
  // after about 7.5 ms at the latest while the watcher is active.
  const auto tick = options_.heldAfter / 2;
  std::vector<Worker*> toNotify;
  toNotify.reserve(options_.threads);
  std::unique_lock lock(mu_);
  for (;;) {
    watch_.wait(lock, [&] { return watching_ || stopping_; });
    if (watch_.wait_for(lock, tick, [&] { return stopping_; })) return;
    if (runnable() == 0) {
      // Cleared under the lock, so the next push that wakes no thread notifies the watcher again.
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
    // Set under the lock so that a thread between testing its condition and sleeping cannot miss
    // the notification.
    stopping_ = true;
  }
  for (auto& w : workers_) w->wake.notify_one();
  watch_.notify_one();
  for (auto& w : workers_) {
    // After an earlier Join the threads are no longer joinable, so the destructor's call passes
    // over them.
    if (w->thread.joinable()) w->thread.join();
  }
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace vnx::platform::http
