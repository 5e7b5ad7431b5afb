#pragma once

// Spans of test work: the estimated duration of a case (entered as hours
// and minutes), the time needed for a step or outside the steps of a run
// (hours, minutes and seconds), and their sums. A span is a signed 64-bit
// count of nanoseconds; months and years below are fixed lengths (30 and
// 365 days), not calendar ones.
//
// JSON: written as {"Duration": nanoseconds}; read from an object with the
// integer keys "hours", "minutes" and "seconds" (each fitting 32 bits),
// matched without regard to case.
//
// Ranges: what is entered or read (GetDuration, GetNeededDuration, the JSON
// form) is at least zero and fits the 64-bit count (about 2,562,047 hours),
// or it is refused with the 400 answer of InvalidTestDuration. Sums that
// are only shown (Add, the time needed by a protocol, the estimated duration
// of a sequence) saturate at the limits of the count instead of wrapping
// around. The split into hours, minutes and seconds shows a negative span,
// which older records may hold, as zero.

#include <cstdint>
#include <limits>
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

  // The sum and the difference, saturated at the limits of the count.
  Duration Add(Duration other) const;
  Duration Sub(Duration other) const;
  // The sum, or an error when it does not fit the count: for sums that are
  // stored, where a saturated value would change what was entered.
  base::Result<Duration> AddExactly(Duration other) const;

  // Whole hours (not reduced modulo 24), minutes modulo 60 and seconds
  // modulo 60, each truncated toward zero; a negative span gives zeros.
  HHMMSS ConvertToHHMMSS() const;

  // The calendar parts below are those of a span of zero for a negative one.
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
  static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  static constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The count that the split into parts shows: never below zero.
  int64_t shown() const { return ns_ < 0 ? 0 : ns_; }

  int64_t ns_ = 0;
};

// hours, minutes and seconds (each may be negative), widened to 64 bits;
// a sum beyond the count saturates at its limits.
Duration NewDuration(int32_t hours, int32_t minutes, int32_t seconds);

// The estimated duration of hours and minutes. Negative entries, and
// entries whose sum does not fit the count, are refused with the 400 answer
// of InvalidTestDuration.
base::Result<Duration> GetDuration(int32_t hours, int32_t mins,
                                   std::source_location caller = std::source_location::current());
// A needed time of hours, minutes and seconds, with the rules of GetDuration.
base::Result<Duration> GetNeededDuration(int32_t hours, int32_t minutes, int32_t seconds,
                                         std::source_location caller = std::source_location::current());

// The 400 answer "Invalid Test Duration".
base::Error InvalidTestDuration(std::source_location caller = std::source_location::current());

// Written as {"Duration": nanoseconds}; read as FromJson says.
constexpr auto FieldsOf(const Duration&) { return base::Fields{base::Field{"Duration", &Duration::Nanoseconds}}; }
id::Json ToJson(const Duration& d);
// Reads the JSON form: keys match exactly or, failing that, without regard
// to ASCII case; a missing key or null counts as 0, null as a whole gives
// zero. A value that is not a 32-bit integer is the JSON reader's
// error; a negative part or a sum beyond the count the 400 answer of
// InvalidTestDuration. On failure the duration keeps its value.
base::Result<void> FromJson(const id::Json& json, Duration& d);

}  // namespace vnx::domain::duration
