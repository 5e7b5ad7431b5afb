#pragma once

// Rendered Markdown by text. Pages render every description, step and
// comment on every view, and the same texts over and over; rendering and
// cleaning 10 kB takes about a millisecond, a lookup a few microseconds.
//
// The cache is bounded in bytes (texts, results and bookkeeping together)
// and forgets the least recently used results first; a result whose entry
// would take more than maxEntryBytes is not kept. It is split into shards by
// the hash of the text, each with its own lock, so that the request threads
// seldom wait for each other. The results are immutable and shared, and
// copied outside the lock.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vnx::web::util {

class RenderCache {
 public:
  // What a result was made by, part of its key.
  enum class Kind : uint8_t { kParseMarkdown, kCutMarkdown };

  RenderCache(size_t capacityBytes, size_t maxEntryBytes, size_t shards = 16);

  // The result of render(text), from the cache or made now (and kept).
  template <class Render>
  std::string Get(Kind kind, std::string_view text, Render render) {
    const size_t hash = Hash(kind, text);
    if (std::shared_ptr<const std::string> cached = Find(hash, kind, text)) return *cached;
    std::string result = render(text);
    Put(hash, kind, text, result);
    return result;
  }

  // The two halves of Get, for callers that keep results in more than one
  // cache: the kept result or null, and keeping one, which is refused
  // (false) when its entry would take more than maxEntryBytes.
  std::shared_ptr<const std::string> Find(Kind kind, std::string_view text) {
    return Find(Hash(kind, text), kind, text);
  }
  bool Keep(Kind kind, std::string_view text, const std::string& result) {
    return Put(Hash(kind, text), kind, text, result);
  }

  // Bytes held now, by the accounting of the bound.
  size_t Bytes() const;
  size_t Entries() const;

 private:
  struct Entry {
    Kind kind;
    size_t hash;
    std::string text;
    std::shared_ptr<const std::string> result;
    size_t bytes;
  };
  struct Shard {
    mutable std::mutex mu;
    std::list<Entry> entries;  // the most recently used first
    std::unordered_multimap<size_t, std::list<Entry>::iterator> byHash;
    size_t bytes = 0;
  };

  static size_t Hash(Kind kind, std::string_view text);
  Shard& ShardOf(size_t hash) { return shards_[hash % shards_.size()]; }
  std::shared_ptr<const std::string> Find(size_t hash, Kind kind, std::string_view text);
  bool Put(size_t hash, Kind kind, std::string_view text, const std::string& result);

  size_t shardCapacity_;
  size_t maxEntryBytes_;
  std::vector<Shard> shards_;
};

// Two caches for results of very different sizes: a result whose entry the
// first keeps goes there, one too large for it to the second, so that a few
// long results are kept too without crowding out the many short ones.
class TieredRenderCache {
 public:
  struct Tier {
    size_t capacityBytes;
    size_t maxEntryBytes;
    size_t shards;
  };

  TieredRenderCache(Tier shortResults, Tier longResults)
      : short_(shortResults.capacityBytes, shortResults.maxEntryBytes, shortResults.shards),
        long_(longResults.capacityBytes, longResults.maxEntryBytes, longResults.shards) {}

  template <class Render>
  std::string Get(RenderCache::Kind kind, std::string_view text, Render render) {
    if (std::shared_ptr<const std::string> kept = short_.Find(kind, text)) return *kept;
    if (std::shared_ptr<const std::string> kept = long_.Find(kind, text)) return *kept;
    std::string result = render(text);
    if (!short_.Keep(kind, text, result)) long_.Keep(kind, text, result);
    return result;
  }

  // The same, shared with the cache instead of copied.
  template <class Render>
  std::shared_ptr<const std::string> GetShared(RenderCache::Kind kind, std::string_view text, Render render) {
    if (std::shared_ptr<const std::string> kept = short_.Find(kind, text)) return kept;
    if (std::shared_ptr<const std::string> kept = long_.Find(kind, text)) return kept;
    auto result = std::make_shared<const std::string>(render(text));
    if (!short_.Keep(kind, text, *result)) long_.Keep(kind, text, *result);
    return result;
  }

  const RenderCache& Short() const { return short_; }
  const RenderCache& Long() const { return long_; }

 private:
  RenderCache short_;
  RenderCache long_;
};

}  // namespace vnx::web::util
