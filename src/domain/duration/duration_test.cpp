#include "domain/duration/duration.h"

#include <gtest/gtest.h>

#include "domain/id/bad_request.h"

namespace vnx::domain::duration {
namespace {

constexpr int64_t kS = base::kSecond;
constexpr int64_t kM = base::kMinute;
constexpr int64_t kH = base::kHour;

TEST(GetDuration, AddsHoursAndMinutesAndRefusesNegatives) {
  EXPECT_EQ(GetDuration(1, 30)->Nanoseconds(), 5'400'000'000'000);
  EXPECT_EQ(GetDuration(0, 90)->Nanoseconds(), 90 * kM);
  EXPECT_EQ(GetDuration(0, 0)->Nanoseconds(), 0);
  // The largest whole duration still fits; one minute or hour more would wrap.
  EXPECT_EQ(GetDuration(2'562'047, 47)->Nanoseconds(), 2'562'047 * 60 * kM + 47 * kM);
  for (auto [h, m] : std::vector<std::pair<int32_t, int32_t>>{
           {-1, 0}, {0, -1}, {-5, -5}, {2'562'048, 0}, {2'562'047, 48}, {0, 2'147'483'647}, {2'147'483'647, 0}}) {
    auto d = GetDuration(h, m);
    ASSERT_FALSE(d.Ok());
    const auto* answer = d.Err().As<id::RuleViolation>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Title(), "Invalid Test Duration");
    EXPECT_EQ(answer->Message(), "The test duration is invalid");
    EXPECT_EQ(d.Err().Message().rfind("Invalid test duration send by client.\n    Created at: ", 0), 0u);
  }
}

TEST(NewDuration, SumsSignedParts) {
  EXPECT_EQ(NewDuration(0, 0, 0).Nanoseconds(), 0);
  EXPECT_EQ(NewDuration(1, -30, 0).Nanoseconds(), 30 * kM);
  EXPECT_EQ(NewDuration(1, 2, 3).Nanoseconds(), 3723 * kS);
  // Widened before multiplying: no 32-bit overflow.
  EXPECT_EQ(NewDuration(2'000'000, 0, 0).Nanoseconds(), 2'000'000 * kH);
}

TEST(ConvertToHHMMSS, TruncatesTowardZeroWithTheSignOfTheSpan) {
  struct Case {
    int64_t ns;
    HHMMSS want;
  };
  for (const auto& c : std::vector<Case>{
           {1 * kH + 2 * kM + 3900 * base::kMillisecond, {1, 2, 3}},
           {26 * kH, {26, 0, 0}},
           {-90 * kS, {0, -1, -30}},
           {59 * kM + 59999 * base::kMillisecond, {0, 59, 59}},
           {0, {0, 0, 0}},
       }) {
    EXPECT_EQ(Duration(c.ns).ConvertToHHMMSS(), c.want) << c.ns;
  }
}

TEST(CalendarHelpers, UseFixedMonthsAndYears) {
  EXPECT_DOUBLE_EQ(Duration(36 * kH).Days(), 1.5);
  EXPECT_DOUBLE_EQ(Duration(90 * kM).Hours(), 1.5);
  const Duration d400(400 * Day);
  EXPECT_EQ(d400.GetDayInYear(), 35);
  EXPECT_EQ(d400.GetMonthInYear(), 1);
  EXPECT_EQ(d400.GetWeekInYear(), 5);
  const Duration d40(40 * Day);
  EXPECT_EQ(d40.GetDayInMonth(), 10);
  EXPECT_EQ(d40.GetDayInWeek(), 3);  // of the day in the month, not of 40
  const Duration d(25 * kH + 61 * kM + 61 * kS);
  EXPECT_EQ(d.GetHourInDay(), 2);
  EXPECT_EQ(d.GetMinuteInHour(), 2);
  EXPECT_EQ(d.GetSecondInMinute(), 1);
}

TEST(Duration, ArithmeticAndText) {
  EXPECT_EQ(Duration(5 * kM).Add(Duration(3 * kM)), Duration(8 * kM));
  EXPECT_EQ(Duration(5 * kM).Sub(Duration(8 * kM)), Duration(-3 * kM));
  EXPECT_EQ(Duration(3723 * kS).String(), "1h2m3s");
  EXPECT_EQ(Duration().String(), "0s");
  EXPECT_EQ(Duration(90 * kS).Round(Duration(kM)), Duration(2 * kM));
  EXPECT_EQ(Duration(-90 * kS).Round(Duration(kM)), Duration(-2 * kM));
  EXPECT_EQ(Duration(89 * kS).Truncate(Duration(kM)), Duration(kM));
}

TEST(DurationJson, WritesTheNanosecondCount) {
  EXPECT_EQ(base::ToJsonText(ToJson(Duration(kH))), R"({"Duration":3600000000000})");
}

TEST(DurationJson, ReadsHoursMinutesAndSecondsStrictly) {
  struct Case {
    std::string json;
    bool ok;
    int64_t want;  // when ok; otherwise the old value stays
  };
  const int64_t old = 7 * kS;
  for (const auto& c : std::vector<Case>{
           {R"({"hours": 1, "minutes": 2, "seconds": 3})", true, 3723 * kS},
           {R"({"Hours": 1})", true, 0},
           {R"({"minutes": 90})", true, 90 * kM},
           {R"({"hours": -1, "minutes": 30})", true, -30 * kM},
           {R"({"hours": null, "other": 5})", true, 0},
           {"null", true, 0},
           {"{}", true, 0},
           {R"({"Duration": 5})", true, 0},
           {R"({"hours": 1.5})", false, 0},
           {R"({"hours": "1"})", false, 0},
           {R"({"hours": 2147483648})", false, 0},
           {R"({"Duration": 3600000000000})", false, 0},  // what the writer gives cannot be read back
           {R"([1])", false, 0},
           {R"("1h")", false, 0},
           {R"({"hours": )", false, 0},
       }) {
    SCOPED_TRACE(c.json);
    Duration d(old);
    auto r = d.DecodeJson(c.json);
    EXPECT_EQ(r.Ok(), c.ok);
    EXPECT_EQ(d.Nanoseconds(), c.ok ? c.want : old);
  }
}

}  // namespace
}  // namespace vnx::domain::duration
