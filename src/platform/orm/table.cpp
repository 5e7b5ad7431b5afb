#include "platform/orm/table.h"

#include <cmath>

#include <fmt/format.h>

namespace vnx::platform::orm {

using base::Error;
using base::Result;
using base::Time;

std::string_view DeclaredType(Kind kind) {
  switch (kind) {
    case Kind::kInteger:
    case Kind::kFlag:
      return "INTEGER";
    case Kind::kText:
      return "TEXT";
    case Kind::kTime:
      return "DATETIME";
    case Kind::kBlob:
      return "BLOB";
    case Kind::kReal:
      return "REAL";
  }
  return "TEXT";
}

Value StoreTime(const Time& t) {
  if (t.IsZero()) return nullptr;
  return t.UTC().Format(base::kLayoutDateTime);
}

Result<Time> LoadTime(const Value& v) {
  if (IsNull(v)) return Time();
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (s->empty()) return Time();
    auto t = Time::Parse(base::kLayoutDateTime, *s);
    if (t) return t->UTC();
    auto rfc = Time::ParseRFC3339(*s);
    if (rfc) return *rfc;
    return Error(fmt::format("cannot read the time {:?}: {}", *s, t.Err().Message()));
  }
  if (const auto* n = std::get_if<int64_t>(&v)) return Time::FromUnix(*n);
  return Error("a time is stored neither as text nor as a number");
}

Result<int64_t> LoadInteger(const Value& v) {
  if (IsNull(v)) return int64_t{0};
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::trunc(*d) == *d && std::abs(*d) < 9.2e18) return static_cast<int64_t>(*d);
  }
  return Error("the stored value is not an integer");
}

Result<std::string> LoadText(const Value& v) {
  if (IsNull(v)) return std::string();
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Blob>(&v)) return std::string(b->begin(), b->end());
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  return std::string();
}

Result<Blob> LoadBlob(const Value& v) {
  if (IsNull(v)) return Blob();
  if (const auto* b = std::get_if<Blob>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return Blob(s->begin(), s->end());
  return Error("the stored value is not a binary string");
}

Result<double> LoadReal(const Value& v) {
  if (IsNull(v)) return 0.0;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  return Error("the stored value is not a number");
}

}  // namespace vnx::platform::orm
