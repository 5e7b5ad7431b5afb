// A record and the row that holds its fields, as the store pairs them. Built
// as it stands, the pair compiles; with DRIFT_KEY the row misspells a key,
// with DRIFT_TYPE it keeps a field in another type, with DRIFT_BY_HAND it
// declares a key by hand that it does not have. Each of these must fail to
// compile, naming the key.

#include <cstdint>
#include <string>

#include "platform/base/fields.h"

namespace vnx::probe {

namespace base = vnx::platform::base;

struct record {
  std::string Remarks;
  int32_t Count = 0;
  int64_t Size = 0;
};
constexpr auto FieldsOf(const record&) {
  using base::Field;
  return base::Fields{Field{"Remarks", &record::Remarks}, Field{"Count", &record::Count}, Field{"Size", &record::Size}};
}

struct row {
  int64_t ID = 0;
#if defined(DRIFT_KEY)
  std::string Remark;
#else
  std::string Remarks;
#endif
#if defined(DRIFT_TYPE)
  int64_t Count = 0;
#else
  int32_t Count = 0;
#endif
  std::string Size;  // kept as a text
};
constexpr auto FieldsOf(const row&) {
  using base::Field;
#if defined(DRIFT_KEY)
  return base::Fields{Field{"ID", &row::ID}, Field{"Remark", &row::Remark}, Field{"Count", &row::Count},
                      Field{"Size", &row::Size}};
#else
  return base::Fields{Field{"ID", &row::ID}, Field{"Remarks", &row::Remarks}, Field{"Count", &row::Count},
                      Field{"Size", &row::Size}};
#endif
}
#if defined(DRIFT_BY_HAND)
constexpr auto KeysByHand(const row&) { return base::Keys{"ID", "Size", "Sizes"}; }
#else
constexpr auto KeysByHand(const row&) { return base::Keys{"ID", "Size"}; }
#endif

// The copies a store writes, both ways, and the comparison of a save.
bool roundTrip(const record& r) {
  row stored;
  base::CopyFields(r, stored);
  record back;
  base::MoveFields(std::move(stored), back);
  return base::SameFields(r, back);
}

}  // namespace vnx::probe
