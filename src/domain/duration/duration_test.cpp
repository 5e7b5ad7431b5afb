/*
 * Pins down the span rules at their edges: the last value that fits the 64-bit count and the first
 * that does not, negative parts, and spans split or rounded at a boundary. The tests are tables of
 * inputs and expected counts or plain lists of expectations, and they share no state. Refusals are
 * told from other errors by the typed detail the error carries, not by its text alone.
 */
#include "domain/duration/duration.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "domain/id/bad_request.h"

namespace vnx::domain::duration {
namespace {

constexpr int64_t kS = base::kSecond;
constexpr int64_t kM = base::kMinute;
constexpr int64_t kH = base::kHour;
constexpr int64_t kMaxNs = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinNs = std::numeric_limits<int64_t>::min();

TEST(GetDuration, AddsHoursAndMinutesAndRefusesNegatives) {
  // Written out as a number, 5,400 s times 1e9, so that this expectation does not depend on the
  // unit constants the code itself uses.
  EXPECT_EQ(GetDuration(1, 30)->Nanoseconds(), 5'400'000'000'000);
  EXPECT_EQ(GetDuration(0, 90)->Nanoseconds(), 90 * kM);
  EXPECT_EQ(GetDuration(0, 0)->Nanoseconds(), 0);
  // The largest whole duration still fits; one minute or hour more would wrap.
  EXPECT_EQ(GetDuration(2'562'047, 47)->Nanoseconds(), 2'562'047 * 60 * kM + 47 * kM);
  // The count ends within the 47th minute after hour 2,562,047, so minute 48 is already too much.
  // The largest 32-bit number of minutes, about 35.8 million hours, is too much on its own.
  for (auto [h, m] : std::vector<std::pair<int32_t, int32_t>>{
           {-1, 0}, {0, -1}, {-5, -5}, {2'562'048, 0}, {2'562'047, 48}, {0, 2'147'483'647}, {2'147'483'647, 0}}) {
    auto d = GetDuration(h, m);
    ASSERT_FALSE(d.Ok());
    const auto* answer = d.Err().As<id::RuleViolation>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Title(), "Invalid Test Duration");
    EXPECT_EQ(answer->Message(), "The test duration is invalid");
    // Searching backwards from position 0 can match only at the start, so this compares a prefix.
    // The file and line that follow are left open.
    EXPECT_EQ(d.Err().Message().rfind("Invalid test duration send by client.\n    Created at: ", 0), 0u);
  }
}

TEST(GetNeededDuration, RefusesNegativePartsAndSumsBeyondTheCount) {
  EXPECT_EQ(GetNeededDuration(1, 2, 3)->Nanoseconds(), 3723 * kS);
  EXPECT_EQ(GetNeededDuration(0, 0, 0)->Nanoseconds(), 0);
  // The largest 32-bit number of seconds is only about 596,523 hours, so seconds alone are not
  // refused for their size.
  EXPECT_EQ(GetNeededDuration(0, 0, 2'147'483'647)->Nanoseconds(), 2'147'483'647 * kS);
  // The largest whole second that fits: 2,562,047 h 47 min 16 s.
  EXPECT_EQ(GetNeededDuration(2'562'047, 47, 16)->Nanoseconds(), kMaxNs / kS * kS);
  struct Case {
    int32_t h, m, s;
  };
  // The rows fail for different reasons: a negative part, even where the sum would be positive (1
  // h and -30 min); a sum one second past the limit (47 min 17 s); and 2,562,047 h with the most
  // seconds, where each product fits and only their sum does not.
  for (const auto& c : std::vector<Case>{{-1, 0, 0},
                                         {0, -1, 0},
                                         {0, 0, -1},
                                         {1, -30, 0},
                                         {3'000'000, 0, 0},
                                         {2'562'047, 47, 17},
                                         {2'562'047, 0, 2'147'483'647},
                                         {2'147'483'647, 2'147'483'647, 2'147'483'647}}) {
    auto d = GetNeededDuration(c.h, c.m, c.s);
    ASSERT_FALSE(d.Ok()) << c.h << " " << c.m << " " << c.s;
    ASSERT_NE(d.Err().As<id::RuleViolation>(), nullptr);
    EXPECT_EQ(d.Err().As<id::RuleViolation>()->Kind(), id::RuleKind::BadRequest);
  }
}

TEST(NewDuration, SumsSignedPartsAndSaturates) {
  EXPECT_EQ(NewDuration(0, 0, 0).Nanoseconds(), 0);
  // GetNeededDuration refuses these same parts; here a negative part simply lowers the sum.
  EXPECT_EQ(NewDuration(1, -30, 0).Nanoseconds(), 30 * kM);
  EXPECT_EQ(NewDuration(1, 2, 3).Nanoseconds(), 3723 * kS);
  // Widened before multiplying: no 32-bit overflow.
  EXPECT_EQ(NewDuration(2'000'000, 0, 0).Nanoseconds(), 2'000'000 * kH);
  // Beyond the 64-bit count: the limit, never a wrapped value.
  EXPECT_EQ(NewDuration(3'000'000, 0, 0).Nanoseconds(), kMaxNs);
  // One second more than the largest whole second that fits, so the additions overflow and not a
  // product.
  EXPECT_EQ(NewDuration(2'562'047, 47, 17).Nanoseconds(), kMaxNs);
  EXPECT_EQ(NewDuration(-3'000'000, 0, 0).Nanoseconds(), kMinNs);
  // With parts of equal size the hours outweigh the minutes and seconds, so the sum is positive
  // and the upper limit is expected.
  EXPECT_EQ(NewDuration(2'147'483'647, -2'147'483'647, -2'147'483'647).Nanoseconds(), kMaxNs);
}

TEST(Duration, SumsSaturateUnlessAskedForExactly) {
  struct Case {
    int64_t a, b, sum, difference;
    bool sumFits;
  };
  // In the last two rows the operands have opposite signs: the sum is 0 and fits, while the
  // difference would be 4 million hours either way and stops at a limit. The rows with kMaxNs and
  // kMinNs leave the count by a single nanosecond.
  for (const auto& c : std::vector<Case>{
           {5 * kM, 3 * kM, 8 * kM, 2 * kM, true},
           {2'000'000 * kH, 2'000'000 * kH, kMaxNs, 0, false},
           {kMaxNs, 1, kMaxNs, kMaxNs - 1, false},
           {kMinNs, -1, kMinNs, kMinNs + 1, false},
           {-2'000'000 * kH, 2'000'000 * kH, 0, kMinNs, true},
           {2'000'000 * kH, -2'000'000 * kH, 0, kMaxNs, true},
       }) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(Duration(c.a).Add(Duration(c.b)).Nanoseconds(), c.sum);
    EXPECT_EQ(Duration(c.a).Sub(Duration(c.b)).Nanoseconds(), c.difference);
    auto exact = Duration(c.a).AddExactly(Duration(c.b));
    // Asserted first, so that a wrong outcome ends the test before the value is looked at.
    ASSERT_EQ(exact.Ok(), c.sumFits);
    if (exact.Ok()) {
      EXPECT_EQ(exact->Nanoseconds(), c.sum);
    }
  }
}

TEST(ConvertToHHMMSS, TruncatesTowardZeroAndShowsNegativeSpansAsZero) {
  struct Case {
    int64_t ns;
    HHMMSS want;
  };
  // The fractions 3.9 s and 59.999 s show that nothing is rounded up: the second would otherwise
  // carry into a full hour. The 26 hours stay 26, as hours are not reduced to days.
  for (const auto& c : std::vector<Case>{
           {1 * kH + 2 * kM + 3900 * base::kMillisecond, {1, 2, 3}},
           {26 * kH, {26, 0, 0}},
           {59 * kM + 59999 * base::kMillisecond, {0, 59, 59}},
           {0, {0, 0, 0}},
           {kMaxNs, {2'562'047, 47, 16}},
           // What older records may hold is never shown with negative parts.
           {-90 * kS, {0, 0, 0}},
           {-1 * kH, {0, 0, 0}},
           {kMinNs, {0, 0, 0}},
       }) {
    EXPECT_EQ(Duration(c.ns).ConvertToHHMMSS(), c.want) << c.ns;
  }
}

TEST(CalendarHelpers, UseFixedMonthsAndYears) {
  EXPECT_DOUBLE_EQ(Duration(36 * kH).Days(), 1.5);
  EXPECT_DOUBLE_EQ(Duration(90 * kM).Hours(), 1.5);
  const Duration d400(400 * Day);
  // 400 days are one year of 365 and 35 days, thus week 5. The month comes from 400 / 30 = 13,
  // reduced modulo 12 to 1.
  EXPECT_EQ(d400.GetDayInYear(), 35);
  EXPECT_EQ(d400.GetMonthInYear(), 1);
  EXPECT_EQ(d400.GetWeekInYear(), 5);
  const Duration d40(40 * Day);
  EXPECT_EQ(d40.GetDayInMonth(), 10);
  EXPECT_EQ(d40.GetDayInWeek(), 3);  // of the day in the month, not of 40
  // The parts carry into one another: 61 s make 1 min 1 s, 62 min make 1 h 2 min, and the 26 hours
  // leave 2 in the day.
  const Duration d(25 * kH + 61 * kM + 61 * kS);
  EXPECT_EQ(d.GetHourInDay(), 2);
  EXPECT_EQ(d.GetMinuteInHour(), 2);
  EXPECT_EQ(d.GetSecondInMinute(), 1);
  // The remainder of a negative number is negative in C++, so without the clamp to zero the day in
  // the year would be -35 here.
  const Duration negative(-400 * Day - 61 * kM);
  EXPECT_EQ(std::vector<int32_t>({negative.GetMonthInYear(), negative.GetWeekInYear(), negative.GetDayInYear(),
                                  negative.GetDayInMonth(), negative.GetDayInWeek(), negative.GetHourInDay(),
                                  negative.GetMinuteInHour(), negative.GetSecondInMinute()}),
            std::vector<int32_t>(8, 0));
}

TEST(Duration, ArithmeticAndText) {
  EXPECT_EQ(Duration(5 * kM).Add(Duration(3 * kM)), Duration(8 * kM));
  EXPECT_EQ(Duration(5 * kM).Sub(Duration(8 * kM)), Duration(-3 * kM));
  EXPECT_EQ(Duration(3723 * kS).String(), "1h2m3s");
  EXPECT_EQ(Duration().String(), "0s");
  // Exactly half a minute over, the tie case: it goes up to 2 minutes, and its negative goes down
  // to -2, away from zero in both.
  EXPECT_EQ(Duration(90 * kS).Round(Duration(kM)), Duration(2 * kM));
  EXPECT_EQ(Duration(-90 * kS).Round(Duration(kM)), Duration(-2 * kM));
  EXPECT_EQ(Duration(89 * kS).Truncate(Duration(kM)), Duration(kM));
}

TEST(DurationJson, WritesTheNanosecondCount) {
  EXPECT_EQ(base::ToJsonText(ToJson(Duration(kH))), R"({"Duration":3600000000000})");
}

TEST(DurationJson, ReadsHoursMinutesAndSecondsOfAnyCaseStrictly) {
  // kUndecodable stands for errors without a RuleViolation: broken JSON, a wrong kind of value, or
  // a number that is not a 32-bit integer.
  enum Outcome { kRead, kUndecodable, kRefused };  // kRefused: the 400 answer
  struct Case {
    std::string json;
    Outcome outcome;
    int64_t want;  // when read; otherwise the old value stays
  };
  // Differs from every expected value in the table, so a span left alone cannot be mistaken for
  // one that was read, nor a failed read for a zero.
  const int64_t old = 7 * kS;
  for (const auto& c : std::vector<Case>{
           {R"({"hours": 1, "minutes": 2, "seconds": 3})", kRead, 3723 * kS},
           // Keys match without regard to case, an exact match first.
           {R"({"Hours": 1})", kRead, kH},
           {R"({"Minutes": 3, "HOURS": 2})", kRead, 2 * kH + 3 * kM},
           {R"({"sEcOnDs": 4})", kRead, 4 * kS},
           {R"({"HOURS": 5, "hours": 1})", kRead, kH},
           {R"({"MINUTES": 1.5})", kUndecodable, 0},
           {R"({"Hours": -1})", kRefused, 0},
           {R"({"minutes": 90})", kRead, 90 * kM},
           {R"({"hours": null, "other": 5})", kRead, 0},
           {"null", kRead, 0},
           {"{}", kRead, 0},
           {R"({"Duration": 5})", kRead, 0},
           {R"({"hours": 2562047, "minutes": 47, "seconds": 16})", kRead, kMaxNs / kS * kS},
           {R"({"hours": 1.5})", kUndecodable, 0},
           {R"({"hours": "1"})", kUndecodable, 0},
           {R"({"hours": 2147483648})", kUndecodable, 0},
           {R"({"Duration": 3600000000000})", kUndecodable, 0},  // what the writer gives cannot be read back
           {R"([1])", kUndecodable, 0},
           {R"("1h")", kUndecodable, 0},
           {R"({"hours": )", kUndecodable, 0},
           {R"({"hours": -1})", kRefused, 0},
           {R"({"hours": -1, "minutes": 30})", kRefused, 0},
           {R"({"hours": 1, "minutes": -30})", kRefused, 0},
           {R"({"seconds": -2147483648})", kRefused, 0},
           {R"({"hours": 3000000})", kRefused, 0},
           {R"({"hours": 2562047, "minutes": 47, "seconds": 17})", kRefused, 0},
       }) {
    SCOPED_TRACE(c.json);
    Duration d(old);
    auto r = d.DecodeJson(c.json);
    EXPECT_EQ(r.Ok(), c.outcome == kRead);
    EXPECT_EQ(d.Nanoseconds(), c.outcome == kRead ? c.want : old);
    if (!r.Ok()) {
      const auto* answer = r.Err().As<id::RuleViolation>();
      // A detail must be present exactly for the refused rows; the undecodable ones must come
      // without it.
      EXPECT_EQ(answer != nullptr, c.outcome == kRefused) << r.Err().Message();
      if (answer != nullptr) {
        EXPECT_EQ(answer->Kind(), id::RuleKind::BadRequest);
        EXPECT_EQ(answer->Title(), "Invalid Test Duration");
      }
    }
  }
}

}  // namespace
}  // namespace vnx::domain::duration
