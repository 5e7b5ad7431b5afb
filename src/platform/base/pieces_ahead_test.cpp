#include "platform/base/pieces_ahead.h"

#include <atomic>
#include <chrono>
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

ahead over(Turns& turns, Workers& workers, std::size_t ahead, script& s, Turns& held = unbounded,
           std::stop_token gone = {}) {
  return PiecesAhead<int, int>(
      turns, workers, held, ahead,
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
  Turns turns(3);
  Workers workers(3);
  script s;
  s.pieces = 12;
  s.waitsForAll = 1;  // made last of 1, 2 and 3
  s.empty = 5;        // passed over
  ahead a = over(turns, workers, 3, s);
  auto [text, error] = readAll(a);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(text, "0;1;2;3;4;6;7;8;9;10;11;");
  EXPECT_EQ(s.taken, 12);
  EXPECT_LE(s.most, 3);
  EXPECT_GE(s.most, 2) << "the pieces were made one at a time";
  std::string after;
  auto more = a.Next(after);
  ASSERT_TRUE(more.Ok());
  EXPECT_FALSE(*more);
}

// No more pieces are made at once than the turns allow, however many
// threads wait for them.
TEST(PiecesAheadTest, MakesNoMoreAtOnceThanItsTurns) {
  Turns turns(2);
  Workers workers(4);
  script s;
  s.pieces = 40;
  ahead a = over(turns, workers, 4, s);
  auto [text, error] = readAll(a);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 40);
  EXPECT_LE(s.most, 2);
}

TEST(PiecesAheadTest, APieceThatFailsEndsTheTextAfterThePiecesBeforeIt) {
  for (int failing : {0, 1, 6}) {
    Turns turns(3);
    Workers workers(3);
    script s;
    s.pieces = 30;
    s.failing = failing;
    ahead a = over(turns, workers, 3, s);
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
  Turns turns(2);
  Workers workers(3);
  script s;
  ahead a = over(turns, workers, 3, s);
  auto [text, error] = readAll(a);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 0);
}

// Many texts at once share the given threads: none has threads of its own.
TEST(PiecesAheadTest, ManyTextsShareTheWorkersThreads) {
  Turns turns(2);
  Workers workers(2);
  std::mutex mu;
  std::set<std::thread::id> makers;
  constexpr int kTexts = 12;
  std::vector<std::unique_ptr<ahead>> texts;
  std::vector<std::shared_ptr<std::atomic<int>>> taken;
  for (int t = 0; t < kTexts; ++t) {
    auto count = std::make_shared<std::atomic<int>>(0);
    taken.push_back(count);
    texts.push_back(std::make_unique<ahead>(
        turns, workers, unbounded, 3,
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
  // The Workers' two and, for pieces nobody made ahead, this one.
  EXPECT_LE(makers.size(), 3u);
}

// Texts that nobody reads hold no more pieces made ahead, all together,
// than `held` has places; read at last, each is still whole.
TEST(PiecesAheadTest, ThePiecesHeldAheadAreBoundedOverAllTexts) {
  Turns turns(4);
  Turns held(3);
  Workers workers(4);
  std::atomic<int> made = 0;
  std::vector<std::unique_ptr<ahead>> texts;
  for (int t = 0; t < 5; ++t) {
    auto count = std::make_shared<std::atomic<int>>(0);
    texts.push_back(std::make_unique<ahead>(
        turns, workers, held, 4,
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
// the making: that piece is let go once made, and nothing more is taken.
TEST(PiecesAheadTest, StoppingNeverWaitsForThePieceBeingMade) {
  Turns turns(1);
  Workers workers(3);
  auto hold = std::make_shared<std::atomic<bool>>(true);
  auto making = std::make_shared<std::atomic<bool>>(false);
  auto made = std::make_shared<std::atomic<int>>(0);
  auto taken = std::make_shared<std::atomic<int>>(0);
  {
    ahead a(
        turns, workers, unbounded, 3,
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
    std::string piece;
    auto more = a.Next(piece);
    ASSERT_TRUE(more.Ok());
    EXPECT_FALSE(*more);
  }  // gone, while its piece is still in the making
  *hold = false;
  while (*made < 1) std::this_thread::yield();
  EXPECT_LE(*taken, 3);
  // The pieces taken behind it waited for the one turn and made nothing.
  while (turns.Out() > 0 || turns.Waiting() > 0) std::this_thread::yield();
  EXPECT_EQ(*made, 1);
}

// A text whose reader has gone gives no more, and a Next waiting for a
// piece returns at once.
TEST(PiecesAheadTest, AGoneReaderEndsTheWaitAndTheMaking) {
  Turns turns(1);
  Workers workers(2);
  std::stop_source gone;
  Turns::Turn busy = turns.Take();  // every piece waits for its turn
  script s;
  s.pieces = 10;
  ahead a = over(turns, workers, 2, s, unbounded, gone.get_token());
  a.Begin();
  while (turns.Waiting() < 1) std::this_thread::yield();
  std::thread stopper([&] {
    while (turns.Waiting() < 2) std::this_thread::yield();
    gone.request_stop();
  });
  std::string piece;
  auto more = a.Next(piece);
  stopper.join();
  ASSERT_TRUE(more.Ok());
  EXPECT_FALSE(*more);
  while (turns.Waiting() > 0) std::this_thread::yield();  // they left the line
  EXPECT_EQ(s.made, 0);
  busy.End();
  EXPECT_EQ(turns.Out(), 0u);
}

}  // namespace
}  // namespace vnx::platform::base
