#pragma once

// A bump allocator for the many small blocks that one parse of a text
// needs (the nodes of the Markdown renderer, of the HTML parser). Freeing a
// single block does nothing; Reset gives everything back at once. The
// memory comes straight from the system in large blocks, and what a large
// input needed beyond keptBytes goes back to the system on Reset, so that
// one hostile text cannot leave the process holding its peak memory.
//
// Not thread-safe: each thread keeps its own (see the users).

#include <cstddef>
#include <vector>

namespace vnx::platform::base {

class Arena {
 public:
  explicit Arena(size_t keptBytes) : keptBytes_(keptBytes) {}
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // size bytes aligned for any type; throws std::bad_alloc when the system
  // has no memory left.
  void* Allocate(size_t size);

  // Blocks that remember their size, for allocators with a realloc. A block
  // that was the last one handed out grows in place.
  void* AllocateSized(size_t size);
  void* ReallocateSized(void* block, size_t size);

  // Makes all memory available again; everything handed out is gone.
  void Reset();

  // Bytes taken from the system and not given back.
  size_t ReservedBytes() const;

 private:
  struct Block {
    std::byte* data;
    size_t size;
  };
  static constexpr size_t kAlignment = alignof(std::max_align_t);
  static constexpr size_t kFirstBlock = 256 * 1024;

  void* Get(size_t size);

  size_t keptBytes_;
  std::vector<Block> blocks_;
  size_t current_ = 0;         // the block being filled
  size_t used_ = 0;            // bytes used in it
  std::byte* last_ = nullptr;  // the last sized block handed out
};

}  // namespace vnx::platform::base
