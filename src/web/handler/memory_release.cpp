/*
 * Bounds how many large pages are built at once: a Turn takes a place in one process-wide
 * semaphore when constructed and returns it when destroyed.
 */
#include "web/handler/memory_release.h"

#include <algorithm>
#include <semaphore>
#include <thread>

namespace vnx::web::handler {

namespace {

std::counting_semaphore<>& turns() {
  static std::counting_semaphore<> free(static_cast<std::ptrdiff_t>(LargePageTurns()));
  return free;
}

}  // namespace

std::size_t LargePageTurns() {
  // 16 hardware threads give 8; an unknown count, reported as 0, gives 2.
  static const std::size_t n = std::max<std::size_t>(2, std::thread::hardware_concurrency() / 2);
  return n;
}

LargePage::Turn::Turn() { turns().acquire(); }

LargePage::Turn::~Turn() { turns().release(); }

}  // namespace vnx::web::handler
