/*
 * Registration turns patterns into a tree of nodes, one per path segment, and serving walks that
 * tree to pick a handler, a redirect, a 405 or a 404. NodeFor is the single way into the tree for
 * registration, limits and marks, so these calls agree on what a pattern means. Decide gives the
 * full outcome for a request, while Served answers the narrower question of whether a handler
 * would run. The tree has no lock and lookups return pointers into it, so registration must be
 * finished before serving starts. Middleware chains and redirect helpers at the end produce
 * ordinary handlers that can be registered like the rest.
 */
#include "platform/router/router.h"

#include <algorithm>
#include <limits>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "platform/base/log.h"
#include "platform/http/values.h"

namespace vnx::platform::router {

namespace {

constexpr std::string_view kNotFoundText = "404 page not found";
constexpr std::string_view kMethodNotAllowedText = "405 method not allowed";
// Used twice: by the default crash handler and as the last resort when a crash handler itself
// throws.
constexpr std::string_view kCrashText = "500 internal server error";

using ParamViews = std::vector<std::pair<std::string_view, std::string_view>>;

// A parameter never takes an empty segment, "." or "..": those belong to
// paths that are cleaned (and redirected) instead.
bool ParamAccepts(std::string_view segment) { return !segment.empty() && segment != "." && segment != ".."; }

}  // namespace

// One position in the tree, owning its children. A parameter's name is kept on the parent of the
// parameter node, while a catch-all's name is kept on the catch-all node itself. A node without
// handlers is just a passage to deeper routes and does not count as a route.
struct Node {
  std::string segment;  // fixed children: the segment text
  std::vector<std::unique_ptr<Node>> fixed;
  std::unique_ptr<Node> param;
  std::string paramName;
  std::unique_ptr<Node> catchAll;
  std::string catchAllName;
  // Exempts the node from the trailing-slash redirect, since a catch-all takes the path in either
  // form.
  bool isCatchAll = false;
  // The path's trailing-slash form: set once any route of the path ends with "/".
  bool slash = false;
  // Shared by the methods of the node: the first pattern registered, replaced by a later one that
  // ends with "/".
  std::string pattern;
  // Search hands out pointers to these elements. Adding a method can reallocate the vector and
  // leave such pointers dangling.
  std::vector<std::pair<std::string, Handler>> handlers;
  // Body limits of the methods that declare one.
  std::vector<std::pair<std::string, std::size_t>> bodyLimits;
  // The methods whose handlers are quick, and those whose are heavy.
  std::vector<std::string> quick;
  std::vector<std::string> heavy;

  // Exact method names come first, so a registered HEAD handler beats the GET one.
  const Handler* Find(std::string_view method) const {
    for (const auto& [m, h] : handlers) {
      if (m == method) return &h;
    }
    // Recurses at most once, because "GET" does not reach this branch again.
    if (method == "HEAD") return Find("GET");
    return nullptr;
  }

  // At most one child can have a given text, because NodeFor looks here before it adds one. The
  // order of the children therefore does not affect matching.
  Node* FixedChild(std::string_view seg) const {
    for (const auto& c : fixed) {
      if (c->segment == seg) return c.get();
    }
    return nullptr;
  }
};

namespace {

// match and handler are set together, on success. anyRoute can be set on the way to a success too,
// so callers must look at match first.
struct SearchResult {
  const Node* match = nullptr;  // a node with a handler for the method
  const Handler* handler = nullptr;
  const Node* anyRoute = nullptr;  // the first node with routes, for 405
};

// Depth first, fixed segments before the parameter before the catch-all; the
// first node with a handler for the method wins. `end` is where the segments
// of the decoded path end (before a trailing slash).
bool Search(const Node& node, std::string_view path, std::size_t pos, std::size_t end, std::string_view method,
            ParamViews& params, SearchResult& result) {
  // The segments are used up. For "/a/b/" end is 4; after "b" the position is 5, past end, hence
  // the comparison with >= instead of equality.
  if (pos >= end) {
    if (!node.handlers.empty()) {
      if (const Handler* h = node.Find(method)) {
        result.match = &node;
        result.handler = h;
        return true;
      }
      // Keeps the first candidate and searches on: with GET "/a/b" and POST "/:x/b", a POST to
      // "/a/b" notes the fixed node here, then succeeds through the parameter.
      if (result.anyRoute == nullptr) result.anyRoute = &node;
    }
    if (node.catchAll) {
      const Node& c = *node.catchAll;
      if (const Handler* h = c.Find(method)) {
        params.emplace_back(c.catchAllName, std::string_view());
        result.match = &c;
        result.handler = h;
        return true;
      }
      if (result.anyRoute == nullptr) result.anyRoute = &c;
    }
    return false;
  }
  std::size_t slash = path.find('/', pos);
  // Capping at end keeps a trailing slash out of the last segment.
  std::size_t segEnd = std::min(slash == std::string_view::npos ? path.size() : slash, end);
  std::string_view seg = path.substr(pos, segEnd - pos);
  std::size_t next = segEnd + 1;

  // An empty segment finds no child here, since NodeFor refuses to create one with empty text.
  if (Node* child = node.FixedChild(seg)) {
    if (Search(*child, path, next, end, method, params, result)) return true;
  }
  // The parameter is pushed before descending so that params stay in path order, and popped on
  // failure. A failed branch thus leaves params as it found them for the catch-all below.
  if (node.param && ParamAccepts(seg)) {
    params.emplace_back(node.paramName, seg);
    if (Search(*node.param, path, next, end, method, params, result)) return true;
    params.pop_back();
  }
  if (node.catchAll) {
    const Node& c = *node.catchAll;
    if (const Handler* h = c.Find(method)) {
      // Takes the rest up to the end of the path, not up to `end`, so the trailing slash is
      // included: "/static/css/" gives "css/".
      params.emplace_back(c.catchAllName, path.substr(pos));
      result.match = &c;
      result.handler = h;
      return true;
    }
    if (result.anyRoute == nullptr) result.anyRoute = &c;
  }
  return false;
}

// The root path "/" does not count as having a trailing slash; callers rely on this when they
// subtract one from the length.
bool HasTrailingSlash(std::string_view path) { return path.size() > 1 && path.back() == '/'; }

// True when the decoded path has no empty inner segment and no "." or ".."
// segment.
bool IsClean(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    // After a final slash the rest is empty, which passes both checks, so "/a/" is clean while
    // "/a//" is not.
    std::string_view rest = path.substr(i + 1);
    if (rest.starts_with('/')) return false;
    std::string_view seg = rest.substr(0, rest.find('/'));
    if (seg == "." || seg == "..") return false;
  }
  return true;
}

std::string WithQuery(std::string path, std::string_view rawQuery, bool hasQuery) {
  // hasQuery keeps a bare "?": a request for "/a?" has an empty query but its redirect still ends
  // with "?".
  if (hasQuery || !rawQuery.empty()) {
    path += '?';
    path += rawQuery;
  }
  return path;
}

// Cleans an escaped path, treating segments that decode to "." or ".." as
// dot segments; other segments keep their escapes. No trailing slash.
std::string CleanEscapedPath(std::string_view escaped) {
  std::vector<std::string_view> out;
  while (!escaped.empty()) {
    if (escaped.front() == '/') {
      escaped.remove_prefix(1);
      continue;
    }
    std::string_view seg = escaped.substr(0, escaped.find('/'));
    escaped.remove_prefix(seg.size());
    std::string decoded;
    // A segment that cannot be decoded is compared as it stands, so cleaning goes on instead of
    // failing.
    if (!http::PercentDecode(seg, decoded)) decoded = std::string(seg);
    if (decoded == ".") continue;
    if (decoded == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    // The undecoded view is kept, so "/a/%2e%2e/b%20c" becomes "/b%20c": the escaped dots are
    // resolved, the escaped space survives.
    out.push_back(seg);
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  return result.empty() ? "/" : result;
}

void DefaultNotFound(ResponseWriter& w, Request&) { http::Error(w, kNotFoundText, http::kStatusNotFound); }

}  // namespace

// Holds the tree and the replaceable answers. The initial handlers make a new router able to serve
// before anything is set.
struct Router::Impl {
  Node root;
  // The largest value stands for no limit.
  std::size_t defaultBodyLimit = std::numeric_limits<std::size_t>::max();
  Handler notFound = DefaultNotFound;
  MethodNotAllowedHandler methodNotAllowed = [](ResponseWriter& w, Request&, const std::vector<std::string>&) {
    http::Error(w, kMethodNotAllowedText, http::kStatusMethodNotAllowed);
  };
  CrashHandler crash = [](ResponseWriter& w, Request& r, std::exception_ptr e) {
    std::string what = "unknown exception";
    try {
      // Rethrowing is how the message is read out of an exception_ptr; something thrown that is
      // not a std::exception keeps the text "unknown exception".
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
    base::LogPrintf("Recovered from a crash serving {} {}: {}", r.Method(), r.Target(), what);
    http::Error(w, kCrashText, http::kStatusInternalServerError);
  };

  Node* NodeFor(std::string_view method, std::string_view pattern, bool& slash);
  // The node whose handler serves the method at the clean path as it is (no
  // redirect), or nullptr; fills the parameters.
  const Node* Served(std::string_view method, std::string_view decodedPath, ParamViews& params) const;
  Match Decide(std::string_view method, std::string_view decodedPath, std::string_view escapedPath,
               std::string_view rawQuery, bool hasQuery) const;
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header because destroying the unique_ptr needs the complete Impl.
Router::~Router() = default;
// Moving takes the tree along and leaves the source without one. Groups and handlers from
// AsHandler keep the address of the old Router object, so move a router before creating them.
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

// The node of a pattern, made as needed; `slash` tells whether the pattern
// ends with "/". A malformed pattern ends the process.
Node* Router::Impl::NodeFor(std::string_view method, std::string_view pattern, bool& slash) {
  // LogFatalf does not return, so the code after each of these checks relies on the condition
  // holding.
  if (method.empty()) base::LogFatalf("Route {:?}: empty method", pattern);
  if (pattern.empty() || pattern.front() != '/') base::LogFatalf("Route {:?}: must begin with \"/\"", pattern);

  slash = HasTrailingSlash(pattern);
  // Drops the leading slash and one trailing slash: "/a/b/" leaves "a/b". For "/" nothing is left,
  // the loop is skipped and the root node is returned.
  std::string_view rest = pattern.substr(1, pattern.size() - 1 - (slash ? 1 : 0));
  Node* node = &root;
  while (!rest.empty()) {
    std::string_view seg = rest.substr(0, rest.find('/'));
    // Removes the segment and its slash; the minimum covers the last segment, which has no slash
    // after it.
    rest.remove_prefix(std::min(rest.size(), seg.size() + 1));
    if (seg.empty()) base::LogFatalf("Route {:?}: empty segment", pattern);
    if (seg == "." || seg == "..") base::LogFatalf("Route {:?}: dot segment", pattern);
    if (seg.front() == ':') {
      std::string_view name = seg.substr(1);
      if (name.empty()) base::LogFatalf("Route {:?}: parameter without a name", pattern);
      // A node has a single parameter child, so patterns that share a prefix must agree on the
      // name: "/:container/x" and "/:project/y" cannot both be registered.
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->paramName = std::string(name);
      } else if (node->paramName != name) {
        base::LogFatalf("Route {:?}: parameter :{} conflicts with :{}", pattern, name, node->paramName);
      }
      node = node->param.get();
    } else if (seg.front() == '*') {
      // A slash after a catch-all is refused as well, because the catch-all itself takes trailing
      // slashes.
      if (!rest.empty() || slash) base::LogFatalf("Route {:?}: a catch-all must come last", pattern);
      std::string_view name = seg.substr(1);
      if (!node->catchAll) {
        node->catchAll = std::make_unique<Node>();
        node->catchAll->isCatchAll = true;
        node->catchAll->catchAllName = std::string(name);
      } else if (node->catchAll->catchAllName != name) {
        base::LogFatalf("Route {:?}: catch-all *{} conflicts with *{}", pattern, name, node->catchAll->catchAllName);
      }
      node = node->catchAll.get();
    } else {
      // Reusing the child is what makes routes with a common prefix share nodes and lets one path
      // hold several methods.
      Node* child = node->FixedChild(seg);
      if (child == nullptr) {
        node->fixed.push_back(std::make_unique<Node>());
        child = node->fixed.back().get();
        child->segment = std::string(seg);
      }
      node = child;
    }
  }
  return node;
}

// Children are appended when first needed and not reordered, which gives the order of
// registration.
std::vector<std::string> Router::FirstSegments() const {
  std::vector<std::string> out;
  out.reserve(impl_->root.fixed.size());
  for (const auto& child : impl_->root.fixed) out.push_back(child->segment);
  return out;
}

void Router::Handle(std::string_view method, std::string_view pattern, Handler handler) {
  if (!handler) base::LogFatalf("Route {} {:?}: no handler", method, pattern);
  bool slash = false;
  Node* node = impl_->NodeFor(method, pattern, slash);
  // "/a" and "/a/" lead to the same node, so registering GET for both counts as a duplicate and
  // ends the process.
  for (const auto& [m, h] : node->handlers) {
    if (m == method) base::LogFatalf("Route {} {:?} registered twice", method, pattern);
  }
  // Not cleared again: after GET "/a/", registering POST "/a" still leaves both methods with the
  // slash form.
  if (slash) node->slash = true;
  if (node->pattern.empty() || slash) node->pattern = std::string(pattern);
  node->handlers.emplace_back(std::string(method), std::move(handler));
}

void Router::SetBodyLimit(std::string_view method, std::string_view pattern, std::size_t bytes) {
  bool slash = false;
  // NodeFor may create nodes for an unknown pattern, but the registration check below then ends
  // the process, so none stay behind in a running router.
  Node* node = impl_->NodeFor(method, pattern, slash);
  bool registered = false;
  // The method must match exactly: a HEAD limit needs a HEAD handler of its own, not just a GET
  // one.
  for (const auto& [m, h] : node->handlers) registered = registered || m == method;
  if (!registered) base::LogFatalf("Route {} {:?}: a body limit for a route that is not registered", method, pattern);
  for (auto& [m, limit] : node->bodyLimits) {
    if (m == method) {
      // A second call for the same route replaces the limit.
      limit = bytes;
      return;
    }
  }
  node->bodyLimits.emplace_back(std::string(method), bytes);
}

// Read at lookup time, so it also applies to routes registered earlier.
void Router::SetDefaultBodyLimit(std::size_t bytes) { impl_->defaultBodyLimit = bytes; }
std::size_t Router::DefaultBodyLimit() const { return impl_->defaultBodyLimit; }

// Common part of SetQuick and SetHeavy. Marking a route twice stores the method twice, which does
// not change what marked answers. The two lists are independent.
void Router::mark(std::string_view method, std::string_view pattern, bool heavy) {
  bool slash = false;
  Node* node = impl_->NodeFor(method, pattern, slash);
  bool registered = false;
  for (const auto& [m, h] : node->handlers) registered = registered || m == method;
  if (!registered) base::LogFatalf("Route {} {:?}: {}, but not registered", method, pattern, heavy ? "heavy" : "quick");
  (heavy ? node->heavy : node->quick).emplace_back(method);
}

bool Router::marked(std::string_view method, std::string_view decodedPath, bool heavy) const {
  ParamViews params;
  const Node* node = impl_->Served(method, decodedPath, params);
  if (node == nullptr) return false;
  const std::vector<std::string>& marks = heavy ? node->heavy : node->quick;
  // HEAD is served by the GET handler unless it has one of its own.
  const Handler* handler = node->Find(method);
  for (const auto& [m, h] : node->handlers) {
    // Handlers cannot be compared by value, so the address identifies the entry and thereby the
    // method it was registered under. For HEAD served by GET, m is "GET", and that is the name
    // looked up in the marks.
    if (&h == handler) return std::find(marks.begin(), marks.end(), m) != marks.end();
  }
  return false;
}

void Router::SetQuick(std::string_view method, std::string_view pattern) { mark(method, pattern, false); }
bool Router::IsQuick(std::string_view method, std::string_view decodedPath) const {
  return marked(method, decodedPath, false);
}

void Router::SetHeavy(std::string_view method, std::string_view pattern) { mark(method, pattern, true); }
bool Router::IsHeavy(std::string_view method, std::string_view decodedPath) const {
  return marked(method, decodedPath, true);
}

// The limit is looked up under the request's own method, so HEAD answered by a GET handler gets
// the default.
std::size_t Router::BodyLimit(std::string_view method, std::string_view decodedPath) const {
  // Only a request that reaches its route's handler gets the route's limit;
  // one that is redirected or refused never hands its body to a handler.
  ParamViews params;
  const Node* node = impl_->Served(method, decodedPath, params);
  if (node == nullptr) return impl_->defaultBodyLimit;
  for (const auto& [m, limit] : node->bodyLimits) {
    if (m == method) return limit;
  }
  return impl_->defaultBodyLimit;
}

// The prefix is not checked here; it is joined with the path as plain text and validated when a
// route is registered through the group.
Group Router::NewGroup(std::string prefix) { return Group(this, std::move(prefix)); }

// This and the two setters below replace the handler without a lock, so call them before serving
// starts.
void Router::SetNotFound(Handler handler) { impl_->notFound = std::move(handler); }
void Router::SetMethodNotAllowed(MethodNotAllowedHandler handler) { impl_->methodNotAllowed = std::move(handler); }
void Router::SetCrashHandler(CrashHandler handler) { impl_->crash = std::move(handler); }

// The order matters: cleaning is tried before matching, the slash form is checked before a handler
// is accepted, and 405 comes after no handler was found. Falling through leaves the default kind,
// kNotFound.
Match Router::Impl::Decide(std::string_view method, std::string_view decodedPath, std::string_view escapedPath,
                           std::string_view rawQuery, bool hasQuery) const {
  Match m;
  if (decodedPath.empty() || decodedPath.front() != '/') return m;
  bool reqSlash = HasTrailingSlash(decodedPath);
  // A path with doubled slashes or dot segments goes to its cleaned form when
  // that has a route; a catch-all never sees the dots then.
  if (!IsClean(decodedPath)) {
    // Cleaning works on the escaped path because the result becomes a Location; it is decoded
    // again just to search the tree.
    std::string cleaned = CleanEscapedPath(escapedPath);
    std::string cleanedDecoded;
    // If cleaning changes nothing, a redirect would point at itself. "/a%2F%2Fb" decodes to
    // "/a//b", which is not clean, yet its escaped form is a single segment and stays as it is.
    if (cleaned != escapedPath && http::PercentDecode(cleaned, cleanedDecoded)) {
      ParamViews p2;
      SearchResult again;
      Search(root, cleanedDecoded, 1, cleanedDecoded.size() - (HasTrailingSlash(cleanedDecoded) ? 1 : 0), method, p2,
             again);
      // A slash mismatch on the cleaned path is fine: the next request is
      // redirected again to the slash form.
      if (again.match != nullptr || again.anyRoute != nullptr) {
        // A cleaned path whose routes lack the method is redirected too; the 405 then answers the
        // next request.
        m.kind = Match::Kind::kRedirect;
        m.location = WithQuery(std::move(cleaned), rawQuery, hasQuery);
        return m;
      }
    }
  }

  ParamViews params;
  SearchResult found;
  // A path ending in "//" has an empty last segment: nothing matches it.
  if (!decodedPath.ends_with("//")) {
    Search(root, decodedPath, 1, decodedPath.size() - (reqSlash ? 1 : 0), method, params, found);
  }

  if (found.match != nullptr) {
    const Node& n = *found.match;
    // The root is left out because its path "/" has no second form to redirect to.
    if (!n.isCatchAll && &n != &root && n.slash != reqSlash) {
      // Built from the escaped path so that escapes survive. With the route "/explore/", a request
      // for "/explore" with the query "q=1" goes to "/explore/?q=1".
      std::string location(escapedPath);
      if (reqSlash) {
        while (location.size() > 1 && location.back() == '/') location.pop_back();
      } else {
        location += '/';
      }
      m.kind = Match::Kind::kRedirect;
      m.location = WithQuery(std::move(location), rawQuery, hasQuery);
      return m;
    }
    m.kind = Match::Kind::kHandler;
    m.handler = found.handler;
    m.pattern = n.pattern;
    // Copied because the views point into the decoded path, which in Lookup is a local string that
    // is gone when the Match is returned.
    for (auto [name, value] : params) m.params.emplace_back(std::string(name), std::string(value));
    return m;
  }
  if (found.anyRoute != nullptr) {
    m.kind = Match::Kind::kMethodNotAllowed;
    bool hasGet = false, hasHead = false;
    // Lists the methods of the first matching node; those of other nodes that fit the path are not
    // merged in.
    for (const auto& [meth, h] : found.anyRoute->handlers) {
      m.allowedMethods.push_back(meth);
      hasGet = hasGet || meth == "GET";
      hasHead = hasHead || meth == "HEAD";
    }
    // Find lets GET answer HEAD, so GET and POST are reported as GET, POST, HEAD.
    if (hasGet && !hasHead) m.allowedMethods.push_back("HEAD");
    return m;
  }
  return m;
}

Match Router::Lookup(std::string_view method, std::string_view escapedPath, std::string_view rawQuery) const {
  std::string decoded;
  // A path with malformed escapes gives a default Match, that is kNotFound.
  if (!http::PercentDecode(escapedPath, decoded)) return {};
  // With no request to ask, a query counts as present when it is not empty.
  return impl_->Decide(method, decoded, escapedPath, rawQuery, !rawQuery.empty());
}

// Repeats Decide's conditions for running a handler without building a Match or its strings. A
// change to the slash or clean-path rules in one must be made in the other.
const Node* Router::Impl::Served(std::string_view method, std::string_view decodedPath, ParamViews& params) const {
  // Clearing keeps the capacity, so a caller that reuses the vector avoids new allocations.
  params.clear();
  if (decodedPath.empty() || decodedPath.front() != '/' || !IsClean(decodedPath)) return nullptr;
  bool reqSlash = HasTrailingSlash(decodedPath);
  SearchResult found;
  Search(root, decodedPath, 1, decodedPath.size() - (reqSlash ? 1 : 0), method, params, found);
  if (found.match == nullptr) return nullptr;
  const Node& n = *found.match;
  // The conditional applies to the whole chain of ||. On a slash mismatch nullptr is returned
  // although params are already filled, so use them just after a success.
  return n.isCatchAll || &n == &root || n.slash == reqSlash ? &n : nullptr;
}

// The names are views into the tree and the values views into decodedPath, so both must outlive
// params.
bool Router::MatchFast(std::string_view method, std::string_view decodedPath, ParamViews& params) const {
  return impl_->Served(method, decodedPath, params) != nullptr;
}

void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  // Covers the decision, the redirect and the not-found and method-not-allowed handlers as well as
  // the route's handler.
  try {
    Match m = impl_->Decide(r.Method(), r.Path(), r.EscapedPath(), r.RawQuery(), r.HasQuery());
    switch (m.kind) {
      case Match::Kind::kHandler:
        // Set before the handler runs, since it reads its parameters from the request.
        for (auto& [name, value] : m.params) r.SetPathValue(std::move(name), std::move(value));
        (*m.handler)(w, r);
        return;
      case Match::Kind::kRedirect:
        http::Redirect(w, r, m.location, http::kStatusMovedPermanently);
        return;
      case Match::Kind::kMethodNotAllowed:
        impl_->methodNotAllowed(w, r, m.allowedMethods);
        return;
      case Match::Kind::kNotFound:
        impl_->notFound(w, r);
        return;
    }
  } catch (...) {
    // Whatever was written so far is discarded: the crash answer stands alone.
    w.Reset();
    // A custom crash handler may throw too; the inner try keeps that from leaving ServeHTTP.
    try {
      impl_->crash(w, r, std::current_exception());
    } catch (...) {
      // Drops what the crash handler had written before it failed, so the plain 500 is not
      // appended to half an answer.
      w.Reset();
      base::LogPrintf("The crash handler failed serving {} {}", r.Method(), r.Target());
      http::Error(w, kCrashText, http::kStatusInternalServerError);
    }
  }
}

Handler Router::AsHandler() const {
  return [this](ResponseWriter& w, Request& r) { ServeHTTP(w, r); };
}

namespace {

// Immutable once built: the position in the chain travels as an argument and not as a field, so
// one runner can serve several requests at once.
struct ChainRunner {
  std::vector<Middleware> steps;
  Handler final;

  void Run(std::size_t i, ResponseWriter& w, Request& r) const {
    if (i == steps.size()) {
      // With an empty final handler the request ends with whatever the steps have written.
      if (final) final(w, r);
      return;
    }
    // A step may pass on a different writer or request. next holds a plain pointer to the runner,
    // so it must not be called after the last copy of the chain's handler is gone.
    Next next = [this, i](ResponseWriter& w2, Request& r2) { Run(i + 1, w2, r2); };
    steps[i](w, r, next);
  }
};

}  // namespace

// Works on a copy, so a common base chain can be extended in several ways without the variants
// affecting one another.
Chain Chain::Append(Middleware step) const {
  Chain c = *this;
  c.steps_.push_back(std::move(step));
  return c;
}

Chain Chain::Extend(const Chain& other) const {
  Chain c = *this;
  c.steps_.insert(c.steps_.end(), other.steps_.begin(), other.steps_.end());
  return c;
}

Handler Chain::Then(Handler final) const {
  // The steps are copied, so the handler does not depend on the Chain afterwards. Copies of the
  // handler share this one runner.
  auto runner = std::make_shared<const ChainRunner>(ChainRunner{steps_, std::move(final)});
  return [runner](ResponseWriter& w, Request& r) { runner->Run(0, w, r); };
}

// Segments are compared as written, with no decoding, so "%2e%2e" is kept as an ordinary segment.
// With the slash kept, "/a//b/./../c/" becomes "/a/c/".
std::string CleanPath(std::string_view path, bool keepTrailingSlash) {
  // Must be read first, because the loop consumes path.
  bool trailing = keepTrailingSlash && HasTrailingSlash(path);
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    std::string_view seg = path.substr(0, path.find('/'));
    path.remove_prefix(seg.size());
    if (seg == ".") continue;
    if (seg == "..") {
      // A ".." with nothing left to remove is dropped, which keeps the result at or below the
      // root.
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(seg);
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  // Returns before the trailing slash is added; otherwise "/a/../" would give "//".
  if (result.empty()) return "/";
  if (trailing) result += '/';
  return result;
}

std::string ResolveRedirect(std::string_view target, std::string_view escapedRequestPath) {
  auto parsed = boost::urls::parse_uri_reference(target);
  if (!parsed) return std::string(target);
  // The authority check covers targets such as "//host/x", which begin with a slash but name
  // another host.
  if (parsed->has_scheme() || parsed->has_authority()) return std::string(target);
  std::string url(target);
  if (!target.starts_with('/')) {
    std::size_t last = escapedRequestPath.rfind('/');
    // From "/a/b/c" the folder is "/a/b/", so the target "../list" becomes "/a/b/../list" and is
    // cleaned to "/a/list".
    std::string folder = last == std::string_view::npos ? "/" : std::string(escapedRequestPath.substr(0, last + 1));
    url = folder + url;
  }
  std::string query;
  // The query is split off before cleaning, so slashes and dots inside it stay untouched.
  if (std::size_t q = url.find('?'); q != std::string::npos) {
    query = url.substr(q);
    url.resize(q);
  }
  return CleanPath(url, /*keepTrailingSlash=*/true) + query;
}

Handler Redirect(std::string target, int status) {
  // Resolved per request, since a relative target depends on the path asked for.
  return [target = std::move(target), status](ResponseWriter& w, Request& r) {
    http::Redirect(w, r, ResolveRedirect(target, r.EscapedPath()), status);
  };
}

}  // namespace vnx::platform::router
