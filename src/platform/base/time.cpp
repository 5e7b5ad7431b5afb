/*
 * Represents an instant as seconds since 1970 plus nanoseconds in [0, 1e9), with an offset east of
 * UTC and a zone kind that decide how it reads on a calendar. Reading adds the offset to the
 * seconds and splits the sum in FieldsOf; building goes the other way, through CivilSeconds and a
 * subtraction of the offset. Format and ParseImpl both walk a layout with NextChunk, which cuts it
 * into literal text and tokens spelled as parts of a sample date. A local time stores the offset
 * found by LookupLocal, so code that moves the instant has to look it up again.
 */
#include "platform/base/time.h"

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace vnx::platform::base {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward minus infinity, where plain division rounds toward zero. Second -1 divided by
// 86400 gives day -1 and not day 0, which keeps dates before 1970 right. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps it from shifting the other months.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Counts days from 1 March. With March as month 0, (153 * m + 2) / 5 gives the days before each
  // month: 0, 31, 61 and so on.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // yoe lies in 0 to 399, so no term for the 400-year leap day is needed: that day is the last one
  // of the era.
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself the era is 4 and doe is 135080, which makes the result 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromCivil, using the same years that begin in March. For z = 0 it finds era
// 4, doe 135080, yoe 369 and doy 306, which is month 10 counted from March, day 1: 1970-01-01.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out so that dividing by 365 gives the year. The last term matters on the
  // final day of an era: doe 146096 gives 145999 / 365 = 399, where without it the result would be
  // 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Gives January and February back to the calendar year that DaysFromCivil took them from.
  return {y + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// month must be in 1 to 12, as it indexes the table unchecked. Callers bring it into range first.
int DaysIn(int month, int64_t year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

struct LocalInfo {
  int32_t offset;
  std::string name;
};

// Asks the C library for the offset and abbreviation in force in the process's local zone at this
// instant. The offset is in seconds, positive east of UTC.
LocalInfo LookupLocal(int64_t unix_sec) {
  std::time_t t = static_cast<std::time_t>(unix_sec);
  std::tm tm{};
  // localtime_r fails when the year does not fit its int field; such instants are then treated as
  // UTC.
  if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
  return {static_cast<int32_t>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kDaysOfWeek = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                         "Thursday", "Friday", "Saturday"};

// The pieces of a layout.
enum class Std {
  kNone,
  kLongMonth,              // January
  kMonth,                  // Jan
  kNumMonth,               // 1
  kZeroMonth,              // 01
  kLongWeekDay,            // Monday
  kWeekDay,                // Mon
  kDay,                    // 2
  kUnderDay,               // _2
  kZeroDay,                // 02
  kUnderYearDay,           // __2
  kZeroYearDay,            // 002
  kHour,                   // 15
  kHour12,                 // 3
  kZeroHour12,             // 03
  kMinute,                 // 4
  kZeroMinute,             // 04
  kSecond,                 // 5
  kZeroSecond,             // 05
  kLongYear,               // 2006
  kYear,                   // 06
  kPM,                     // PM
  kpm,                     // pm
  kTZ,                     // MST
  kISO8601TZ,              // Z0700
  kISO8601SecondsTZ,       // Z070000
  kISO8601ShortTZ,         // Z07
  kISO8601ColonTZ,         // Z07:00
  kISO8601ColonSecondsTZ,  // Z07:00:00
  kNumTZ,                  // -0700
  kNumSecondsTz,           // -070000
  kNumShortTZ,             // -07
  kNumColonTZ,             // -07:00
  kNumColonSecondsTZ,      // -07:00:00
  kFracSecond0,            // .000 (digits in `digits`)
  kFracSecond9,            // .999
};

// The string views point into the layout passed to NextChunk, so a chunk must not outlive it. A
// std of kNone means that no token was left and prefix holds all the remaining text.
struct Chunk {
  std::string_view prefix;  // literal text before the token
  Std std = Std::kNone;
  int digits = 0;  // fraction digits
  char sep = '.';  // fraction separator
  std::string_view token;
  std::string_view rest;
};

// substr clamps the length, so a pattern longer than the remaining text compares unequal instead
// of reading past the end. i may equal s.size() but must not exceed it.
bool StartsWith(std::string_view s, std::size_t i, std::string_view p) { return s.substr(i, p.size()) == p; }

bool IsDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Finds the first token of the layout.
Chunk NextChunk(std::string_view layout) {
  // At each position the longer tokens are tried before those they begin with. Were "Jan" tested
  // before "January", the rest "uary" would be left over as literal text.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    // Must be called while i is at the first character of the token, since it cuts prefix, token
    // and rest from that position.
    auto found = [&](Std std, std::size_t len) {
      Chunk c;
      c.prefix = layout.substr(0, i);
      c.std = std;
      c.token = layout.substr(i, len);
      c.rest = layout.substr(i + len);
      return c;
    };
    switch (layout[i]) {
      case 'J':
        if (StartsWith(layout, i, "January")) return found(Std::kLongMonth, 7);
        if (StartsWith(layout, i, "Jan")) return found(Std::kMonth, 3);
        break;
      case 'M':
        if (StartsWith(layout, i, "Monday")) return found(Std::kLongWeekDay, 6);
        if (StartsWith(layout, i, "Mon")) return found(Std::kWeekDay, 3);
        if (StartsWith(layout, i, "MST")) return found(Std::kTZ, 3);
        break;
      case '0':
        // Without this test the first 0 would become literal text and the scan would then find
        // "02", the day of the month.
        if (StartsWith(layout, i, "002")) return found(Std::kZeroYearDay, 3);
        // The second digit selects the token: "01" takes entry 0, the month, and "06" takes entry
        // 5, the two-digit year.
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          static constexpr std::array<Std, 6> kStd = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                                      Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          return found(kStd[layout[i + 1] - '1'], 2);
        }
        break;
      case '1':
        // Only "15" is a two-character token here. In "11" each 1 is a month token of its own.
        if (StartsWith(layout, i, "15")) return found(Std::kHour, 2);
        return found(Std::kNumMonth, 1);
      case '2':
        if (StartsWith(layout, i, "2006")) return found(Std::kLongYear, 4);
        return found(Std::kDay, 1);
      case '_':
        if (StartsWith(layout, i, "_2")) {
          // "_2006" is a literal "_" followed by the year.
          if (StartsWith(layout, i + 1, "2006")) {
            // The token starts one character after i, so the found helper does not fit: the
            // underscore belongs to the prefix.
            Chunk c;
            c.prefix = layout.substr(0, i + 1);
            c.std = Std::kLongYear;
            c.token = layout.substr(i + 1, 4);
            c.rest = layout.substr(i + 5);
            return c;
          }
          return found(Std::kUnderDay, 2);
        }
        if (StartsWith(layout, i, "__2")) return found(Std::kUnderYearDay, 3);
        break;
      case '3':
        return found(Std::kHour12, 1);
      case '4':
        return found(Std::kMinute, 1);
      case '5':
        return found(Std::kSecond, 1);
      case 'P':
        if (StartsWith(layout, i, "PM")) return found(Std::kPM, 2);
        break;
      case 'p':
        if (StartsWith(layout, i, "pm")) return found(Std::kpm, 2);
        break;
      case '-':
        // Longest forms first, for the same reason as with month names: after an early match of
        // "-07" the minutes would turn into literal text.
        if (StartsWith(layout, i, "-070000")) return found(Std::kNumSecondsTz, 7);
        if (StartsWith(layout, i, "-07:00:00")) return found(Std::kNumColonSecondsTZ, 9);
        if (StartsWith(layout, i, "-0700")) return found(Std::kNumTZ, 5);
        if (StartsWith(layout, i, "-07:00")) return found(Std::kNumColonTZ, 6);
        if (StartsWith(layout, i, "-07")) return found(Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (StartsWith(layout, i, "Z070000")) return found(Std::kISO8601SecondsTZ, 7);
        if (StartsWith(layout, i, "Z07:00:00")) return found(Std::kISO8601ColonSecondsTZ, 9);
        if (StartsWith(layout, i, "Z0700")) return found(Std::kISO8601TZ, 5);
        if (StartsWith(layout, i, "Z07:00")) return found(Std::kISO8601ColonTZ, 6);
        if (StartsWith(layout, i, "Z07")) return found(Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        // A run of zeros or nines counts as a fraction only if no other digit follows. ".000" is a
        // token with three digits, but in ".0001" the dot is literal text and the scan goes on
        // with the digits.
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          char ch = layout[i + 1];
          std::size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) ++j;
          if (!IsDigitAt(layout, j)) {
            Chunk c = found(ch == '0' ? Std::kFracSecond0 : Std::kFracSecond9, j - i);
            c.digits = static_cast<int>(j - i - 1);
            c.sep = layout[i];
            // Nanoseconds have nine digits at most. The token still covers the whole run, so
            // surplus zeros do not reappear as text.
            if (c.digits > 9) c.digits = 9;
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  // No token found: all of the layout becomes prefix and std stays kNone, which is the signal that
  // ends the loops in Format and ParseImpl.
  Chunk c;
  c.prefix = layout;
  return c;
}

// width counts digits without the sign, so -5 at width 2 becomes "-05". A number with more digits
// is written in full. The smallest int64 value must not be passed, as it has no positive
// counterpart.
void AppendInt(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// yday counts from 1 and wday from 0 for Sunday, as the tables and the formatting code expect.
struct Fields {
  int64_t year;
  int month;
  int day;
  int yday;
  int wday;
  int hour;
  int min;
  int sec;
};

// Expects seconds with the zone offset already added. The fields are what a clock in that zone
// would show.
Fields FieldsOf(int64_t local_sec) {
  const int64_t days = FloorDiv(local_sec, kSecondsPerDay);
  // Rounding down the day keeps this in 0 to 86399 for negative input too: -1 is day -1, second
  // 86399, so 1969-12-31 23:59:59.
  const int64_t sod = local_sec - days * kSecondsPerDay;
  Civil c = CivilFromDays(days);
  Fields f{};
  f.year = c.year;
  f.month = c.month;
  f.day = c.day;
  f.yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1)) + 1;
  // A remainder modulo 7 that never turns negative. Day 0 gives 4, Thursday; day -5 gives -1 + 7 =
  // 6, Saturday.
  f.wday = static_cast<int>(FloorDiv(days + 4, 7) * -7 + days + 4);  // 1970-01-01 was a Thursday
  f.hour = static_cast<int>(sod / 3600);
  f.min = static_cast<int>(sod / 60 % 60);
  f.sec = static_cast<int>(sod % 60);
  return f;
}

// Writes an offset in the shape that std asks for. The forms starting with Z in the layout print a
// bare Z for zero, while the purely numeric ones print "+0000" or similar.
void AppendOffset(std::string& out, int32_t offset, Std std) {
  bool iso = std == Std::kISO8601TZ || std == Std::kISO8601SecondsTZ || std == Std::kISO8601ShortTZ ||
             std == Std::kISO8601ColonTZ || std == Std::kISO8601ColonSecondsTZ;
  if (iso && offset == 0) {
    out += 'Z';
    return;
  }
  int32_t zone = offset / 60;
  int32_t abs_offset = offset;
  // Testing offset as well as zone matters for offsets under one minute: -30 gives zone 0, yet
  // needs a minus sign.
  if (zone < 0 || offset < 0) {
    out += '-';
    zone = -zone;
    abs_offset = -abs_offset;
  } else {
    out += '+';
  }
  AppendInt(out, zone / 60, 2);
  bool colon = std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ || std == Std::kISO8601ColonSecondsTZ ||
               std == Std::kNumColonSecondsTZ;
  // The hour-only forms end here, so an offset of 19800 seconds is written as +05 while the longer
  // forms go on to the 30 minutes.
  if (std == Std::kISO8601ShortTZ || std == Std::kNumShortTZ) return;
  if (colon) out += ':';
  AppendInt(out, zone % 60, 2);
  if (std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTz || std == Std::kNumColonSecondsTZ ||
      std == Std::kISO8601ColonSecondsTZ) {
    if (colon) out += ':';
    AppendInt(out, abs_offset % 60, 2);
  }
}

}  // namespace

// Out-of-range input gives a marker text rather than an invalid table access; month counts from 1.
std::string_view MonthName(int month) {
  if (month < 1 || month > 12) return "%!Month";
  return kMonths[month - 1];
}

std::string_view WeekdayName(int weekday) {
  if (weekday < 0 || weekday > 6) return "%!Weekday";
  return kDaysOfWeek[weekday];
}

Time Time::Now() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return FromUnixNano(ns);
}

Time Time::NowLocal() { return Now().Local(); }

// nsec may be any int32 value, negative ones included. With sec 10 and nsec -1 the carry is -1,
// which gives second 9 and 999999999 nanoseconds.
Time Time::FromUnix(int64_t sec, int32_t nsec) {
  int64_t n = nsec;
  if (n < 0 || n >= 1000000000) {
    int64_t carry = FloorDiv(n, 1000000000);
    sec += carry;
    n -= carry * 1000000000;
  }
  return Time(sec, static_cast<int32_t>(n), 0, Zone::kUTC);
}

Time Time::FromUnixNano(int64_t nsec) {
  // Rounding down keeps the nanosecond part non-negative for instants before 1970.
  int64_t sec = FloorDiv(nsec, 1000000000);
  return Time(sec, static_cast<int32_t>(nsec - sec * 1000000000), 0, Zone::kUTC);
}

namespace {

// Seconds since the epoch of the civil date and time read as UTC, with
// normalisation of out-of-range fields; nsec is normalised into [0, 1e9).
int64_t CivilSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t min, int64_t sec, int64_t& nsec) {
  // Counting months from 0 lets FloorDiv carry whole years. Month 14 of 2023 becomes February
  // 2024, and month 0 becomes December of the year before.
  int64_t m0 = month - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  // The whole seconds in nsec move into the result. nsec is passed by reference, so the caller is
  // left with the remainder and must use that value for the new Time.
  int64_t carry = FloorDiv(nsec, 1000000000);
  nsec -= carry * 1000000000;
  // The day is added to the first of the month, so day 31 of April lands on 1 May and day 0 on the
  // last day of the previous month.
  int64_t days = DaysFromCivil(year, m0 + 1, 1) + day - 1;
  return days * kSecondsPerDay + hour * 3600 + min * 60 + sec + carry;
}

}  // namespace

Time Time::Date(int year, int month, int day, int hour, int min, int sec, int64_t nsec, int32_t offset) {
  // This call must come before nsec is used below, because it brings nsec into range. Subtracting
  // the offset turns the reading in that zone into UTC seconds.
  int64_t s = CivilSeconds(year, month, day, hour, min, sec, nsec) - offset;
  return Time(s, static_cast<int32_t>(nsec), offset, offset == 0 ? Zone::kUTC : Zone::kFixed);
}

// A local clock reading alone does not tell its offset: that depends on the instant, which is what
// is being computed. Hence the lookup with a guess first.
Time Time::DateLocal(int year, int month, int day, int hour, int min, int sec, int64_t nsec) {
  int64_t local = CivilSeconds(year, month, day, hour, min, sec, nsec);
  // Guess the offset at the local reading, then correct it once (as at a
  // change of daylight saving time the offset before the change applies).
  int32_t offset = LookupLocal(local).offset;
  int64_t unix = local - offset;
  int32_t offset2 = LookupLocal(unix).offset;
  if (offset2 != offset) {
    int64_t unix2 = local - offset2;
    // The corrected instant counts only if the offset in force there is the one used to compute
    // it. In an hour that a clock change skips, neither guess may fit, and the first one is kept.
    if (LookupLocal(unix2).offset == offset2) unix = unix2;
  }
  // The offset is read once more from the final instant, so that the stored one agrees with the
  // zone whichever guess won.
  return Time(unix, static_cast<int32_t>(nsec), LookupLocal(unix).offset, Zone::kLocal);
}

std::string Time::ZoneName() const {
  switch (zone_) {
    case Zone::kUTC:
      return "UTC";
    case Zone::kLocal:
      return LookupLocal(sec_).name;
    case Zone::kFixed:
      break;
  }
  // A fixed offset has no name of its own. It borrows the local abbreviation when the local zone
  // has the same offset at this instant, and is otherwise written in digits, such as +0200.
  LocalInfo local = LookupLocal(sec_);
  if (local.offset == offset_ && !local.name.empty()) return local.name;
  std::string out;
  AppendOffset(out, offset_, Std::kNumTZ);
  return out;
}

// This and the two methods below keep the instant and change only how it reads, so Sub between the
// original and the result is zero.
Time Time::UTC() const { return Time(sec_, nsec_, 0, Zone::kUTC); }

Time Time::Local() const { return Time(sec_, nsec_, LookupLocal(sec_).offset, Zone::kLocal); }

Time Time::In(int32_t offset) const { return Time(sec_, nsec_, offset, Zone::kFixed); }

Time Time::Round() const {
  Time t = *this;
  // Half a second rounds to the later second, before 1970 too, because nsec_ counts forward from
  // sec_.
  if (t.nsec_ >= 500000000) ++t.sec_;
  t.nsec_ = 0;
  // The extra second can cross a clock change, so the local offset may have to change with it.
  if (t.zone_ == Zone::kLocal) t.offset_ = LookupLocal(t.sec_).offset;
  return t;
}

Time Time::Truncate() const {
  Time t = *this;
  // Moves to the earlier second for any instant. sec_ stays the same, so the local offset needs no
  // new lookup.
  t.nsec_ = 0;
  return t;
}

Time Time::Add(int64_t ns) const {
  // Division rounds toward zero, so the remainder has the sign of ns and the sum below lies
  // between -1e9 and 2e9: one carry is enough. Adding -1.5 s to a time with 0.2 s gives -1 and
  // -0.3 s, corrected to -2 and 0.7 s.
  int64_t dsec = ns / 1000000000;
  int64_t nsec = nsec_ + ns % 1000000000;
  if (nsec >= 1000000000) {
    ++dsec;
    nsec -= 1000000000;
  } else if (nsec < 0) {
    --dsec;
    nsec += 1000000000;
  }
  Time t(sec_ + dsec, static_cast<int32_t>(nsec), offset_, zone_);
  if (t.zone_ == Zone::kLocal) t.offset_ = LookupLocal(t.sec_).offset;
  return t;
}

// Adds to the calendar fields and lets CivilSeconds normalise the result, without clamping to the
// month's end. 31 January plus one month is 31 February, which becomes 3 March, or 2 March in a
// leap year.
Time Time::AddDate(int years, int months, int days) const {
  Fields f = FieldsOf(sec_ + offset_);
  if (zone_ == Zone::kLocal) {
    // Local times are rebuilt from the clock reading, so the hour stays the same across a clock
    // change although the elapsed seconds differ.
    return DateLocal(static_cast<int>(f.year + years), f.month + months, f.day + days, f.hour, f.min, f.sec, nsec_);
  }
  // A copy, because CivilSeconds writes to its argument and this method may not change nsec_. The
  // value is in range already, so nothing is carried.
  int64_t nsec = nsec_;
  int64_t local = CivilSeconds(f.year + years, f.month + months, f.day + days, f.hour, f.min, f.sec, nsec);
  return Time(local - offset_, nsec_, offset_, zone_);
}

int64_t Time::Sub(const Time& other) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Large gaps overflow 64 bits once multiplied to nanoseconds, so the product is formed in 128
  // bits and then clamped. Differences beyond about 292 years return the limit instead of wrapping
  // round.
  __int128 d = static_cast<__int128>(sec_ - other.sec_) * 1000000000 + (nsec_ - other.nsec_);
  if (d > kMax) return kMax;
  if (d < kMin) return kMin;
  return static_cast<int64_t>(d);
}

int64_t Time::UnixNano() const {
  // As in Sub, instants too far from 1970 for 64-bit nanoseconds give the nearest limit, so
  // distinct far-off times can compare equal here.
  __int128 n = static_cast<__int128>(sec_) * 1000000000 + nsec_;
  if (n > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (n < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(n);
}

// Each of these accessors repeats the whole calendar split. Code that needs several fields does
// better to call FieldsOf once, as Format does.
int Time::Year() const { return static_cast<int>(FieldsOf(sec_ + offset_).year); }
int Time::Month() const { return FieldsOf(sec_ + offset_).month; }
int Time::Day() const { return FieldsOf(sec_ + offset_).day; }
int Time::Hour() const { return FieldsOf(sec_ + offset_).hour; }
int Time::Minute() const { return FieldsOf(sec_ + offset_).min; }
int Time::Second() const { return FieldsOf(sec_ + offset_).sec; }
int Time::YearDay() const { return FieldsOf(sec_ + offset_).yday; }
int Time::Weekday() const { return FieldsOf(sec_ + offset_).wday; }

namespace {

// Writes the number as exactly `width` digits at `at`.
void putDigits(char* at, int64_t v, int width) {
  // Fills from the right and pads with zeros. Digits beyond width are dropped silently and a
  // negative v gives wrong characters, so callers check the range first.
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

// The form of Format(kLayoutRFC3339Nano), written without reading the
// layout: records carry times by the thousands, and a document of many
// cases writes one for every version.
std::string Time::RFC3339() const {
  const Fields f = FieldsOf(sec_ + offset_);
  // The fixed positions below need a year of exactly four digits, and the fraction loop needs
  // nanoseconds in range; anything else goes to the general formatter.
  if (f.year < 0 || f.year > 9999 || nsec_ < 0 || nsec_ >= 1000000000) return Format(kLayoutRFC3339Nano);
  // The longest result is 35 characters: 19 for date and time, 10 for the fraction and 6 for the
  // offset.
  char buf[40];
  char* p = buf;
  putDigits(p, f.year, 4);
  p[4] = '-';
  putDigits(p + 5, f.month, 2);
  p[7] = '-';
  putDigits(p + 8, f.day, 2);
  p[10] = 'T';
  putDigits(p + 11, f.hour, 2);
  p[13] = ':';
  putDigits(p + 14, f.min, 2);
  p[16] = ':';
  putDigits(p + 17, f.sec, 2);
  p += 19;
  if (nsec_ != 0) {
    // The fraction without its trailing zeros.
    int digits = 9;
    int32_t n = nsec_;
    // Ends only because nsec_ is not zero. 120000000 shrinks to 12 with two digits and prints .12;
    // 1000 shrinks to 1 with six digits and prints .000001, the zeros coming from putDigits.
    while (n % 10 == 0) {
      n /= 10;
      --digits;
    }
    *p++ = '.';
    putDigits(p, n, digits);
    p += digits;
  }
  if (offset_ == 0) {
    *p++ = 'Z';
  } else {
    // Whole minutes east of UTC, as AppendOffset writes them.
    int32_t zone = offset_ / 60;
    if (zone < 0 || offset_ < 0) {
      *p++ = '-';
      zone = -zone;
    } else {
      *p++ = '+';
    }
    // Such an hour does not fit the two digits reserved for it. What is in buf so far is dropped
    // and the text is built afresh.
    if (zone / 60 > 99) return Format(kLayoutRFC3339Nano);
    putDigits(p, zone / 60, 2);
    p[2] = ':';
    putDigits(p + 3, zone % 60, 2);
    p += 5;
  }
  return std::string(buf, p);
}

// Each round appends the literal text before a token, then the token's value, and goes on with the
// rest of the layout. The fields are split once, before the loop.
std::string Time::Format(std::string_view layout) const {
  std::string out;
  out.reserve(layout.size() + 10);
  const Fields f = FieldsOf(sec_ + offset_);
  while (!layout.empty()) {
    Chunk c = NextChunk(layout);
    out += c.prefix;
    // The prefix has been written by now, so text after the last token is not lost.
    if (c.std == Std::kNone) break;
    layout = c.rest;
    switch (c.std) {
      case Std::kNone:
        break;
      case Std::kYear:
        // Keeps two digits for negative years: -1 % 100 is -1, and the correction makes it 99.
        AppendInt(out, ((f.year % 100) + 100) % 100, 2);
        break;
      case Std::kLongYear:
        AppendInt(out, f.year, 4);
        break;
      case Std::kMonth:
        out += kMonths[f.month - 1].substr(0, 3);
        break;
      case Std::kLongMonth:
        out += kMonths[f.month - 1];
        break;
      case Std::kNumMonth:
        AppendInt(out, f.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(out, f.month, 2);
        break;
      case Std::kWeekDay:
        out += kDaysOfWeek[f.wday].substr(0, 3);
        break;
      case Std::kLongWeekDay:
        out += kDaysOfWeek[f.wday];
        break;
      case Std::kDay:
        AppendInt(out, f.day, 0);
        break;
      case Std::kUnderDay:
        if (f.day < 10) out += ' ';
        AppendInt(out, f.day, 0);
        break;
      case Std::kZeroDay:
        AppendInt(out, f.day, 2);
        break;
      case Std::kUnderYearDay:
        if (f.yday < 100) out += ' ';
        if (f.yday < 10) out += ' ';
        AppendInt(out, f.yday, 0);
        break;
      case Std::kZeroYearDay:
        AppendInt(out, f.yday, 3);
        break;
      case Std::kHour:
        AppendInt(out, f.hour, 2);
        break;
      case Std::kHour12:
      case Std::kZeroHour12: {
        // Midnight and noon both read 12, while 13 reads 1.
        int hr = f.hour % 12;
        if (hr == 0) hr = 12;
        AppendInt(out, hr, c.std == Std::kZeroHour12 ? 2 : 0);
        break;
      }
      case Std::kMinute:
        AppendInt(out, f.min, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(out, f.min, 2);
        break;
      case Std::kSecond:
        AppendInt(out, f.sec, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(out, f.sec, 2);
        break;
      case Std::kPM:
        out += f.hour >= 12 ? "PM" : "AM";
        break;
      case Std::kpm:
        out += f.hour >= 12 ? "pm" : "am";
        break;
      case Std::kTZ:
        out += ZoneName();
        break;
      case Std::kFracSecond0:
      case Std::kFracSecond9: {
        // Cuts the fraction and does not round it: 123456789 with three digits gives 123, and
        // .9999 seconds never carries into the next second.
        std::string digits = fmt::format("{:09d}", nsec_).substr(0, c.digits);
        if (c.std == Std::kFracSecond9) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          // With nothing left the separator is dropped too, so a whole second prints no fraction
          // at all.
          if (digits.empty()) break;
        }
        out += c.sep;
        out += digits;
        break;
      }
      default:
        // The tokens not named above are the numeric zone forms, all handled by AppendOffset.
        AppendOffset(out, offset_, c.std);
        break;
    }
  }
  return out;
}

namespace {

std::string QuoteForParse(std::string_view s) { return fmt::format("\"{}\"", s); }

// Reads 1 or 2 digits (exactly 2 when fixed).
bool GetNum(std::string_view& value, bool fixed, int& out) {
  // value moves forward only on success, here and in the other readers below, so a failed read
  // leaves it at the text that did not match.
  if (!IsDigitAt(value, 0)) return false;
  if (!IsDigitAt(value, 1)) {
    if (fixed) return false;
    out = value[0] - '0';
    value.remove_prefix(1);
    return true;
  }
  // Takes the second digit whenever there is one, even if the token is a single character: "123"
  // reads as 12 and leaves "3".
  out = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  return true;
}

// Reads exactly n digits (or 1 to n when not fixed; leading spaces allowed when under).
bool GetNum3(std::string_view& value, bool fixed, int& out) {
  int n = 0;
  int i = 0;
  for (; i < 3 && IsDigitAt(value, i); ++i) n = n * 10 + (value[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  value.remove_prefix(i);
  out = n;
  return true;
}

// Returns the index of the name that value starts with, ignoring case, or -1. A len of 0 compares
// whole names; 3 compares the abbreviations cut from the same table.
int LookupName(std::string_view& value, const auto& names, std::size_t len) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = len == 0 ? names[i] : names[i].substr(0, len);
    if (value.size() >= name.size()) {
      bool eq = true;
      for (std::size_t k = 0; k < name.size(); ++k) {
        // The casts are needed because tolower is undefined for negative values, which bytes above
        // 0x7F can be when char is signed.
        if (std::tolower(static_cast<unsigned char>(value[k])) != std::tolower(static_cast<unsigned char>(name[k]))) {
          eq = false;
          break;
        }
      }
      if (eq) {
        value.remove_prefix(name.size());
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

// Skips the literal prefix of the layout in value, white space matched loosely as Go does not: exact.
bool SkipPrefix(std::string_view& value, std::string_view prefix) {
  if (value.substr(0, prefix.size()) != prefix) return false;
  value.remove_prefix(prefix.size());
  return true;
}

// A max_digits of 0 means no limit. Returns false when value does not start with a digit.
bool ParseFraction(std::string_view& value, int64_t& nsec, std::size_t max_digits) {
  // value starts after the separator
  std::size_t n = 0;
  int64_t ns = 0;
  while (n < value.size() && IsDigitAt(value, n)) {
    // Digits after the ninth are consumed but not counted, so finer fractions are cut to
    // nanoseconds.
    if (n < 9) ns = ns * 10 + (value[n] - '0');
    ++n;
    if (max_digits != 0 && n == max_digits) break;
  }
  if (n == 0) return false;
  // Scales a short fraction up: "5" becomes 500000000.
  for (std::size_t k = n; k < 9; ++k) ns *= 10;
  nsec = ns;
  value.remove_prefix(n);
  return true;
}

}  // namespace

// Walks layout and text side by side, collecting fields as tokens come in any order. Checks that
// need more than one field wait until the loop is done; then the zone information picks the kind
// of Time to build. local matters only for text that names no zone.
Result<Time> Time::ParseImpl(std::string_view layout, std::string_view text, bool local) {
  const std::string_view all_layout = layout;
  const std::string_view all_text = text;
  std::string_view value = text;

  int64_t year = 1;
  // -1 means that the text gave no such field. The code after the loop relies on this to choose
  // defaults and to compare with a day of the year.
  int month = -1;
  int day = -1;
  int yday = -1;
  int hour = 0;
  int min = 0;
  int sec = 0;
  int64_t nsec = 0;
  bool pm_set = false;
  bool pm = false;
  bool zone_utc = false;
  bool zone_offset_set = false;
  int32_t zone_offset = 0;
  std::string zone_name;

  // With extra given, the message has only the text and that reason; otherwise it also names the
  // layout, the token and the text at which reading stopped.
  auto fail = [&](std::string_view elem, std::string_view rest, std::string_view extra = {}) -> Error {
    if (!extra.empty()) {
      return Errorf("parsing time {}{}", QuoteForParse(all_text), extra);
    }
    return Errorf("parsing time {} as {}: cannot parse {} as {}", QuoteForParse(all_text), QuoteForParse(all_layout),
                  QuoteForParse(rest), QuoteForParse(elem));
  };

  while (true) {
    Chunk c = NextChunk(layout);
    std::string_view before = value;
    if (!SkipPrefix(value, c.prefix)) return fail(c.prefix, before);
    if (c.std == Std::kNone) {
      // The layout is used up, so anything still in value is an error rather than being ignored.
      if (!value.empty()) {
        return Errorf("parsing time {}: extra text: {}", QuoteForParse(all_text), QuoteForParse(value));
      }
      break;
    }
    layout = c.rest;
    // Kept because a case may consume part of value before it fails, and the message should show
    // the text from the start of the token.
    std::string_view hold = value;
    bool ok = true;
    const char* range_err = nullptr;
    switch (c.std) {
      case Std::kYear: {
        int y = 0;
        if (!(IsDigitAt(value, 0) && IsDigitAt(value, 1)) || !GetNum(value, true, y)) {
          ok = false;
          break;
        }
        // Two-digit years are split at 69: 69 means 1969 and 68 means 2068.
        year = y >= 69 ? 1900 + y : 2000 + y;
        break;
      }
      case Std::kLongYear: {
        if (value.size() < 4 || !IsDigitAt(value, 0) || !IsDigitAt(value, 1) || !IsDigitAt(value, 2) ||
            !IsDigitAt(value, 3)) {
          ok = false;
          break;
        }
        year = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 + (value[3] - '0');
        value.remove_prefix(4);
        break;
      }
      case Std::kMonth: {
        int m = LookupName(value, kMonths, 3);
        if (m < 0) ok = false;
        // A failed lookup puts 0 here, but ok is false by then and the function returns before
        // month is used.
        month = m + 1;
        break;
      }
      case Std::kLongMonth: {
        int m = LookupName(value, kMonths, 0);
        if (m < 0) ok = false;
        month = m + 1;
        break;
      }
      case Std::kNumMonth:
      case Std::kZeroMonth:
        ok = GetNum(value, c.std == Std::kZeroMonth, month);
        if (ok && (month <= 0 || month > 12)) range_err = "month";
        break;
      case Std::kWeekDay:
        // The weekday only has to be a valid name. It is consumed and not compared with the date.
        ok = LookupName(value, kDaysOfWeek, 3) >= 0;
        break;
      case Std::kLongWeekDay:
        ok = LookupName(value, kDaysOfWeek, 0) >= 0;
        break;
      case Std::kDay:
      case Std::kUnderDay:
      case Std::kZeroDay:
        // The padded form writes a space before a one-digit day; the space is optional when
        // reading.
        if (c.std == Std::kUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = GetNum(value, c.std == Std::kZeroDay, day);
        // the range is checked at the end, against the month
        break;
      case Std::kUnderYearDay:
      case Std::kZeroYearDay:
        for (int k = 0; k < 2 && c.std == Std::kUnderYearDay && !value.empty() && value[0] == ' '; ++k)
          value.remove_prefix(1);
        ok = GetNum3(value, c.std == Std::kZeroYearDay, yday);
        if (ok && (yday < 1 || yday > 366)) range_err = "day-of-year";
        break;
      case Std::kHour:
        // One digit is accepted here, so "9:05" matches a layout with 15:04.
        ok = GetNum(value, false, hour);
        if (ok && (hour < 0 || hour >= 24)) range_err = "hour";
        break;
      case Std::kHour12:
      case Std::kZeroHour12:
        ok = GetNum(value, c.std == Std::kZeroHour12, hour);
        // The conversion to 24 hours waits until after the loop, as the AM or PM marker may stand
        // before the hour.
        if (ok && (hour < 0 || hour > 12)) range_err = "hour";
        break;
      case Std::kMinute:
      case Std::kZeroMinute:
        ok = GetNum(value, c.std == Std::kZeroMinute, min);
        if (ok && (min < 0 || min >= 60)) range_err = "minute";
        break;
      case Std::kSecond:
      case Std::kZeroSecond: {
        ok = GetNum(value, c.std == Std::kZeroSecond, sec);
        if (!ok) break;
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        // A fraction after the seconds is read even when the layout has none.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigitAt(value, 1)) {
          Chunk next = NextChunk(layout);
          // When the layout goes on with a fraction token, that token must read the digits itself,
          // with its own rules on count and separator.
          if (next.prefix.empty() && (next.std == Std::kFracSecond0 || next.std == Std::kFracSecond9)) break;
          value.remove_prefix(1);
          ParseFraction(value, nsec, 0);
        }
        break;
      }
      case Std::kPM:
      case Std::kpm:
        if (value.size() < 2) {
          ok = false;
          break;
        }
        if ((value[0] == 'P' || value[0] == 'p') && (value[1] == 'M' || value[1] == 'm')) {
          pm = true;
        } else if ((value[0] == 'A' || value[0] == 'a') && (value[1] == 'M' || value[1] == 'm')) {
          pm = false;
        } else {
          ok = false;
          break;
        }
        pm_set = true;
        value.remove_prefix(2);
        break;
      case Std::kTZ: {
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          zone_utc = true;
          value.remove_prefix(3);
          break;
        }
        if (value.size() >= 3 && value.substr(0, 3) == "GMT") {
          zone_utc = true;
          value.remove_prefix(3);
          break;
        }
        // Any run of three to five capital letters is taken as a zone abbreviation; whether it is
        // known is decided after the loop.
        std::size_t n = 0;
        while (n < value.size() && n < 5 && std::isupper(static_cast<unsigned char>(value[n]))) ++n;
        if (n < 3) {
          ok = false;
          break;
        }
        zone_name = std::string(value.substr(0, n));
        value.remove_prefix(n);
        break;
      }
      case Std::kFracSecond0:
      case Std::kFracSecond9: {
        if (c.std == Std::kFracSecond9) {
          // The form with nines is optional on input: without a separator and digit the text is
          // left as it is and parsing goes on.
          if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !IsDigitAt(value, 1)) break;
          value.remove_prefix(1);
          ParseFraction(value, nsec, 0);
          break;
        }
        // The form with zeros demands its own separator and full digit count. A layout with .000
        // takes ".120" but not ".12" or ",120".
        if (value.size() < static_cast<std::size_t>(c.digits) + 1 || value[0] != c.sep) {
          ok = false;
          break;
        }
        value.remove_prefix(1);
        std::string_view digits = value.substr(0, c.digits);
        // Checked in advance because ParseFraction would accept a shorter run of digits and stop
        // at the first other character.
        for (char ch : digits) {
          if (ch < '0' || ch > '9') ok = false;
        }
        if (!ok) break;
        ParseFraction(value, nsec, c.digits);
        break;
      }
      default: {
        // Numeric zones.
        bool iso = c.std == Std::kISO8601TZ || c.std == Std::kISO8601SecondsTZ || c.std == Std::kISO8601ShortTZ ||
                   c.std == Std::kISO8601ColonTZ || c.std == Std::kISO8601ColonSecondsTZ;
        if (iso && !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          zone_utc = true;
          break;
        }
        if (value.empty() || (value[0] != '+' && value[0] != '-')) {
          ok = false;
          break;
        }
        // The sign is kept apart from the hours so that -00:30 comes out as -1800 and does not
        // lose its minus.
        int sign = value[0] == '-' ? -1 : 1;
        value.remove_prefix(1);
        int hh = 0;
        int mm = 0;
        int ss = 0;
        bool colon = c.std == Std::kISO8601ColonTZ || c.std == Std::kNumColonTZ ||
                     c.std == Std::kISO8601ColonSecondsTZ || c.std == Std::kNumColonSecondsTZ;
        bool short_tz = c.std == Std::kISO8601ShortTZ || c.std == Std::kNumShortTZ;
        bool secs = c.std == Std::kISO8601SecondsTZ || c.std == Std::kNumSecondsTz ||
                    c.std == Std::kISO8601ColonSecondsTZ || c.std == Std::kNumColonSecondsTZ;
        if (!GetNum(value, true, hh)) {
          ok = false;
          break;
        }
        if (!short_tz) {
          if (colon) {
            if (value.empty() || value[0] != ':') {
              ok = false;
              break;
            }
            value.remove_prefix(1);
          }
          if (!GetNum(value, true, mm)) {
            ok = false;
            break;
          }
          if (secs) {
            if (colon) {
              if (value.empty() || value[0] != ':') {
                ok = false;
                break;
              }
              value.remove_prefix(1);
            }
            if (!GetNum(value, true, ss)) {
              ok = false;
              break;
            }
          }
        }
        if (hh > 24 || mm >= 60 || ss >= 60) {
          range_err = "time zone offset";
          break;
        }
        zone_offset = sign * (hh * 3600 + mm * 60 + ss);
        zone_offset_set = true;
        break;
      }
    }
    // Range errors go first: there the text was well formed, and the message names the field
    // instead of the token.
    if (range_err != nullptr) return fail("", "", fmt::format(": {} out of range", range_err));
    if (!ok) return fail(c.token, hold);
  }

  // With a marker the hour must fit a 12-hour clock, even if it was read by the 24-hour token. 12
  // AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
  if (pm_set) {
    if (hour > 12) return fail("", "", ": hour out of range");
    if (pm && hour < 12) hour += 12;
    if (!pm && hour == 12) hour = 0;
  }

  if (yday >= 0) {
    int days_in_year = IsLeap(year) ? 366 : 365;
    if (yday > days_in_year) return fail("", "", ": day-of-year out of range");
    int m = 1;
    int d = yday;
    // Takes off whole months until the rest fits. Day 60 of 2023 leaves 29 after January and 1
    // after February, so 1 March; in a leap year the 29 stays, as 29 February.
    while (d > DaysIn(m, year)) {
      d -= DaysIn(m, year);
      ++m;
    }
    // A month or day that was also given must agree with the one derived from the day of the year.
    if (month >= 0 && month != m) return fail("", "", ": day-of-year does not match month");
    if (day >= 0 && day != d) return fail("", "", ": day-of-year does not match day");
    month = m;
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  // The day is checked this late because the length of February depends on the year, which may
  // follow the day in the layout.
  if (day < 1 || day > DaysIn(month, year)) return fail("", "", ": day out of range");

  int64_t ns = nsec;
  int64_t civil = CivilSeconds(year, month, day, hour, min, sec, ns);

  // The order sets precedence: a UTC mark wins over a numeric offset, which wins over an
  // abbreviation, and only then does the local flag count.
  if (zone_utc) return Time(civil, static_cast<int32_t>(ns), 0, Zone::kUTC);
  if (zone_offset_set) {
    int64_t unix = civil - zone_offset;
    // An offset equal to the local one at that instant makes the time local, so later arithmetic
    // follows the local clock changes. Any other offset stays fixed.
    if (LookupLocal(unix).offset == zone_offset) return Time(unix, static_cast<int32_t>(ns), zone_offset, Zone::kLocal);
    return Time(unix, static_cast<int32_t>(ns), zone_offset, Zone::kFixed);
  }
  if (!zone_name.empty()) {
    // A name of the local zone: the local zone's offset at that time.
    Time t = DateLocal(static_cast<int>(year), month, day, hour, min, sec, ns);
    // The name must be the one in force at that instant: a summer abbreviation on a winter date
    // does not match.
    if (LookupLocal(t.sec_).name == zone_name) return t;
    // An unknown abbreviation reads as offset zero (and keeps no name).
    return Time(civil, static_cast<int32_t>(ns), 0, Zone::kFixed);
  }
  if (local) return DateLocal(static_cast<int>(year), month, day, hour, min, sec, ns);
  return Time(civil, static_cast<int32_t>(ns), 0, Zone::kUTC);
}

Result<Time> Time::Parse(std::string_view layout, std::string_view text) { return ParseImpl(layout, text, false); }

Result<Time> Time::ParseInLocal(std::string_view layout, std::string_view text) {
  return ParseImpl(layout, text, true);
}

Result<Time> Time::ParseRFC3339(std::string_view text) { return ParseImpl(kLayoutRFC3339, text, false); }

}  // namespace vnx::platform::base
