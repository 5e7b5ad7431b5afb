#pragma once

// Large pages (the dashboard and the lists of a project with years of data)
// hold tens of megabytes of records and text while they are built, and free
// them once they are written; without ReleaseMemoryAfter the process keeps
// the largest such peak for good.
//
//   ReleaseMemoryAfter release(w);  // first in the handler: it ends last
//
// A page built whole is built on one of the heavy threads, its route
// declared heavy (heavy_answers.h): what many visitors asking at once would
// hold is bounded by those threads, not by the visitors, who wait in line
// instead (the cores are busy anyway). A visitor who leaves meanwhile
// leaves the line, too, and the page is not built.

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

}  // namespace vnx::web::handler
