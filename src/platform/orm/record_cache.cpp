#include "platform/orm/record_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vnx::platform::orm {

RecordCache::RecordCache(RecordCacheLimits limits)
    : maxEntries_(std::max<std::size_t>(1, limits.entries / kShards)),
      maxBytes_(std::max<std::size_t>(1, limits.bytes / kShards)) {}

RecordCache::Shard& RecordCache::ShardOf(std::string_view key) const {
  return shards_[KeyHash()(key) % kShards];
}

std::shared_ptr<const void> RecordCache::FindAny(std::type_index type, std::string_view key,
                                                 uint64_t generation) const {
  Shard& s = ShardOf(key);
  std::shared_lock lock(s.mu);
  auto it = s.index.find(key);
  if (it == s.index.end()) return nullptr;
  const Entry& e = *it->second;
  if (e.generation != generation || e.type != type) return nullptr;
  return e.record;
}

void RecordCache::KeepAny(std::type_index type, std::string key, uint64_t generation,
                          std::shared_ptr<const void> record, std::size_t bytes) {
  if (record == nullptr || bytes > maxBytes_) return;
  Shard& s = ShardOf(key);
  // The record an entry replaces or evicts is released after the lock: its
  // destruction may be long (a case with many versions).
  Order dropped;
  {
    std::unique_lock lock(s.mu);
    if (auto it = s.index.find(std::string_view(key)); it != s.index.end()) {
      // Of two threads that built the same key, the later generation wins.
      if (it->second->generation > generation) return;
      s.bytes -= it->second->bytes;
      auto old = it->second;
      s.index.erase(it);
      dropped.splice(dropped.end(), s.order, old);
    }
    s.order.push_back(Entry{type, std::move(key), generation, std::move(record), bytes});
    s.bytes += bytes;
    s.index.emplace(std::string_view(s.order.back().key), std::prev(s.order.end()));
    while (s.order.size() > maxEntries_ || s.bytes > maxBytes_) {
      auto oldest = s.order.begin();
      s.index.erase(std::string_view(oldest->key));
      s.bytes -= oldest->bytes;
      dropped.splice(dropped.end(), s.order, oldest);
    }
  }
}

std::size_t RecordCache::Entries() const {
  std::size_t n = 0;
  for (const Shard& s : shards_) {
    std::shared_lock lock(s.mu);
    n += s.order.size();
  }
  return n;
}

std::size_t RecordCache::Bytes() const {
  std::size_t n = 0;
  for (const Shard& s : shards_) {
    std::shared_lock lock(s.mu);
    n += s.bytes;
  }
  return n;
}

}  // namespace vnx::platform::orm
