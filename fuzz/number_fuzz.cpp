// The number parsers: integers of every base and size, floats, durations
// and booleans. The first byte picks the base and size; a number that
// parses is written and read back to the same value.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/base/strconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace base = vnx::platform::base;
  vnx::fuzz::Input in(data, size);
  const uint8_t choice = in.Byte();
  const std::string_view text = in.Rest();
  // Bases 0 (from the prefix) to 36 and a few beyond, sizes 0 to 64 and a
  // few beyond: the parsers refuse what they do not take.
  const int numberBase = choice % 40;
  const int bitSize = (choice / 40) * 16;

  (void)base::ParseInt(text, numberBase, bitSize);
  (void)base::ParseUint(text, numberBase, bitSize);
  (void)base::ParseBool(text);
  if (auto n = base::ParseInt(text, 10, 64); n.Ok()) {
    auto back = base::ParseInt(base::FormatInt(*n), 10, 64);
    if (!back.Ok() || *back != *n) vnx::fuzz::Broken();
  }
  if (auto n = base::Atoi(text); n.Ok()) {
    auto back = base::Atoi(base::Itoa(*n));
    if (!back.Ok() || *back != *n) vnx::fuzz::Broken();
  }
  if (auto f = base::ParseFloat(text); f.Ok() && !std::isnan(*f)) {
    auto back = base::ParseFloat(base::FormatFloat(*f));
    if (!back.Ok() || std::memcmp(&*back, &*f, sizeof(double)) != 0) vnx::fuzz::Broken();
  }
  if (auto d = base::ParseDuration(text); d.Ok()) {
    auto back = base::ParseDuration(base::FormatDuration(*d));
    if (!back.Ok() || *back != *d) vnx::fuzz::Broken();
  }
  return 0;
}
