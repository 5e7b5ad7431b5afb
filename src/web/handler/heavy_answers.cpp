#include "web/handler/heavy_answers.h"

#include <algorithm>
#include <thread>

namespace vnx::web::handler {

platform::base::Turns& HeavyAnswers() {
  static platform::base::Turns turns(std::max(2u, std::thread::hardware_concurrency() / 2));
  return turns;
}

}  // namespace vnx::web::handler
