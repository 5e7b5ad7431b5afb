#include "platform/base/memory.h"

#include <malloc.h>

#include <atomic>

namespace vnx::platform::base {

void ReleaseFreeMemory(std::size_t bytes) {
  if (bytes < kLargeAnswerBytes) return;
  static std::atomic<bool> busy{false};
  if (busy.exchange(true, std::memory_order_acquire)) return;
  ::malloc_trim(0);
  busy.store(false, std::memory_order_release);
}

}  // namespace vnx::platform::base
