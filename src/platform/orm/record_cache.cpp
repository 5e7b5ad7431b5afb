#include "platform/orm/record_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vnx::platform::orm {

RecordCache::RecordCache(RecordCacheLimits limits)
    : maxEntries_(std::max<std::size_t>(1, limits.entries / (kShards + 1))),
      maxBytes_(std::max<std::size_t>(1, limits.bytes / 2 / kShards)),
      maxLargeBytes_(limits.bytes - limits.bytes / 2),
      maxRecordBytes_(std::max(maxBytes_, maxLargeBytes_ / 4)) {}

RecordCache::Shard& RecordCache::ShardOf(std::string_view key) const { return shards_[KeyHash()(key) % kShards]; }

std::shared_ptr<const void> RecordCache::FindAny(std::type_index type, std::string_view key,
                                                 uint64_t generation) const {
  for (Shard* s : {&ShardOf(key), &large_}) {
    std::shared_lock lock(s->mu);
    auto it = s->index.find(key);
    if (it == s->index.end()) continue;
    const Entry& e = *it->second;
    if (e.generation != generation || e.type != type) return nullptr;
    return e.record;
  }
  return nullptr;
}

bool RecordCache::Take(Shard& s, std::string_view key, uint64_t generation, Order& dropped) {
  auto it = s.index.find(key);
  if (it == s.index.end()) return true;
  // Of two threads that built the same key, the later generation wins.
  if (it->second->generation > generation) return false;
  s.bytes -= it->second->bytes;
  auto old = it->second;
  s.index.erase(it);
  dropped.splice(dropped.end(), s.order, old);
  return true;
}

void RecordCache::Put(Shard& s, Entry entry, std::size_t maxEntries, std::size_t maxBytes, Order& dropped) {
  s.bytes += entry.bytes;
  s.order.push_back(std::move(entry));
  s.index.emplace(std::string_view(s.order.back().key), std::prev(s.order.end()));
  while (s.order.size() > maxEntries || s.bytes > maxBytes) {
    auto oldest = s.order.begin();
    s.index.erase(std::string_view(oldest->key));
    s.bytes -= oldest->bytes;
    dropped.splice(dropped.end(), s.order, oldest);
  }
}

void RecordCache::KeepAny(std::type_index type, std::string key, uint64_t generation,
                          std::shared_ptr<const void> record, std::size_t bytes) {
  if (record == nullptr || bytes > maxRecordBytes_) return;
  const bool isLarge = bytes > maxBytes_;
  Shard& s = ShardOf(key);
  // The records an entry replaces or evicts are released after the locks:
  // their destruction may be long (a case with many versions). The shard's
  // lock is taken before the large part's, always in that order.
  Order dropped;
  {
    std::unique_lock lock(s.mu);
    std::unique_lock largeLock(large_.mu);
    // A key lives in one of the two places: the other one's entry goes.
    if (!Take(s, key, generation, dropped) || !Take(large_, key, generation, dropped)) return;
    Entry entry{type, std::move(key), generation, std::move(record), bytes};
    if (isLarge) {
      Put(large_, std::move(entry), maxEntries_, maxLargeBytes_, dropped);
    } else {
      largeLock.unlock();
      Put(s, std::move(entry), maxEntries_, maxBytes_, dropped);
    }
  }
}

std::size_t RecordCache::Entries() const {
  std::size_t n = 0;
  for (const Shard& s : shards_) {
    std::shared_lock lock(s.mu);
    n += s.order.size();
  }
  std::shared_lock lock(large_.mu);
  return n + large_.order.size();
}

std::size_t RecordCache::Bytes() const {
  std::size_t n = 0;
  for (const Shard& s : shards_) {
    std::shared_lock lock(s.mu);
    n += s.bytes;
  }
  std::shared_lock lock(large_.mu);
  return n + large_.bytes;
}

}  // namespace vnx::platform::orm
