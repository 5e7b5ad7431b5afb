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
// (the cores are busy anyway). A visitor who leaves meanwhile leaves the
// line, too, and the page is not built.
//
//   LargePage turn(w, r);                   // waits for a turn; frees the memory, then gives it back
//   if (!turn.Held()) return Abandoned();  // the client has gone

#include "platform/base/memory.h"
#include "platform/base/turns.h"
#include "platform/http/request.h"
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
  LargePage(const platform::http::ResponseWriter& w, const platform::http::Request& r)
      : turn_(HeavyAnswers().Take(r.ClientGone())), release_(w) {}
  LargePage(const LargePage&) = delete;
  LargePage& operator=(const LargePage&) = delete;

  // Whether the turn is there: false when the client went while it waited.
  bool Held() const { return turn_.Held(); }

 private:
  // Taken first and given back last: the memory is asked back while the
  // turn is still held.
  platform::base::Turns::Turn turn_;
  ReleaseMemoryAfter release_;
};

}  // namespace vnx::web::handler
