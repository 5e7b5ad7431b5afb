// The HTML sanitiser over any text, with both policies. Text and attribute
// values come out escaped, so no element the policy does not allow can
// stand in the result.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/sanitize/policy.h"

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace sanitize = vnx::platform::sanitize;
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const std::string user = lower(sanitize::UserContentPolicy().Sanitize(html));
  for (std::string_view forbidden : {"<script", "<style", "<iframe", "<object", "<embed", "<form", "<svg"}) {
    if (user.find(forbidden) != std::string::npos) vnx::fuzz::Broken();
  }
  const std::string strict = sanitize::StrictPolicy().Sanitize(html);
  if (strict.find('<') != std::string::npos) vnx::fuzz::Broken();
  return 0;
}
