#pragma once

// The answer to a request, built completely in memory: the server sends it
// whole once the handler returns, so an error answer can still replace a
// half-built page (Reset or ClearBody). A body too large to build first is
// streamed instead (Stream): the server sends the head once the handler
// returns and then asks the stream for one piece after another.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/time.h"
#include "platform/http/headers.h"

namespace vnx::platform::http {

// Standard status codes used across the system.
inline constexpr int kStatusOK = 200;
inline constexpr int kStatusCreated = 201;
inline constexpr int kStatusNoContent = 204;
inline constexpr int kStatusMovedPermanently = 301;
inline constexpr int kStatusFound = 302;
inline constexpr int kStatusSeeOther = 303;
inline constexpr int kStatusNotModified = 304;
inline constexpr int kStatusTemporaryRedirect = 307;
inline constexpr int kStatusPermanentRedirect = 308;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusUnauthorized = 401;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusMethodNotAllowed = 405;
inline constexpr int kStatusRequestTimeout = 408;
inline constexpr int kStatusConflict = 409;
inline constexpr int kStatusPayloadTooLarge = 413;
inline constexpr int kStatusTooManyRequests = 429;
inline constexpr int kStatusHeaderFieldsTooLarge = 431;
inline constexpr int kStatusInternalServerError = 500;
inline constexpr int kStatusServiceUnavailable = 503;

// The standard reason text of a status ("Not Found"), "" for unknown codes.
std::string_view StatusText(int status);

enum class SameSite : uint8_t { kDefault, kLax, kStrict, kNone };

// A cookie to set on the client (one "Set-Cookie" header).
struct Cookie {
  std::string name{};
  std::string value{};
  std::string path{};
  std::string domain{};
  std::optional<base::Time> expires{};
  // Seconds; 0: not sent, negative: "Max-Age=0" (delete now).
  int64_t maxAge = 0;
  bool secure = false;
  bool httpOnly = false;
  SameSite sameSite = SameSite::kDefault;
};

// The "Set-Cookie" value of a cookie.
std::string FormatSetCookie(const Cookie& cookie);

// What Next did: a piece is ready and more follow, the body is complete, or
// the body cannot be completed.
enum class StreamStep : uint8_t { kMore, kDone, kFailed };

// A body written piece by piece while it is sent. Next appends the next
// piece to `out` (empty on every call); with kDone `out` may hold the last
// piece. After kFailed the server ends the connection without the body's
// end, so that no client takes the part it got for the whole. Next runs on
// the server's handler threads, one call at a time, and may block (it reads
// the database); the stream ends on whichever thread drops it.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual StreamStep Next(std::string& out) = 0;
  // About how many bytes the stream holds between two pieces (the keys of
  // a list, the records of its batch), which count among what the answers
  // on their way hold (ServerOptions::answerBytes). Asked on the thread
  // that ran Next, after it.
  virtual std::size_t HeldBytes() const { return 0; }
};

class ResponseWriter {
 public:
  ResponseWriter() = default;
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;
  ResponseWriter(ResponseWriter&&) = default;
  ResponseWriter& operator=(ResponseWriter&&) = default;

  Headers& Header() { return headers_; }
  const Headers& Header() const { return headers_; }

  // Sets the status (200 until set). The last call wins: nothing is sent
  // before the handler returns.
  void WriteHeader(int status) { status_ = status; }
  int Status() const { return status_; }

  // Appends to the body (a streamed body is dropped first).
  void Write(std::string_view data) { MutableBody().append(data); }
  // Appends a text that stays unchanged while the answer lives (a file kept
  // in memory). As the whole body it is sent as it is, without a copy.
  void WriteShared(std::shared_ptr<const std::string> data);
  const std::string& Body() const { return shared_ ? *shared_ : body_; }
  std::string& MutableBody();
  // The body when it is one shared text, else nullptr.
  const std::shared_ptr<const std::string>& SharedBody() const { return shared_; }
  void ClearBody() {
    body_.clear();
    shared_.reset();
    stream_.reset();
  }
  // Makes the body a stream, in place of anything written so far. The
  // answer's length is not known beforehand: HTTP/1.1 clients get it in
  // chunks, HTTP/1.0 clients until the connection closes.
  void Stream(std::unique_ptr<BodyStream> stream);
  bool Streamed() const { return stream_ != nullptr; }
  // The stream, handed over to whoever sends it.
  std::unique_ptr<BodyStream> TakeStream() { return std::move(stream_); }
  // Discards everything: status back to 200, no headers, no body.
  void Reset();

  // Adds a "Set-Cookie" header.
  void SetCookie(const Cookie& cookie);

 private:
  int status_ = kStatusOK;
  Headers headers_;
  std::string body_;
  std::shared_ptr<const std::string> shared_;  // the body when it is one shared text
  std::unique_ptr<BodyStream> stream_;         // the body when it is streamed
};

// Writes a redirect: status and "Location"; for GET and HEAD a short HTML
// body with the link (the target HTML-escaped) and its Content-Type.
class Request;
void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);

// A plain-text answer: status, "text/plain; charset=utf-8", nosniff, the text.
void Error(ResponseWriter& w, std::string_view text, int status);

// Escapes "&", "<", ">", '"' and "'" for HTML text and attribute values
// (base::kHTMLEscaping).
std::string HTMLEscape(std::string_view text);

}  // namespace vnx::platform::http
