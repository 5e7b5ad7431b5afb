// The multipart/form-data reader: the first line is a Content-Type value,
// the rest a body, read once with the boundary that value gives and once
// with a fixed one (so that the body's own format is reached at once), and
// once more as a request's form. Every part found lies inside the body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "platform/http/multipart.h"
#include "platform/http/request.h"

namespace {

namespace http = vnx::platform::http;

void readParts(std::string_view body, std::string_view boundary) {
  const std::optional<std::vector<http::MultipartPart>> parts = http::ParseMultipart(body, boundary);
  if (!parts) return;
  for (const http::MultipartPart& part : *parts) {
    if (part.content.data() < body.data() || part.content.data() + part.content.size() > body.data() + body.size()) {
      vnx::fuzz::Broken();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vnx::fuzz::Input in(data, size);
  const std::string_view contentType = in.Line();
  const std::string_view body = in.Rest();
  const http::MultipartType type = http::ParseMultipartType(contentType);
  if (type.kind == http::MultipartType::kForm) readParts(body, type.boundary);
  readParts(body, "b");

  http::Request request("POST", "/");
  request.Header().Set("Content-Type", std::string(contentType));
  request.SetBody(std::string(body));
  (void)request.PostForm();
  (void)request.FormMalformed();
  return 0;
}
