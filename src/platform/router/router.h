#pragma once

// The request router: a tree of path segments with handlers by method.
//
//   router::Router r;
//   r.Get("/explore/", explore);                      // fixed segments
//   r.Get("/:container/:project/testcases/:testcase/", showCase);
//   r.Post("/:container/:project/testcases/save", saveCase);
//   r.Get("/static/*filepath", files);               // catch-all
//   auto project = r.NewGroup("/:container/:project");
//   project.Get("/dashboard/", dashboard);
//   server handler: r.Handler()  (or r.ServeHTTP(w, req))
//
// Matching, as clients see it:
// - Routes match the decoded path; each parameter gets its segment decoded
//   once (request.PathValue("testcase")); a catch-all gets the rest of the path.
// - A fixed segment wins over a parameter at the same place; where the fixed
//   branch has no route for the method, the parameter branch is tried.
// - Parameters never match an empty segment, "." or "..".
// - A route registered with a trailing "/" gives its path the slash form, for
//   every method of that path. A request that differs only by the trailing
//   slash is redirected 301 to the route's form; catch-alls match with and
//   without it and are never redirected.
// - A path that matches nothing, but does once cleaned (doubled slashes, "."
//   and ".." resolved), is redirected 301 to the cleaned path (no trailing
//   slash). Redirects keep the query and are made for every method.
// - HEAD is served by the GET route (unless a HEAD route is registered).
// - No route: the not-found handler; routes but none for the method: the
//   method-not-allowed handler. An exception from a handler goes to the
//   crash handler.
//
// Body limits: a route may declare the largest body it takes
// (SetBodyLimit); every other route takes the router's default. The server
// asks BodyLimit once a request's header has arrived, before it reads the
// body. Likewise a route may be declared quick (SetQuick), which lets the
// server run it on a network thread, or heavy (SetHeavy), which has the
// server run it on the threads of the heavy answers.
//
// Routes are registered at start-up only; a malformed or conflicting pattern
// ends the process with a log line. Once built, a router is only read and may
// serve any number of threads at once.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/handler.h"

namespace vnx::platform::router {

using http::Handler;
using http::Request;
using http::ResponseWriter;

// Answers a path that has routes, but none for the request's method; gets the
// methods the path has.
using MethodNotAllowedHandler =
    std::function<void(ResponseWriter&, Request&, const std::vector<std::string>& allowedMethods)>;
// Answers a request whose handler threw; gets the exception.
using CrashHandler = std::function<void(ResponseWriter&, Request&, std::exception_ptr crash)>;

// The outcome of a lookup, for tests and benchmarks.
struct Match {
  enum class Kind { kHandler, kRedirect, kMethodNotAllowed, kNotFound };
  Kind kind = Kind::kNotFound;
  const Handler* handler = nullptr;                         // kHandler
  std::string pattern;                                      // kHandler: the route as registered
  std::vector<std::pair<std::string, std::string>> params;  // kHandler
  std::string location;                                     // kRedirect: escaped path and query
  std::vector<std::string> allowedMethods;                  // kMethodNotAllowed
};

class Group;

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  void Handle(std::string_view method, std::string_view pattern, Handler handler);
  void Get(std::string_view pattern, Handler h) { Handle("GET", pattern, std::move(h)); }
  void Head(std::string_view pattern, Handler h) { Handle("HEAD", pattern, std::move(h)); }
  void Post(std::string_view pattern, Handler h) { Handle("POST", pattern, std::move(h)); }
  void Put(std::string_view pattern, Handler h) { Handle("PUT", pattern, std::move(h)); }
  void Patch(std::string_view pattern, Handler h) { Handle("PATCH", pattern, std::move(h)); }
  void Delete(std::string_view pattern, Handler h) { Handle("DELETE", pattern, std::move(h)); }

  // A group of routes below a prefix ("/:container/:project").
  Group NewGroup(std::string prefix);

  // The largest body the route (registered before) takes, in bytes.
  void SetBodyLimit(std::string_view method, std::string_view pattern, std::size_t bytes);
  // The limit of the routes that declare none, and of requests that reach
  // no route's handler (unlimited until set).
  void SetDefaultBodyLimit(std::size_t bytes);
  std::size_t DefaultBodyLimit() const;
  // The body limit of a request with this method and decoded path.
  std::size_t BodyLimit(std::string_view method, std::string_view decodedPath) const;

  // Declares the route's handler (registered before) quick: it never waits
  // on a lock, a password hash or anything but the CPU and the local disk,
  // and is done within microseconds, so the server may run it on a network
  // thread. HEAD requests served by a quick GET route are quick too.
  void SetQuick(std::string_view method, std::string_view pattern);
  // Whether the handler that serves the method at the decoded path is quick
  // (false for redirects, 404 and 405 answers).
  bool IsQuick(std::string_view method, std::string_view decodedPath) const;
  // Declares the route's handler (registered before) heavy: it reads or
  // prints much of a project, taking tenths of a second and megabytes.
  // HEAD requests served by a heavy GET route are heavy too.
  void SetHeavy(std::string_view method, std::string_view pattern);
  bool IsHeavy(std::string_view method, std::string_view decodedPath) const;

  // The fixed first segments of the registered routes ("explore" of
  // "/explore/projects"), in the order they were first registered; not the
  // parameters and catch-alls, nor the root path itself.
  std::vector<std::string> FirstSegments() const;

  void SetNotFound(Handler handler);
  void SetMethodNotAllowed(MethodNotAllowedHandler handler);
  void SetCrashHandler(CrashHandler handler);

  // Serves a request: runs the matching handler, a redirect or one of the
  // three handlers. Never throws.
  void ServeHTTP(ResponseWriter& w, Request& r) const;
  // A handler that serves through this router; the router must outlive it.
  Handler AsHandler() const;

  // The decision ServeHTTP would take, without running anything.
  Match Lookup(std::string_view method, std::string_view escapedPath, std::string_view rawQuery = {}) const;

  // Matches only: true when a handler would run; fills the parameters as
  // views into `decodedPath`. For benchmarks; allocates nothing for paths
  // without escapes when `params` has capacity.
  bool MatchFast(std::string_view method, std::string_view decodedPath,
                 std::vector<std::pair<std::string_view, std::string_view>>& params) const;

 private:
  // Declares the handler of the route quick, or heavy; whether the one
  // that serves the method at the path is.
  void mark(std::string_view method, std::string_view pattern, bool heavy);
  bool marked(std::string_view method, std::string_view decodedPath, bool heavy) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Group {
 public:
  Group NewGroup(std::string_view prefix) const { return Group(router_, prefix_ + std::string(prefix)); }
  void Handle(std::string_view method, std::string_view path, Handler handler) const {
    router_->Handle(method, prefix_ + std::string(path), std::move(handler));
  }
  void Get(std::string_view path, Handler h) const { Handle("GET", path, std::move(h)); }
  void Post(std::string_view path, Handler h) const { Handle("POST", path, std::move(h)); }
  void Put(std::string_view path, Handler h) const { Handle("PUT", path, std::move(h)); }
  void Patch(std::string_view path, Handler h) const { Handle("PATCH", path, std::move(h)); }
  void Delete(std::string_view path, Handler h) const { Handle("DELETE", path, std::move(h)); }
  void SetBodyLimit(std::string_view method, std::string_view path, std::size_t bytes) const {
    router_->SetBodyLimit(method, prefix_ + std::string(path), bytes);
  }
  void SetHeavy(std::string_view method, std::string_view path) const {
    router_->SetHeavy(method, prefix_ + std::string(path));
  }
  const std::string& Prefix() const { return prefix_; }

 private:
  friend class Router;
  Group(Router* router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
  Router* router_;
  std::string prefix_;
};

// A middleware step: attaches what it must and calls next to go on, or
// writes an answer and returns without calling next to end the request.
using Next = std::function<void(ResponseWriter&, Request&)>;
using Middleware = std::function<void(ResponseWriter&, Request&, const Next& next)>;

// Ordered middleware before a final handler. Chains are built at start-up
// and shared read-only.
class Chain {
 public:
  Chain() = default;
  explicit Chain(std::vector<Middleware> steps) : steps_(std::move(steps)) {}

  // A new chain with the step appended.
  Chain Append(Middleware step) const;
  // A new chain with the steps of `other` appended.
  Chain Extend(const Chain& other) const;
  // A handler running the steps in order, then the final handler.
  Handler Then(Handler final) const;

  std::size_t Size() const { return steps_.size(); }

 private:
  std::vector<Middleware> steps_;
};

// A handler that redirects to the target with the status. A relative target
// (no scheme, no host, not beginning with "/", the empty one included) is
// resolved against the escaped folder of the request path (up to and
// including its last "/"). The target's path is cleaned (doubled slashes,
// "." and ".."), a trailing "/" and the query kept. GET answers carry a short
// HTML page with the link. A target that does not parse is sent as it is.
Handler Redirect(std::string target, int status);

// The redirect's Location for a request's escaped path (exposed for tests).
std::string ResolveRedirect(std::string_view target, std::string_view escapedRequestPath);

// Cleans a "/"-path: doubled slashes collapsed, "." and ".." resolved (never
// above the root); a trailing "/" is kept when keepTrailingSlash.
std::string CleanPath(std::string_view path, bool keepTrailingSlash = false);

}  // namespace vnx::platform::router
