/*
 * Keeps rendered texts within a fixed number of bytes. The hash of kind and text picks a shard,
 * which has a lock, a list ordered by last use and a multimap from hash to list position. Find
 * moves a hit to the front; Put adds at the front and first drops entries from the back until the
 * new one fits. List, map and byte count change together under the shard's lock.
 */
#include "web/util/render_cache.h"

#include <algorithm>
#include <functional>

namespace vnx::web::util {
namespace {

// What an entry costs beyond its text and result: the list and map nodes,
// the shared result's control block and the string headers.
constexpr size_t kEntryOverhead = 160;

}  // namespace

// The entry limit never exceeds a shard's share, so Put can always make room: 8 MiB in 16 shards
// give 512 KiB each.
RenderCache::RenderCache(size_t capacityBytes, size_t maxEntryBytes, size_t shards)
    : shardCapacity_(capacityBytes / std::max<size_t>(shards, 1)),
      maxEntryBytes_(std::min(maxEntryBytes, shardCapacity_)),
      shards_(std::max<size_t>(shards, 1)) {}

size_t RenderCache::Hash(Kind kind, std::string_view text) {
  return std::hash<std::string_view>{}(text) ^ (static_cast<size_t>(kind) * 0x9E3779B97F4A7C15ull);
}

std::shared_ptr<const std::string> RenderCache::Find(size_t hash, Kind kind, std::string_view text) {
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mu);
  auto [first, last] = shard.byHash.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const Entry& entry = *it->second;
    // Different texts can share a hash, so kind and text decide.
    if (entry.kind != kind || entry.text != text) continue;
    shard.entries.splice(shard.entries.begin(), shard.entries, it->second);
    return entry.result;
  }
  return nullptr;
}

bool RenderCache::Put(size_t hash, Kind kind, std::string_view text, const std::string& result) {
  const size_t bytes = text.size() + result.size() + kEntryOverhead;
  if (bytes > maxEntryBytes_) return false;
  // Built before the lock: copying the text and the result is the slow part.
  Entry entry{kind, hash, std::string(text), std::make_shared<const std::string>(result), bytes};
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mu);
  auto [first, last] = shard.byHash.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second->kind == kind && it->second->text == text) return true;  // another thread was first
  }
  while (!shard.entries.empty() && shard.bytes + bytes > shardCapacity_) {
    const Entry& old = shard.entries.back();
    // The map entry goes first, found by address since others may have the same hash; pop_back
    // then destroys old.
    auto [of, ol] = shard.byHash.equal_range(old.hash);
    for (auto it = of; it != ol; ++it) {
      if (&*it->second == &old) {
        shard.byHash.erase(it);
        break;
      }
    }
    shard.bytes -= old.bytes;
    shard.entries.pop_back();
  }
  shard.entries.push_front(std::move(entry));
  shard.byHash.emplace(hash, shard.entries.begin());
  shard.bytes += bytes;
  return true;
}

// Shards are locked one after another, so the total is no snapshot while other threads write.
size_t RenderCache::Bytes() const {
  size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mu);
    total += shard.bytes;
  }
  return total;
}

size_t RenderCache::Entries() const {
  size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mu);
    total += shard.entries.size();
  }
  return total;
}

}  // namespace vnx::web::util
