/*
 * Checks Time against fixed instants whose civil fields, Unix seconds and text forms are known in
 * advance. Most tests run tables of input and expected output through FromUnix, Date, Format or
 * the parsers, and compare RFC3339 text because it shows both the instant and the offset. The
 * local zone is process-wide state: LocalZone alone pins it, through ScopedTZ, while the other
 * tests run in whatever zone the process has. For that reason the RFC 3339 parsing table checks
 * the offset of a result and not its Zone, which depends on the local rules.
 */
#include "platform/base/time.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

// Sets the process's local zone (a POSIX TZ rule, so no zone database is
// needed) for the lifetime of the object.
class ScopedTZ {
 public:
  // Changes the environment of the whole process, so no other thread may use the environment or
  // local time while the object is constructed or destroyed.
  explicit ScopedTZ(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own parsed copy of the zone rules; tzset makes it read the new TZ.
    tzset();
  }
  // Puts back the earlier state. A TZ that was unset has to be removed and not set to an empty
  // string, since the C library may treat the two differently.
  ~ScopedTZ() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// POSIX offsets count west of UTC, so CET-1 is one hour east. CEST has no offset of its own and
// defaults to one hour ahead of CET. It runs from the last Sunday in March (M3.5.0, at the default
// 02:00) to the last Sunday in October at 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(Time, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_TRUE(Time::Zero().IsZero());
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.Year(), 1);
  EXPECT_EQ(zero.Month(), 1);
  EXPECT_EQ(zero.Day(), 1);
  EXPECT_EQ(zero.Weekday(), 1);  // a Monday
  EXPECT_EQ(zero.Unix(), -62135596800);
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
  EXPECT_EQ(*Time::ParseRFC3339("0001-01-01T00:00:00Z"), zero);
  EXPECT_TRUE(Time::ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
}

TEST(Time, UnixAndFields) {
  Time t = Time::FromUnix(1525429230, 700000000);  // 2018-05-04T10:20:30.7Z
  EXPECT_EQ(t.Year(), 2018);
  EXPECT_EQ(t.Month(), 5);
  EXPECT_EQ(t.Day(), 4);
  EXPECT_EQ(t.Hour(), 10);
  EXPECT_EQ(t.Minute(), 20);
  EXPECT_EQ(t.Second(), 30);
  EXPECT_EQ(t.Nanosecond(), 700000000);
  // 31 + 28 + 31 + 30 days up to the end of April, plus 4.
  EXPECT_EQ(t.YearDay(), 124);
  EXPECT_EQ(t.Weekday(), 5);  // Friday
  EXPECT_EQ(t.Unix(), 1525429230);
  EXPECT_EQ(t.UnixNano(), 1525429230700000000);
  EXPECT_EQ(Time::FromUnixNano(t.UnixNano()), t);
  // About -6.2e19 ns, well beyond the int64 limit of roughly -9.2e18.
  EXPECT_EQ(Time::Zero().UnixNano(), std::numeric_limits<int64_t>::min());  // saturated
  EXPECT_EQ(Time::Date(2018, 5, 4, 10, 20, 30, 700000000), t);
  // A negative nanosecond count borrows from the seconds: 10 s - 1 ns is 9 s + 999999999 ns.
  EXPECT_EQ(Time::FromUnix(10, -1), Time::FromUnix(9, 999999999));
  Time pre = Time::Date(1969, 12, 31, 23, 59, 59, 500000000);
  // Nanoseconds count forwards before 1970 too: half a second before the epoch is -1 s + 500000000
  // ns, not 0 s with a negative fraction.
  EXPECT_EQ(pre.Unix(), -1);
  EXPECT_EQ(pre.Nanosecond(), 500000000);
  EXPECT_EQ(pre.RFC3339(), "1969-12-31T23:59:59.5Z");
  Time leap = Time::Date(2000, 2, 29, 0, 0, 0);
  // 31 days of January + 29; 2000 is a leap year, being divisible by 400.
  EXPECT_EQ(leap.YearDay(), 60);
  EXPECT_EQ(Time::Date(2000, 13, 1, 0, 0, 0).RFC3339(), "2001-01-01T00:00:00Z");  // normalised
  EXPECT_EQ(Time::Date(9999, 12, 31, 23, 59, 59).RFC3339(), "9999-12-31T23:59:59Z");
}

TEST(Time, RoundHalfUp) {
  struct Case {
    int64_t nsec;
    int64_t want_sec;
  };
  // The values sit on both sides of the tie at 500000000 and at both ends of the valid range.
  const Case cases[] = {
      {0, 100}, {1, 100}, {499999999, 100}, {500000000, 101}, {500000001, 101}, {999999999, 101},
  };
  for (const auto& c : cases) {
    Time r = Time::FromUnix(100, static_cast<int32_t>(c.nsec)).Round();
    EXPECT_EQ(r.Unix(), c.want_sec) << c.nsec;
    EXPECT_EQ(r.Nanosecond(), 0);
  }
  // Before 1970 as well: 1969-12-31T23:59:59.5 rounds up to 1970.
  EXPECT_EQ(Time::FromUnix(-1, 500000000).Round(), Time::FromUnix(0));
  // This is -0.500000001 s, just nearer to -1 than to 0. The tie above goes to the later second,
  // not away from zero.
  EXPECT_EQ(Time::FromUnix(-1, 499999999).Round(), Time::FromUnix(-1));
  EXPECT_EQ(Time::Date(2018, 5, 4, 10, 0, 0, 500000000).Round().RFC3339(), "2018-05-04T10:00:01Z");
  EXPECT_EQ(Time::FromUnix(7, 900).Truncate(), Time::FromUnix(7));
  // Round keeps the zone.
  Time fixed = Time::FromUnix(100, 600000000).In(3600);
  EXPECT_EQ(fixed.Round().Offset(), 3600);
}

TEST(Time, AddSubCompare) {
  Time a = Time::FromUnix(100, 900000000);
  // 0.9 s + 0.2 s carries into the seconds, giving 101 s + 100000000 ns.
  Time b = a.Add(200000000);
  EXPECT_EQ(b.Unix(), 101);
  EXPECT_EQ(b.Nanosecond(), 100000000);
  EXPECT_EQ(b.Sub(a), 200000000);
  EXPECT_EQ(a.Sub(b), -200000000);
  EXPECT_EQ(a.Add(-1000000000).Unix(), 99);
  // 100.9 s - 0.900000001 s is 99.999999999 s, so the subtraction has to borrow to keep the
  // nanoseconds non-negative.
  EXPECT_EQ(a.Add(-900000001).Nanosecond(), 999999999);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));
  EXPECT_EQ(Time::Zero().Sub(Time::FromUnix(0)), std::numeric_limits<int64_t>::min());
  // Comparison by instant, whatever the zone.
  EXPECT_EQ(a, a.In(-7 * 3600));
  EXPECT_FALSE(a.Identical(a.In(-7 * 3600)));
  // The month is added first, giving 31 February. February 2020 has 29 days, so the two extra days
  // run on to 2 March instead of being clamped to the month's end.
  EXPECT_EQ(Time::Date(2020, 1, 31, 0, 0, 0).AddDate(0, 1, 0).RFC3339(), "2020-03-02T00:00:00Z");
}

TEST(Time, RFC3339Format) {
  struct Case {
    Time t;
    const char* want;
  };
  // The last row is an instant one hour before the zero time, yet its civil date is still in year
  // 1 because the fields are read at +01:00.
  const Case cases[] = {
      {Time::FromUnix(1525429230), "2018-05-04T10:20:30Z"},
      {Time::FromUnix(1525429230, 700000000), "2018-05-04T10:20:30.7Z"},
      {Time::FromUnix(1525429230, 123456789), "2018-05-04T10:20:30.123456789Z"},
      {Time::FromUnix(1525429230, 1000), "2018-05-04T10:20:30.000001Z"},
      {Time::FromUnix(1525429230).In(2 * 3600), "2018-05-04T12:20:30+02:00"},
      {Time::FromUnix(1525429230).In(-(5 * 3600 + 30 * 60)), "2018-05-04T04:50:30-05:30"},
      {Time::FromUnix(1525429230).In(0), "2018-05-04T10:20:30Z"},
      {Time::Date(1, 1, 1, 0, 0, 0, 0, 3600), "0001-01-01T00:00:00+01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.RFC3339(), c.want);
}

// RFC3339 is written by a path of its own; it must agree with the layout.
TEST(Time, RFC3339AgreesWithItsLayout) {
  // Years 10000 and -1 lie outside the supported range. No particular text is expected for them,
  // just the same text from both paths.
  const Time times[] = {Time::Zero(),
                        Time::FromUnix(0),
                        Time::FromUnix(-1, 999999999),
                        Time::FromUnix(1525429230, 10),
                        Time::FromUnix(1525429230, 100000000),
                        Time::Date(9999, 12, 31, 23, 59, 59, 999999999),
                        Time::Date(10000, 1, 1, 0, 0, 0),
                        Time::Date(-1, 6, 15, 12, 0, 0),
                        Time::Date(2024, 2, 29, 23, 59, 59, 5)};
  // Offsets such as 1, -1, -30 and 3599 have seconds that hh:mm cannot show, so both paths must
  // shorten them alike, sign included. Negative offsets also move Time::Zero() back into year 0.
  const int32_t offsets[] = {0, 1, -1, -30, 59 * 60 + 59, -(14 * 3600), 14 * 3600 + 45 * 60, 99 * 3600};
  for (const Time& t : times) {
    for (int32_t offset : offsets) {
      const Time in = t.In(offset);
      EXPECT_EQ(in.RFC3339(), in.Format(kLayoutRFC3339Nano)) << t.Unix() << " at " << offset;
    }
  }
}

TEST(Time, ParseRFC3339) {
  struct Case {
    const char* in;
    int64_t unix;
    int32_t nsec;
    int32_t offset;
    const char* back;  // RFC3339 of the result
  };
  // The text in back differs from the input where the fraction has trailing zeros or the offset is
  // +00:00. The 1900 row is one second before 1 March, as 1900 was not a leap year.
  const Case cases[] = {
      {"2018-05-04T10:20:30Z", 1525429230, 0, 0, "2018-05-04T10:20:30Z"},
      {"2018-05-04T10:20:30.5Z", 1525429230, 500000000, 0, "2018-05-04T10:20:30.5Z"},
      {"2018-05-04T10:20:30.123456789Z", 1525429230, 123456789, 0, "2018-05-04T10:20:30.123456789Z"},
      {"2018-05-04T10:20:30.100Z", 1525429230, 100000000, 0, "2018-05-04T10:20:30.1Z"},
      {"2018-05-04T12:20:30+02:00", 1525429230, 0, 7200, "2018-05-04T12:20:30+02:00"},
      {"2018-05-04T04:50:30.25-05:30", 1525429230, 250000000, -19800, "2018-05-04T04:50:30.25-05:30"},
      {"2018-05-04T10:20:30+00:00", 1525429230, 0, 0, "2018-05-04T10:20:30Z"},
      {"1900-02-28T23:59:59Z", -2203891201, 0, 0, "1900-02-28T23:59:59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = Time::ParseRFC3339(c.in);
    // ASSERT leaves the whole test on failure, so r is not dereferenced when it holds an error.
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
    EXPECT_EQ(r->Unix(), c.unix);
    EXPECT_EQ(r->Nanosecond(), c.nsec);
    EXPECT_EQ(r->Offset(), c.offset);
    EXPECT_EQ(r->RFC3339(), c.back);
  }
  // Unlike Date, parsing does not normalise: month 13, 30 February and hour 24 are errors. Offsets
  // need their colon, and nothing may follow the zone.
  const char* bad[] = {
      "",
      "2018-05-04",
      "2018-05-04 10:20:30Z",
      "2018-05-04T10:20:30",
      "2018-13-04T10:20:30Z",
      "2018-02-30T10:20:30Z",
      "2018-05-04T24:00:00Z",
      "2018-05-04T10:60:00Z",
      "2018-05-04T10:20:30+0200",
      "2018-05-04T10:20:30Zjunk",
      "18-05-04T10:20:30Z",
  };
  for (const char* in : bad) EXPECT_FALSE(Time::ParseRFC3339(in).Ok()) << in;
  // A value out of range is reported by field name. Text that does not fit the layout is reported
  // with the layout, the text left over and the element expected there.
  EXPECT_EQ(Time::ParseRFC3339("2018-13-04T10:20:30Z").Err().Message(),
            "parsing time \"2018-13-04T10:20:30Z\": month out of range");
  EXPECT_EQ(Time::ParseRFC3339("2018-05-04").Err().Message(),
            "parsing time \"2018-05-04\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\"");
}

TEST(Time, FormatLayouts) {
  Time t = Time::Date(2009, 2, 3, 16, 5, 7, 80000000);  // Tuesday
  struct Case {
    const char* layout;
    const char* want;
  };
  // With a fraction of .08, ".999" trims to ".08", but ".9" keeps just the digit 0, so the point
  // goes as well. 3 February is day 34, padded with a zero by "002" and with a space by "__2".
  const Case cases[] = {
      {"2006-01-02 15:04:05", "2009-02-03 16:05:07"},
      {"2006/01/02 15:04:05", "2009/02/03 16:05:07"},
      {"01/02/2006", "02/03/2009"},
      {"02.01.2006", "03.02.2009"},
      {"Jan 2, 2006", "Feb 3, 2009"},
      {"January _2 06", "February  3 09"},
      {"Mon Monday", "Tue Tuesday"},
      {"3:04PM", "4:05PM"},
      {"03:04 pm", "04:05 pm"},
      {"15:04:05.000", "16:05:07.080"},
      {"15:04:05.999", "16:05:07.08"},
      {"15:04:05,000000", "16:05:07,080000"},
      {"05.9", "07"},
      {"002 __2", "034  34"},
      {"1/2 4:5", "2/3 5:7"},
      {"MST -0700 -07:00 -07 Z07:00", "UTC +0000 +00:00 +00 Z"},
      {"literal text", "literal text"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Format(c.layout), c.want) << c.layout;
  Time f = t.In(-(7 * 3600 + 30 * 60));
  // "-07" shows hours alone, so the 30 minutes are missing from the last field.
  EXPECT_EQ(f.Format("-0700 -07:00 Z0700 Z07:00 -07"), "-0730 -07:30 -0730 -07:30 -07");
  EXPECT_EQ(f.Format("15:04"), "08:35");
  EXPECT_EQ(Time::Date(2009, 2, 3, 0, 5, 0).Format("3:04 PM"), "12:05 AM");
  EXPECT_EQ(Time::Date(5, 1, 1, 0, 0, 0).Format("2006 06"), "0005 05");
}

TEST(Time, ParseLayouts) {
  struct Case {
    const char* layout;
    const char* text;
    const char* want;  // RFC 3339, or nullptr for an error
  };
  // "01" demands two digits where "1" takes one, hence the opposite results for 5/4/2018. A layout
  // without a date leaves 1 January of year 1.
  const Case cases[] = {
      {"2006-01-02 15:04:05", "2018-05-04 10:20:30", "2018-05-04T10:20:30Z"},
      {"2006-01-02 15:04:05", "2018-05-04 10:20:30.25", "2018-05-04T10:20:30.25Z"},
      {"2006-01-02 15:04:05", "1950-01-01 00:00:00", "1950-01-01T00:00:00Z"},
      {"2006-01-02 15:04:05", "0001-01-01 00:00:00", "0001-01-01T00:00:00Z"},
      {"2006-01-02", "2018-05-04", "2018-05-04T00:00:00Z"},
      {"01/02/2006", "05/04/2018", "2018-05-04T00:00:00Z"},
      {"Jan 2, 2006 3:04 PM", "May 4, 2018 1:20 pm", "2018-05-04T13:20:00Z"},
      {"January 2 2006", "may 4 2018", "2018-05-04T00:00:00Z"},
      {"Mon, 02 Jan 2006 15:04:05 -0700", "Fri, 04 May 2018 10:20:30 +0200", "2018-05-04T10:20:30+02:00"},
      {"2006-01-02 15:04:05 MST", "2018-05-04 10:20:30 UTC", "2018-05-04T10:20:30Z"},
      {"15:04:05.000", "10:20:30.125", "0001-01-01T10:20:30.125Z"},
      {"2006-01-02 15:04:05", "2018-05-04 10:20", nullptr},
      {"2006-01-02 15:04:05", "2018-05-04T10:20:30", nullptr},
      {"2006-01-02 15:04:05", "2018-05-04 10:20:30 ", nullptr},
      {"2006-01-02", "2018-02-29", nullptr},
      {"2006-01-02", "2016-02-29", "2016-02-29T00:00:00Z"},
      {"01/02/2006", "5/4/2018", nullptr},
      {"1/2/2006", "5/4/2018", "2018-05-04T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " | " + c.text);
    auto r = Time::Parse(c.layout, c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(r.Ok());
      continue;
    }
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
    EXPECT_EQ(r->RFC3339(), c.want);
  }
  // The stored form round-trips the instant (fractions dropped).
  Time t = Time::Date(2018, 5, 4, 10, 20, 30, 700000000);
  EXPECT_EQ(t.UTC().Format(kLayoutDateTime), "2018-05-04 10:20:30");
  EXPECT_EQ(*Time::Parse(kLayoutDateTime, t.UTC().Format(kLayoutDateTime)), t.Truncate());
}

TEST(Time, LocalZone) {
  // Must precede the first local conversion, and stays in force to the end of the test.
  ScopedTZ tz(kBerlin);
  Time winter = Time::FromUnix(1515000000);  // 2018-01-03T17:20:00Z
  Time summer = Time::FromUnix(1525429230);  // 2018-05-04T10:20:30Z
  EXPECT_EQ(winter.Local().Offset(), 3600);
  EXPECT_EQ(summer.Local().Offset(), 7200);
  EXPECT_EQ(winter.Local().Format("2006-01-02 15:04:05 MST -0700"), "2018-01-03 18:20:00 CET +0100");
  EXPECT_EQ(summer.Local().Format("15:04 MST"), "12:20 CEST");
  EXPECT_EQ(summer.Local().RFC3339(), "2018-05-04T12:20:30+02:00");
  EXPECT_EQ(summer.Local().UTC().RFC3339(), "2018-05-04T10:20:30Z");
  // A parsed offset equal to the local one gives the local zone and its name.
  auto p = Time::ParseRFC3339("2018-05-04T12:20:30+02:00");
  ASSERT_TRUE(p.Ok());
  EXPECT_EQ(p->GetZone(), Time::Zone::kLocal);
  EXPECT_EQ(p->Format("MST"), "CEST");
  // Another offset: a fixed zone without a name.
  EXPECT_EQ(Time::ParseRFC3339("2018-05-04T12:20:30+05:30")->Format("MST"), "+0530");
  // Local civil times, across the change of daylight saving time.
  EXPECT_EQ(Time::DateLocal(2018, 5, 4, 12, 20, 30), summer);
  EXPECT_EQ(Time::DateLocal(2018, 1, 3, 18, 20, 0), winter);
  auto local = Time::ParseInLocal(kLayoutDateTime, "2018-05-04 12:20:30");
  ASSERT_TRUE(local.Ok());
  EXPECT_EQ(*local, summer);
  // A local time keeps following the zone's offset when moved.
  EXPECT_EQ(winter.Local().Add(121 * 24 * kHour).Offset(), 7200);
  // NowLocal is the same instant as Now, seen locally.
  Time now = Time::Now();
  Time now_local = Time::NowLocal();
  // The clock is read twice, so the two instants are compared with a tolerance, not for equality.
  EXPECT_LT(now_local.Sub(now), kSecond);
  EXPECT_EQ(now.Offset(), 0);
  EXPECT_EQ(now.GetZone(), Time::Zone::kUTC);
}

TEST(Time, MonthAndWeekdayNames) {
  // Months count from 1 but weekdays from 0, matching Month() and Weekday().
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(12), "December");
  EXPECT_EQ(WeekdayName(0), "Sunday");
  EXPECT_EQ(WeekdayName(6), "Saturday");
}

}  // namespace
}  // namespace vnx::platform::base
