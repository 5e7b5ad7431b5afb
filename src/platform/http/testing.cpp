/*
 * Builds requests in memory and drains a writer's stream into a string for checking. Form posts go
 * through the general request builder, so they get the same default Host.
 */
#include "platform/http/testing.h"

namespace vnx::platform::http::testing {

Request MakeRequest(std::string method, std::string target,
                    std::initializer_list<std::pair<std::string, std::string>> headers, std::string body) {
  Request r(std::move(method), std::move(target));
  for (const auto& [name, value] : headers) r.Header().Add(name, value);
  // Added after the caller's headers, so a Host given there wins.
  if (!r.Header().Has("Host")) r.Header().Add("Host", "example.com");
  r.SetBody(std::move(body));
  return r;
}

Request MakeFormPost(std::string target, std::string body) {
  return MakeRequest("POST", std::move(target), {{"Content-Type", "application/x-www-form-urlencoded"}},
                     std::move(body));
}

StreamedBody ReadStream(ResponseWriter& w) {
  StreamedBody body;
  std::unique_ptr<BodyStream> stream = w.TakeStream();
  // Without a stream the result is empty text with complete still false.
  if (stream == nullptr) return body;
  std::string piece;
  for (;;) {
    piece.clear();
    const StreamStep step = stream->Next(piece);
    if (step == StreamStep::kFailed) return body;
    // Appended before the end is tested, since the final step may carry text too; the piece of a
    // failed step is dropped.
    body.text += piece;
    if (step == StreamStep::kDone) break;
  }
  body.complete = true;
  return body;
}

}  // namespace vnx::platform::http::testing
