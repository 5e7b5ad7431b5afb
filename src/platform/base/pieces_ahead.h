#pragma once

// The pieces of a long text made ahead while the pieces before are sent,
// and handed on in their order whatever order they are done in: for a list
// read from a database a batch at a time, reading a batch takes longer than
// sending it, so a single piece made ahead would still keep the answer
// waiting.
//
// The pieces' work is taken in order (Take), one at a time; each piece is
// then made (Make) by a task handed to Post: the threads of the heavy
// answers, which every text shares, so that a piece made ahead is made in
// one of their turns like any other heavy work. A text has at most `ahead`
// pieces taken beyond the one being sent, and all texts together hold no
// more pieces taken ahead than `held` has places: while those are all out,
// the next piece is made when Next asks for it, on the thread that asks. So
// a text whose client reads slowly, or never, holds a few pieces at the
// most, all such texts together what `held` allows, and none a thread of
// its own.
//
// Next never waits for a piece that no thread has begun: it makes that
// piece itself, and the task posted for it finds it taken and does
// nothing. So a text read on one of the very threads its pieces are posted
// to never waits for a place in their line, whether the line moves or not
// (or Post refuses): Next waits only for a piece another thread is making.
//
// Nobody waits for the threads: Stop, and the end of a PiecesAhead, return
// at once, and a piece still in the making is let go by its thread once it
// is done. So Take and Make must own what they use (shared pointers): they
// may outlive the PiecesAhead by the time of the pieces under way. Once
// `gone` is asked to stop (the text's client has gone), the pieces not
// begun are never made and Next gives no more.
//
//   PiecesAhead<Keys, std::vector<Case>> ahead(post, held, 3,
//       [reader] { return next keys or nullopt; },
//       [reader](const Keys& keys, std::vector<Case>& cases, std::string& text) {
//         read cases of keys; write them into text;
//       }, gone);
//   ahead.Begin();
//   for (;;) { auto more = ahead.Next(piece); if (!more.Ok() || !*more) break; send(piece); }

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  // Hands a task to the threads that make pieces ahead; false when they
  // take none (the piece is then made when Next asks for it).
  using Post = std::function<bool(std::function<void()>)>;

  // Nothing is taken before Begin. `ahead` is at least one.
  PiecesAhead(Post post, Turns& held, std::size_t ahead, Take take, Make make, std::stop_token gone = {})
      : state_(std::make_shared<state>(std::move(post), held, ahead == 0 ? 1 : ahead, std::move(take), std::move(make),
                                       std::move(gone))) {}
  ~PiecesAhead() { Stop(); }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  // Has the first pieces made ahead, as far as there are places for them.
  void Begin() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->scheduleLocked();
  }

  // Gives the text up at once: no piece is taken any more, the pieces not
  // being made are let go now, those in the making when they are done.
  // Never waits.
  void Stop() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopped = true;
    for (piece& p : state_->pieces) {
      if (p.stage != phase::making) p.drop();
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
        // Nothing taken ahead: this piece is made here, and the ones after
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
      if (p.stage == phase::waiting) {
        // Still in the line of the threads: made here, now, rather than
        // waited for.
        p.stage = phase::making;
        lock.unlock();
        Result<void> made = s.makeHere(p.work, p.text);
        lock.lock();
        // The front all along: only Next takes pieces off, on this thread.
        s.finish(p, std::move(made));
        continue;
      }
      if (p.stage == phase::making) {
        s.changed.wait(lock, s.gone, [&] { return p.stage == phase::made || s.stopped.load(); });
        continue;
      }
      assert(p.stage == phase::made && "a piece is handed on once made");
      if (!p.result.Ok()) {
        s.failed = true;
        Error error = std::move(p.result).Err();
        s.pieces.pop_front();
        ++s.firstNumber;
        s.changed.notify_all();
        return error;
      }
      std::swap(out, p.text);
      s.pieces.pop_front();  // and its place among the pieces held ahead
      ++s.firstNumber;
      s.scheduleLocked();
      if (!out.empty()) return true;
    }
  }

 private:
  // A piece taken ahead goes from waiting (in the threads' line) to making
  // (on a thread, or in Next) to made, never back.
  enum class phase : std::uint8_t { waiting, making, made };

  struct piece {
    Work work;
    std::string text;
    Result<void> result;
    phase stage = phase::waiting;
    Turns::Turn place;  // among the pieces that all texts hold taken ahead

    explicit piece(Work w) : work(std::move(w)) {}
    void drop() {
      text = std::string();
      place.End();  // given back once: a Turn ended holds none
    }
  };

  // What the tasks posted share with the PiecesAhead, which ends with the
  // last of them.
  struct state : std::enable_shared_from_this<state> {
    state(Post post, Turns& held, std::size_t ahead, Take take, Make make, std::stop_token gone)
        : post(std::move(post)),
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
      std::optional<Work> work = take();
      if (!work) ended = true;
      return work;
    }

    // Takes the next pieces and posts them while this text and all texts
    // together have places for them; under mu.
    void scheduleLocked() {
      while (pieces.size() < ahead) {
        Turns::Turn place = held.TryTake();
        if (!place.Held()) return;
        std::optional<Work> work = takeLocked();
        if (!work) return;
        piece& p = pieces.emplace_back(std::move(*work));
        p.place = std::move(place);
        const std::uint64_t number = firstNumber + pieces.size() - 1;
        // A refused task leaves the piece waiting: Next makes it.
        (void)post([self = this->shared_from_this(), number] { self->makeAhead(number); });
      }
    }

    // The piece of the number while it is kept; none once handed on.
    piece* find(std::uint64_t number) {
      if (number < firstNumber || number - firstNumber >= pieces.size()) return nullptr;
      return &pieces[static_cast<std::size_t>(number - firstNumber)];
    }

    // A task posted for a piece: makes it unless Next has begun it, or the
    // text is given up.
    void makeAhead(std::uint64_t number) {
      std::unique_lock<std::mutex> lock(mu);
      piece* p = find(number);
      if (p == nullptr || p->stage != phase::waiting || givenUp()) return;
      p->stage = phase::making;
      // A deque's elements never move, and a piece in the making is never
      // taken off (Next waits for it).
      lock.unlock();
      Result<void> made;
      try {
        made = makeHere(p->work, p->text);
      } catch (const std::exception& e) {
        made = Error(e.what());
      } catch (...) {
        made = Error("unknown exception");
      }
      lock.lock();
      finish(*p, std::move(made));
    }

    // The piece made; under mu.
    void finish(piece& p, Result<void> made) {
      assert(p.stage == phase::making && "a piece is made once");
      p.result = std::move(made);
      p.stage = phase::made;
      if (givenUp()) p.drop();
      changed.notify_all();
    }

    // The piece; nothing once the text is given up.
    Result<void> makeHere(const Work& work, std::string& text) {
      if (givenUp()) return {};
      thread_local Scratch scratch;
      return make(work, scratch, text);
    }

    const Post post;
    Turns& held;
    const std::size_t ahead;
    const Take take;
    const Make make;
    const std::stop_token gone;

    std::mutex mu;
    std::condition_variable_any changed;
    std::deque<piece> pieces;       // taken and not handed on, in order
    std::uint64_t firstNumber = 0;  // the number of pieces.front()
    bool ended = false;             // no work is left to take
    bool failed = false;
    std::atomic<bool> stopped = false;  // also read by a thread making a piece
  };

  std::shared_ptr<state> state_;
};

}  // namespace vnx::platform::base
