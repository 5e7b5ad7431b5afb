/*
 * Checks that the field-table walk gives one document whether it is streamed as text or built as a
 * tree, and that hooks change it at any depth. The records carry their tables as FieldsOf
 * overloads beside them, found by argument-dependent lookup, which lets WriteJsonValue descend
 * from one record into the next. A tree built by hand from a sample value is the reference: the
 * streamed text is compared with its serialized form, the walked tree with the tree itself. The
 * later tests compare with literal text instead.
 */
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

constexpr auto FieldsOf(const part&) { return Fields{Field{"Name", &part::Name}, Field{"Count", &part::Count}}; }

// The text is private, so the table reads it through the accessor. There is no default
// constructor, which is why whole has to give Owner an initializer.
class label {
 public:
  explicit label(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

constexpr auto FieldsOf(const label&) { return Fields{Field{"Text", &label::Text}}; }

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

// The order here is the order of the keys in the output. sampleTree and the key list in the first
// test repeat it, so a field added or moved here must change there too.
constexpr auto FieldsOf(const whole&) {
  return Fields{Field{"Flag", &whole::Flag},   Field{"Big", &whole::Big},     Field{"Text", &whole::Text},
                Field{"When", &whole::When},   Field{"Parts", &whole::Parts}, Field{"ByName", &whole::ByName},
                Field{"Owner", &whole::Owner}, Field{"Grid", &whole::Grid}};
}

whole sample() {
  whole w;
  w.Flag = true;
  // This is -(2^53 + 1), which a double cannot hold: a detour through floating point would end in
  // 992 instead of 993.
  w.Big = -9007199254740993;
  // Markup, quotes, an invalid UTF-8 byte and U+2028 in one text, so that both ways of writing
  // must agree on the escapes.
  w.Text = "<b>\"q\"</b> \xff \xe2\x80\xa8";
  w.When = Time::Date(2024, 12, 31, 23, 59, 59, 500000000);
  w.Parts = {{"a", 1}, {"", -2}};
  // The map sorts its keys by bytes, so the empty key comes first, then the quoted one, then z.
  // The empty key holds a default part, written with an empty Name and Count 0.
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
  // Goes through the map in its own order, the order the walk writes, because the trees keep their
  // keys as inserted.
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
  FieldsOf(w).ForEach(w, [&](std::string_view key, const auto&) { keys.push_back(key); });
  EXPECT_EQ(keys, (std::vector<std::string_view>{"Flag", "Big", "Text", "When", "Parts", "ByName", "Owner", "Grid"}));

  part p;
  FieldsOf(p).ForEachMember(p, [](std::string_view key, auto& member) {
    // The choice must be made at compile time: the lambda is instantiated for both member types,
    // and assigning a std::string to an int32_t would not compile.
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
  // WriteJsonValue looks for a callable hook before it looks at the kind of value. The vector and
  // the map do not fit this lambda and are walked as usual; their parts do, and become bare
  // numbers.
  auto countsOnly = [](JsonWriter& w, const part& p) { w.Int(p.Count); };
  std::string out;
  JsonWriter w(out);
  WriteJsonValue(w, value.Parts, countsOnly);
  WriteJsonValue(w, value.ByName, countsOnly);
  EXPECT_EQ(out, R"([1]{"k":2})");
}

TEST(JsonFields, BuildsTheTreeOfTheTextItWrites) {
  EXPECT_EQ(JsonTreeOf(sample()), sampleTree());
  // An empty list is still an array and not null, since BeginArray alone puts the empty array in
  // place.
  EXPECT_EQ(JsonTreeOf(std::vector<part>{}), Json::array());
  EXPECT_EQ(JsonTreeOf(std::string("text")), Json("text"));
}

// A name with a text form of its own, an enumeration and a value computed
// by a function of the record.
class tag {
 public:
  explicit tag(std::string text) : text_(std::move(text)) {}
  const std::string& String() const { return text_; }

  // std::map needs an order on its keys, and the defaulted comparison gives tag the order of its
  // text.
  friend auto operator<=>(const tag&, const tag&) = default;

 private:
  std::string text_;
};
// Returns a reference on purpose of lifetime: keyText hands the result on as a string_view, which
// would dangle if this returned a string by value.
const std::string& JsonTextOf(const tag& t) { return t.String(); }

enum class level : int16_t { low = -1, high = 7 };

struct entry {
  tag Owner{"ann"};
  level Level = level::low;
  std::map<tag, level> Levels;
  int32_t Count = 0;
};
// A free function can stand in a table in place of a member. It returns a string, so a Count of 12
// is written as "12" in quotes.
std::string countText(const entry& e) { return std::to_string(e.Count); }

constexpr auto FieldsOf(const entry&) {
  return Fields{Field{"Owner", &entry::Owner}, Field{"Level", &entry::Level}, Field{"Levels", &entry::Levels},
                Field{"Count", &countText}};
}

TEST(JsonFields, WritesNamesAsTextsEnumerationsAsNumbersAndComputedValues) {
  entry e;
  // Inserted as b, a but expected as a, b: the output follows the map's order.
  e.Levels.emplace(tag("b"), level::high);
  e.Levels.emplace(tag("a"), level::low);
  e.Count = 12;
  std::string out;
  JsonWriter w(out);
  WriteJsonValue(w, e);
  EXPECT_EQ(out, R"({"Owner":"ann","Level":-1,"Levels":{"a":-1,"b":7},"Count":"12"})");
  EXPECT_EQ(ToJsonText(JsonTreeOf(e)), out);
}

struct person {
  std::string Name;
  std::string Email;
  std::vector<person> Friends;
};

constexpr auto FieldsOf(const person&) {
  return Fields{Field{"Name", &person::Name}, Field{"Email", &person::Email, Shown::ToSomeReaders},
                Field{"Friends", &person::Friends}};
}

// Shows everybody's address to "me", and to others their own.
struct addressesFor {
  std::string reader;
  // Asked about the record being written, so a nested friend is judged apart from the person
  // holding it. For reader bob, ann's Email is empty while bob's, one level down, is shown.
  bool Withholds(const person& p) const { return reader != "me" && p.Name != reader; }
};

TEST(JsonFields, AFieldForSomeReadersIsEmptyWhereTheHookWithholdsIt) {
  const person ann{"ann", "ann@example.org", {{"bob", "bob@example.org", {}}}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"me",
       R"({"Name":"ann","Email":"ann@example.org","Friends":[{"Name":"bob","Email":"bob@example.org","Friends":[]}]})"},
      {"ann", R"({"Name":"ann","Email":"ann@example.org","Friends":[{"Name":"bob","Email":"","Friends":[]}]})"},
      {"bob", R"({"Name":"ann","Email":"","Friends":[{"Name":"bob","Email":"bob@example.org","Friends":[]}]})"},
      {"eve", R"({"Name":"ann","Email":"","Friends":[{"Name":"bob","Email":"","Friends":[]}]})"},
  };
  for (const auto& [reader, expected] : cases) {
    std::string out;
    JsonWriter w(out);
    WriteJsonValue(w, ann, addressesFor{reader});
    EXPECT_EQ(out, expected) << reader;
    EXPECT_EQ(ToJsonText(JsonTreeOf(ann, addressesFor{reader})), expected) << reader;
  }
  // Without the hook, every field is shown.
  std::string out;
  JsonWriter w(out);
  WriteJsonValue(w, ann);
  // The first case is the reader "me", from whom nothing is withheld, so its text is also what the
  // walk without hooks must give.
  EXPECT_EQ(out, std::get<1>(cases.front()));
}

}  // namespace
}  // namespace vnx::platform::base
