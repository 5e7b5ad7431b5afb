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
// awake at once, and one held by a long handler no longer counts). A
// request that runsInline declares quick (a handler that never waits and is
// done within microseconds, such as a kept static file) runs on the network
// thread that read it instead, saving two hops between threads. Requests
// that `heavy` declares (a whole project read or printed) run on threads of
// their own, heavyThreads of them: however many clients ask for such
// answers, the other requests keep their threads, and those beyond wait in
// line without a thread. No network thread ever waits for a handler: even
// a streamed answer whose client went away is let go on a handler thread.
//
// Limits: an oversized header is answered 431, an oversized body 413 (before
// any of it is read when its length is declared), a malformed request 400
// (a multipart/form-data body that breaks its format, or more than one
// Host, included); each closes the connection after a short linger, the
// rest of a refused body left unread. The requests that wait for a handler thread are bounded
// (queuedRequests, and queuedHeavyRequests for the heavy ones): one more is
// answered 503 with "Retry-After" and its connection closed; a heavy
// request beyond its client's share (heavyPerClientQueued) is answered 503
// with "Retry-After" on a connection kept open.
//
// A client that goes away is noticed: while its request waits or is
// handled, the connection watches for the client's close or reset. Its
// request is then not handled at all if it still waited, and a handler
// under way sees Request::ClientGone asked to stop, so that its work can end
// at the next point where it can (a wait for a turn, the next batch of a
// streamed list); its answer is dropped, and its descriptor freed at once.
//
// Bodies are held in memory until their handler is done, so what clients
// may make the server hold is bounded three ways: each request's limit is
// decided from its header before any of its body is read (a larger one
// only for the clients that admitsLargeBody accepts), every body received
// and being handled, and every header being received, counts in one budget
// by the bytes that have arrived, each client holding at most its part of
// it (a request that would pass either is answered 503 with
// "Retry-After"), and a body that stops arriving, or arrives slower than
// minBodyRate, is cut long before its whole time is up. A client is its
// address, or behind a trusted proxy the client that the proxy names
// (proxies.h).
// A handler that throws is answered 500 and logged; the exception never
// leaves the thread. A header value holding CR, LF or NUL is never sent:
// the answer becomes 500.
//
// What answers hold on their way to their clients (the bodies not yet
// written, the keys and batch a streamed list holds between its pieces)
// counts in one bound too, answerBytes: beyond it, the answers of the
// clients that hold the most and take the least are cut, never one taken
// steadily, so that clients that read slowly or not at all cannot hold the
// memory that the others need. An answer is also cut when its client takes
// it slower than minAnswerRate, never for the time it takes.
//
// Connections take a descriptor each: at most maxConnections are kept
// open, fewer than the process's descriptor limit by a headroom for the
// database and files (see RaiseDescriptorLimit). When they are all open, a
// new connection makes room by closing the one that has waited longest for
// a request, a kept-alive one before one that never sent any; when none is
// waiting, the new one is answered 503 with "Retry-After".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "platform/http/proxies.h"

namespace vnx::platform::http {

// What one request may send as its body.
struct BodyLimits {
  // What every client may send.
  std::size_t bytes = SIZE_MAX;
  // What a client that ServerOptions::admitsLargeBody accepts may send;
  // counts only when above `bytes`.
  std::size_t admittedBytes = 0;
};

// The bounds of what clients may make the server hold, each with why it is
// as it is.
//
// The requests that may wait for a handler thread at once. A request is
// done in about a millisecond, on each core: a full line is a fraction of a
// second's work, and a line longer than that serves nobody better than a
// prompt 503 does.
inline constexpr std::size_t kQueuedRequests = 1024;
// The heavy requests that may wait for a heavy thread at once: each takes
// tenths of a second, a few at a time, so that these are some seconds of
// work, longer than which a client would rather be told to come back.
inline constexpr std::size_t kQueuedHeavyRequests = 256;
// One client's heavy tasks on the heavy threads at once, and its heavy
// requests waiting for them at once: a few, so that a client asking for many heavy answers in parallel
// holds a few threads and a few places of the line, and what a few answers
// built at once hold, while every other client's heavy answers find a free
// thread.
inline constexpr std::size_t kHeavyPerClientRunning = 4;
inline constexpr std::size_t kHeavyPerClientQueued = 8;
// The slowest a body may arrive, in bytes a second, once the stall time-out
// has passed since its first byte was asked for: far below any real
// client's upload, and high enough that a client keeping a body open by
// trickling it must send what it keeps.
inline constexpr std::size_t kMinBodyRate = 1024;
// The most bytes that answers on their way may hold, all together: far
// beyond what the usual answers need at once (pages of some hundred
// kilobytes, lists of a few megabytes), small beside the machine's memory.
inline constexpr std::size_t kAnswerBytes = 256 * 1024 * 1024;
// The slowest a client may take its answer, in bytes a second over each
// answer window: far below any real client's download, so that only a
// client that holds an answer without reading it loses it.
inline constexpr std::size_t kMinAnswerRate = 1024;
// The rate at which a client takes its answer steadily: such an answer is
// never cut to make room for others (a download over a slow line, say);
// one that takes less is, before the rest, when the answers on their way
// hold too much.
inline constexpr std::size_t kSteadyAnswerRate = 8 * 1024;
// How long an answer is on its way at the least before it may be cut to
// make room: a burst of large answers to fast clients is sent whole, while
// a client that has not taken its answer for longer is holding it.
inline constexpr std::chrono::milliseconds kAnswerCutAfter{1000};
// The descriptors kept free of connections: the database's connections
// (two files each, one for every handler thread at the most), the files
// served and uploaded, the logs and the server's own.
inline constexpr std::size_t kDescriptorHeadroom = 512;

struct ServerOptions {
  // Threads running handlers (0: four per core, at least 16), of which only
  // runningHandlers are awake at once (0: one per core) unless handlers
  // have run for longer than handlerHeldAfter: those no longer count, so a
  // handler that waits holds up its own connection only.
  std::size_t handlerThreads = 0;
  std::size_t runningHandlers = 0;
  std::chrono::microseconds handlerHeldAfter{std::chrono::milliseconds(5)};
  // Whether the request's answer is heavy, asked once its body has arrived,
  // on the network thread: it must not wait. Heavy answers run on
  // heavyThreads threads of their own (0: one per core, at least two);
  // none: no answer is.
  std::function<bool(const Request&)> heavy;
  std::size_t heavyThreads = 0;
  // The requests that may wait for a handler thread, and the heavy ones
  // for a heavy thread, at once (those whose client has gone not counted);
  // one more is answered 503 with "Retry-After: retryAfter".
  std::size_t queuedRequests = kQueuedRequests;
  std::size_t queuedHeavyRequests = kQueuedHeavyRequests;
  // The heavy threads are shared between clients (by the address of
  // Request::RemoteAddress, handler_pool.h): one client's heavy tasks on
  // them at once, and its heavy requests waiting at once, beyond which its
  // next is answered 503 with "Retry-After" too, its connection kept (the
  // request is read whole); 0 for no bound.
  std::size_t heavyPerClientRunning = kHeavyPerClientRunning;
  std::size_t heavyPerClientQueued = kHeavyPerClientQueued;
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
  // The most bytes of bodies and headers that requests may hold at once:
  // a body from its header until its handler is done, every body counted,
  // the smallest too, and a header while it is being received. They count
  // as they arrive, a step ahead (as much again as the body holds, from
  // 16 KiB up to 1 MiB, never beyond its declared length), not what a
  // Content-Length promises. A request that would pass it is answered 503
  // with "Retry-After: retryAfter".
  std::size_t pendingBodyBytes = 256 * 1024 * 1024;
  // The most of pendingBodyBytes that one client (its address, see
  // trustedProxies; an IPv6 client's 64-bit network) may hold (0: an
  // eighth of it), though always one body of its request's own limit: its
  // further bodies and headers are answered 503 like those beyond the
  // whole, while the other clients' go on. A header from a trusted proxy
  // counts in the whole alone, its client not known yet.
  std::size_t clientHeldBytes = 0;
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
  // The slowest a body may arrive on average, in bytes a second, once
  // bodyStallTimeout has passed since it began: a client that falls behind
  // loses its connection. 0: no minimum.
  std::size_t minBodyRate = kMinBodyRate;
  // Time a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(2)};
  // An answer is cut for its client's rate alone, never for its total
  // time: in each answerWindow from the answer's start the client must
  // have taken (its side acknowledged) at least minAnswerRate bytes a
  // second of it, unless it has taken all that was written (a streamed
  // answer's next piece in the making), or its connection is closed
  // without the answer's end (0: a byte a window).
  std::chrono::milliseconds answerWindow{std::chrono::seconds(20)};
  std::size_t minAnswerRate = kMinAnswerRate;
  // The most bytes that the answers on their way may hold at once: the
  // head and body of each answer until it is written, and for a streamed
  // one the piece on its way and what the stream holds between pieces
  // (BodyStream::HeldBytes). Beyond it, the answers on their way for
  // longer than answerCutAfter are cut until the rest fits, their
  // connections closed without the answer's end: first those of the
  // clients that hold the most and have taken the least for the longest,
  // never one whose client has taken at least steadyAnswerRate bytes a
  // second of it on average since it began, and some of it within the
  // last answerWindow (what it has taken is looked at twice a second, or
  // 40 times an answerWindow when that is shorter). A client that stops
  // taking its answer loses it for its rate within a window or two.
  std::size_t answerBytes = kAnswerBytes;
  std::chrono::milliseconds answerCutAfter = kAnswerCutAfter;
  std::size_t steadyAnswerRate = kSteadyAnswerRate;
  // The proxies whose "X-Forwarded-For" names the client (proxies.h): a
  // request from one of them has its client's address as
  // Request::RemoteAddress, and every per-client bound counts by it; from
  // any other peer the header is ignored (and logged once). None: every
  // client is its peer.
  TrustedProxies trustedProxies;
  // The connections kept open at once (0: the process's descriptor limit
  // less kDescriptorHeadroom, or half the limit when it is smaller than
  // twice that).
  std::size_t maxConnections = 0;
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

  // The connections open now.
  std::size_t OpenConnections() const;

  struct Impl;  // opaque

 private:
  std::unique_ptr<Impl> impl_;
};

// Raises the process's limit of open descriptors to the most the system
// lets it have (the hard limit), and gives the limit that holds then. The
// usual limit of 1,024 would let a few hundred idle connections keep
// everybody else out.
std::size_t RaiseDescriptorLimit();

// Listens on the address and serves until the listener fails; returns that
// failure (a taken port, for instance).
base::Result<void> ListenAndServe(std::string_view address, Handler handler, ServerOptions options = {});

}  // namespace vnx::platform::http
