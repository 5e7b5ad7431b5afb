#pragma once

// Giving freed memory back to the system. The allocator keeps what a large
// answer freed for the next one, in every thread's arena; after answers of
// tens of megabytes the process would hold the peak of the largest ever
// answered at once, for good. Large answers call this when they are done.

#include <cstddef>

namespace vnx::platform::base {

// Memory freed by an answer of at least this many bytes is given back.
inline constexpr std::size_t kLargeAnswerBytes = std::size_t{4} << 20;

// Hands the allocator's free memory back to the system when `bytes` (what
// the caller held: a body, the records behind it) reached
// kLargeAnswerBytes. Of callers at the same moment one does the work; the
// others return at once, since the one frees what they freed too.
void ReleaseFreeMemory(std::size_t bytes);

}  // namespace vnx::platform::base
