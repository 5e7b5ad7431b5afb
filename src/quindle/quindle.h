#pragma once

// A small library that fills the variables of a settings record from
// ordered sources: the built-in defaults (what the variables hold when they
// are registered), then each source, the first source having the highest
// precedence.
//
//   Configuration cfg;
//   auto q = quindle::New("main", {sources::flag::New(), sources::ini::FromFile(path)});
//   q.Using(&cfg);
//   if (auto r = q.Init(); !r) return r;
//   if (auto r = q.Load(); !r) return r;
//
// Registering a name twice, or handing Using something other than the
// address of a record, is a programming error: the message goes to standard
// error and the process aborts.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/base/result.h"
#include "quindle/setting.h"
#include "quindle/source.h"
#include "quindle/value.h"

namespace vnx::quindle {

inline constexpr std::string_view kUsingNeedsRecordMessage =
    "Using only supports pointers to structs. If configurationStructPtr isn't a pointer the fields "
    "of the struct can't be linked to their settings.";

// Writes the message as a line to standard error and aborts the process.
[[noreturn]] void AbortProgrammingError(std::string_view message);

// The annotations a record field may carry for Using.
struct FieldName {
  std::string_view text;
};
struct FieldUsage {
  std::string_view text;
};

// One entry of a record's table of fields.
template <class Record, class T>
struct FieldDescriptor {
  std::string_view field;  // the field's own name
  T Record::*member;
  std::optional<std::string_view> name;  // present even when empty
  std::string_view usage;
};

template <class Record, class T, class... Annotations>
constexpr FieldDescriptor<Record, T> Field(std::string_view field, T Record::*member, Annotations... annotations) {
  FieldDescriptor<Record, T> d{field, member, std::nullopt, {}};
  auto apply = [&d](auto a) {
    if constexpr (std::is_same_v<decltype(a), FieldName>) {
      d.name = a.text;
    } else {
      static_assert(std::is_same_v<decltype(a), FieldUsage>, "a field takes FieldName and FieldUsage");
      d.usage = a.text;
    }
  };
  (apply(annotations), ...);
  return d;
}

// A field descriptor named after the member itself:
//   VNX_QUINDLE_FIELD(Configuration, Port, quindle::FieldName("port"), quindle::FieldUsage("..."))
#define VNX_QUINDLE_FIELD(Record, member, ...) \
  ::vnx::quindle::Field(#member, &Record::member __VA_OPT__(, ) __VA_ARGS__)

// A record takes part in Using by a function found beside it,
//   auto QuindleFields(const Record*) { return std::tuple(VNX_QUINDLE_FIELD(...), ...); }
// listing its public fields in declaration order. Private fields cannot be
// named there, so they are never registered.
template <class Record>
concept HasQuindleFields = requires(const Record* r) {
  QuindleFields(r);
};

class Quindle {
 public:
  Quindle(std::string name, std::vector<std::shared_ptr<Source>> sources);

  // Typed registrations: store `value` into the variable (which must
  // outlive the configuration's use) and register it under `name`.
  Quindle& BoolVar(bool& variable, std::string name, bool value, std::string usage);
  Quindle& IntVar(int32_t& variable, std::string name, int32_t value, std::string usage);
  Quindle& Int64Var(int64_t& variable, std::string name, int64_t value, std::string usage);
  Quindle& UintVar(uint32_t& variable, std::string name, uint32_t value, std::string usage);
  Quindle& Uint64Var(uint64_t& variable, std::string name, uint64_t value, std::string usage);
  Quindle& StringVar(std::string& variable, std::string name, std::string value, std::string usage);
  Quindle& Float64Var(double& variable, std::string name, double value, std::string usage);
  Quindle& DurationVar(std::chrono::nanoseconds& variable, std::string name, std::chrono::nanoseconds value,
                       std::string usage);

  // The same with a variable made here; the returned pointer owns it.
  std::shared_ptr<bool> Bool(std::string name, bool value, std::string usage);
  std::shared_ptr<int32_t> Int(std::string name, int32_t value, std::string usage);
  std::shared_ptr<int64_t> Int64(std::string name, int64_t value, std::string usage);
  std::shared_ptr<uint32_t> Uint(std::string name, uint32_t value, std::string usage);
  std::shared_ptr<uint64_t> Uint64(std::string name, uint64_t value, std::string usage);
  std::shared_ptr<std::string> String(std::string name, std::string value, std::string usage);
  std::shared_ptr<double> Float64(std::string name, double value, std::string usage);
  std::shared_ptr<std::chrono::nanoseconds> Duration(std::string name, std::chrono::nanoseconds value,
                                                     std::string usage);

  // Registers any Value; its default is the value's String at this moment.
  Quindle& Var(std::shared_ptr<Value> value, std::string name, std::string usage);

  // Registers the record's fields in declaration order: the name is the
  // FieldName annotation when present (even an empty one), otherwise the
  // field's own name; the usage is the FieldUsage annotation. Fields of the
  // types bool, int32_t, int64_t, uint32_t, uint64_t, std::string, double
  // and std::chrono::nanoseconds get their kind with the field's content as
  // default; a field holding a non-null std::shared_ptr to a Value is
  // registered with Var. Fields of any other type are skipped.
  template <class Record>
  Quindle& Using(Record* record);

  // Init, then Load, of every source from the last to the first; the first
  // error stops the walk. Later loads overwrite earlier ones, so the first
  // source wins.
  platform::base::Result<void> Init();
  platform::base::Result<void> Load();

  const Settings& GetSettings() const { return settings_; }

 private:
  template <class Record, class T>
  void Register(Record* record, const FieldDescriptor<Record, T>& field);

  std::vector<std::shared_ptr<Source>> sources_;
  Settings settings_;
  std::string name_;
};

// A configuration named `name` (used in messages; may be empty) over the
// sources in order of precedence, first = highest.
Quindle New(std::string name, std::vector<std::shared_ptr<Source>> sources);

namespace detail {
template <class T>
struct IsValuePointer : std::false_type {};
template <class U>
struct IsValuePointer<std::shared_ptr<U>> : std::bool_constant<std::derived_from<U, Value>> {};
}  // namespace detail

template <class Record>
Quindle& Quindle::Using(Record* record) {
  if constexpr (!std::is_class_v<Record>) {
    AbortProgrammingError(kUsingNeedsRecordMessage);
  } else {
    static_assert(HasQuindleFields<Record>, "the record needs a QuindleFields(const Record*) table of its fields");
    if (record == nullptr) AbortProgrammingError(kUsingNeedsRecordMessage);
    std::apply([&](const auto&... fields) { (Register(record, fields), ...); },
               QuindleFields(static_cast<const Record*>(record)));
  }
  return *this;
}

template <class Record, class T>
void Quindle::Register(Record* record, const FieldDescriptor<Record, T>& field) {
  std::string name(field.name ? *field.name : field.field);
  std::string usage(field.usage);
  T& variable = record->*field.member;
  if constexpr (std::is_same_v<T, bool>) {
    BoolVar(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    IntVar(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    Int64Var(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    UintVar(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    Uint64Var(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, std::string>) {
    StringVar(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, double>) {
    Float64Var(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
    DurationVar(variable, std::move(name), variable, std::move(usage));
  } else if constexpr (detail::IsValuePointer<T>::value) {
    if (variable != nullptr) Var(variable, std::move(name), std::move(usage));
  }
  // Any other type is not a setting.
}

}  // namespace vnx::quindle
