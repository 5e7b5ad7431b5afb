#pragma once

// A counting limit of work done at once, for work that needs much memory
// while it runs (the answers that list or print a whole project): at most
// `atOnce` turns are out at a time, and whoever asks while all are out
// waits, served in the order of asking. Work that waits is slower, never
// refused, and never in memory beyond what it held before it asked. Work
// that nobody wants any more (its client has gone) leaves the line at once
// when its stop token is asked to stop.
//
//   Turns heavy(4);
//   {
//     Turns::Turn turn = heavy.Take(gone);  // may wait
//     if (!turn.Held()) return;             // gone while it waited
//     build();                              // at most four at once
//   }                                       // the turn goes to the next in line

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>

namespace vnx::platform::base {

class Turns {
 public:
  // A turn taken; given back when it ends (or is moved from and ends).
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : turns_(other.turns_) { other.turns_ = nullptr; }
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { End(); }

    // Gives the turn back now; nothing when none is held.
    void End();
    bool Held() const { return turns_ != nullptr; }

   private:
    friend class Turns;
    explicit Turn(Turns* turns) : turns_(turns) {}
    Turns* turns_ = nullptr;
  };

  // At least one turn.
  explicit Turns(std::size_t atOnce) : atOnce_(atOnce == 0 ? 1 : atOnce) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // A turn, once one is free and everyone who asked before has had theirs;
  // none (not Held) when `gone` is asked to stop before, or while waiting.
  Turn Take(std::stop_token gone = {});
  // A turn when one is free and nobody waits for one; none otherwise.
  // Never waits.
  Turn TryTake();

  std::size_t AtOnce() const { return atOnce_; }
  // The turns out now, and those asked for and not given yet.
  std::size_t Out() const;
  std::size_t Waiting() const;

 private:
  void giveBack();

  // One who waits, on their own stack: a turn given back goes to the first
  // in line, and only they are woken, however many wait.
  struct waiter {
    std::condition_variable cv;
    bool admitted = false;
    bool left = false;  // gone from the line without a turn
  };
  // Takes the waiter out of the line unless it has its turn already.
  void leave(waiter& w);

  const std::size_t atOnce_;
  mutable std::mutex mu_;
  std::deque<waiter*> line_;  // first come, first served
  std::size_t out_ = 0;
};

}  // namespace vnx::platform::base
