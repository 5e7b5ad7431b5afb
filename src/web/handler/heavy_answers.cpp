/*
 * Sizes the heavy work from the usable cores and queues read-ahead tasks on the current thread's
 * handler pool.
 */
#include "web/handler/heavy_answers.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/base/cpus.h"
#include "platform/http/handler_pool.h"

namespace vnx::web::handler {

std::size_t HeavyThreads() {
  // Worked out once per process: 16 cores give 8 threads, 2 cores still 2.
  static const std::size_t threads = std::max<std::size_t>(2, platform::base::UsableCPUs() / 2);
  return threads;
}

bool ReadAhead(std::function<void()> task) {
  platform::http::HandlerPool* pool = platform::http::HandlerPool::Current();
  if (pool == nullptr) return false;
  pool->PostAlways(std::move(task));
  return true;
}

std::shared_ptr<platform::base::Turns> NewPiecesReadAhead() {
  // With 8 threads, 32 places.
  return std::make_shared<platform::base::Turns>(kPiecesHeldAheadPerThread * HeavyThreads());
}

}  // namespace vnx::web::handler
