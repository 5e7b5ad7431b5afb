#include "domain/duration/duration.h"

#include <limits>

#include "domain/id/bad_request.h"
#include "platform/base/strconv.h"

namespace vnx::domain::duration {

namespace {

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
  if (m.ns_ <= 0) return *this;
  return Duration(ns_ - ns_ % m.ns_);
}

Duration Duration::Round(Duration m) const {
  if (m.ns_ <= 0) return *this;
  int64_t r = ns_ % m.ns_;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (ns_ < 0) {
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

HHMMSS Duration::ConvertToHHMMSS() const {
  return HHMMSS{static_cast<int32_t>(ns_ / base::kHour), static_cast<int32_t>((ns_ / base::kMinute) % 60),
                static_cast<int32_t>((ns_ / base::kSecond) % 60)};
}

int32_t Duration::GetMonthInYear() const { return static_cast<int32_t>((ns_ / Month) % 12); }
int32_t Duration::GetWeekInYear() const { return static_cast<int32_t>(((ns_ / Day) % 365) / 7); }
int32_t Duration::GetDayInYear() const { return static_cast<int32_t>((ns_ / Day) % 365); }
int32_t Duration::GetDayInMonth() const { return static_cast<int32_t>(((ns_ / Day) % 365) % 30); }
int32_t Duration::GetDayInWeek() const { return static_cast<int32_t>((((ns_ / Day) % 365) % 30) % 7); }
int32_t Duration::GetHourInDay() const { return static_cast<int32_t>((ns_ / base::kHour) % 24); }
int32_t Duration::GetMinuteInHour() const { return static_cast<int32_t>((ns_ / base::kMinute) % 60); }
int32_t Duration::GetSecondInMinute() const { return static_cast<int32_t>((ns_ / base::kSecond) % 60); }

base::Result<void> Duration::DecodeJson(std::string_view json) {
  auto parsed = base::ParseJson(json);
  if (!parsed.Ok()) return std::move(parsed).Err();
  return FromJson(*parsed, *this);
}

Duration NewDuration(int32_t hours, int32_t minutes, int32_t seconds) {
  return Duration(int64_t{hours} * base::kHour + int64_t{minutes} * base::kMinute +
                  int64_t{seconds} * base::kSecond);
}

base::Error InvalidTestDuration(std::source_location caller) {
  return id::BadRequest("Invalid Test Duration", "The test duration is invalid",
                        "Invalid test duration send by client.", caller);
}

base::Result<Duration> GetDuration(int32_t hours, int32_t mins, std::source_location caller) {
  if (hours < 0 || mins < 0) return InvalidTestDuration(caller);
  // Beyond what 64-bit nanoseconds hold (about 2.5 million hours) the sum
  // would wrap around.
  const int64_t limit = std::numeric_limits<int64_t>::max();
  if (hours > limit / base::kHour) return InvalidTestDuration(caller);
  const int64_t fromHours = int64_t{hours} * base::kHour;
  if (mins > (limit - fromHours) / base::kMinute) return InvalidTestDuration(caller);
  return Duration(fromHours + int64_t{mins} * base::kMinute);
}

id::Json ToJson(const Duration& d) {
  id::Json json = id::Json::object();
  json["Duration"] = d.Nanoseconds();
  return json;
}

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
      int32_t n = 0;
      if (auto r = id::FromJson(value, n); !r.Ok()) {
        return base::Errorf("json: duration key {}: {}", base::Quote(key), r.Err().Message());
      }
      if (key == "hours") hours = n;
      if (key == "minutes") minutes = n;
      if (key == "seconds") seconds = n;
    }
  }
  d = NewDuration(hours, minutes, seconds);
  return base::Success();
}

}  // namespace vnx::domain::duration
