/*
 * Quotes names for SQL and converts field values to and from their stored forms. The Load
 * functions go by the type of the value found, not by the column's declared type: NULL gives the
 * empty value, related types are converted, and what does not fit is an error. A time's text is
 * first tried in the exact form StoreTime writes and only then given to the general parsers.
 */
#include "platform/orm/table.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace vnx::platform::orm {

using base::Error;
using base::Result;
using base::Time;

// A quote left single would end the identifier early: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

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
  // Reached only by a value outside the enumeration.
  return "TEXT";
}

// The year is not checked here; Column::Store calls CheckStorableTime before it takes this value.
Value StoreTime(const Time& t) {
  if (t.IsZero()) return nullptr;
  return t.UTC().Format(base::kLayoutDateTime);
}

Result<void> CheckStorableTime(const Time& t) {
  // The stored form has four digits of year, which the reader needs.
  const int year = t.UTC().Year();
  // The year is the one in UTC: a late evening on 31 December 9999 west of Greenwich is already in
  // 10000 and is refused.
  if (year >= 0 && year <= 9999) return {};
  return Error(fmt::format("the time {} cannot be stored: only the years 0 to 9999 can be read back", t.RFC3339()));
}

std::optional<StoredDate> StoredDateOf(std::string_view s) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (s.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    // A 'd' in the shape stands for any digit; every other character must match itself. The equal
    // length makes both indexes valid.
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return std::nullopt;
  }
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const StoredDate d{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays below. Year 0, which CheckStorableTime
  // accepts, is left to the full parser.
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.hour > 23 || d.minute > 59 || d.second > 59) {
    return std::nullopt;
  }
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  // 2024-02-29 passes with 28 + 1 days; 2023-02-29 does not.
  if (d.day > kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0)) return std::nullopt;
  return d;
}

namespace {

// The stored form read directly when every field is in range; anything
// else is left to the full parser, which gives the same time for these
// texts and the errors for the rest.
std::optional<Time> QuickStoredTime(std::string_view s) {
  const std::optional<StoredDate> d = StoredDateOf(s);
  if (!d) return std::nullopt;
  return Time::Date(d->year, d->month, d->day, d->hour, d->minute, d->second).UTC();
}

}  // namespace

// An empty text is the zero time, like NULL. If both parsers fail, the error carries the message
// of the first, for the stored layout.
Result<Time> LoadTimeText(std::string_view s) {
  if (s.empty()) return Time();
  if (auto quick = QuickStoredTime(s)) return *quick;
  auto t = Time::Parse(base::kLayoutDateTime, s);
  if (t) return t->UTC();
  auto rfc = Time::ParseRFC3339(s);
  if (rfc) return *rfc;
  return Error(fmt::format("cannot read the time {:?}: {}", s, t.Err().Message()));
}

Result<Time> LoadTime(const Value& v) {
  if (IsNull(v)) return Time();
  if (const auto* s = std::get_if<std::string>(&v)) return LoadTimeText(*s);
  if (const auto* n = std::get_if<int64_t>(&v)) return Time::FromUnix(*n);
  return Error("a time is stored neither as text nor as a number");
}

// A column that holds no text goes through its Value, so NULL and numbers are treated as in the
// other LoadTime.
Result<Time> LoadTime(const Cursor& row, int column) {
  if (const auto text = row.StoredText(column)) return LoadTimeText(*text);
  return LoadTime(row.Get(column));
}

Result<int64_t> LoadInteger(const Value& v) {
  if (IsNull(v)) return int64_t{0};
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) {
    // 3.0 is read as 3, while 3.5 is an error. The limit lies just under 2^63, about 9.22e18, so
    // the cast cannot overflow; infinities fail it and NaN fails the first comparison.
    if (std::trunc(*d) == *d && std::abs(*d) < 9.2e18) return static_cast<int64_t>(*d);
  }
  return Error("the stored value is not an integer");
}

// Numbers are written out as text and the bytes of a blob are taken unchanged, so this conversion
// has no error of its own.
Result<std::string> LoadText(const Value& v) {
  if (IsNull(v)) return std::string();
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Blob>(&v)) return std::string(b->begin(), b->end());
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  return std::string();
}

// Text is taken byte for byte; numbers are refused.
Result<Blob> LoadBlob(const Value& v) {
  if (IsNull(v)) return Blob();
  if (const auto* b = std::get_if<Blob>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return Blob(s->begin(), s->end());
  return Error("the stored value is not a binary string");
}

Result<double> LoadReal(const Value& v) {
  if (IsNull(v)) return 0.0;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  return Error("the stored value is not a number");
}

}  // namespace vnx::platform::orm
