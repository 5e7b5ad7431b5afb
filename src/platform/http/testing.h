#pragma once

// Requests and answers in memory, for unit tests of handlers and helpers:
//
//   auto req = http::testing::MakeRequest("POST", "/a/b?x=1",
//       {{"Content-Type", "application/x-www-form-urlencoded"}}, "y=2");
//   http::testing::RecordingResponse rec;
//   handler(rec, req);
//   EXPECT_EQ(rec.Status(), 200);

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::platform::http::testing {

Request MakeRequest(std::string method, std::string target,
                    std::initializer_list<std::pair<std::string, std::string>> headers = {}, std::string body = "");

// A form post: Content-Type application/x-www-form-urlencoded and the body.
Request MakeFormPost(std::string target, std::string body);

// The whole of a streamed body, read from the writer's stream (which is
// used up); `complete` is false when the stream failed before its end.
struct StreamedBody {
  std::string text;
  bool complete = false;
};
StreamedBody ReadStream(ResponseWriter& w);

// A ResponseWriter that is kept for inspection.
class RecordingResponse : public ResponseWriter {
 public:
  std::string_view HeaderValue(std::string_view name) const { return Header().Get(name); }
};

}  // namespace vnx::platform::http::testing
