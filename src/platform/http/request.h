#pragma once

// An HTTP request as the handlers see it: built whole by the server (or by
// http::testing::MakeRequest in tests) before any handler runs, and owned by
// the one thread that serves it.

#include <any>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/headers.h"
#include "platform/http/values.h"

namespace vnx::platform::http {

// A kind of request key. Keys of different kinds never meet, even when
// their names are equal; plain text keys are of the default kind. A kind is
// identified by its address, so define each one once:
//   inline constexpr http::KeyKind kSequenceKeys{"testsequence"};
class KeyKind {
 public:
  constexpr explicit KeyKind(std::string_view name) : name_(name) {}
  KeyKind(const KeyKind&) = delete;
  KeyKind& operator=(const KeyKind&) = delete;
  constexpr std::string_view Name() const { return name_; }

 private:
  std::string_view name_;
};

struct Cookie;

class Request {
 public:
  Request() = default;
  // method: as sent ("GET", "PROPFIND", ...); target: the raw request target
  // ("/a%20b/c?x=1"). A target that is no valid origin or absolute form
  // gives an empty path; the server answers those 400 before they get here.
  Request(std::string method, std::string target);

  const std::string& Method() const { return method_; }
  // The request target exactly as received, still escaped.
  const std::string& Target() const { return target_; }
  // The path of the target, still escaped ("/a%20b/c").
  const std::string& EscapedPath() const { return escapedPath_; }
  // The percent-decoded path ("/a b/c").
  const std::string& Path() const { return path_; }
  // The query of the target without "?", still escaped.
  const std::string& RawQuery() const { return rawQuery_; }
  bool HasQuery() const { return hasQuery_; }
  // "HTTP/1.1" or "HTTP/1.0".
  const std::string& Proto() const { return proto_; }
  void SetProto(std::string proto) { proto_ = std::move(proto); }

  const Headers& Header() const { return headers_; }
  Headers& Header() { return headers_; }
  // Value of the "Host" header.
  std::string_view Host() const { return headers_.Get("Host"); }

  // The cookies of the "Cookie" headers, in order.
  std::vector<std::pair<std::string, std::string>> Cookies() const;
  // The value of the first cookie of that name.
  std::optional<std::string> CookieValue(std::string_view name) const;

  // The whole body; stays readable as often as needed.
  const std::string& Body() const { return body_; }
  void SetBody(std::string body);

  // Form values. The query's values, the body's values (for every method,
  // when the Content-Type is application/x-www-form-urlencoded or
  // multipart/form-data), and both together with the body's first:
  // FormValue looks in the body first, then in the query. Of a multipart
  // body only the text fields count: a part with a file name is no value.
  const Values& Query() const;
  const Values& PostForm() const;
  const std::string& FormValue(std::string_view key) const;
  bool HasFormValue(std::string_view key) const;
  const std::string& PostFormValue(std::string_view key) const;
  bool HasPostFormValue(std::string_view key) const;
  // True when the body claims to be multipart/form-data but does not follow
  // that format; its form is empty then. The server answers such requests
  // 400 before any handler sees them.
  bool FormMalformed() const;
  const std::string& QueryValue(std::string_view key) const;

  // Path values set by the router (":name" and "*name"), decoded.
  const std::string& PathValue(std::string_view name) const;
  bool HasPathValue(std::string_view name) const;
  void SetPathValue(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& PathValues() const { return pathValues_; }

  // The client's address: the peer's with its port ("127.0.0.1:51234"),
  // or, for a request from a trusted proxy (ServerOptions::trustedProxies),
  // the address alone of the client it names in X-Forwarded-For
  // ("203.0.113.7", "2001:db8::7"); empty for built requests.
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(std::string address) { remoteAddress_ = std::move(address); }

  // Asked to stop once the server knows that the client has gone (it
  // closed or reset its connection) while the request waited or was
  // handled: work for it may end at the next point where it can, its
  // answer goes nowhere. Never stops for built requests.
  const std::stop_token& ClientGone() const { return clientGone_; }
  void SetClientGone(std::stop_token gone) { clientGone_ = std::move(gone); }

  // Values attached to the request by middleware. A later value under the
  // same key hides the earlier one.
  template <class T>
  void SetValue(std::string key, T value) {
    SetAny(nullptr, std::move(key), std::any(std::move(value)));
  }
  template <class T>
  void SetValue(const KeyKind& kind, std::string key, T value) {
    SetAny(&kind, std::move(key), std::any(std::move(value)));
  }
  // The value under the key when it is there and of type T, else nullptr.
  template <class T>
  const T* Value(std::string_view key) const {
    const std::any* v = FindAny(nullptr, key);
    return v == nullptr ? nullptr : std::any_cast<T>(v);
  }
  template <class T>
  const T* Value(const KeyKind& kind, std::string_view key) const {
    const std::any* v = FindAny(&kind, key);
    return v == nullptr ? nullptr : std::any_cast<T>(v);
  }
  bool HasValue(std::string_view key) const { return FindAny(nullptr, key) != nullptr; }
  bool HasValue(const KeyKind& kind, std::string_view key) const { return FindAny(&kind, key) != nullptr; }
  void SetAny(const KeyKind* kind, std::string key, std::any value);
  const std::any* FindAny(const KeyKind* kind, std::string_view key) const;

 private:
  struct Entry {
    const KeyKind* kind;
    std::string key;
    std::any value;
  };

  std::string method_;
  std::string target_;
  std::string escapedPath_;
  std::string path_;
  std::string rawQuery_;
  bool hasQuery_ = false;
  std::string proto_ = "HTTP/1.1";
  Headers headers_;
  std::string body_;
  std::string remoteAddress_;
  std::stop_token clientGone_;
  std::vector<std::pair<std::string, std::string>> pathValues_;
  std::vector<Entry> entries_;

  // Parsed on first use; a request belongs to one thread.
  mutable std::optional<Values> query_;
  mutable std::optional<Values> postForm_;
  mutable bool formMalformed_ = false;
};

}  // namespace vnx::platform::http
