#pragma once

// Field tables: the one description of a record's JSON form, its keys in
// order, each with the field it stands for. The same table drives the
// record's tree form (ToJson, FromJson) and every writer that streams it
// into a text, so a key, its order and its field are written down once:
//
//   struct step { std::string Action; int32_t Index = 0; };
//   constexpr auto JsonFieldsOf(const step&) {
//     return base::JsonFields{base::JsonField{"Action", &step::Action},
//                             base::JsonField{"Index", &step::Index}};
//   }
//
// The table of a record is found by argument-dependent lookup of
// JsonFieldsOf beside it. A field is a data member (written and read) or a
// const member function without arguments (written only: the value a
// record shows of itself, such as an identifier's owner).
//
// WriteJsonValue streams a value into any writer of the JsonWriter kind
// (BeginObject, EndObject, BeginArray, EndArray, Key, String, Int, Bool):
// texts, flags, integers, times (RFC 3339 text, as ToJson has them), lists
// as arrays, maps keyed by text as objects in the maps' order, and records
// by their tables. A hook, a callable taking the writer and a value of one
// type, writes the values of that type in its own way wherever they stand.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/time.h"

namespace vnx::platform::base {

template <class Record, class Access>
struct JsonField {
  std::string_view Key;
  Access Of;  // a pointer to the data member or to the const member function

  static constexpr bool kReadable = std::is_member_object_pointer_v<Access>;

  // The field's value: a reference to the member, or what the function gives.
  constexpr decltype(auto) Get(const Record& record) const {
    if constexpr (kReadable) {
      return (record.*Of);
    } else {
      return (record.*Of)();
    }
  }
  // The member itself, to be read into.
  constexpr auto& Member(Record& record) const requires kReadable { return record.*Of; }
};

template <class Record, class T>
JsonField(const char*, T Record::*) -> JsonField<Record, T Record::*>;

template <class Record, class... Access>
class JsonFields {
 public:
  constexpr JsonFields(JsonField<Record, Access>... fields) : fields_(fields...) {}  // NOLINT: a table is its list

  // f(key, value) for each field in the table's order.
  template <class F>
  constexpr void ForEach(const Record& record, F&& f) const {
    std::apply([&](const auto&... field) { (f(field.Key, field.Get(record)), ...); }, fields_);
  }
  // f(key, member) for each field in the table's order, the member to be
  // set; only for tables of data members.
  template <class F>
  constexpr void ForEachMember(Record& record, F&& f) const requires(JsonField<Record, Access>::kReadable&&...) {
    std::apply([&](const auto&... field) { (f(field.Key, field.Member(record)), ...); }, fields_);
  }

 private:
  std::tuple<JsonField<Record, Access>...> fields_;
};

template <class Record, class... Access>
JsonFields(JsonField<Record, Access>...) -> JsonFields<Record, Access...>;

// Ordinary lookup finds this, and argument-dependent lookup the tables.
void JsonFieldsOf() = delete;

template <class T>
concept HasJsonFields = requires(const T& value) {
  JsonFieldsOf(value);
};

// No hooks: every value written by its kind.
struct NoJsonHooks {};

namespace detail {

template <class T>
inline constexpr bool kIsList = false;
template <class T, class A>
inline constexpr bool kIsList<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsTextMap = false;
template <class T, class C, class A>
inline constexpr bool kIsTextMap<std::map<std::string, T, C, A>> = true;

}  // namespace detail

template <class Writer, class T, class Hooks = NoJsonHooks>
void WriteJsonValue(Writer& w, const T& value, const Hooks& hooks = {});

// The record as an object of its table's fields.
template <class Writer, HasJsonFields T, class Hooks = NoJsonHooks>
void WriteJsonObject(Writer& w, const T& record, const Hooks& hooks = {}) {
  w.BeginObject();
  JsonFieldsOf(record).ForEach(record, [&](std::string_view key, const auto& value) {
    w.Key(key);
    WriteJsonValue(w, value, hooks);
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
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(value);
  } else if constexpr (std::is_same_v<T, Time>) {
    w.String(value.RFC3339());
  } else if constexpr (detail::kIsList<T>) {
    w.BeginArray();
    for (const auto& element : value) WriteJsonValue(w, element, hooks);
    w.EndArray();
  } else if constexpr (detail::kIsTextMap<T>) {
    w.BeginObject();
    for (const auto& [key, element] : value) {
      w.Key(key);
      WriteJsonValue(w, element, hooks);
    }
    w.EndObject();
  } else {
    static_assert(HasJsonFields<T>,
                  "a value written as JSON is a text, a flag, an integer, a time, a list, "
                  "a map keyed by text, or a record with a field table");
    WriteJsonObject(w, value, hooks);
  }
}

}  // namespace vnx::platform::base
