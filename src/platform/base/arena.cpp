/*
 * Hands out memory by moving an offset through a list of mapped blocks. Plain and sized
 * allocations both go through Get, which maps a further block only when no remaining one has room;
 * sized ones put their length in a header that ReallocateSized reads back. Reset unmaps the blocks
 * beyond the kept bytes and rewinds, so the kept ones are filled again in order.
 */
#include "platform/base/arena.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace vnx::platform::base {
namespace {

// As wide as the strictest alignment, not just a size_t, so that the bytes after the header stay
// aligned.
constexpr size_t kHeader = alignof(std::max_align_t);  // holds the size of a sized block

// Works only when `to` is a power of two: 20 rounded to 16 gives 35 & ~15 = 32.
size_t RoundUp(size_t size, size_t to) { return (size + to - 1) & ~(to - 1); }

size_t& SizeOf(std::byte* block) { return *reinterpret_cast<size_t*>(block - kHeader); }

// Large blocks are aligned to huge pages and marked for them: a fault per
// 4 kB page costs more than the parse that fills it.
constexpr size_t kHugePage = 2 * 1024 * 1024;

std::byte* MapBlock(size_t size) {
  if (size < kHugePage) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return static_cast<std::byte*>(data);
  }
  // The extra huge page guarantees an aligned start within the mapping, and both ends are then cut
  // off. For 2 MB mapped at 3 MB, the range 3 to 7 is trimmed to 4 to 6.
  void* data = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(data);
  auto* aligned = reinterpret_cast<std::byte*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  const size_t tail = static_cast<size_t>(start + size + kHugePage - (aligned + size));
  if (tail > 0) munmap(aligned + size, tail);
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

}  // namespace

Arena::~Arena() {
  for (const Block& b : blocks_) munmap(b.data, b.size);
}

void* Arena::Get(size_t size) {
  // The limit keeps the rounding and the sum used_ + size below from wrapping around.
  if (size > (static_cast<size_t>(-1) >> 2)) throw std::bad_alloc();
  size = RoundUp(size, kAlignment);
  // Space left in a block that is passed over stays unused until Reset.
  while (current_ < blocks_.size() && used_ + size > blocks_[current_].size) {
    ++current_;
    used_ = 0;
  }
  if (current_ == blocks_.size()) {
    // Block sizes double from 256 KB up to 64 MB, reached with the ninth; a larger request gets a
    // block of its own size.
    const size_t grown = kFirstBlock << std::min<size_t>(blocks_.size(), 8);
    size_t blockSize = RoundUp(std::max(size, grown), 4096);
    if (blockSize >= kHugePage) blockSize = RoundUp(blockSize, kHugePage);
    blocks_.push_back({MapBlock(blockSize), blockSize});
  }
  std::byte* p = blocks_[current_].data + used_;
  used_ += size;
  // Past the block's end the next allocation would overlap unmapped or
  // foreign memory.
  assert(used_ <= blocks_[current_].size && "arena block overfilled");
  return p;
}

void* Arena::Allocate(size_t size) {
  // The new allocation lies behind the last sized block, which therefore must no longer grow in
  // place.
  last_ = nullptr;
  return Get(size);
}

void* Arena::AllocateSized(size_t size) {
  auto* block = static_cast<std::byte*>(Get(kHeader + size)) + kHeader;
  SizeOf(block) = size;
  last_ = block;
  return block;
}

void* Arena::ReallocateSized(void* p, size_t size) {
  if (p == nullptr) return AllocateSized(size);
  auto* block = static_cast<std::byte*>(p);
  const size_t old = SizeOf(block);
  // The recorded size is not lowered, so a later growth up to it needs no move.
  if (size <= old) return block;
  if (block == last_) {
    const Block& b = blocks_[current_];
    // Grown in place, a last block outside the one being filled would be
    // written over memory handed out to others.
    assert(block > b.data && block < b.data + b.size && "last sized block outside the current arena block");
    const size_t start = static_cast<size_t>(block - b.data);
    const size_t end = RoundUp(start + size, kAlignment);
    if (end <= b.size) {
      used_ = end;
      SizeOf(block) = size;
      return block;
    }
  }
  void* grown = AllocateSized(size);
  std::memcpy(grown, block, old);
  return grown;
}

void Arena::Reset() {
  // Keeps leading blocks while their sum fits: with 1 MB to keep, blocks of 256 KB, 512 KB and 1
  // MB leave the first two.
  size_t kept = 0;
  size_t count = 0;
  while (count < blocks_.size() && kept + blocks_[count].size <= keptBytes_) kept += blocks_[count++].size;
  for (size_t i = count; i < blocks_.size(); ++i) munmap(blocks_[i].data, blocks_[i].size);
  blocks_.resize(count);
  current_ = 0;
  used_ = 0;
  last_ = nullptr;
}

size_t Arena::ReservedBytes() const {
  size_t total = 0;
  for (const Block& b : blocks_) total += b.size;
  return total;
}

}  // namespace vnx::platform::base
