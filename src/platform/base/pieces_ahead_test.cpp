#include "platform/base/pieces_ahead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

// Pieces numbered from 0, each made as "<n>;", taken up to `pieces`.
struct script {
  int pieces = 0;
  std::optional<int> failing;      // the piece whose making fails
  std::optional<int> empty;        // the piece made as no text
  std::optional<int> waitsForAll;  // the piece made only once the two after it are made
  std::atomic<int> taken{0};
  std::atomic<int> made{0};
  std::atomic<int> inside{0};
  std::atomic<int> most{0};  // pieces made at once, at the most
};

using ahead = PiecesAhead<int, int>;

// Room for every piece ahead, unless a test bounds it.
Turns unbounded(1000);

// A few threads that run the tasks posted, in their order, as the heavy
// threads do; or none at all (`threads` 0), a line that never moves.
class line {
 public:
  explicit line(int threads) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] {
        std::unique_lock lock(mu_);
        for (;;) {
          posted_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
          if (tasks_.empty()) return;
          std::function<void()> task = std::move(tasks_.front());
          tasks_.pop_front();
          lock.unlock();
          task();
          task = nullptr;
          lock.lock();
        }
      });
    }
  }
  ~line() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
      if (threads_.empty()) tasks_.clear();
    }
    posted_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ahead::Post Post() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mu_);
        if (ending_) return false;
        tasks_.push_back(std::move(task));
        ++posted;
      }
      posted_.notify_one();
      return true;
    };
  }
  std::atomic<int> posted{0};

 private:
  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

ahead over(line& threads, std::size_t ahead, script& s, Turns& held = unbounded, std::stop_token gone = {}) {
  return PiecesAhead<int, int>(
      threads.Post(), held, ahead,
      [&s]() -> std::optional<int> {
        if (s.taken >= s.pieces) return std::nullopt;
        return s.taken++;
      },
      [&s](const int& n, int& scratch, std::string& text) -> Result<void> {
        const int now = ++s.inside;
        for (int most = s.most; now > most && !s.most.compare_exchange_weak(most, now);) {
        }
        ++scratch;
        if (s.waitsForAll == n) {
          // Bounded, so that a fault shows as a wrong order, not a hang.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (s.made < n + 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
        --s.inside;
        if (s.failing == n) return Error("piece " + std::to_string(n) + " failed");
        ++s.made;
        if (s.empty != n) text = std::to_string(n) + ";";
        return {};
      },
      gone);
}

// Reads every piece; the text, and the error that ended it.
std::pair<std::string, std::optional<std::string>> readAll(ahead& a) {
  a.Begin();
  std::string text;
  std::string piece;
  for (;;) {
    piece.clear();
    auto more = a.Next(piece);
    if (!more.Ok()) return {text, more.Err().Message()};
    if (!*more) return {text, std::nullopt};
    text += piece;
  }
}

TEST(PiecesAheadTest, HandsThePiecesOnInTheirOrderWhateverOrderTheyAreMadeIn) {
  line threads(3);
  script s;
  s.pieces = 12;
  s.waitsForAll = 1;  // made last of 1, 2 and 3
  s.empty = 5;        // passed over
  ahead a = over(threads, 3, s);
  auto [text, error] = readAll(a);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(text, "0;1;2;3;4;6;7;8;9;10;11;");
  EXPECT_EQ(s.taken, 12);
  EXPECT_LE(s.most, 4);  // three ahead, and the one Next makes
  EXPECT_GE(s.most, 2) << "the pieces were made one at a time";
  std::string after;
  auto more = a.Next(after);
  ASSERT_TRUE(more.Ok());
  EXPECT_FALSE(*more);
}

// No more pieces are made at once than there are threads and the reader,
// however many pieces are taken ahead.
TEST(PiecesAheadTest, MakesNoMoreAtOnceThanTheThreadsAndTheReader) {
  line threads(2);
  script s;
  s.pieces = 40;
  ahead a = over(threads, 4, s);
  auto [text, error] = readAll(a);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 40);
  EXPECT_LE(s.most, 3);
}

// A line that never moves (every thread busy with texts that read their
// own pieces) holds up no text: Next makes each piece that no thread has
// begun, and the tasks posted for them, run late, make nothing.
TEST(PiecesAheadTest, ALineThatNeverMovesHoldsUpNoText) {
  line none(0);
  script s;
  s.pieces = 9;
  {
    ahead a = over(none, 3, s);
    auto [text, error] = readAll(a);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(text, "0;1;2;3;4;5;6;7;8;");
    EXPECT_EQ(s.made, 9);
    EXPECT_GE(none.posted, 3);
  }
  // Run late, once the text has gone: they make nothing more.
  line late(1);
  script t;
  t.pieces = 6;
  std::vector<std::function<void()>> kept;
  ahead b(
      [&kept](std::function<void()> task) {
        kept.push_back(std::move(task));
        return true;
      },
      unbounded, 2,
      [&t]() -> std::optional<int> {
        if (t.taken >= t.pieces) return std::nullopt;
        return t.taken++;
      },
      [&t](const int& n, int&, std::string& text) -> Result<void> {
        ++t.made;
        text = std::to_string(n) + ";";
        return {};
      });
  auto [text, error] = readAll(b);
  EXPECT_EQ(text, "0;1;2;3;4;5;");
  EXPECT_EQ(t.made, 6);
  for (auto& task : kept) task();
  EXPECT_EQ(t.made, 6);
}

TEST(PiecesAheadTest, APieceThatFailsEndsTheTextAfterThePiecesBeforeIt) {
  for (int failing : {0, 1, 6}) {
    line threads(3);
    script s;
    s.pieces = 30;
    s.failing = failing;
    ahead a = over(threads, 3, s);
    auto [text, error] = readAll(a);
    std::string before;
    for (int n = 0; n < failing; ++n) before += std::to_string(n) + ";";
    EXPECT_EQ(text, before) << failing;
    EXPECT_EQ(error, "piece " + std::to_string(failing) + " failed") << failing;
    // The pieces ahead of it may have been taken, no more.
    EXPECT_LE(s.taken, failing + 1 + 3) << failing;
  }
}

TEST(PiecesAheadTest, WithoutPiecesNothingIsMade) {
  line threads(3);
  script s;
  ahead a = over(threads, 3, s);
  auto [text, error] = readAll(a);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 0);
}

// Many texts at once share the given threads: none has threads of its own.
TEST(PiecesAheadTest, ManyTextsShareTheThreads) {
  line threads(2);
  std::mutex mu;
  std::set<std::thread::id> makers;
  constexpr int kTexts = 12;
  std::vector<std::unique_ptr<ahead>> texts;
  for (int t = 0; t < kTexts; ++t) {
    auto count = std::make_shared<std::atomic<int>>(0);
    texts.push_back(std::make_unique<ahead>(
        threads.Post(), unbounded, 3,
        [count]() -> std::optional<int> {
          if (*count >= 8) return std::nullopt;
          return (*count)++;
        },
        [&](const int& n, int&, std::string& text) -> Result<void> {
          std::lock_guard lock(mu);
          makers.insert(std::this_thread::get_id());
          text = std::to_string(n) + ";";
          return {};
        }));
    texts.back()->Begin();
  }
  for (auto& text : texts) {
    std::string all, piece;
    for (;;) {
      piece.clear();
      auto more = text->Next(piece);
      ASSERT_TRUE(more.Ok());
      if (!*more) break;
      all += piece;
    }
    EXPECT_EQ(all, "0;1;2;3;4;5;6;7;");
  }
  std::lock_guard lock(mu);
  // The two threads and, for pieces they had not begun, this one.
  EXPECT_LE(makers.size(), 3u);
}

// Texts that nobody reads hold no more pieces taken ahead, all together,
// than `held` has places; read at last, each is still whole, and every
// place is given back.
TEST(PiecesAheadTest, ThePiecesHeldAheadAreBoundedOverAllTexts) {
  line threads(4);
  Turns held(3);
  std::atomic<int> made = 0;
  std::vector<std::unique_ptr<ahead>> texts;
  for (int t = 0; t < 5; ++t) {
    auto count = std::make_shared<std::atomic<int>>(0);
    texts.push_back(std::make_unique<ahead>(
        threads.Post(), held, 4,
        [count]() -> std::optional<int> {
          if (*count >= 6) return std::nullopt;
          return (*count)++;
        },
        [&made](const int& n, int&, std::string& text) -> Result<void> {
          ++made;
          text = std::to_string(n) + ";";
          return {};
        }));
    texts.back()->Begin();
  }
  while (made < 3) std::this_thread::yield();
  EXPECT_EQ(held.Out(), 3u);
  EXPECT_EQ(made, 3);  // every place is taken: nothing else was begun
  for (auto& text : texts) {
    std::string all, piece;
    for (;;) {
      piece.clear();
      auto more = text->Next(piece);
      ASSERT_TRUE(more.Ok());
      if (!*more) break;
      all += piece;
    }
    EXPECT_EQ(all, "0;1;2;3;4;5;");
  }
  texts.clear();
  EXPECT_EQ(held.Out(), 0u);
}

// Stopping (an answer given up) returns at once, even while a piece is in
// the making: that piece is let go once made, the pieces not begun give
// their places back at once and are never made, and nothing more is taken.
TEST(PiecesAheadTest, StoppingNeverWaitsForThePieceBeingMade) {
  line threads(1);
  Turns held(10);
  auto hold = std::make_shared<std::atomic<bool>>(true);
  auto making = std::make_shared<std::atomic<bool>>(false);
  auto made = std::make_shared<std::atomic<int>>(0);
  auto taken = std::make_shared<std::atomic<int>>(0);
  {
    ahead a(
        threads.Post(), held, 3,
        [taken]() -> std::optional<int> {
          if (*taken >= 100) return std::nullopt;
          return (*taken)++;
        },
        [hold, making, made](const int&, int&, std::string& text) -> Result<void> {
          *making = true;
          while (*hold) std::this_thread::yield();
          ++*made;
          text = "x";
          return {};
        });
    a.Begin();
    while (!*making) std::this_thread::yield();
    a.Stop();
    EXPECT_EQ(*made, 0);
    EXPECT_EQ(held.Out(), 1u);  // the one in the making
    std::string piece;
    auto more = a.Next(piece);
    ASSERT_TRUE(more.Ok());
    EXPECT_FALSE(*more);
  }  // gone, while its piece is still in the making
  *hold = false;
  while (held.Out() > 0) std::this_thread::yield();
  EXPECT_EQ(*made, 1);
  EXPECT_LE(*taken, 3);
}

// A text whose reader has gone gives no more: a Next waiting for a piece
// another thread makes returns at once, and the pieces not begun are
// never made.
TEST(PiecesAheadTest, AGoneReaderEndsTheWaitAndTheMaking) {
  line threads(1);
  std::stop_source gone;
  auto hold = std::make_shared<std::atomic<bool>>(true);
  auto making = std::make_shared<std::atomic<bool>>(false);
  auto made = std::make_shared<std::atomic<int>>(0);
  auto taken = std::make_shared<std::atomic<int>>(0);
  ahead a(
      threads.Post(), unbounded, 2,
      [taken]() -> std::optional<int> {
        if (*taken >= 10) return std::nullopt;
        return (*taken)++;
      },
      [hold, making, made](const int&, int&, std::string& text) -> Result<void> {
        *making = true;
        while (*hold) std::this_thread::yield();
        ++*made;
        text = "x";
        return {};
      },
      gone.get_token());
  a.Begin();
  while (!*making) std::this_thread::yield();
  std::thread stopper([&] { gone.request_stop(); });
  std::string piece;
  auto more = a.Next(piece);  // waits for the first piece, until the stop
  stopper.join();
  ASSERT_TRUE(more.Ok());
  EXPECT_FALSE(*more);
  *hold = false;
  while (threads.posted < 2) std::this_thread::yield();
  EXPECT_LE(*made, 1);  // the one begun before; the next is never made
}

}  // namespace
}  // namespace vnx::platform::base
