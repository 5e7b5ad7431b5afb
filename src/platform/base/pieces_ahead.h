#pragma once

// The pieces of a long text made ahead on a few threads of their own while
// the pieces before are sent, and handed on in their order whatever order
// they are done in: for a list read from a database a batch at a time,
// reading a batch takes longer than sending it, so a single thread making
// the pieces ahead would still keep the answer waiting.
//
// The pieces' work is taken in order by one thread at a time (Take); each
// thread then makes its piece (Make) in a turn of the given Turns, and
// makes no other until its piece is handed on. So at most one piece a
// thread is held, whatever the text's length.
//
//   PiecesAhead<Keys, std::vector<Case>> ahead(heavy, 3, [&] { return next keys or nullopt; },
//                                              [&](const Keys& keys, std::vector<Case>& cases, std::string& text) {
//                                                read cases of keys; write them into text;
//                                              });
//   ahead.Begin();
//   for (;;) { auto more = ahead.Next(piece); if (!more.Ok() || !*more) break; send(piece); }

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/turns.h"

namespace vnx::platform::base {

// Work: what one piece is made from (a batch's keys). Scratch: what a
// thread keeps from one piece to its next (the batch's records, whose
// memory then serves again).
template <class Work, class Scratch>
class PiecesAhead {
 public:
  // The work of the next piece; none once there is no more. Called by one
  // thread at a time, in the pieces' order.
  using Take = std::function<std::optional<Work>()>;
  // Makes the piece of the work into `text` (empty when called). Called
  // for different pieces on several threads at once.
  using Make = std::function<Result<void>(const Work&, Scratch&, std::string& text)>;

  // Nothing is taken before Begin.
  PiecesAhead(Turns& turns, std::size_t threads, Take take, Make make)
      : turns_(turns), take_(std::move(take)), make_(std::move(make)), slots_(threads == 0 ? 1 : threads) {}
  ~PiecesAhead() { Stop(); }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  // Takes the first piece's work and, unless there is none, starts the
  // threads; where none can be made, each piece is made when Next asks for
  // it.
  void Begin() {
    std::lock_guard<std::mutex> lock(mu_);
    first_ = take_();
    if (!first_) {
      ended_ = true;
      return;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      try {
        threads_.emplace_back([this, i] { run(slots_[i]); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // Ends the threads once the pieces under way are made (a thread still
  // waiting for its turn makes nothing once it has it) and lets go of what
  // they hold. A text given up on the way, whose client went away, can be
  // dropped on a network thread: this is the one wait it makes there.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    slots_.clear();
  }

  // The next piece in order, swapped into `out` (whose room then serves a
  // later piece); empty pieces are passed over. False once every piece is
  // handed on (and after Stop); the error of a piece that failed, which
  // ends the text.
  Result<bool> Next(std::string& out) {
    std::unique_lock<std::mutex> lock(mu_);
    if (slots_.empty()) return false;
    if (threads_.empty()) return makeHere(lock, out);
    for (;;) {
      if (slot* made = madeNext(); made != nullptr) {
        if (!made->result.Ok()) {
          failed_ = true;
          changed_.notify_all();
          return std::move(made->result).Err();
        }
        std::swap(out, made->text);
        made->at = phase::kFree;
        ++handed_;
        changed_.notify_all();
        if (!out.empty()) return true;
        continue;
      }
      if (ended_ && handed_ == taken_) return false;
      changed_.wait(lock);
    }
  }

 private:
  enum class phase { kFree, kMaking, kMade };
  // Where one thread makes its pieces, one at a time.
  struct slot {
    Scratch scratch;
    std::string text;
    Result<void> result;
    uint64_t number = 0;  // the piece's place among those taken
    phase at = phase::kFree;
  };

  // The next piece's work, or none once there is no more (or the text is
  // stopped or has failed); under mu_.
  std::optional<Work> takeLocked() {
    if (stop_ || failed_ || ended_) return std::nullopt;
    std::optional<Work> work = first_ ? std::exchange(first_, std::nullopt) : take_();
    if (!work) {
      ended_ = true;
      changed_.notify_all();
    }
    return work;
  }

  slot* madeNext() {
    for (slot& s : slots_) {
      if (s.at == phase::kMade && s.number == handed_) return &s;
    }
    return nullptr;
  }

  Result<void> make(const Work& work, slot& s) {
    Turns::Turn turn = turns_.Take();
    if (stop_) return {};
    s.text.clear();
    return make_(work, s.scratch, s.text);
  }

  void run(slot& s) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || failed_ || ended_ || s.at == phase::kFree; });
      std::optional<Work> work = takeLocked();
      if (!work) return;
      s.number = taken_++;
      s.at = phase::kMaking;
      lock.unlock();
      Result<void> made = make(*work, s);
      lock.lock();
      s.result = std::move(made);
      s.at = phase::kMade;
      changed_.notify_all();
    }
  }

  // Without threads: each piece made when it is asked for.
  Result<bool> makeHere(std::unique_lock<std::mutex>& lock, std::string& out) {
    slot& s = slots_.front();
    for (;;) {
      std::optional<Work> work = takeLocked();
      if (!work) return false;
      lock.unlock();
      Result<void> made = make(*work, s);
      lock.lock();
      if (!made.Ok()) {
        failed_ = true;
        return std::move(made).Err();
      }
      std::swap(out, s.text);
      if (!out.empty()) return true;
    }
  }

  Turns& turns_;
  Take take_;
  Make make_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<slot> slots_;  // one a thread
  std::optional<Work> first_;
  uint64_t taken_ = 0;   // pieces taken, numbered from 0
  uint64_t handed_ = 0;  // the number of the piece to hand on next
  bool ended_ = false;   // no work is left to take
  bool failed_ = false;
  std::atomic<bool> stop_ = false;  // also read by a thread given its turn
  std::vector<std::thread> threads_;
};

}  // namespace vnx::platform::base
