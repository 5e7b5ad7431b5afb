#pragma once

// Large pages (the dashboard and the lists of a project with years of data)
// hold tens of megabytes of records and text while they are built, and free
// them once they are written; without ReleaseMemoryAfter the process keeps
// the largest such peak for good.
//
//   ReleaseMemoryAfter release(w);  // first in the handler: it ends last
//
// A page built whole is built while it holds one of the heavy answers'
// turns (heavy_answers.h): what many visitors asking at once would hold is
// bounded by the turns, not by the visitors, who wait for a turn instead
// (the cores are busy anyway).
//
//   LargePage turn(w);  // waits for a turn; frees the memory, then gives it back

#include "platform/base/memory.h"
#include "platform/base/turns.h"
#include "platform/http/response.h"
#include "web/handler/heavy_answers.h"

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

class LargePage {
 public:
  explicit LargePage(const platform::http::ResponseWriter& w) : turn_(HeavyAnswers().Take()), release_(w) {}
  LargePage(const LargePage&) = delete;
  LargePage& operator=(const LargePage&) = delete;

 private:
  // Taken first and given back last: the memory is asked back while the
  // turn is still held.
  platform::base::Turns::Turn turn_;
  ReleaseMemoryAfter release_;
};

}  // namespace vnx::web::handler
