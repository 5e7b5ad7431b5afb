#include "platform/base/pieces_ahead.h"

#include <atomic>
#include <chrono>
#include <optional>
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

ahead over(Turns& turns, std::size_t threads, script& s) {
  return ahead(
      turns, threads,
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
      });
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
  script s;
  s.pieces = 12;
  s.waitsForAll = 1;  // made last of 1, 2 and 3
  s.empty = 5;        // passed over
  ahead a = over(turns, 3, s);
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
  script s;
  s.pieces = 40;
  ahead a = over(turns, 4, s);
  auto [text, error] = readAll(a);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 40);
  EXPECT_LE(s.most, 2);
}

TEST(PiecesAheadTest, APieceThatFailsEndsTheTextAfterThePiecesBeforeIt) {
  for (int failing : {0, 1, 6}) {
    Turns turns(3);
    script s;
    s.pieces = 30;
    s.failing = failing;
    ahead a = over(turns, 3, s);
    auto [text, error] = readAll(a);
    std::string before;
    for (int n = 0; n < failing; ++n) before += std::to_string(n) + ";";
    EXPECT_EQ(text, before) << failing;
    EXPECT_EQ(error, "piece " + std::to_string(failing) + " failed") << failing;
    // Each thread may have taken one piece past it, no more.
    EXPECT_LE(s.taken, failing + 1 + 3) << failing;
  }
}

TEST(PiecesAheadTest, WithoutPiecesNothingIsMade) {
  Turns turns(2);
  script s;
  ahead a = over(turns, 3, s);
  auto [text, error] = readAll(a);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(s.made, 0);
}

// Stopping (an answer given up) waits for the piece being made; threads
// still waiting for a turn make nothing once they have it.
TEST(PiecesAheadTest, StoppingWaitsForThePieceBeingMade) {
  Turns turns(1);
  std::atomic<bool> hold = true;
  std::atomic<bool> making = false;
  std::atomic<int> made = 0;
  std::atomic<int> taken = 0;
  ahead a(
      turns, 3,
      [&]() -> std::optional<int> {
        if (taken >= 100) return std::nullopt;
        return taken++;
      },
      [&](const int&, int&, std::string& text) -> Result<void> {
        making = true;
        while (hold) std::this_thread::yield();
        ++made;
        text = "x";
        return {};
      });
  a.Begin();
  while (!making) std::this_thread::yield();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hold = false;
  });
  a.Stop();
  EXPECT_EQ(made, 1);
  EXPECT_LE(taken, 3);
  release.join();
  std::string piece;
  auto more = a.Next(piece);
  ASSERT_TRUE(more.Ok());
  EXPECT_FALSE(*more);
}

}  // namespace
}  // namespace vnx::platform::base
