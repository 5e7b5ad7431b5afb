#pragma once

// An instant with nanosecond precision and the UTC offset it is shown in.
//
// The zone is one of: UTC, the process's local zone (its offset follows the
// instant, daylight saving included, through the C library), or a fixed
// offset. Comparisons look at the instant only. Years 1 to 9999 are
// supported throughout (dates before 1970 included); the zero Time is
// 0001-01-01T00:00:00Z.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vnx::platform::base {

// Spans in nanoseconds (durations are plain signed 64-bit counts).
inline constexpr int64_t kNanosecond = 1;
inline constexpr int64_t kMicrosecond = 1000 * kNanosecond;
inline constexpr int64_t kMillisecond = 1000 * kMicrosecond;
inline constexpr int64_t kSecond = 1000 * kMillisecond;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;

class Time {
 public:
  enum class Zone : uint8_t { kUTC, kLocal, kFixed };

  // The zero time, 0001-01-01T00:00:00Z.
  Time() = default;
  static Time Zero() { return Time(); }
  static Time Now();                                    // in UTC
  static Time NowLocal();                               // in the local zone
  static Time FromUnix(int64_t sec, int32_t nsec = 0);  // in UTC; nsec may be outside [0, 1e9)
  static Time FromUnixNano(int64_t nsec);               // in UTC
  // The instant of the given civil date and time as seen at the fixed UTC
  // offset (in seconds); out-of-range fields are normalised (month 13 is
  // January of the next year, and so on).
  static Time Date(int year, int month, int day, int hour, int min, int sec, int64_t nsec = 0, int32_t offset = 0);
  // The same in the local zone (offset chosen by the C library).
  static Time DateLocal(int year, int month, int day, int hour, int min, int sec, int64_t nsec = 0);

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }

  int64_t Unix() const { return sec_; }
  // Nanoseconds since 1970; exact between the years 1678 and 2262,
  // saturated at the int64 limits outside.
  int64_t UnixNano() const;
  int32_t Nanosecond() const { return nsec_; }
  // Seconds east of UTC.
  int32_t Offset() const { return offset_; }
  Zone GetZone() const { return zone_; }
  // The zone abbreviation: "UTC", the C library's name for the local zone
  // (for example "CET"), or for a fixed offset the local name when the local
  // zone has that offset at this instant, otherwise a numeric "+0530" / "-07".
  std::string ZoneName() const;

  Time UTC() const;
  Time Local() const;
  Time In(int32_t offset) const;  // a fixed offset in seconds east of UTC

  // Rounded to the nearest whole second; half a second rounds up.
  Time Round() const;
  // The fraction of the second dropped.
  Time Truncate() const;
  Time Add(int64_t ns) const;
  Time AddDate(int years, int months, int days) const;
  // this - other in nanoseconds, saturated at the int64 limits.
  int64_t Sub(const Time& other) const;

  bool Before(const Time& o) const { return *this < o; }
  bool After(const Time& o) const { return *this > o; }
  bool Equal(const Time& o) const { return *this == o; }
  friend bool operator==(const Time& a, const Time& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }
  // Same instant and same zone.
  bool Identical(const Time& o) const { return *this == o && offset_ == o.offset_ && zone_ == o.zone_; }

  // Civil fields as seen at Offset().
  int Year() const;
  int Month() const;  // 1..12
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int YearDay() const;  // 1..366
  int Weekday() const;  // 0 (Sunday) .. 6 (Saturday)

  // "2006-01-02T15:04:05.999999999Z07:00": fraction with trailing zeros
  // trimmed (none when zero), "Z" for offset 0, otherwise ±hh:mm.
  std::string RFC3339() const;
  // Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)". A "Z" gives UTC,
  // another offset a fixed zone.
  static Result<Time> ParseRFC3339(std::string_view text);

  // Formats by the reference-date layout (Mon Jan 2 15:04:05 MST 2006):
  // "2006" "06" year, "01" "1" "Jan" "January" month, "02" "2" "_2" day,
  // "002" "__2" year day, "15" "03" "3" hour, "04" "4" minute, "05" "5"
  // second, "PM" "pm", "Mon" "Monday", "MST" zone name, "-0700" "-07:00"
  // "-07" "-070000" "-07:00:00" offsets ("Z0700" ... write Z for UTC),
  // ".000" ",000" fixed and ".999" trimmed fractions (1 to 9 digits).
  // Everything else is copied.
  std::string Format(std::string_view layout) const;
  // Parses by the same layouts. Without a zone in the text the result is UTC;
  // a numeric zone gives a fixed offset (UTC for +00:00/Z); a zone name equal
  // to "UTC"/"GMT" gives UTC, a name of the local zone the local zone.
  // A fraction in the text after the seconds is accepted even when the
  // layout has none.
  static Result<Time> Parse(std::string_view layout, std::string_view text);
  // The same, but a text without a zone is taken as local time.
  static Result<Time> ParseInLocal(std::string_view layout, std::string_view text);

 private:
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  Time(int64_t sec, int32_t nsec, int32_t offset, Zone zone) : sec_(sec), nsec_(nsec), offset_(offset), zone_(zone) {}
  static Result<Time> ParseImpl(std::string_view layout, std::string_view text, bool local);

  int64_t sec_ = kZeroUnix;  // seconds since 1970-01-01T00:00:00Z
  int32_t nsec_ = 0;         // 0..999999999
  int32_t offset_ = 0;       // seconds east of UTC
  Zone zone_ = Zone::kUTC;
};

// Common layouts.
inline constexpr std::string_view kLayoutRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kLayoutRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kLayoutDateTime = "2006-01-02 15:04:05";  // the stored form (in UTC)
inline constexpr std::string_view kLayoutDateOnly = "2006-01-02";
inline constexpr std::string_view kLayoutTimeOnly = "15:04:05";

std::string_view MonthName(int month);      // "January" .. "December"
std::string_view WeekdayName(int weekday);  // "Sunday" .. "Saturday"

}  // namespace vnx::platform::base
