/*
 * Checks how each value kind parses and prints text, then how settings are registered, loaded by
 * precedence and rejected on misuse. ExpectParses runs tables of inputs through Set and String.
 * FakeSource serves fixed texts and logs its calls into a vector owned by the test, which makes
 * the order of the walk visible. Sample and its QuindleFields table exercise Using, and the death
 * tests cover the paths that end the process.
 */
#include "quindle/quindle.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vnx::quindle {
namespace {

using namespace std::chrono_literals;
using platform::base::Result;
using platform::base::Success;

// ---- the kinds -------------------------------------------------------------

struct ParseCase {
  const char* input;
  // Whether Set is expected to succeed.
  bool ok;
  // Also given for failing inputs, since a failed Set may still store something, such as the
  // nearest limit.
  const char* after;  // String() after Set
};

// T is the type of the variable behind Kind. The cases don't mention it, so callers name both
// types explicitly.
template <class Kind, class T>
void ExpectParses(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    // A fresh variable for each case keeps one result from leaking into the next.
    T variable{};
    Kind value(&variable, T{});
    auto r = value.Set(c.input);
    EXPECT_EQ(r.Ok(), c.ok) << c.input;
    if (!r.Ok()) {
      // For an empty input this looks for a pair of quotes with nothing between them.
      EXPECT_NE(r.Err().Message().find(std::string("\"") + c.input + "\""), std::string::npos)
          << "the error quotes the input: " << r.Err().Message();
    }
    // Compared after failures too. Because the variable starts as T{}, a result of zero here can't
    // tell an untouched variable from one reset to zero; FirstErrorStopsTheWalk settles that with
    // a nonzero default.
    EXPECT_EQ(value.String(), c.after) << c.input;
  }
}

// Mixed case passes only as "True" and "False", and common words such as "yes" and "on" are
// errors.
TEST(BoolValue, AcceptsTheBooleanWordsOnly) {
  ExpectParses<BoolValue, bool>({
      {"1", true, "true"},
      {"t", true, "true"},
      {"T", true, "true"},
      {"TRUE", true, "true"},
      {"true", true, "true"},
      {"True", true, "true"},
      {"0", true, "false"},
      {"f", true, "false"},
      {"F", true, "false"},
      {"FALSE", true, "false"},
      {"false", true, "false"},
      {"False", true, "false"},
      {"yes", false, "false"},
      {"on", false, "false"},
      {"", false, "false"},
  });
}

// A leading 0 means octal, so "010" gives 8 while "09" fails because 9 is no octal digit. "0X1f"
// gives 16 + 15 = 31. Exponent notation is refused for integers.
TEST(IntValue, ParsesBasePrefixesWithin32Bits) {
  ExpectParses<IntValue, int32_t>({
      {"8080", true, "8080"},
      {"-12", true, "-12"},
      {"+7", true, "7"},
      {"0x10", true, "16"},
      {"0X1f", true, "31"},
      {"010", true, "8"},
      {"0", true, "0"},
      {"2147483647", true, "2147483647"},
      {"-2147483648", true, "-2147483648"},
      {"2147483648", false, "2147483647"},  // nearest limit
      {"-2147483649", false, "-2147483648"},
      {"1e3", false, "0"},
      {"abc", false, "0"},
      {"", false, "0"},
      {"09", false, "0"},
  });
}

// The sign may precede a hex prefix, and the lowest value is accepted although its magnitude,
// 2^63, is one above the positive maximum. The same magnitude without the sign fails and stores
// the maximum.
TEST(Int64Value, ParsesWithin64Bits) {
  ExpectParses<Int64Value, int64_t>({
      {"9223372036854775807", true, "9223372036854775807"},
      {"-0x8000000000000000", true, "-9223372036854775808"},
      {"9223372036854775808", false, "9223372036854775807"},
      {"1e3", false, "0"},
  });
}

// "-1" must not wrap around to 4294967295; it fails and leaves 0. One above the maximum also
// fails, but stores the maximum.
TEST(UintValue, RejectsSignsAndValuesBeyond32Bits) {
  ExpectParses<UintValue, uint32_t>({
      {"4294967295", true, "4294967295"},
      {"0x10", true, "16"},
      {"4294967296", false, "4294967295"},
      {"-1", false, "0"},
  });
  ExpectParses<Uint64Value, uint64_t>({
      {"18446744073709551615", true, "18446744073709551615"},
      {"18446744073709551616", false, "18446744073709551615"},
      {"1e3", false, "0"},
  });
}

// Surrounding spaces survive and an empty text is a valid value, not an error.
TEST(StringValue, StoresAnyTextUnchanged) {
  ExpectParses<StringValue, std::string>({
      {"", true, ""},
      {"  spaced  ", true, "  spaced  "},
      {"/srv/vnx", true, "/srv/vnx"},
  });
}

// The output switches to exponent form at both ends: 100000 stays plain but 1000000 becomes 1e+06,
// and 0.0001 stays plain but 0.00001 becomes 1e-05.
TEST(Float64Value, ParsesAndWritesTheShortestForm) {
  ExpectParses<Float64Value, double>({
      {"1e3", true, "1000"},
      {"0.5", true, "0.5"},
      {"100000", true, "100000"},
      {"1000000", true, "1e+06"},
      {"0.00001", true, "1e-05"},
      {"0.0001", true, "0.0001"},
      {"-2.25", true, "-2.25"},
      {"inf", true, "+Inf"},
      {"abc", false, "0"},
  });
  double variable = 0;
  Float64Value value(&variable, 0);
  ASSERT_TRUE(value.Set("NaN").Ok());
  // NaN compares unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(variable));
}

// From a minute upwards the smaller units are written even when zero, so "90m" reads back as
// 1h30m0s and "-1m" as -1m0s. Shorter times use ms, µs or ns. A bare "0" needs no unit, but a bare
// "1" is an error.
TEST(DurationValue, ParsesUnitsAndWritesHoursMinutesSeconds) {
  ExpectParses<DurationValue, std::chrono::nanoseconds>({
      {"1h30m", true, "1h30m0s"},
      {"90m", true, "1h30m0s"},
      {"3.5s", true, "3.5s"},
      {"250ms", true, "250ms"},
      {"10us", true, "10µs"},
      {"10µs", true, "10µs"},
      {"7ns", true, "7ns"},
      {"-1m", true, "-1m0s"},
      {"0", true, "0s"},
      {"1", false, "0s"},
      {"1x", false, "0s"},
  });
}

TEST(KindValue, ConstructionStoresTheDefault) {
  // Starts at a value other than the default, so the check below proves that the constructor wrote
  // to it.
  int32_t port = 1;
  IntValue value(&port, 8080);
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(value.Get(), 8080);
  bool debug = true;
  EXPECT_TRUE(BoolValue(&debug, false).IsBoolFlag());
  EXPECT_FALSE(debug);
  EXPECT_FALSE(value.IsBoolFlag());
}

// ---- registration ----------------------------------------------------------

// A source that holds fixed texts and records the calls it gets.
class FakeSource final : public Source {
 public:
  // The log is held as a plain pointer and shared between sources, so the vector must outlive
  // them.
  FakeSource(std::string label, std::map<std::string, std::string> values, std::vector<std::string>* calls)
      : label_(std::move(label)), values_(std::move(values)), calls_(calls) {}

  Result<void> Init(const Settings&) override {
    // Logged before the outcome is decided, so a failing call shows up in the order too.
    calls_->push_back("init " + label_);
    return initError_ ? Result<void>(platform::base::Error("init failed " + label_)) : Success();
  }
  Result<void> Load(const Settings& settings) override {
    calls_->push_back("load " + label_);
    for (const auto& [name, text] : values_) {
      auto it = settings.find(name);
      // Names that were never registered are ignored rather than reported.
      if (it == settings.end()) continue;
      // The map is const, yet Set is reachable because the setting only points to its Value. The
      // first text that fails to parse ends the load.
      if (auto r = it->second.Value->Set(text); !r) return r;
    }
    return Success();
  }
  // Public so that a test can switch the failure on after construction.
  bool initError_ = false;

 private:
  std::string label_;
  std::map<std::string, std::string> values_;
  std::vector<std::string>* calls_;
};

// B loads first and sets both and onlyB to "b"; A then sets both and onlyA to "a". No source holds
// neither, so its default remains.
TEST(Quindle, FirstSourceWinsThenTheNextThenTheDefault) {
  std::vector<std::string> calls;
  auto a = std::make_shared<FakeSource>("A", std::map<std::string, std::string>{{"both", "a"}, {"onlyA", "a"}}, &calls);
  auto b = std::make_shared<FakeSource>("B", std::map<std::string, std::string>{{"both", "b"}, {"onlyB", "b"}}, &calls);
  auto q = New("main", {a, b});
  auto both = q.String("both", "default", "");
  auto onlyA = q.String("onlyA", "default", "");
  auto onlyB = q.String("onlyB", "default", "");
  auto neither = q.String("neither", "default", "");
  ASSERT_TRUE(q.Init().Ok());
  ASSERT_TRUE(q.Load().Ok());

  EXPECT_EQ(*both, "a");
  EXPECT_EQ(*onlyA, "a");
  EXPECT_EQ(*onlyB, "b");
  EXPECT_EQ(*neither, "default");
  // Each walk runs from the last source to the first.
  EXPECT_EQ(calls, (std::vector<std::string>{"init B", "init A", "load B", "load A"}));
}

TEST(Quindle, FirstErrorStopsTheWalk) {
  std::vector<std::string> calls;
  auto a = std::make_shared<FakeSource>("A", std::map<std::string, std::string>{}, &calls);
  auto b = std::make_shared<FakeSource>("B", std::map<std::string, std::string>{{"port", "abc"}}, &calls);
  // B is last in the list and so the first one called; its failure must keep A from being called
  // at all.
  b->initError_ = true;
  auto q = New("main", {a, b});
  auto port = q.Int("port", 8080, "");
  auto init = q.Init();
  ASSERT_FALSE(init.Ok());
  EXPECT_EQ(init.Err().Message(), "init failed B");
  EXPECT_EQ(calls, (std::vector<std::string>{"init B"}));

  // Load doesn't look at the outcome of Init, so the same object can be used for the second half
  // once the log is emptied.
  calls.clear();
  auto load = q.Load();
  ASSERT_FALSE(load.Ok());
  EXPECT_EQ(calls, (std::vector<std::string>{"load B"}));
  // The failed Set replaced the default 8080 with 0, and nothing restores it.
  EXPECT_EQ(*port, 0);  // the parser's fallback
}

TEST(Quindle, TypedRegistrationsStoreTheDefaultAndKeepItAsDefValue) {
  auto q = New("main", {});
  int32_t port = 0;
  // Starts non-empty so that storing an empty default is noticeable.
  std::string host = "x";
  std::chrono::nanoseconds timeout{};
  // Chaining works because each registration returns the same Quindle.
  q.IntVar(port, "port", 8080, "the port").StringVar(host, "host", "", "the host");
  q.DurationVar(timeout, "timeout", 90min, "");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(host, "");
  const Settings& settings = q.GetSettings();
  EXPECT_EQ(settings.at("port").DefValue, "8080");
  EXPECT_EQ(settings.at("port").Usage, "the port");
  EXPECT_EQ(settings.at("timeout").DefValue, "1h30m0s");

  // A later load changes the variable, not the default text.
  ASSERT_TRUE(settings.at("port").Value->Set("9000").Ok());
  EXPECT_EQ(port, 9000);
  EXPECT_EQ(settings.at("port").DefValue, "8080");
}

// A record in the shape Using reads.
class Sample {
 public:
  // The initial contents become the defaults that Using registers. The numbers differ from each
  // other, so a mixed-up field would show.
  bool Flag = true;
  int32_t Count = 3;
  int64_t Big = -4;
  uint32_t Small = 5;
  uint64_t Huge = 6;
  std::string Text = "text";
  double Ratio = 0.5;
  std::chrono::nanoseconds Wait = 2s;
  int16_t Narrow = 7;             // not a kind: skipped
  std::shared_ptr<Value> Custom;  // registered when set
  std::shared_ptr<Value> Unset;   // null: skipped
  std::string Unnamed = "plain";  // no name annotation: the field's own name
  std::string EmptyName = "e";    // an empty name annotation is a name
};

// Using finds this function by argument-dependent lookup, so it has to live in the namespace of
// Sample. The pointer only selects the overload and is not read. Narrow and Unset are listed on
// purpose, to show that Using passes over them.
auto QuindleFields(const Sample*) {
  return std::tuple(
      VNX_QUINDLE_FIELD(Sample, Flag, FieldName("flag"), FieldUsage("a flag")),
      VNX_QUINDLE_FIELD(Sample, Count, FieldName("count")), VNX_QUINDLE_FIELD(Sample, Big, FieldName("big")),
      VNX_QUINDLE_FIELD(Sample, Small, FieldName("small")), VNX_QUINDLE_FIELD(Sample, Huge, FieldName("huge")),
      VNX_QUINDLE_FIELD(Sample, Text, FieldName("text")), VNX_QUINDLE_FIELD(Sample, Ratio, FieldName("ratio")),
      VNX_QUINDLE_FIELD(Sample, Wait, FieldName("wait")), VNX_QUINDLE_FIELD(Sample, Narrow, FieldName("narrow")),
      VNX_QUINDLE_FIELD(Sample, Custom, FieldName("custom")), VNX_QUINDLE_FIELD(Sample, Unset, FieldName("unset")),
      VNX_QUINDLE_FIELD(Sample, Unnamed, FieldUsage("no name")), VNX_QUINDLE_FIELD(Sample, EmptyName, FieldName("")));
}

TEST(Quindle, UsingRegistersTheKindsOfTheRecordsFields) {
  Sample sample;
  // Declared before q because the registered Value writes into it.
  std::string customVariable;
  sample.Custom = std::make_shared<StringValue>(&customVariable, "custom default");
  auto q = New("main", {});
  q.Using(&sample);

  std::map<std::string, std::string> got;
  for (const auto& [name, setting] : q.GetSettings()) got[name] = setting.DefValue;
  // Comparing the whole map also proves that Narrow and Unset are absent, and that a missing name
  // annotation differs from an empty one: "Unnamed" against "".
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"flag", "true"},
                     {"count", "3"},
                     {"big", "-4"},
                     {"small", "5"},
                     {"huge", "6"},
                     {"text", "text"},
                     {"ratio", "0.5"},
                     {"wait", "2s"},
                     {"custom", "custom default"},
                     {"Unnamed", "plain"},
                     {"", "e"},
                 }));
  EXPECT_EQ(q.GetSettings().at("flag").Usage, "a flag");
  EXPECT_EQ(q.GetSettings().at("Unnamed").Usage, "no name");

  // The Value points into sample, so a Set made through the settings changes the field itself:
  // 0x10 arrives as 16. The record therefore has to outlive such calls.
  ASSERT_TRUE(q.GetSettings().at("count").Value->Set("0x10").Ok());
  EXPECT_EQ(sample.Count, 16);
  ASSERT_TRUE(q.GetSettings().at("wait").Value->Set("1m").Ok());
  EXPECT_EQ(sample.Wait, 1min);
}

TEST(QuindleDeathTest, RegisteringANameTwiceAborts) {
  // Wrapped in a lambda so that EXPECT_DEATH gets a single call; it runs that in a child process,
  // and the abort doesn't end the test program.
  auto twice = [] {
    auto q = New("main", {});
    q.Int("port", 1, "");
    q.Int("port", 2, "");
  };
  EXPECT_DEATH(twice(), "^main setting redefined: port\n");
  // The two registrations differ in kind, which shows that names are unique across kinds. The
  // empty configuration name drops the prefix from the message.
  auto unnamed = [] {
    auto q = New("", {});
    q.Bool("debug", false, "");
    q.String("debug", "", "");
  };
  EXPECT_DEATH(unnamed(), "^setting redefined: debug\n");
}

TEST(QuindleDeathTest, UsingSomethingOtherThanARecordAborts) {
  auto notARecord = [] {
    int value = 0;
    // This compiles, since Using picks the aborting branch for any type that isn't a class; the
    // error comes only at run time.
    New("main", {}).Using(&value);
  };
  EXPECT_DEATH(notARecord(), "Using only supports pointers to structs\\.");
  auto null = [] {
    // A typed null is needed because Using can't deduce the record type from a bare nullptr.
    Sample* none = nullptr;
    New("main", {}).Using(none);
  };
  EXPECT_DEATH(null(), "Using only supports pointers to structs\\.");
}

}  // namespace
}  // namespace vnx::quindle
