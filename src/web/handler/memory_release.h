#pragma once

// Large pages (the dashboard and the lists of a project with years of data)
// hold tens of megabytes of records and text while they are built, and free
// them once they are written; without ReleaseMemoryAfter the process keeps
// the largest such peak for good.
//
//   ReleaseMemoryAfter release(w);  // first in the handler: it ends last
//
// A page built whole is built while it holds one of a few turns: what many
// visitors asking at once would hold is bounded by the turns, not by the
// visitors, who wait for a turn instead (the cores are busy anyway).
//
//   LargePage page(w);  // waits for a turn; frees the memory, then gives it back

#include <cstddef>

#include "platform/base/memory.h"
#include "platform/http/response.h"

namespace vnx::web::handler {

class ReleaseMemoryAfter {
 public:
  explicit ReleaseMemoryAfter(const platform::http::ResponseWriter& w) : w_(w) {}
  ReleaseMemoryAfter(const ReleaseMemoryAfter&) = delete;
  ReleaseMemoryAfter& operator=(const ReleaseMemoryAfter&) = delete;
  // The body's size stands for what the page read to write it.
  ~ReleaseMemoryAfter() { platform::base::ReleaseFreeMemory(w_.Body().size()); }

 private:
  const platform::http::ResponseWriter& w_;
};

// How many large pages are built at once: half the cores, at least two.
std::size_t LargePageTurns();

class LargePage {
 public:
  explicit LargePage(const platform::http::ResponseWriter& w) : release_(w) {}
  LargePage(const LargePage&) = delete;
  LargePage& operator=(const LargePage&) = delete;

 private:
  // Taken first and given back last: the memory is asked back while the
  // turn is still held.
  struct Turn {
    Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();
  };
  Turn turn_;
  ReleaseMemoryAfter release_;
};

}  // namespace vnx::web::handler
