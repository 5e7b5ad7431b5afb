#include "web/handler/heavy_answers.h"

#include <algorithm>
#include <cstddef>

#include "platform/base/cpus.h"

namespace vnx::web::handler {

// Each is made once and never ended: a list dropped at any time, even
// while the process ends, may still have a batch read ahead, which gives
// its turns back when it is done.

platform::base::Turns& HeavyAnswers() {
  static auto* turns = new platform::base::Turns(std::max<std::size_t>(2, platform::base::UsableCPUs() / 2));
  return *turns;
}

platform::base::Workers& ReadAheadThreads() {
  static auto* workers = new platform::base::Workers(HeavyAnswers().AtOnce());
  return *workers;
}

platform::base::Turns& PiecesReadAhead() {
  static auto* held = new platform::base::Turns(kPiecesHeldAheadPerThread * ReadAheadThreads().Threads());
  return *held;
}

}  // namespace vnx::web::handler
