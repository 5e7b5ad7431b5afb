#pragma once

// Field tables: the one description of a record's fields, each with the key
// it goes by and what it is read from, in the record's order:
//
//   struct step { std::string Action; int32_t Index = 0; };
//   constexpr auto FieldsOf(const step&) {
//     return base::Fields{base::Field{"Action", &step::Action}, base::Field{"Index", &step::Index}};
//   }
//
// The table of a type is found by argument-dependent lookup of FieldsOf
// beside it. A field is a data member (read and written), a const member
// function without arguments or a function of the record (read only: a
// value the record shows of itself, such as an identifier's owner).
//
// Everything that walks a record walks its table: its JSON forms (tree and
// text, json_fields.h), the templates' view of it (tmpl::RecordType's
// TableFields), what it holds in memory, and the rows of the database that
// hold its fields under the same keys (CopyFields). A new field is one line
// of the table beside the member.
//
// A table that holds some fields of another record under the record's keys
// (a row of the store, the input of an editor) declares beside it the keys
// that its own code handles, as they have no partner of the same type in
// the record (a value in another form, a row id):
//
//   constexpr auto KeysByHand(const stepRow&) { return base::Keys{"ID", "Duration"}; }
//
// Every other key of the table must be a data member of the record of the
// same type: the copies and comparisons between the two (CopyFields,
// MoveFields, SameFields) refuse to compile otherwise, and so does the
// assertion kFitsIn beside the table, so that a misspelt key or a changed
// type is found by the compiler instead of being skipped. A key of
// KeysByHand that pairs all the same (with another row) is copied.
//
// A field may be shown only to some readers (Shown::ToSomeReaders): the
// writers leave its value empty (the key stays) wherever the hooks they
// are given withhold it from the record's reader; without such a hook it
// is shown.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vnx::platform::base {

enum class Shown : bool { ToEveryone, ToSomeReaders };

template <class Record, class Access>
struct Field {
  std::string_view Key;
  Access Of;  // a pointer to the data member or to the const member function, or a function of the record
  Shown To = Shown::ToEveryone;

  static constexpr bool kMember = std::is_member_object_pointer_v<Access>;

  // The field's value: a reference to the member, or what the function gives.
  constexpr decltype(auto) Get(const Record& record) const {
    if constexpr (kMember) {
      return (record.*Of);
    } else if constexpr (std::is_member_function_pointer_v<Access>) {
      return (record.*Of)();
    } else {
      return Of(record);
    }
  }
  // The member itself, to be set.
  constexpr auto& Member(Record& record) const requires kMember { return record.*Of; }

  // The type of the value, without reference or const.
  using Value = std::remove_cvref_t<decltype(std::declval<const Field&>().Get(std::declval<const Record&>()))>;
};

template <class Record, class T>
Field(const char*, T Record::*) -> Field<Record, T Record::*>;
template <class Record, class T>
Field(const char*, T Record::*, Shown) -> Field<Record, T Record::*>;
template <class Record, class R>
Field(const char*, R (*)(const Record&)) -> Field<Record, R (*)(const Record&)>;
template <class Record, class R>
Field(const char*, R (*)(const Record&), Shown) -> Field<Record, R (*)(const Record&)>;

template <class Record, class... Access>
class Fields {
 public:
  constexpr Fields(Field<Record, Access>... fields) : fields_(fields...) {}  // NOLINT: a table is its list

  static constexpr std::size_t kSize = sizeof...(Access);

  template <std::size_t I>
  constexpr const auto& At() const {
    return std::get<I>(fields_);
  }
  // f(field) for each field in the table's order.
  template <class F>
  constexpr void ForEachField(F&& f) const {
    std::apply([&](const auto&... field) { (f(field), ...); }, fields_);
  }
  // f(key, value) for each field in the table's order.
  template <class F>
  constexpr void ForEach(const Record& record, F&& f) const {
    std::apply([&](const auto&... field) { (f(field.Key, field.Get(record)), ...); }, fields_);
  }
  // f(key, member) for each field in the table's order, the member to be
  // set; only for tables of data members.
  template <class F>
  constexpr void ForEachMember(Record& record, F&& f) const requires(Field<Record, Access>::kMember&&...) {
    std::apply([&](const auto&... field) { (f(field.Key, field.Member(record)), ...); }, fields_);
  }
  // The position of the field under the key, or kSize when there is none.
  constexpr std::size_t Find(std::string_view key) const {
    std::size_t at = kSize;
    std::size_t i = 0;
    ForEachField([&](const auto& field) {
      if (at == kSize && field.Key == key) at = i;
      ++i;
    });
    return at;
  }

 private:
  std::tuple<Field<Record, Access>...> fields_;
};

template <class Record, class... Access>
Fields(Field<Record, Access>...) -> Fields<Record, Access...>;

// Ordinary lookup finds this, and argument-dependent lookup the tables.
void FieldsOf() = delete;

template <class T>
concept HasFields = requires(const T& value) {
  FieldsOf(value);
};

namespace detail {
// A record to ask for its table where there is none at hand: the tables
// never read the record they are asked about.
template <class T>
inline const T kRecordOfType{};
}  // namespace detail

// The table of the type, as a constant.
template <HasFields T>
inline constexpr auto kFieldsOf = FieldsOf(detail::kRecordOfType<T>);

// The keys that a table's own code handles (see the top of this file).
template <std::size_t N>
struct Keys {
  std::array<std::string_view, N> Of;
  static constexpr std::size_t kSize = N;

  constexpr bool Contains(std::string_view key) const {
    for (std::string_view k : Of) {
      if (k == key) return true;
    }
    return false;
  }
};
template <class... Key>
Keys(Key...) -> Keys<sizeof...(Key)>;

// Ordinary lookup finds this, and argument-dependent lookup the declarations.
void KeysByHand() = delete;

template <class T>
concept KeepsKeysByHand = HasFields<T> && requires(const T& value) {
  KeysByHand(value);
};

namespace detail {

// A key as a value of a template's parameters, so that the compiler's
// message names it.
template <std::size_t N>
struct KeyText {
  char Text[N + 1]{};
  constexpr explicit KeyText(std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) Text[i] = key[i];
  }
};

enum class Drift { None, NoSuchField, OtherType, KeptByHandButNoKey };

// Instantiated for each key checked: its name stands in the message.
template <KeyText Key, Drift kDrift>
struct CheckedKey {
  static_assert(kDrift != Drift::NoSuchField,
                "this key of the table names no data member of the record (misspelt?), and the table does not "
                "declare it among its KeysByHand");
  static_assert(kDrift != Drift::OtherType,
                "the field of this key has another type in the record, and the table does not declare it among "
                "its KeysByHand");
  static_assert(kDrift != Drift::KeptByHandButNoKey, "this key of KeysByHand is no key of the table");
  static constexpr bool kOk = true;
};

template <class Part, class Whole, std::size_t I>
consteval bool fieldFits() {
  constexpr auto& part = kFieldsOf<Part>;
  constexpr auto& whole = kFieldsOf<Whole>;
  constexpr auto& field = part.template At<I>();
  constexpr Drift drift = [&] {
    constexpr std::size_t at = whole.Find(field.Key);
    if constexpr (KeysByHand(kRecordOfType<Part>).Contains(field.Key)) {
      return Drift::None;
    } else if constexpr (at == whole.kSize) {
      return Drift::NoSuchField;
    } else {
      using Match = std::remove_cvref_t<decltype(whole.template At<at>())>;
      using Own = std::remove_cvref_t<decltype(field)>;
      if constexpr (!Match::kMember) {
        return Drift::NoSuchField;
      } else if constexpr (!std::is_same_v<typename Own::Value, typename Match::Value>) {
        return Drift::OtherType;
      } else {
        return Drift::None;
      }
    }
  }();
  return CheckedKey<KeyText<field.Key.size()>(field.Key), drift>::kOk;
}

template <class Part, std::size_t I>
consteval bool keyByHandIsAKey() {
  constexpr auto byHand = KeysByHand(kRecordOfType<Part>);
  constexpr std::string_view key = byHand.Of[I];
  constexpr bool known = kFieldsOf<Part>.Find(key) < kFieldsOf<Part>.kSize;
  constexpr Drift drift = known ? Drift::None : Drift::KeptByHandButNoKey;
  return CheckedKey<KeyText<key.size()>(key), drift>::kOk;
}

// Whether every key of Part's table but those it keeps by hand names a data
// member of Whole of the same type.
template <KeepsKeysByHand Part, HasFields Whole>
consteval bool fitsIn() {
  constexpr bool fields = []<std::size_t... I>(std::index_sequence<I...>) {
    return (fieldFits<Part, Whole, I>() && ...);
  }
  (std::make_index_sequence<kFieldsOf<Part>.kSize>{});
  constexpr bool keysByHand = []<std::size_t... I>(std::index_sequence<I...>) {
    return (keyByHandIsAKey<Part, I>() && ...);
  }
  (std::make_index_sequence<decltype(KeysByHand(kRecordOfType<Part>))::kSize>{});
  return fields && keysByHand;
}

// Whether the fields that A and B share may be copied and compared: the
// same type, or one of them (or both) fitting in the other as fitsIn says.
template <class A, class B>
consteval bool matched() {
  if constexpr (std::is_same_v<A, B>) {
    return true;
  } else {
    static_assert(KeepsKeysByHand<A> || KeepsKeysByHand<B>,
                  "a copy or comparison of two kinds of record needs one of them to declare its KeysByHand");
    bool fits = true;
    if constexpr (KeepsKeysByHand<A>) fits = fits && fitsIn<A, B>();
    if constexpr (KeepsKeysByHand<B>) fits = fits && fitsIn<B, A>();
    return fits;
  }
}

}  // namespace detail

// Whether every key of Part's table, but those it keeps by hand, names a
// data member of Whole of the same type; a drift is a compile error that
// names the key. Stated beside a row's table for the record it holds.
template <KeepsKeysByHand Part, HasFields Whole>
inline constexpr bool kFitsIn = detail::fitsIn<Part, Whole>();

// Sets each field of `to` that `from` has too, under the same key and of
// the same type, to the value in `from` (moved out of it); the other fields
// of either are left as they are. Of two kinds of record, one declares its
// KeysByHand, and all its other keys must pair (see the top of this file).
// The pairs are found when the code is compiled: a copy is as many
// assignments. For records whose stored rows name their columns by the
// record's fields (store/), so that the row and the record are filled from
// each other by their tables.
template <HasFields From, HasFields To>
constexpr void MoveFields(From&& from, To& to) {
  using F = std::remove_cvref_t<From>;
  static_assert(detail::matched<F, To>());
  constexpr auto& source = kFieldsOf<F>;
  constexpr auto& target = kFieldsOf<To>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto& field = target.template At<I>();
          if constexpr (std::remove_cvref_t<decltype(field)>::kMember) {
            constexpr std::size_t at = source.Find(field.Key);
            if constexpr (at < source.kSize) {
              constexpr auto& match = source.template At<at>();
              using Match = std::remove_cvref_t<decltype(match)>;
              if constexpr (Match::kMember && std::is_same_v<typename Match::Value,
                                                             typename std::remove_cvref_t<decltype(field)>::Value>) {
                if constexpr (std::is_lvalue_reference_v<From> && std::is_const_v<std::remove_reference_t<From>>) {
                  field.Member(to) = match.Get(from);
                } else {
                  field.Member(to) = std::move(match.Member(from));
                }
              }
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<target.kSize>{});
}

// The same, copying: `from` stays as it is.
template <HasFields From, HasFields To>
constexpr void CopyFields(const From& from, To& to) {
  MoveFields(from, to);
}

// Whether every field of `a` that `b` has too (same key, same type) holds
// the same value in both, by `equal(value in a, value in b)`.
template <HasFields A, HasFields B, class Equal = std::equal_to<>>
constexpr bool SameFields(const A& a, const B& b, Equal equal = {}) {
  static_assert(detail::matched<A, B>());
  constexpr auto& left = kFieldsOf<A>;
  constexpr auto& right = kFieldsOf<B>;
  bool same = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto& field = left.template At<I>();
          using Left = std::remove_cvref_t<decltype(field)>;
          if constexpr (Left::kMember) {
            constexpr std::size_t at = right.Find(field.Key);
            if constexpr (at < right.kSize) {
              constexpr auto& match = right.template At<at>();
              using Right = std::remove_cvref_t<decltype(match)>;
              if constexpr (Right::kMember && std::is_same_v<typename Left::Value, typename Right::Value>) {
                same = same && equal(field.Get(a), match.Get(b));
              }
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<left.kSize>{});
  return same;
}

}  // namespace vnx::platform::base
