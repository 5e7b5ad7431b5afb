#include "store/cached_records.h"

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "platform/base/fields.h"

namespace vnx::store {

std::string recordKey(std::string_view kind, std::initializer_list<std::string_view> parts) {
  std::string key(kind);
  for (std::string_view part : parts) {
    fmt::format_to(std::back_inserter(key), "\x1f{}:", part.size());
    key.append(part);
  }
  return key;
}

namespace {

// A node of a map beside its contents.
constexpr std::size_t kNode = 64;

// A text's own allocation; short texts live inside the string.
std::size_t textBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// The identifiers keep their parts apart from any field table.
std::size_t heldBytes(const domain::id::ActorID& id) { return textBytes(id.Actor()); }
std::size_t heldBytes(const domain::id::ProjectID& id) { return textBytes(id.Owner()) + textBytes(id.Project()); }
std::size_t heldBytes(const domain::id::TestID& id) { return heldBytes(id.GetProjectID()) + textBytes(id.Test()); }

// What a value holds beyond its own size: its texts, the elements of its
// lists and maps, and so on through the fields of the records' tables.
// Values that a record computes of itself hold nothing of it.
template <class T>
std::size_t heldBytes(const T& value) {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, base::Time>) {
    return 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return textBytes(value);
  } else if constexpr (requires {
                         value.size();
                         typename T::mapped_type;
                       }) {
    std::size_t n = 0;
    for (const auto& [key, element] : value) {
      n += kNode + sizeof(element) + heldBytes(key) + heldBytes(element);
    }
    return n;
  } else if constexpr (requires {
                         value.size();
                         typename T::value_type;
                       }) {
    std::size_t n = 0;
    for (const auto& element : value) n += sizeof(element) + heldBytes(element);
    return n;
  } else {
    std::size_t n = 0;
    FieldsOf(value).ForEachField([&](const auto& field) {
      if constexpr (std::remove_cvref_t<decltype(field)>::kMember) n += heldBytes(field.Get(value));
    });
    return n;
  }
}

template <class T>
std::size_t recordBytes(const T& record) {
  return sizeof(record) + heldBytes(record);
}

}  // namespace

std::size_t approxBytes(const domain::user::User& u) { return recordBytes(u); }
std::size_t approxBytes(const domain::project::Project& p) { return recordBytes(p); }
std::size_t approxBytes(const domain::test::Case& c) { return recordBytes(c); }

}  // namespace vnx::store
