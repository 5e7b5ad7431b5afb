/*
 * Turns entered, read and added spans into one signed nanosecond count and splits that count back
 * into parts. A result that does not fit the count is met in different ways: Add, Sub and
 * NewDuration stop at a limit, AddExactly returns an error, and GetDuration and GetNeededDuration
 * refuse with the 400 answer. JSON text goes from DecodeJson through FromJson to
 * GetNeededDuration, so spans that are read obey the same rules as entered ones.
 */
#include "domain/duration/duration.h"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "domain/id/bad_request.h"
#include "platform/base/strconv.h"

namespace vnx::domain::duration {

namespace {

// Whole units and the remainder are converted apart, because a double cannot hold every 64-bit
// count exactly. 90 minutes in hours are 1 whole and a rest of half an hour, so 1.5; for -90
// minutes both parts carry the sign and give -1.5.
double inUnit(int64_t ns, int64_t unit) {
  const int64_t whole = ns / unit;
  const int64_t rest = ns % unit;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(unit);
}

}  // namespace

double Duration::Hours() const { return inUnit(ns_, base::kHour); }
double Duration::Minutes() const { return inUnit(ns_, base::kMinute); }
double Duration::Seconds() const { return inUnit(ns_, base::kSecond); }
double Duration::Days() const { return inUnit(ns_, Day); }
double Duration::Weeks() const { return inUnit(ns_, Week); }
double Duration::Months() const { return inUnit(ns_, Month); }
double Duration::Years() const { return inUnit(ns_, Year); }

Duration Duration::Truncate(Duration m) const {
  // Besides leaving the span alone, this keeps the modulo below from dividing by zero.
  if (m.ns_ <= 0) return *this;
  // The remainder has the sign of the span, so the result moves toward zero: 89 s to the minute is
  // 89 - 29 = 60 s, and -89 s is -89 + 29 = -60 s.
  return Duration(ns_ - ns_ % m.ns_);
}

Duration Duration::Round(Duration m) const {
  if (m.ns_ <= 0) return *this;
  int64_t r = ns_ % m.ns_;
  if (ns_ < 0) {
    // From here r is the distance to the multiple nearer zero. For -89 s to the minute it is 29,
    // less than half, giving -60 s; for -90 s it is 30, not less than half, giving -90 - 60 + 30 =
    // -120 s.
    r = -r;
    if (r + r < m.ns_) return Duration(ns_ + r);
    if (ns_ - m.ns_ + r >= ns_) return Duration(kMin);  // overflow
    return Duration(ns_ - m.ns_ + r);
  }
  if (r + r < m.ns_) return Duration(ns_ - r);
  if (ns_ > kMax - (m.ns_ - r)) return Duration(kMax);
  return Duration(ns_ + m.ns_ - r);
}

std::string Duration::String() const { return base::FormatDuration(ns_); }

Duration Duration::Add(Duration other) const {
  int64_t sum = 0;
  if (!__builtin_add_overflow(ns_, other.ns_, &sum)) return Duration(sum);
  // A sum overflows only when both operands have the same sign, so the sign of one of them tells
  // which limit was passed.
  return Duration(other.ns_ > 0 ? kMax : kMin);
}

Duration Duration::Sub(Duration other) const {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(ns_, other.ns_, &difference)) return Duration(difference);
  // The sides are swapped against Add: taking away a negative span can only pass the upper limit,
  // taking away a positive one only the lower.
  return Duration(other.ns_ < 0 ? kMax : kMin);
}

base::Result<Duration> Duration::AddExactly(Duration other) const {
  int64_t sum = 0;
  if (__builtin_add_overflow(ns_, other.ns_, &sum)) {
    return base::Errorf("the sum of {} and {} ns does not fit into 64-bit nanoseconds", ns_, other.ns_);
  }
  return Duration(sum);
}

HHMMSS Duration::ConvertToHHMMSS() const {
  // Whole hours of the largest span (2,562,047) fit into 32 bits.
  const int64_t ns = shown();
  return HHMMSS{static_cast<int32_t>(ns / base::kHour), static_cast<int32_t>((ns / base::kMinute) % 60),
                static_cast<int32_t>((ns / base::kSecond) % 60)};
}

// Months are counted in a cycle of 12 times 30 days, apart from the 365-day year of GetDayInYear:
// a span of 360 days is month 0 again, while its day in the year is 360.
int32_t Duration::GetMonthInYear() const { return static_cast<int32_t>((shown() / Month) % 12); }
// Counted from zero: 400 days are day 35 of the second year, which is week 5.
int32_t Duration::GetWeekInYear() const { return static_cast<int32_t>(((shown() / Day) % 365) / 7); }
int32_t Duration::GetDayInYear() const { return static_cast<int32_t>((shown() / Day) % 365); }
int32_t Duration::GetDayInMonth() const { return static_cast<int32_t>(((shown() / Day) % 365) % 30); }
// The week starts anew with each 30-day month: 40 days are day 10 of the month and so day 3, where
// 40 % 7 would give 5.
int32_t Duration::GetDayInWeek() const { return static_cast<int32_t>((((shown() / Day) % 365) % 30) % 7); }
int32_t Duration::GetHourInDay() const { return static_cast<int32_t>((shown() / base::kHour) % 24); }
int32_t Duration::GetMinuteInHour() const { return static_cast<int32_t>((shown() / base::kMinute) % 60); }
int32_t Duration::GetSecondInMinute() const { return static_cast<int32_t>((shown() / base::kSecond) % 60); }

base::Result<void> Duration::DecodeJson(std::string_view json) {
  auto parsed = base::ParseJson(json);
  if (!parsed.Ok()) return std::move(parsed).Err();
  return FromJson(*parsed, *this);
}

namespace {

// hours × hour + minutes × minute + seconds × second, or nothing when a
// product or the sum leaves the 64-bit count.
std::optional<int64_t> exactSum(int32_t hours, int32_t minutes, int32_t seconds) {
  int64_t h = 0, m = 0, sum = 0;
  // The largest 32-bit number of hours is about 7.7e21 ns and of minutes about 1.3e20 ns, while
  // the count ends near 9.2e18, so both products need the check.
  if (__builtin_mul_overflow(int64_t{hours}, base::kHour, &h)) return std::nullopt;
  if (__builtin_mul_overflow(int64_t{minutes}, base::kMinute, &m)) return std::nullopt;
  // Seconds of 32 bits cannot leave the count on their own.
  const int64_t s = int64_t{seconds} * base::kSecond;
  if (__builtin_add_overflow(h, m, &sum) || __builtin_add_overflow(sum, s, &sum)) return std::nullopt;
  return sum;
}

}  // namespace

Duration NewDuration(int32_t hours, int32_t minutes, int32_t seconds) {
  if (auto exact = exactSum(hours, minutes, seconds)) return Duration(*exact);
  // Out of range: the sum of the parts, taken in 128 bits, decides the side.
  const __int128 wide =
      __int128{hours} * base::kHour + __int128{minutes} * base::kMinute + __int128{seconds} * base::kSecond;
  return Duration(wide > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min());
}

base::Error InvalidTestDuration(std::source_location caller) {
  return id::BadRequest("Invalid Test Duration", "The test duration is invalid",
                        "Invalid test duration send by client.", caller);
}

base::Result<Duration> GetDuration(int32_t hours, int32_t mins, std::source_location caller) {
  // The caller is handed on explicitly; left to its default, the log text would name this line
  // instead of the place that asked.
  return GetNeededDuration(hours, mins, 0, caller);
}

base::Result<Duration> GetNeededDuration(int32_t hours, int32_t minutes, int32_t seconds, std::source_location caller) {
  // Each part is checked on its own, since a sum could hide a negative one: 1 hour and -30 minutes
  // are refused here, though NewDuration makes 30 minutes of them.
  if (hours < 0 || minutes < 0 || seconds < 0) return InvalidTestDuration(caller);
  // Beyond what 64-bit nanoseconds hold (about 2.5 million hours) the sum
  // would wrap around.
  auto exact = exactSum(hours, minutes, seconds);
  if (!exact) return InvalidTestDuration(caller);
  return Duration(*exact);
}

id::Json ToJson(const Duration& d) { return id::FieldsToJson(d); }

base::Result<void> FromJson(const id::Json& json, Duration& d) {
  if (!json.is_null() && !json.is_object()) {
    return base::Errorf("json: cannot read {} into a duration", id::JsonKind(json));
  }
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  if (json.is_object()) {
    // Every value must be a 32-bit integer, whatever its key.
    for (const auto& [key, value] : json.items()) {
      // Only a probe: its value is dropped, and the parts are read by name below. Because unknown
      // keys are probed too, {"Duration": 3600000000000} fails here for not fitting 32 bits, while
      // {"Duration": 5} passes and reads as zero.
      int32_t n = 0;
      if (auto r = id::FromJson(value, n); !r.Ok()) {
        return base::Errorf("json: duration key {}: {}", base::Quote(key), r.Err().Message());
      }
    }
    // The keys are matched as in every other JSON the clients send: exactly
    // first, then without regard to case, so {"HOURS": 2} is two hours and
    // not silently none.
    const std::pair<std::string_view, int32_t*> parts[] = {
        {"hours", &hours}, {"minutes", &minutes}, {"seconds", &seconds}};
    for (const auto& [key, part] : parts) {
      if (const id::Json* value = id::FindField(json, key)) {
        if (auto r = id::FromJson(*value, *part); !r.Ok()) return r;
      }
    }
  }
  // No caller is passed, so the log text of a refusal names this line. The span is assigned only
  // after this check, which keeps its old value on failure.
  auto read = GetNeededDuration(hours, minutes, seconds);
  if (!read.Ok()) return std::move(read).Err();
  d = *read;
  return base::Success();
}

}  // namespace vnx::domain::duration
