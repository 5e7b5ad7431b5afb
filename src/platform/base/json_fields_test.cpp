#include "platform/base/json_fields.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "platform/base/time.h"

namespace vnx::platform::base {
namespace {

struct part {
  std::string Name;
  int32_t Count = 0;
};

constexpr auto JsonFieldsOf(const part&) {
  return JsonFields{JsonField{"Name", &part::Name}, JsonField{"Count", &part::Count}};
}

class label {
 public:
  explicit label(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

constexpr auto JsonFieldsOf(const label&) { return JsonFields{JsonField{"Text", &label::Text}}; }

// Every kind of value the writer knows, in an order that is not the
// alphabetical one.
struct whole {
  bool Flag = false;
  int64_t Big = 0;
  std::string Text;
  Time When;
  std::vector<part> Parts;
  std::map<std::string, part> ByName;
  label Owner{""};
  std::vector<std::vector<int32_t>> Grid;
};

constexpr auto JsonFieldsOf(const whole&) {
  return JsonFields{JsonField{"Flag", &whole::Flag},   JsonField{"Big", &whole::Big},
                    JsonField{"Text", &whole::Text},   JsonField{"When", &whole::When},
                    JsonField{"Parts", &whole::Parts}, JsonField{"ByName", &whole::ByName},
                    JsonField{"Owner", &whole::Owner}, JsonField{"Grid", &whole::Grid}};
}

whole sample() {
  whole w;
  w.Flag = true;
  w.Big = -9007199254740993;
  w.Text = "<b>\"q\"</b> \xff \xe2\x80\xa8";
  w.When = Time::Date(2024, 12, 31, 23, 59, 59, 500000000);
  w.Parts = {{"a", 1}, {"", -2}};
  w.ByName = {{"z", {"last", 3}}, {"\"key\"", {"quoted", 0}}, {"", {}}};
  w.Owner = label("ann");
  w.Grid = {{}, {1, 2}};
  return w;
}

// The same value built as a tree, by hand.
Json sampleTree() {
  const whole w = sample();
  Json parts = Json::array();
  for (const part& p : w.Parts) parts.push_back(Json{{"Name", p.Name}, {"Count", p.Count}});
  Json byName = Json::object();
  for (const auto& [k, p] : w.ByName) byName[k] = Json{{"Name", p.Name}, {"Count", p.Count}};
  Json tree = Json::object();
  tree["Flag"] = w.Flag;
  tree["Big"] = w.Big;
  tree["Text"] = w.Text;
  tree["When"] = ToJson(w.When);
  tree["Parts"] = parts;
  tree["ByName"] = byName;
  tree["Owner"] = Json{{"Text", "ann"}};
  tree["Grid"] = Json::parse("[[],[1,2]]");
  return tree;
}

TEST(JsonFields, VisitsTheFieldsInTheTablesOrder) {
  whole w = sample();
  std::vector<std::string_view> keys;
  JsonFieldsOf(w).ForEach(w, [&](std::string_view key, const auto&) { keys.push_back(key); });
  EXPECT_EQ(keys, (std::vector<std::string_view>{"Flag", "Big", "Text", "When", "Parts", "ByName", "Owner", "Grid"}));

  part p;
  JsonFieldsOf(p).ForEachMember(p, [](std::string_view key, auto& member) {
    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, int32_t>) {
      member = 7;
    } else {
      member = std::string(key);
    }
  });
  EXPECT_EQ(p.Name, "Name");
  EXPECT_EQ(p.Count, 7);
}

TEST(JsonFields, StreamsWhatTheTreeOfTheSameValueIs) {
  std::string out;
  JsonWriter w(out);
  WriteJsonValue(w, sample());
  EXPECT_EQ(out, ToJsonText(sampleTree()));
}

TEST(JsonFields, AHookWritesItsTypeWhereverItStands) {
  whole value = sample();
  value.Parts = {{"a", 1}};
  value.ByName = {{"k", {"b", 2}}};
  auto countsOnly = [](JsonWriter& w, const part& p) { w.Int(p.Count); };
  std::string out;
  JsonWriter w(out);
  WriteJsonValue(w, value.Parts, countsOnly);
  WriteJsonValue(w, value.ByName, countsOnly);
  EXPECT_EQ(out, R"([1]{"k":2})");
}

}  // namespace
}  // namespace vnx::platform::base
