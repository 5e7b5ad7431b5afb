/*
 * Checks both caches through their public calls, mostly by counting how often the render callback
 * runs: a count that stays put means a hit, a rising one a miss. Sizes are chosen so that the byte
 * limits decide each outcome. The concurrent test compares results instead, since a plain counter
 * shared by threads would be a data race.
 */
#include "web/util/render_cache.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::web::util {
namespace {

using Kind = RenderCache::Kind;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

TEST(RenderCache, RendersEachTextAndKindOnce) {
  RenderCache cache(1 << 20, 1 << 16, 4);
  int renders = 0;
  auto render = [&](std::string_view t) {
    ++renders;
    return Upper(t);
  };
  EXPECT_EQ(cache.Get(Kind::kParseMarkdown, "abc", render), "ABC");
  EXPECT_EQ(cache.Get(Kind::kParseMarkdown, "abc", render), "ABC");
  EXPECT_EQ(renders, 1);
  // The same text under another kind must miss. This callback leaves the counter alone, so "abd"
  // brings it to 2, while the entries number 3.
  EXPECT_EQ(cache.Get(Kind::kCutMarkdown, "abc", [](std::string_view) { return std::string("cut"); }), "cut");
  EXPECT_EQ(cache.Get(Kind::kParseMarkdown, "abd", render), "ABD");
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(cache.Entries(), 3u);
}

TEST(RenderCache, StaysWithinItsBytesAndForgetsTheLeastRecentlyUsed) {
  RenderCache cache(16 * 1024, 4096, 1);
  int renders = 0;
  auto render = [&](std::string_view t) {
    ++renders;
    return std::string(t);
  };
  const std::string kept(1000, 'k');
  cache.Get(Kind::kParseMarkdown, kept, render);
  // The fillers total over 100000 bytes against a bound of 16384, so entries must be dropped;
  // touching the kept text after each insert stops it becoming the oldest.
  for (int i = 0; i < 100; ++i) {
    cache.Get(Kind::kParseMarkdown, std::to_string(i) + std::string(1000, 'x'), render);
    cache.Get(Kind::kParseMarkdown, kept, render);  // stays in use
    ASSERT_LE(cache.Bytes(), 16u * 1024);
  }
  // One render for the kept text and 100 for the fillers; losing the kept text would add more.
  EXPECT_EQ(renders, 101);
  EXPECT_GT(cache.Entries(), 2u);
}

TEST(RenderCache, DoesNotKeepLargeResults) {
  RenderCache cache(1 << 20, 4096, 1);
  int renders = 0;
  auto render = [&](std::string_view) {
    ++renders;
    return std::string(5000, 'r');
  };
  cache.Get(Kind::kParseMarkdown, "big", render);
  cache.Get(Kind::kParseMarkdown, "big", render);
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(cache.Entries(), 0u);
}

// A result too large for the short tier is kept in the long one, and the
// long ones do not push the short ones out.
TEST(TieredRenderCache, KeepsLongResultsApartFromShortOnes) {
  TieredRenderCache cache({.capacityBytes = 64 * 1024, .maxEntryBytes = 1024, .shards = 4},
                          {.capacityBytes = 64 * 1024, .maxEntryBytes = 32 * 1024, .shards = 1});
  int renders = 0;
  auto render = [&](std::string_view t) {
    ++renders;
    return t.starts_with("long") ? std::string(20 * 1024, 'r') : Upper(t);
  };
  for (int i = 0; i < 20; ++i) cache.Get(Kind::kParseMarkdown, "short " + std::to_string(i), render);
  // Two results of 20480 bytes fit together in 65536, so only the first round renders.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(cache.Get(Kind::kParseMarkdown, "long " + std::to_string(i), render).size(), 20u * 1024);
    }
  }
  EXPECT_EQ(renders, 20 + 2);
  // Ten long results need 204800 bytes, so the long tier must evict while the short one keeps its
  // 20 entries.
  for (int i = 2; i < 10; ++i) cache.Get(Kind::kParseMarkdown, "long " + std::to_string(i), render);
  EXPECT_LE(cache.Long().Bytes(), 64u * 1024);
  EXPECT_EQ(cache.Short().Entries(), 20u);
  EXPECT_EQ(cache.Get(Kind::kParseMarkdown, "short 0", render), "SHORT 0");
  EXPECT_EQ(renders, 20 + 10);
}

// Eight threads reading and filling overlapping texts get the right result
// every time.
TEST(RenderCache, RunsConcurrently) {
  RenderCache cache(64 * 1024, 4096, 16);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // Text and kind repeat every 300 steps, so i = 300 asks again for the key of i = 0.
        const std::string text = "text " + std::to_string((i * 7 + t) % 300) + std::string(i % 50, 'a');
        const Kind kind = i % 3 == 0 ? Kind::kCutMarkdown : Kind::kParseMarkdown;
        const std::string got = cache.Get(
            kind, text, [kind](std::string_view s) { return kind == Kind::kCutMarkdown ? std::string(s) : Upper(s); });
        if (got != (kind == Kind::kCutMarkdown ? text : Upper(text))) ++wrong;
      }
    });
  }
  // The threads use cache and wrong by reference, so they must end before the checks and before
  // those locals go.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(cache.Bytes(), 64u * 1024);
}

}  // namespace
}  // namespace vnx::web::util
