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
  void Put(size_t hash, Kind kind, std::string_view text, const std::string& result);

  size_t shardCapacity_;
  size_t maxEntryBytes_;
  std::vector<Shard> shards_;
};

}  // namespace vnx::web::util
