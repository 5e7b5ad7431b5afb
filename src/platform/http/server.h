#pragma once

// The HTTP/1.1 server: keep-alive connections, every request handed whole to
// one handler, the answer sent whole after the handler returns.
//
//   http::Server server(handler);
//   if (auto r = server.Listen(":8080"); !r) ...;   // all interfaces
//   server.Run();                                   // blocks
//
// Handlers run on a pool of threads apart from the network threads, so that a
// handler waiting for a lock or hashing a password holds up its own
// connection only (see handler_pool.h: only about one thread per core is
// awake at once, and one held by a long handler no longer counts). A request that runsInline declares quick (a handler
// that never waits and is done within microseconds, such as a kept static file) runs on the network thread that read it
// instead, saving two hops between threads.
//
// Limits: an oversized header is answered 431, an oversized body 413 (before
// any of it is read when its length is declared), a malformed request 400
// (a multipart/form-data body that breaks its format included); each closes
// the connection.
//
// Bodies are held in memory until their handler is done, so what clients
// may make the server hold is bounded three ways: each request's limit is
// decided from its header before any of its body is read (a larger one
// only for the clients that admitsLargeBody accepts), the bodies received
// and being handled at once share one budget (a request that would pass it
// is answered 503 with "Retry-After"), and a body that stops arriving is cut
// after bodyStallTimeout, long before its whole time is up. A handler that throws is answered 500 and logged; the
// exception never leaves the thread. A header value holding CR, LF or NUL is
// never sent: the answer becomes 500.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/handler.h"

namespace vnx::platform::http {

// What one request may send as its body.
struct BodyLimits {
  // What every client may send.
  std::size_t bytes = SIZE_MAX;
  // What a client that ServerOptions::admitsLargeBody accepts may send;
  // counts only when above `bytes`.
  std::size_t admittedBytes = 0;
};

struct ServerOptions {
  // Threads running handlers (0: four per core, at least 16), of which only
  // runningHandlers are awake at once (0: one per core) unless handlers
  // have run for longer than handlerHeldAfter: those no longer count, so a
  // handler that waits holds up its own connection only.
  std::size_t handlerThreads = 0;
  std::size_t runningHandlers = 0;
  std::chrono::microseconds handlerHeldAfter{std::chrono::milliseconds(5)};
  // Threads doing network I/O and running the quick handlers (0: one per
  // core, at most 8).
  std::size_t ioThreads = 0;
  std::size_t maxHeaderBytes = 64 * 1024;
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
  // The body limits of one request, asked once its header has arrived (the
  // request has its method, target and header fields, no body yet), on the
  // network thread: it must not wait. The smaller of each and maxBodyBytes
  // holds; none: maxBodyBytes for every client.
  std::function<BodyLimits(const Request&)> bodyLimits;
  // Whether the request may send up to its larger limit
  // (BodyLimits::admittedBytes), asked before any of its body is read and
  // only when the body may be larger than the smaller limit. It runs on the
  // handler pool and may wait (a look-up of the client's session, say);
  // none: no client may.
  std::function<bool(const Request&)> admitsLargeBody;
  // The most bytes of bodies that requests may hold at once, from their
  // header until their handler is done: a declared length counts whole
  // when the header arrives, a chunked body as it grows. A request that
  // would pass it is answered 503 with "Retry-After: retryAfter". Bodies of
  // at most smallBodyBytes do not count (a header may hold as much), so
  // that sign-ins and forms still pass while large uploads fill the budget.
  std::size_t pendingBodyBytes = 256 * 1024 * 1024;
  std::size_t smallBodyBytes = 64 * 1024;
  std::chrono::seconds retryAfter{5};
  // Whether the request's handler is quick (see above), asked once the body
  // has arrived; none: no handler is.
  std::function<bool(const Request&)> runsInline;
  // Time a client has for sending a request's header once a connection is
  // opened, and for its body once the header has arrived.
  std::chrono::milliseconds readHeaderTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds readBodyTimeout{std::chrono::minutes(5)};
  // Time a body may go without a byte arriving: a client that stops
  // sending loses its connection then, whatever remains of readBodyTimeout.
  std::chrono::milliseconds bodyStallTimeout{std::chrono::seconds(10)};
  // Time a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(2)};
  // Time for sending an answer.
  std::chrono::milliseconds writeTimeout{std::chrono::minutes(2)};
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds to "host:port". An empty host listens on all interfaces (IPv6 and
  // IPv4); "[::1]:80" takes an IPv6 literal; port 0 picks a free port.
  base::Result<void> Listen(std::string_view address);
  // The bound port (after Listen).
  int Port() const;

  // Serves on the calling thread until Stop; the pools run meanwhile.
  void Run();
  // Serves in the background; returns at once.
  void Start();
  // Stops accepting, closes the connections and joins every thread. Handlers
  // still running are waited for.
  void Stop();

  struct Impl;  // opaque

 private:
  std::unique_ptr<Impl> impl_;
};

// Listens on the address and serves until the listener fails; returns that
// failure (a taken port, for instance).
base::Result<void> ListenAndServe(std::string_view address, Handler handler, ServerOptions options = {});

}  // namespace vnx::platform::http
