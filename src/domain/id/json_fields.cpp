/*
 * Holds the plain functions behind the JSON reading rules: member lookup, kind names for error
 * texts, and readers for single values. ReadField and the container templates of the header end in
 * these readers for their innermost values. A reader assigns to its target only after the value
 * has passed its checks, so null or a failure leaves the old value in place.
 */
#include "domain/id/json_fields.h"

#include "platform/base/text.h"

namespace vnx::domain::id {

// The pointer leads into object and is valid only while object lives unchanged.
const Json* FindField(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(key); it != object.end()) return &*it;
  // Reached only without an exact match; if several keys differ only in case, the first in
  // iteration order is taken.
  for (const auto& [name, value] : object.items()) {
    if (base::EqualFoldAscii(name, key)) return &value;
  }
  return nullptr;
}

std::string_view JsonKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

base::Result<void> ExpectObject(const Json& value, std::string_view what) {
  if (value.is_null() || value.is_object()) return base::Success();
  return base::Errorf("json: cannot read {} into {}", JsonKind(value), what);
}

base::Result<void> FromJson(const Json& value, std::string& out) {
  if (value.is_null()) return base::Success();
  if (!value.is_string()) return base::Errorf("json: cannot read {} into a text", JsonKind(value));
  out = value.get_ref<const std::string&>();
  return base::Success();
}

base::Result<void> FromJson(const Json& value, bool& out) {
  if (value.is_null()) return base::Success();
  if (!value.is_boolean()) return base::Errorf("json: cannot read {} into a boolean", JsonKind(value));
  out = value.get<bool>();
  return base::Success();
}

namespace {

template <class Int>
base::Result<void> ReadInteger(const Json& value, Int& out, std::string_view what) {
  if (value.is_null()) return base::Success();
  // Must come before the signed test, because is_number_integer is true for unsigned values as
  // well. Read as int64_t, 18446744073709551615 would become -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      return base::Errorf("json: number {} does not fit into {}", v, what);
    }
    out = static_cast<Int>(v);
    return base::Success();
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) {
      return base::Errorf("json: number {} does not fit into {}", v, what);
    }
    out = static_cast<Int>(v);
    return base::Success();
  }
  // A number such as 3.0 is refused too, since the parser stores it as a float.
  if (value.is_number_float()) {
    return base::Errorf("json: number {} is not an integer for {}", value.get<double>(), what);
  }
  return base::Errorf("json: cannot read {} into {}", JsonKind(value), what);
}

}  // namespace

base::Result<void> FromJson(const Json& value, int32_t& out) { return ReadInteger(value, out, "int32"); }

base::Result<void> FromJson(const Json& value, int64_t& out) { return ReadInteger(value, out, "int64"); }

base::Result<void> FromJson(const Json& value, base::Time& out) {
  if (value.is_null()) return base::Success();
  auto t = base::TimeFromJson(value);
  if (!t.Ok()) return t.Err();
  out = *t;
  return base::Success();
}

}  // namespace vnx::domain::id
