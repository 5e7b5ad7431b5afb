#pragma once

// Reading and writing the fields of domain records as JSON.
//
// Writing: records are objects with their fields in declaration order; maps
// are objects keyed by the map key in ascending byte order.
//
// Reading follows the way request bodies are read: a key matches its field
// exactly or, failing that, without regard to ASCII case; unknown keys are
// ignored; a missing key or a null value leaves the field as it is; a value
// of the wrong kind (a text for a number, a fraction or an out-of-range
// number for an integer) is an error naming the field. Every record offers
//   Json ToJson(const R&);
//   base::Result<void> FromJson(const Json&, R&);
// beside itself, found here by argument-dependent lookup. A record with a
// field table (platform/base/fields.h) has both from its table:
// FieldsToJson (the tree that base::WriteJsonValue writes) and
// FieldsFromJson.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/json_fields.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::id {

namespace base = vnx::platform::base;
using Json = base::Json;

// The member of an object under key (exact match first, then ASCII
// case-insensitive); nullptr when there is none.
const Json* FindField(const Json& object, std::string_view key);

// The name of a JSON value's kind, for error texts ("string", "number", ...).
std::string_view JsonKind(const Json& value);

// An error unless the value is an object or null; `what` names the record.
base::Result<void> ExpectObject(const Json& value, std::string_view what);

base::Result<void> FromJson(const Json& value, std::string& out);
base::Result<void> FromJson(const Json& value, bool& out);
base::Result<void> FromJson(const Json& value, int32_t& out);
base::Result<void> FromJson(const Json& value, int64_t& out);
base::Result<void> FromJson(const Json& value, base::Time& out);

inline Json ToJson(const std::string& value) { return Json(value); }
inline Json ToJson(bool value) { return Json(value); }
inline Json ToJson(int32_t value) { return Json(value); }
inline Json ToJson(int64_t value) { return Json(value); }
// Times are written by base::ToJson, found through their namespace.

template <class T>
base::Result<void> FromJson(const Json& value, std::vector<T>& out);
template <class K, class T>
requires std::is_constructible_v<K, std::string> base::Result<void> FromJson(const Json& value, std::map<K, T>& out);
template <class T>
base::Result<void> FromJson(const Json& value, std::optional<T>& out);

template <class T>
Json ToJson(const std::vector<T>& values);
template <class K, class T>
Json ToJson(const std::map<K, T>& values);
template <class T>
Json ToJson(const std::optional<T>& value);

// Reads the member `key` of the object into out when it is present and not
// null; an error names the key and keeps the detail of the member's error
// (a ready 400 answer of a rule check, for instance).
template <class T>
base::Result<void> ReadField(const Json& object, std::string_view key, T& out) {
  const Json* member = FindField(object, key);
  if (member == nullptr || member->is_null()) return base::Success();
  auto r = FromJson(*member, out);
  if (!r.Ok()) return base::Error(fmt::format("json: field \"{}\": {}", key, r.Err().Message()), r.Err().Detail());
  return r;
}

// Lists: a JSON array gives a new list of its elements; null leaves the list.
template <class T>
base::Result<void> FromJson(const Json& value, std::vector<T>& out) {
  if (value.is_null()) return base::Success();
  if (!value.is_array()) return base::Errorf("json: cannot read {} into a list", JsonKind(value));
  std::vector<T> list;
  list.reserve(value.size());
  for (const Json& element : value) {
    T item{};
    if (auto r = FromJson(element, item); !r.Ok()) return r;
    list.push_back(std::move(item));
  }
  out = std::move(list);
  return base::Success();
}

// Maps keyed by text (or by a key made of its text, such as an ActorID): a
// JSON object gives a new map of its members.
template <class K, class T>
requires std::is_constructible_v<K, std::string> base::Result<void> FromJson(const Json& value, std::map<K, T>& out) {
  if (value.is_null()) return base::Success();
  if (!value.is_object()) return base::Errorf("json: cannot read {} into a map", JsonKind(value));
  std::map<K, T> map;
  for (const auto& [key, element] : value.items()) {
    T item{};
    if (auto r = FromJson(element, item); !r.Ok()) return r;
    map.insert_or_assign(K(key), std::move(item));
  }
  out = std::move(map);
  return base::Success();
}

// Absent records: null gives none, anything else a record read afresh.
template <class T>
base::Result<void> FromJson(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return base::Success();
  }
  T item{};
  if (auto r = FromJson(value, item); !r.Ok()) return r;
  out = std::move(item);
  return base::Success();
}

template <class T>
Json ToJson(const std::vector<T>& values) {
  Json array = Json::array();
  for (const T& v : values) array.push_back(ToJson(v));
  return array;
}

// Maps keyed by text or by a text-like key with String(); std::map already
// holds them in ascending byte order.
template <class K, class T>
Json ToJson(const std::map<K, T>& values) {
  Json object = Json::object();
  for (const auto& [key, v] : values) {
    if constexpr (std::is_convertible_v<const K&, std::string>) {
      object[std::string(key)] = ToJson(v);
    } else {
      object[std::string(key.String())] = ToJson(v);
    }
  }
  return object;
}

template <class T>
Json ToJson(const std::optional<T>& value) {
  return value ? ToJson(*value) : Json(nullptr);
}

// The first failure of a record's field reads, or success: lets FromJson read
// every field in one expression and answer with the first that failed.
inline base::Result<void> FirstError(std::initializer_list<base::Result<void>> results) {
  for (const auto& r : results) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

// The record as an object of its table's fields: the tree of the text
// that the streaming writers write of it.
template <base::HasFields R>
Json FieldsToJson(const R& record) {
  return base::JsonTreeOf(record);
}

// Reads every field of the table by ReadField, in the table's order, and
// answers with the first failure; `what` names the record when the value is
// not an object.
template <base::HasFields R>
base::Result<void> FieldsFromJson(const Json& json, R& record, std::string_view what) {
  if (auto r = ExpectObject(json, what); !r.Ok()) return r;
  base::Result<void> first = base::Success();
  FieldsOf(std::as_const(record)).ForEachMember(record, [&](std::string_view key, auto& member) {
    auto read = ReadField(json, key, member);
    if (first.Ok() && !read.Ok()) first = std::move(read);
  });
  return first;
}

}  // namespace vnx::domain::id
