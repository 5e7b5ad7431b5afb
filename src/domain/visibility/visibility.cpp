/*
 * Turns form words and JSON numbers into visibilities; an unknown word is an error, while an
 * unknown number is kept.
 */
#include "domain/visibility/visibility.h"

#include "platform/base/strconv.h"

namespace vnx::domain::visibility {

base::Result<Visibility> StringToVis(std::string_view word) {
  if (word == "public") return Visibility::Public;
  if (word == "internal") return Visibility::Internal;
  if (word == "private") return Visibility::Private;
  return base::Errorf("unknown visibility {}", base::Quote(word));
}

base::Result<void> FromJson(const id::Json& json, Visibility& v) {
  int32_t number = static_cast<int32_t>(v);
  if (auto r = id::FromJson(json, number); !r.Ok()) return r;
  // Reached only after a successful read, so a failed one leaves v as it was.
  v = static_cast<Visibility>(number);
  return base::Success();
}

}  // namespace vnx::domain::visibility
