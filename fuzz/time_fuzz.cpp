// The time parsers: RFC 3339 and the layouts of the reference date. The
// first line is a layout, the rest a text read by it, by the stored layouts
// and as RFC 3339; a time that parses is written and read back to the same
// instant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace {

namespace base = vnx::platform::base;

void roundTrip(const base::Time& t) {
  const std::string written = t.RFC3339();
  base::Result<base::Time> back = base::Time::ParseRFC3339(written);
  if (!back.Ok() || !back->Equal(t)) vnx::fuzz::Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vnx::fuzz::Input in(data, size);
  const std::string_view layout = in.Line();
  const std::string_view text = in.Rest();

  if (auto t = base::Time::ParseRFC3339(text); t.Ok()) roundTrip(*t);
  for (std::string_view known : {base::kLayoutRFC3339, base::kLayoutRFC3339Nano, base::kLayoutDateTime,
                                 base::kLayoutDateOnly, base::kLayoutTimeOnly}) {
    (void)base::Time::Parse(known, text);
  }
  (void)base::Time::Parse(layout, text);
  (void)base::Time::ParseInLocal(layout, text);
  // A layout is read when a time is written by it, too.
  (void)base::Time::Date(2006, 1, 2, 15, 4, 5).Format(layout);
  return 0;
}
