#pragma once

// Records built from the database and kept for the next read of the same
// key, so that the pages read again and again (a project, a case with its
// versions, the signed-in user) are built once per change of the file
// instead of once per request.
//
// An entry is valid only at the generation of the engine it was built
// under (Engine::Generation): every write of this process and every write
// another connection or process was seen to commit moves the generation
// on, and an entry of an older generation is never handed out again. The
// records are shared and immutable (std::shared_ptr<const T>); they are the
// stored records as every reader gets them, never a view of one user, so
// permissions stay computed per request from the record.
//
// The cache is bounded in entries and in (estimated) bytes; when either is
// reached, the oldest kept entries of that shard go first. Lookups take the
// shared lock of one of several shards, so the handler threads do not queue
// behind one another on the hot path. Half of the bytes are spread over the
// shards; the other half holds the few records too large for one shard's
// share (a case with a long history), up to a quarter of that half each,
// the oldest of them going first. Such a record rebuilt on every request
// would cost far more than the memory it takes.
//
//   if (auto hit = cache.Find<Project>(key, gen)) return *hit;
//   cache.Keep<Project>(key, gen, std::make_shared<const Project>(built), bytes);

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace vnx::platform::orm {

struct RecordCacheLimits {
  std::size_t entries = 4096;
  std::size_t bytes = std::size_t{64} << 20;
};

class RecordCache {
 public:
  explicit RecordCache(RecordCacheLimits limits = {});
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // The record of type T kept under the key at exactly that generation, or
  // null.
  template <class T>
  std::shared_ptr<const T> Find(std::string_view key, uint64_t generation) const {
    return std::static_pointer_cast<const T>(FindAny(typeid(T), key, generation));
  }

  // Keeps the record under the key for that generation, replacing what was
  // kept under it. A record larger than a shard's share of the bytes goes
  // to the part for large records; one larger than a quarter of that part
  // is not kept.
  template <class T>
  void Keep(std::string key, uint64_t generation, std::shared_ptr<const T> record, std::size_t bytes) {
    KeepAny(typeid(T), std::move(key), generation, std::move(record), bytes);
  }

  // Everything kept, as counted now.
  std::size_t Entries() const;
  std::size_t Bytes() const;

 private:
  static constexpr std::size_t kShards = 16;

  struct Entry {
    std::type_index type;
    std::string key;
    uint64_t generation;
    std::shared_ptr<const void> record;
    std::size_t bytes;
  };
  using Order = std::list<Entry>;  // oldest first
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  struct Shard {
    mutable std::shared_mutex mu;
    Order order;
    // Keys point into the entries' own keys.
    std::unordered_map<std::string_view, Order::iterator, KeyHash, std::equal_to<>> index;
    std::size_t bytes = 0;
  };

  std::shared_ptr<const void> FindAny(std::type_index type, std::string_view key, uint64_t generation) const;
  void KeepAny(std::type_index type, std::string key, uint64_t generation, std::shared_ptr<const void> record,
               std::size_t bytes);
  Shard& ShardOf(std::string_view key) const;
  // Puts the entry into the shard and evicts its oldest beyond the bounds
  // into `dropped`; called with the shard's lock held.
  static void Put(Shard& s, Entry entry, std::size_t maxEntries, std::size_t maxBytes, Order& dropped);
  // Takes the key's entry out of the shard into `dropped`, if there is one
  // of an older or the same generation; false when a newer one is kept.
  static bool Take(Shard& s, std::string_view key, uint64_t generation, Order& dropped);

  const std::size_t maxEntries_;      // per shard
  const std::size_t maxBytes_;        // per shard
  const std::size_t maxLargeBytes_;   // of the part for large records
  const std::size_t maxRecordBytes_;  // of one large record
  mutable std::array<Shard, kShards> shards_;
  mutable Shard large_;
};

}  // namespace vnx::platform::orm
