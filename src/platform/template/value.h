#pragma once

// The data a template reads: a dynamic value that is null, a boolean, an
// integer, a floating-point number, a text, a point in time, trusted HTML, a
// list, a map (ranged over in key order) or a record whose fields and
// methods are reached by name (`.Project.Name`, `.Result.String`).
//
// Lists and maps are shared, never copied when a value is copied. Records
// are reached through the small Record interface, so a page's data can
// point into the objects it was built from instead of copying them; the
// usual way is a RecordType<T> table of accessors per C++ type:
//
//   const tmpl::RecordType<Project>& ProjectType() {
//     static const auto* type = &(new tmpl::RecordType<Project>("Project"))
//         ->Field("Name", &Project::Name)
//         .Method("MemberCount", [](const Project& p, tmpl::Args) -> tmpl::Result { ... });
//     return *type;
//   }
//   tmpl::Value v = ProjectType().Wrap(sharedProject);
//
// A record with a field table (base::FieldsOf) is seen by its table:
// `->TableFields()` gives it a field for each field of the table, and the
// few values a view adds beside them follow.
//
// A field holding another record type is reached through an aliasing
// pointer into the outer object, so `.Project.Owner.Name` copies nothing but
// the final text.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/fields.h"
#include "platform/base/json.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::platform::tmpl {

class Value;
class Record;

using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;
using Args = std::span<const Value>;

// HTML that is known to be safe (rendered and sanitised Markdown, an error
// page's message): written as it is in HTML text, escaped everywhere else.
struct HTML {
  std::string text;
};

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kInt, kFloat, kString, kTime, kHTML, kList, kMap, kRecord };

  Value() = default;
  Value(std::nullptr_t) {}  // NOLINT: implicit by design
  Value(bool b) : v_(b) {}  // NOLINT
  template <std::integral I>
  requires(!std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  Value(double d) : v_(d) {}                                                                                  // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                                                                  // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}                                                           // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                                                                // NOLINT
  Value(base::Time t) : v_(t) {}                                                                              // NOLINT
  Value(HTML h) : v_(std::move(h)) {}                                                                         // NOLINT
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}                                           // NOLINT
  Value(std::shared_ptr<const List> l);                            // NOLINT: null pointer gives null
  Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}  // NOLINT
  Value(std::shared_ptr<const Map> m);                             // NOLINT: null pointer gives null
  Value(std::shared_ptr<const Record> r);                          // NOLINT: null pointer gives null

  static Value Trusted(std::string html) { return Value(HTML{std::move(html)}); }
  // A text, or trusted HTML, held elsewhere (a record's member, a kept
  // rendering): shared with its holder instead of copied. A null pointer
  // gives null.
  static Value Shared(std::shared_ptr<const std::string> text) { return Value(std::move(text), false); }
  static Value TrustedShared(std::shared_ptr<const std::string> html) { return Value(std::move(html), true); }

  Kind GetKind() const {
    if (v_.index() == kSharedIndex) return std::get<SharedText>(v_).html ? Kind::kHTML : Kind::kString;
    return static_cast<Kind>(v_.index());
  }
  bool IsNull() const { return GetKind() == Kind::kNull; }
  // The kind's name for error texts ("string", "list", or a record's type name).
  std::string KindName() const;

  // The accessors require the matching kind.
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  // The text of a string or of trusted HTML.
  const std::string& AsString() const;
  const base::Time& AsTime() const { return std::get<base::Time>(v_); }
  const List& AsList() const { return *std::get<std::shared_ptr<const List>>(v_); }
  const Map& AsMap() const { return *std::get<std::shared_ptr<const Map>>(v_); }
  const Record& AsRecord() const { return *std::get<std::shared_ptr<const Record>>(v_); }

  // Whether the value counts as true in if, with, and, or and not: false
  // for null, false, zero, and the empty text, list or map.
  bool Truth() const;
  // The value as text: "" for null, true/false, decimal numbers, a time as
  // "2006-01-02 15:04:05.999999999 -0700 MST", lists as "[a b]", maps as
  // "map[k:v]", records by their Print.
  std::string Print() const;
  void PrintTo(std::string& out) const;

 private:
  struct SharedText {
    std::shared_ptr<const std::string> text;
    bool html = false;
  };
  Value(std::shared_ptr<const std::string> text, bool html) {
    if (text != nullptr) v_ = SharedText{std::move(text), html};
  }

  // The alternatives up to kRecord stand in the order of Kind.
  std::variant<std::monostate, bool, int64_t, double, std::string, base::Time, HTML, std::shared_ptr<const List>,
               std::shared_ptr<const Map>, std::shared_ptr<const Record>, SharedText>
      v_;
  static constexpr std::size_t kSharedIndex = 10;
};

// A function's or method's outcome.
using Result = base::Result<Value>;

// A function callable from templates. It gets its arguments evaluated
// (a pipeline's value last) and must be safe to call from several threads.
using Function = std::function<Result(Args args)>;
using FuncMap = std::map<std::string, Function, std::less<>>;

// A field or method of a table of records (a RecordType), found by its
// name once: every record of the same table has it at the same place, so
// a template keeps what it found for each field it reads and reaches it
// again without comparing names.
struct RecordField {
  const void* table = nullptr;  // the table it belongs to
};

// An object whose fields and methods templates reach by name.
class Record {
 public:
  virtual ~Record() = default;
  // The name of the kind of record, for error texts.
  virtual std::string_view TypeName() const = 0;
  // The field or method `name`, called with the arguments (a field takes
  // none). An unknown name or a failing method is an error.
  virtual Result Call(std::string_view name, Args args) const = 0;
  // The table the record's fields belong to, or nullptr for a record
  // reached by names only.
  virtual const void* Table() const { return nullptr; }
  // The field or method `name` of the record's table, or nullptr (no
  // table, or no such name: Call then tells the error).
  virtual const RecordField* FindField(std::string_view /*name*/) const { return nullptr; }
  // What Call(name, args) gives, for the field `field` of the record's
  // own table found under that name.
  virtual Result CallField(const RecordField& /*field*/, std::string_view name, Args args) const {
    return Call(name, args);
  }
  // The record as text (what {{.}} writes). Default: "{TypeName}".
  virtual std::string Print() const;
  // The length of the list or map that the field `name` holds, when the
  // record can tell it without building the value (what `len .Field`
  // asks); none otherwise, and for a name that is not such a field.
  virtual std::optional<std::size_t> Len(std::string_view /*name*/) const { return std::nullopt; }
  // The record as JSON for a script, or none when it has no JSON form.
  virtual std::optional<base::Json> ToJson() const { return std::nullopt; }
};

// The error of an unknown field or method.
base::Error NoField(std::string_view type, std::string_view name);

template <class T>
class RecordType;

// Converts an object held by `owner` (a pointer into it or to it) into a
// value: scalars and texts are copied, vectors become lists, maps with text
// keys become maps, optionals become their value or null, shared pointers
// are followed. A type with an overload
// `Value ToTemplateValue(const std::shared_ptr<const T>&)` found by
// argument-dependent lookup is handed to it instead (usually
// `return TypeOfT().Wrap(p);`); records and enums with a text form need one.
template <class M>
Value ValueOf(const std::shared_ptr<const M>& p);

// Texts longer than this are shared with the object that holds them rather
// than copied (a copy of a shorter one allocates nothing).
inline constexpr std::size_t kSharedTextBytes = 15;

template <class M>
Value ValueOf(const M& m, const std::shared_ptr<const void>& owner) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (owner != nullptr && m.size() > kSharedTextBytes)
      return Value::Shared(std::shared_ptr<const std::string>(owner, &m));
    return Value(m);
  } else if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, base::Time>) {
    return Value(m);
  } else if constexpr (std::is_floating_point_v<M>) {
    return Value(static_cast<double>(m));
  } else if constexpr (std::is_integral_v<M> && !std::is_same_v<M, char>) {
    return Value(static_cast<int64_t>(m));
  } else {
    return ValueOf(std::shared_ptr<const M>(owner, &m));
  }
}

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
// Maps keyed by a name of a type of its own, whose text is its String().
template <class T>
struct IsNameMap : std::false_type {};
template <class K, class V, class C, class A>
requires requires(const K& k) {
  { k.String() } -> std::convertible_to<std::string>;
}
struct IsNameMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class E>
struct IsOptional<std::optional<E>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {};
}  // namespace detail

template <class M>
Value ValueOf(const std::shared_ptr<const M>& p) {
  if (p == nullptr) return Value();
  const M& m = *p;
  if constexpr (requires { ToTemplateValue(p); }) {
    return ToTemplateValue(p);
  } else if constexpr (std::is_same_v<M, Value>) {
    return m;
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (m.size() > kSharedTextBytes) return Value::Shared(p);
    return Value(m);
  } else if constexpr (std::is_same_v<M, bool> || std::is_arithmetic_v<M> || std::is_same_v<M, std::string> ||
                       std::is_same_v<M, base::Time> || std::is_same_v<M, HTML>) {
    if constexpr (std::is_floating_point_v<M>) {
      return Value(static_cast<double>(m));
    } else {
      return Value(m);
    }
  } else if constexpr (std::is_enum_v<M>) {
    return Value(static_cast<int64_t>(m));
  } else if constexpr (detail::IsVector<M>::value) {
    List list;
    list.reserve(m.size());
    for (const auto& e : m) list.push_back(ValueOf(e, p));
    return Value(std::move(list));
  } else if constexpr (detail::IsStringMap<M>::value) {
    Map map;
    for (const auto& [k, e] : m) map.emplace(k, ValueOf(e, p));
    return Value(std::move(map));
  } else if constexpr (detail::IsNameMap<M>::value) {
    Map map;
    for (const auto& [k, e] : m) map.emplace(k.String(), ValueOf(e, p));
    return Value(std::move(map));
  } else if constexpr (detail::IsOptional<M>::value) {
    if (!m.has_value()) return Value();
    return ValueOf(*m, p);
  } else if constexpr (detail::IsSharedPtr<M>::value) {
    using E = std::remove_const_t<typename M::element_type>;
    return ValueOf(std::shared_ptr<const E>(m));
  } else {
    static_assert(sizeof(M) == 0, "no ToTemplateValue(std::shared_ptr<const T>) for this type");
  }
}

// A table of the fields and methods of a C++ type, shared by all records
// of that type. A table must outlive the values it wraps (make it static).
template <class T>
class RecordType {
 public:
  using Getter = std::function<Value(const std::shared_ptr<const T>& self)>;
  using MethodFn = std::function<Result(const T& self, Args args)>;

  explicit RecordType(std::string name) : name_(std::move(name)) {}
  RecordType(const RecordType&) = delete;
  RecordType& operator=(const RecordType&) = delete;

  // A field computed from the object; the getter may point into it.
  RecordType& Field(std::string name, Getter getter) {
    Set(std::move(name), Entry{std::move(getter), nullptr});
    return *this;
  }
  // A computed field that gives a list or map whose length `len` tells
  // without building it (what `len .Field` asks).
  RecordType& Field(std::string name, Getter getter, std::function<std::size_t(const T&)> len) {
    Set(std::move(name), Entry{std::move(getter), nullptr, false, std::move(len)});
    return *this;
  }
  // A data member, reached without copying the object.
  template <class M>
  RecordType& Field(std::string name, M T::*member) {
    if constexpr (std::is_same_v<M, std::string>) {
      // A long text is shared with the object, a short one copied.
      return Field(std::move(name),
                   [member](const std::shared_ptr<const T>& self) { return ValueOf((*self).*member, self); });
    } else if constexpr (std::is_arithmetic_v<M> || std::is_same_v<M, base::Time>) {
      // Copied straight out of the object: no pointer into it is needed.
      return Field(std::move(name), [member](const std::shared_ptr<const T>& self) {
        return ValueOf((*self).*member, std::shared_ptr<const void>());
      });
    } else {
      // A list or map built from a member is the same every time it is
      // asked for (the object is const): each record keeps the one it built.
      Entry entry{[member](const std::shared_ptr<const T>& self) {
                    return ValueOf(std::shared_ptr<const M>(self, &((*self).*member)));
                  },
                  nullptr, true};
      // A vector becomes a list of as many elements, a map of text keys a
      // map of as many entries: their length is known without building.
      if constexpr (detail::IsVector<M>::value || detail::IsStringMap<M>::value || detail::IsNameMap<M>::value)
        entry.len = [member](const T& self) { return (self.*member).size(); };
      Set(std::move(name), std::move(entry));
      return *this;
    }
  }
  // A field for each field of the type's table (base::FieldsOf), under its
  // key: a data member as Field(key, member) has it, a value the record
  // computes of itself by its getter. A field shown to some readers only
  // is shown; with hooks of the JSON writers' kind (base::WriteJsonValue),
  // it is empty wherever their Withholds says so for the record. A field
  // set after this of a name of the table takes the table's place.
  RecordType& TableFields() { return TableFields(noHooks{}); }
  template <class Hooks>
  RecordType& TableFields(Hooks hooks) {
    base::kFieldsOf<T>.ForEachField([&](const auto& field) {
      using F = std::remove_cvref_t<decltype(field)>;
      if constexpr (requires(const T& t) { hooks.Withholds(t); }) {
        if (field.To == base::Shown::ToSomeReaders) {
          Field(std::string(field.Key), [field, hooks](const std::shared_ptr<const T>& self) {
            if (hooks.Withholds(*self)) return temporaryValue(typename F::Value{});
            return fieldValue(field, self);
          });
          return;
        }
      }
      if constexpr (F::kMember) {
        Field(std::string(field.Key), field.Of);
      } else {
        Field(std::string(field.Key),
              [field](const std::shared_ptr<const T>& self) { return fieldValue(field, self); });
      }
    });
    return *this;
  }
  // A method taking arguments.
  RecordType& Method(std::string name, MethodFn method) {
    Set(std::move(name), Entry{nullptr, std::move(method)});
    return *this;
  }
  // How {{.}} writes the record (default "{Name}").
  RecordType& Printer(std::function<std::string(const T&)> print) {
    print_ = std::move(print);
    return *this;
  }
  // The record's JSON form for scripts.
  RecordType& Json(std::function<base::Json(const T&)> json) {
    json_ = std::move(json);
    return *this;
  }

  const std::string& Name() const { return name_; }

  Value Wrap(std::shared_ptr<const T> object) const {
    if (object == nullptr) return Value();
    return Value(std::shared_ptr<const Record>(std::make_shared<const Typed>(std::move(object), this)));
  }

 private:
  struct noHooks {};

  // A value made for the template rather than found in the record: copied
  // when it is a scalar or a text, held on its own otherwise.
  template <class V>
  static Value temporaryValue(V value) {
    if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, std::string> || std::is_same_v<V, base::Time>) {
      return ValueOf(value, std::shared_ptr<const void>());
    } else {
      return ValueOf(std::make_shared<const V>(std::move(value)));
    }
  }
  // The field's value: a reference into the record points into it.
  template <class F>
  static Value fieldValue(const F& field, const std::shared_ptr<const T>& self) {
    if constexpr (std::is_reference_v<decltype(field.Get(*self))>) {
      return ValueOf(field.Get(*self), self);
    } else {
      return temporaryValue(field.Get(*self));
    }
  }

  struct Entry : RecordField {
    Entry(Getter g, MethodFn m, bool k = false, std::function<std::size_t(const T&)> l = {})
        : getter(std::move(g)), method(std::move(m)), keep(k), len(std::move(l)) {}
    Getter getter;
    MethodFn method;
    bool keep = false;                           // a data member's list or map, kept by the record once built
    std::function<std::size_t(const T&)> len{};  // the length of that list or map, where it is known unbuilt
  };

  void Set(std::string name, Entry entry) {
    entry.table = this;
    for (auto& [n, e] : entries_) {
      if (n == name) {
        e = std::move(entry);
        return;
      }
    }
    entries_.emplace_back(std::move(name), std::move(entry));
  }
  // Records have a handful of fields: a scan beats hashing the name.
  const Entry* Find(std::string_view name) const {
    for (const auto& [n, e] : entries_)
      if (n.size() == name.size() && n == name) return &e;
    return nullptr;
  }

  class Typed final : public Record {
   public:
    Typed(std::shared_ptr<const T> object, const RecordType* type) : object_(std::move(object)), type_(type) {}
    std::string_view TypeName() const override { return type_->name_; }
    Result Call(std::string_view name, Args args) const override {
      const Entry* entry = type_->Find(name);
      if (entry == nullptr) return NoField(type_->name_, name);
      return CallEntry(*entry, name, args);
    }
    const void* Table() const override { return type_; }
    const RecordField* FindField(std::string_view name) const override { return type_->Find(name); }
    Result CallField(const RecordField& field, std::string_view name, Args args) const override {
      return CallEntry(static_cast<const Entry&>(field), name, args);
    }
    Result CallEntry(const Entry& found, std::string_view name, Args args) const {
      const Entry* entry = &found;
      if (entry->method) return entry->method(*object_, args);
      if (!args.empty())
        return base::Errorf("{} is a field of {}, not a method: it takes no arguments", name, type_->name_);
      if (!entry->keep) return entry->getter(object_);
      // The same record may be read by several threads (a value shared
      // beyond one page): the kept values are guarded.
      {
        std::lock_guard lock(keptMu_);
        for (const auto& [e, v] : kept_)
          if (e == entry) return v;
      }
      Value built = entry->getter(object_);
      const Value::Kind kind = built.GetKind();
      if (kind == Value::Kind::kList || kind == Value::Kind::kMap) {
        std::lock_guard lock(keptMu_);
        // A record keeps a few (its lists and maps that a page reads).
        if (kept_.empty()) kept_.reserve(4);
        kept_.emplace_back(entry, built);
      }
      return built;
    }
    std::optional<std::size_t> Len(std::string_view name) const override {
      const Entry* entry = type_->Find(name);
      if (entry == nullptr || !entry->len) return std::nullopt;
      return entry->len(*object_);
    }
    std::string Print() const override {
      if (type_->print_) return type_->print_(*object_);
      return Record::Print();
    }
    std::optional<base::Json> ToJson() const override {
      if (type_->json_) return type_->json_(*object_);
      return std::nullopt;
    }

   private:
    std::shared_ptr<const T> object_;
    const RecordType* type_;
    mutable std::mutex keptMu_;
    mutable std::vector<std::pair<const Entry*, Value>> kept_;
  };

  std::string name_;
  std::vector<std::pair<std::string, Entry>> entries_;
  std::function<std::string(const T&)> print_;
  std::function<base::Json(const T&)> json_;
};

}  // namespace vnx::platform::tmpl
