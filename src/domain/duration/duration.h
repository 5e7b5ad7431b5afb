#pragma once

// Spans of test work: the estimated duration of a case (entered as hours
// and minutes), the time needed for a step or outside the steps of a run
// (hours, minutes and seconds), and their sums. A span is a signed 64-bit
// count of nanoseconds; months and years below are fixed lengths (30 and
// 365 days), not calendar ones.
//
// JSON: written as {"Duration": nanoseconds}; read from an object with the
// integer keys "hours", "minutes" and "seconds" (each fitting 32 bits).

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "domain/id/json_fields.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::duration {

namespace base = vnx::platform::base;

inline constexpr int64_t Day = 24 * base::kHour;
inline constexpr int64_t Week = 7 * Day;
inline constexpr int64_t Month = 30 * Day;
inline constexpr int64_t Year = 365 * Day;

struct HHMMSS {
  int32_t Hours = 0;
  int32_t Minutes = 0;
  int32_t Seconds = 0;
  friend bool operator==(const HHMMSS&, const HHMMSS&) = default;
};

class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanoseconds) : ns_(nanoseconds) {}

  constexpr int64_t Nanoseconds() const { return ns_; }
  // Whole and fractional parts, as floating-point numbers.
  double Hours() const;
  double Minutes() const;
  double Seconds() const;
  double Days() const;
  double Weeks() const;
  double Months() const;
  double Years() const;
  // Rounded (half away from zero) or truncated to a multiple of m; m <= 0
  // leaves the span unchanged.
  Duration Round(Duration m) const;
  Duration Truncate(Duration m) const;
  // "1h2m3s", "1.5s", "0s".
  std::string String() const;

  Duration Add(Duration other) const { return Duration(ns_ + other.ns_); }
  Duration Sub(Duration other) const { return Duration(ns_ - other.ns_); }

  // Whole hours (not reduced modulo 24), minutes modulo 60 and seconds
  // modulo 60, each truncated toward zero with the sign of the span.
  HHMMSS ConvertToHHMMSS() const;

  int32_t GetMonthInYear() const;
  int32_t GetWeekInYear() const;
  int32_t GetDayInYear() const;
  int32_t GetDayInMonth() const;
  int32_t GetDayInWeek() const;
  int32_t GetHourInDay() const;
  int32_t GetMinuteInHour() const;
  int32_t GetSecondInMinute() const;

  // Reads the JSON form; on failure the span keeps its value.
  base::Result<void> DecodeJson(std::string_view json);

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

 private:
  int64_t ns_ = 0;
};

// hours, minutes and seconds, widened to 64 bits; nothing is checked.
Duration NewDuration(int32_t hours, int32_t minutes, int32_t seconds);

// The estimated duration of hours and minutes. Negative entries are
// refused with the 400 answer of InvalidTestDuration.
base::Result<Duration> GetDuration(int32_t hours, int32_t mins,
                                   std::source_location caller = std::source_location::current());

// The 400 answer "Invalid Test Duration".
base::Error InvalidTestDuration(std::source_location caller = std::source_location::current());

id::Json ToJson(const Duration& d);
base::Result<void> FromJson(const id::Json& json, Duration& d);

}  // namespace vnx::domain::duration
