#pragma once

// What the handler module sets up once per process, on the main thread,
// before any handler is built: the demonstration set of store/dummydata,
// with the passwords of the demonstration file in the base folder, and the
// page frame of the error pages that web/errors builds (error_pages.h). The
// routing runs it first thing when it builds the routers.

namespace vnx::web::handler {

// Builds the demonstration set at the first call (later calls build
// nothing) and sets the error pages' frame.
void Initialize();

}  // namespace vnx::web::handler
