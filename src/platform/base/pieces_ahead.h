#pragma once

// The pieces of a long text made ahead while the pieces before are sent,
// and handed on in their order whatever order they are done in: for a list
// read from a database a batch at a time, reading a batch takes longer than
// sending it, so a single piece made ahead would still keep the answer
// waiting.
//
// The pieces' work is taken in order (Take), one at a time; each piece is
// then made (Make) on one of the given Workers, which every text shares, in
// a turn of the given Turns. A text has at most `ahead` pieces made or in
// the making beyond the one being sent, and all texts together hold no more
// pieces made ahead than `held` has turns: while those are all out, the
// next piece is made when Next asks for it, on the thread that asks. So a
// text whose client reads slowly, or never, holds a few pieces at the most,
// all such texts together what `held` allows, and none a thread of its own.
//
// Nobody waits for the Workers: Stop, and the end of a PiecesAhead, return
// at once, and a piece still in the making is let go by its thread once it
// is done. So Take and Make must own what they use (shared pointers): they
// may outlive the PiecesAhead by the time of the pieces under way. Once
// `gone` is asked to stop (the text's client has gone), pieces waiting for
// a turn leave the line and Next gives no more.
//
//   PiecesAhead<Keys, std::vector<Case>> ahead(heavy, workers, held, 3,
//       [reader] { return next keys or nullopt; },
//       [reader](const Keys& keys, std::vector<Case>& cases, std::string& text) {
//         read cases of keys; write them into text;
//       }, gone);
//   ahead.Begin();
//   for (;;) { auto more = ahead.Next(piece); if (!more.Ok() || !*more) break; send(piece); }

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/base/result.h"
#include "platform/base/turns.h"
#include "platform/base/workers.h"

namespace vnx::platform::base {

// Work: what one piece is made from (a batch's keys). Scratch: what a
// thread keeps from one piece to its next, of whichever text (the batch's
// records, whose memory then serves again).
template <class Work, class Scratch>
class PiecesAhead {
 public:
  // The work of the next piece; none once there is no more. Called by one
  // thread at a time, in the pieces' order.
  using Take = std::function<std::optional<Work>()>;
  // Makes the piece of the work into `text` (empty when called). Called
  // for different pieces on several threads at once.
  using Make = std::function<Result<void>(const Work&, Scratch&, std::string& text)>;

  // Nothing is taken before Begin. `ahead` is at least one.
  PiecesAhead(Turns& turns, Workers& workers, Turns& held, std::size_t ahead, Take take, Make make,
              std::stop_token gone = {})
      : state_(std::make_shared<state>(turns, workers, held, ahead == 0 ? 1 : ahead, std::move(take), std::move(make),
                                       std::move(gone))) {}
  ~PiecesAhead() { Stop(); }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  // Has the first pieces made ahead, as far as there are places for them.
  void Begin() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->scheduleLocked();
  }

  // Gives the text up at once: no piece is taken any more, the pieces made
  // are let go now, those in the making when they are done. Never waits.
  void Stop() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopped = true;
    for (piece& p : state_->pieces) {
      if (p.made) p.drop();
    }
    state_->changed.notify_all();
  }

  // The next piece in order, swapped into `out` (whose room then serves a
  // later piece); empty pieces are passed over. False once every piece is
  // handed on, and once the text is given up (Stop, or `gone`): whoever
  // gave it up knows that it is not whole. The error of a piece that
  // failed, which ends the text.
  Result<bool> Next(std::string& out) {
    state& s = *state_;
    std::unique_lock<std::mutex> lock(s.mu);
    for (;;) {
      if (s.givenUp()) return false;
      if (s.pieces.empty()) {
        // Nothing made ahead: this piece is made here, and the ones after
        // it ahead meanwhile where there are places for them.
        std::optional<Work> work = s.takeLocked();
        if (!work) return false;
        s.scheduleLocked();
        lock.unlock();
        Result<void> made = s.makeHere(*work, out);
        lock.lock();
        if (!made.Ok()) {
          s.failed = true;
          s.changed.notify_all();
          return std::move(made).Err();
        }
        if (s.givenUp()) return false;
        if (!out.empty()) return true;
        continue;
      }
      piece& p = s.pieces.front();
      if (!p.made) {
        s.changed.wait(lock, s.gone, [&] { return p.made || s.stopped.load(); });
        continue;
      }
      if (!p.result.Ok()) {
        s.failed = true;
        Error error = std::move(p.result).Err();
        s.pieces.pop_front();
        s.changed.notify_all();
        return error;
      }
      std::swap(out, p.text);
      s.pieces.pop_front();  // and its place among the pieces held ahead
      s.scheduleLocked();
      if (!out.empty()) return true;
    }
  }

 private:
  struct piece {
    std::string text;
    Result<void> result;
    bool made = false;
    Turns::Turn place;  // among the pieces that all texts hold made ahead

    void drop() {
      text = std::string();
      place.End();
    }
  };

  // What the Workers' tasks share with the PiecesAhead, which ends with the
  // last of them.
  struct state : std::enable_shared_from_this<state> {
    state(Turns& turns, Workers& workers, Turns& held, std::size_t ahead, Take take, Make make, std::stop_token gone)
        : turns(turns),
          workers(workers),
          held(held),
          ahead(ahead),
          take(std::move(take)),
          make(std::move(make)),
          gone(std::move(gone)) {}

    bool givenUp() const { return stopped || gone.stop_requested(); }

    // The next piece's work, or none once there is no more (or the text is
    // given up or has failed); under mu.
    std::optional<Work> takeLocked() {
      if (givenUp() || failed || ended) return std::nullopt;
      std::optional<Work> work = first ? std::exchange(first, std::nullopt) : take();
      if (!work) ended = true;
      return work;
    }

    // Hands the next pieces to the Workers while this text and all texts
    // together have places for them; under mu.
    void scheduleLocked() {
      while (pieces.size() < ahead) {
        Turns::Turn place = held.TryTake();
        if (!place.Held()) return;
        std::optional<Work> work = takeLocked();
        if (!work) return;
        piece& p = pieces.emplace_back();
        p.place = std::move(place);
        // The piece stays where it is (a deque's elements never move) until
        // Next hands it on, which it does only once it is made.
        if (!workers.Post([self = this->shared_from_this(), &p, work = *work] { self->makeAhead(p, work); })) {
          // The Workers are ending: the piece is made when Next asks.
          pieces.pop_back();
          first = std::move(work);
          return;
        }
      }
    }

    // On one of the Workers.
    void makeAhead(piece& p, const Work& work) {
      Result<void> made;
      try {
        made = makeHere(work, p.text);
      } catch (const std::exception& e) {
        made = Error(e.what());
      } catch (...) {
        made = Error("unknown exception");
      }
      std::lock_guard<std::mutex> lock(mu);
      p.result = std::move(made);
      p.made = true;
      if (givenUp()) p.drop();
      changed.notify_all();
    }

    // The piece in a turn; nothing once the text is given up.
    Result<void> makeHere(const Work& work, std::string& text) {
      Turns::Turn turn = turns.Take(gone);
      if (!turn.Held() || stopped) return {};
      thread_local Scratch scratch;
      return make(work, scratch, text);
    }

    Turns& turns;
    Workers& workers;
    Turns& held;
    const std::size_t ahead;
    const Take take;
    const Make make;
    const std::stop_token gone;

    std::mutex mu;
    std::condition_variable_any changed;
    std::deque<piece> pieces;   // taken and not handed on, in order
    std::optional<Work> first;  // taken, and to be made first
    bool ended = false;         // no work is left to take
    bool failed = false;
    std::atomic<bool> stopped = false;  // also read by a thread given its turn
  };

  std::shared_ptr<state> state_;
};

}  // namespace vnx::platform::base
