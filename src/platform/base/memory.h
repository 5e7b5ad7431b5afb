#pragma once

// Giving freed memory back to the system. The allocator keeps what a large
// answer freed for the next one, in every thread's arena; after answers of
// tens of megabytes the process would hold the peak of the largest ever
// answered at once, for good. Large answers call this when they are done.

#include <cstddef>

namespace vnx::platform::base {

// Memory freed by an answer of at least this many bytes is given back.
inline constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

// Has the allocator's free memory handed back to the system when `bytes`
// (what the caller held: a body, the records behind it) reached
// kLargeAnswerBytes: soon after, on a thread of its own, once for all the
// large answers that end within a moment of each other. Returns at once.
void ReleaseFreeMemory(std::size_t bytes);

}  // namespace vnx::platform::base
