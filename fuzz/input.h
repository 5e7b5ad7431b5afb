#pragma once

// Reads a fuzzer's input as the few pieces a target needs: single bytes for
// its choices, then texts ended by a newline, then the rest.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vnx::fuzz {

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 once the input is used up.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // The text up to the next newline (which is dropped), or all that is left.
  std::string_view Line() {
    const std::size_t end = rest_.find('\n');
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return line;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Stops the run with a report where a target finds a broken promise: the
// sanitisers' abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Broken() { __builtin_trap(); }

}  // namespace vnx::fuzz
