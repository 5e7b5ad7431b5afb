#include "web/handler/heavy_answers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/base/cpus.h"
#include "platform/http/handler_pool.h"

namespace vnx::web::handler {

std::size_t HeavyThreads() {
  static const std::size_t threads = std::max<std::size_t>(2, platform::base::UsableCPUs() / 2);
  return threads;
}

bool ReadAhead(std::function<void()> task) {
  platform::http::HandlerPool* pool = platform::http::HandlerPool::Current();
  if (pool == nullptr) return false;
  pool->PostAlways(std::move(task));
  return true;
}

// Made once and never ended: a list dropped at any time, even while the
// process ends, may still have a batch read ahead, which gives its place
// back when it is done.
platform::base::Turns& PiecesReadAhead() {
  static auto* held = new platform::base::Turns(kPiecesHeldAheadPerThread * HeavyThreads());
  return *held;
}

}  // namespace vnx::web::handler
