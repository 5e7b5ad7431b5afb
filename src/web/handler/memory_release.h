#pragma once

// Large pages (the dashboard and the lists of a project with years of data)
// free tens of megabytes of records once they are written; without this
// the process keeps the largest such peak for good.
//
//   ReleaseMemoryAfter release(w);  // first in the handler: it ends last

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
