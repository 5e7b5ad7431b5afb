#pragma once

// The JSON form of records, by their field tables (fields.h): an object of
// the table's fields, each under its key, in the table's order. One walk
// writes a value into any writer of the JsonWriter kind (BeginObject,
// EndObject, BeginArray, EndArray, Key, String, Int, Bool): the text of the
// answers (JsonWriter), a tree (JsonTreeWriter, what ToJson of a record
// gives) or the indented text of the export, so that every form of a record
// is the same by construction.
//
// WriteJsonValue writes texts, flags, integers, enumerations (as their
// number), times (RFC 3339 text, as ToJson has them), values whose JSON
// form is a text of their own (`JsonTextOf(value)` beside their type, such
// as a name), lists as arrays, maps as objects in the maps' order (keyed by
// the text or the JsonTextOf of the key), and records by their tables.
//
// Hooks change what is written, wherever the value stands:
// - a callable taking the writer and a value of one type writes the values
//   of that type in its own way;
// - `bool Withholds(const R&) const` says, for a record of type R, whether
//   its fields shown to some readers only (Shown::ToSomeReaders) are
//   withheld: they are written as the empty value of their type, under
//   their key, so that a document has the same shape for every reader.

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/fields.h"
#include "platform/base/json.h"
#include "platform/base/time.h"

namespace vnx::platform::base {

// No hooks: every value written by its kind, every field shown.
struct NoJsonHooks {};

namespace detail {

template <class T>
inline constexpr bool kIsList = false;
template <class T, class A>
inline constexpr bool kIsList<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsMap = false;
template <class K, class T, class C, class A>
inline constexpr bool kIsMap<std::map<K, T, C, A>> = true;

template <class T>
concept HasJsonText = requires(const T& value) {
  { JsonTextOf(value) } -> std::convertible_to<std::string_view>;
};

template <class K>
std::string_view keyText(const K& key) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return key;
  } else {
    return JsonTextOf(key);
  }
}

}  // namespace detail

template <class Writer, class T, class Hooks = NoJsonHooks>
void WriteJsonValue(Writer& w, const T& value, const Hooks& hooks = {});

// The record as an object of its table's fields.
template <class Writer, HasFields T, class Hooks = NoJsonHooks>
void WriteJsonObject(Writer& w, const T& record, const Hooks& hooks = {}) {
  w.BeginObject();
  FieldsOf(record).ForEachField([&](const auto& field) {
    w.Key(field.Key);
    if constexpr (requires { hooks.Withholds(record); }) {
      if (field.To == Shown::ToSomeReaders && hooks.Withholds(record)) {
        WriteJsonValue(w, typename std::remove_cvref_t<decltype(field)>::Value{}, hooks);
        return;
      }
    }
    WriteJsonValue(w, field.Get(record), hooks);
  });
  w.EndObject();
}

template <class Writer, class T, class Hooks>
void WriteJsonValue(Writer& w, const T& value, const Hooks& hooks) {
  if constexpr (std::is_invocable_v<const Hooks&, Writer&, const T&>) {
    hooks(w, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.Int(static_cast<int64_t>(value));
  } else if constexpr (std::is_enum_v<T>) {
    w.Int(static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(value);
  } else if constexpr (std::is_same_v<T, Time>) {
    w.String(value.RFC3339());
  } else if constexpr (detail::HasJsonText<T>) {
    w.String(JsonTextOf(value));
  } else if constexpr (detail::kIsList<T>) {
    w.BeginArray();
    for (const auto& element : value) WriteJsonValue(w, element, hooks);
    w.EndArray();
  } else if constexpr (detail::kIsMap<T>) {
    w.BeginObject();
    for (const auto& [key, element] : value) {
      w.Key(detail::keyText(key));
      WriteJsonValue(w, element, hooks);
    }
    w.EndObject();
  } else {
    static_assert(HasFields<T>,
                  "a value written as JSON is a text, a flag, an integer, an enumeration, a time, a value "
                  "with a JsonTextOf, a list, a map, or a record with a field table");
    WriteJsonObject(w, value, hooks);
  }
}

// A writer of the JsonWriter kind that builds a tree: the document that
// ToJsonText writes as the text JsonWriter writes of the same calls.
class JsonTreeWriter {
 public:
  explicit JsonTreeWriter(Json& root) : root_(root) {}

  JsonTreeWriter& BeginObject() { return open(Json::object()); }
  JsonTreeWriter& EndObject() { return close(); }
  JsonTreeWriter& BeginArray() { return open(Json::array()); }
  JsonTreeWriter& EndArray() { return close(); }
  JsonTreeWriter& Key(std::string_view key) {
    key_.assign(key);
    return *this;
  }
  JsonTreeWriter& String(std::string_view value) {
    place(Json(std::string(value)));
    return *this;
  }
  JsonTreeWriter& Int(int64_t value) {
    place(Json(value));
    return *this;
  }
  JsonTreeWriter& Bool(bool value) {
    place(Json(value));
    return *this;
  }

 private:
  // The value at its place: the root, the end of the open array or the
  // member of the open object under the last key.
  Json& place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return container.back();
    }
    Json& member = container[key_];
    member = std::move(value);
    return member;
  }
  JsonTreeWriter& open(Json empty) {
    open_.push_back(&place(std::move(empty)));
    return *this;
  }
  JsonTreeWriter& close() {
    open_.pop_back();
    return *this;
  }

  Json& root_;
  // The open arrays and objects, innermost last: each is an element of the
  // one before, which gains no element while it is open.
  std::vector<Json*> open_;
  std::string key_;
};

// The value as a tree, as WriteJsonValue writes it.
template <class T, class Hooks = NoJsonHooks>
Json JsonTreeOf(const T& value, const Hooks& hooks = {}) {
  Json tree;
  JsonTreeWriter w(tree);
  WriteJsonValue(w, value, hooks);
  return tree;
}

}  // namespace vnx::platform::base
