/*
 * Builds answers in memory: status, headers and a body held in one of three forms, namely an own
 * string, one shared text or a stream. MutableBody is where the forms meet: it drops a stream and
 * copies a shared text into the own string, so that Write can append to it. Redirect and Error are
 * written on top of the writer's public methods and add to what it already holds; a caller with a
 * half-built page clears it first.
 */
#include "platform/http/response.h"

#include <fmt/format.h>

#include "platform/base/html.h"
#include "platform/http/request.h"

namespace vnx::platform::http {

// The views point at string literals, so they stay valid for good. Redirect uses the text as its
// link's label, which is empty for an unknown code.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

std::string FormatSetCookie(const Cookie& c) {
  std::string out = c.name + "=" + c.value;
  if (!c.path.empty()) out += "; Path=" + c.path;
  if (!c.domain.empty()) out += "; Domain=" + c.domain;
  // Converted to UTC first, because the layout ends in a fixed "GMT".
  if (c.expires) out += "; Expires=" + c.expires->UTC().Format("Mon, 02 Jan 2006 15:04:05 GMT");
  // With 0 neither line adds anything, and without Expires as well the cookie lasts for the
  // browser's session. Any negative age, -1 or -100, becomes "Max-Age=0".
  if (c.maxAge > 0) out += fmt::format("; Max-Age={}", c.maxAge);
  if (c.maxAge < 0) out += "; Max-Age=0";
  if (c.httpOnly) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.sameSite) {
    // No attribute at all: the browser applies its own default.
    case SameSite::kDefault:
      break;
    case SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case SameSite::kNone:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void ResponseWriter::Reset() {
  status_ = kStatusOK;
  // Cookies set so far go too, as they are kept as headers.
  headers_.Clear();
  ClearBody();
}

void ResponseWriter::WriteShared(std::shared_ptr<const std::string> data) {
  if (data == nullptr) return;
  // Only a first text can be kept shared; the reference held here keeps it alive until it is sent
  // or dropped.
  if (body_.empty() && !shared_) {
    shared_ = std::move(data);
    return;
  }
  // Something is there already: MutableBody first turns an earlier shared text into an own copy,
  // so "ab" and then "cd" give "abcd" and neither shared text changes.
  MutableBody().append(*data);
}

void ResponseWriter::Stream(std::unique_ptr<BodyStream> stream) {
  // Drops the body in its other forms; status and headers stay as they are.
  ClearBody();
  stream_ = std::move(stream);
}

// Not a mere getter: calling it gives up the stream, and SharedBody is null afterwards. Use Body
// to read.
std::string& ResponseWriter::MutableBody() {
  stream_.reset();
  if (shared_) {
    // A copy, since others may hold the same text. Nothing is overwritten: shared_ is set only
    // while body_ is empty.
    body_.assign(*shared_);
    shared_.reset();
  }
  return body_;
}

// Add, not Set, so that each cookie gets a header line of its own.
void ResponseWriter::SetCookie(const Cookie& cookie) { headers_.Add("Set-Cookie", FormatSetCookie(cookie)); }

std::string HTMLEscape(std::string_view text) { return base::kHTMLEscaping.Escape(text); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  w.Header().Set("Location", std::string(location));
  // HEAD gets the body as well, so that the length the server states matches that of GET; the
  // server leaves the body itself out.
  if (r.Method() == "GET" || r.Method() == "HEAD") {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.WriteHeader(status);
    // The link is escaped while the Location header above is not: "/a?x=1&y=2" has "&amp;" in the
    // link only.
    w.Write(fmt::format("<a href=\"{}\">{}</a>.\n\n", HTMLEscape(location), StatusText(status)));
    return;
  }
  w.WriteHeader(status);
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  // Keeps browsers from guessing another type, such as HTML, from the text.
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(text);
  w.Write("\n");
}

}  // namespace vnx::platform::http
