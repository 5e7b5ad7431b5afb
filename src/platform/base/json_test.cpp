/*
 * Pins down the text that documents are written as and what the parser accepts. Most tests
 * serialize a value with ToJsonText and compare it with a literal; the parser is held to
 * nlohmann's reading of the same text, and to errors for incomplete, trailing or too deeply nested
 * input. Objects keep their keys in insertion order, and many expected texts rest on that. The
 * last test makes the calls of JsonWriter by hand and compares the result with the same document
 * written from a tree.
 */
#include "platform/base/json.h"

#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

TEST(Json, StringEscaping) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"<b>&amp;</b>", "\"\\u003cb\\u003e\\u0026amp;\\u003c/b\\u003e\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"é日本😀", "\"é日本😀\""},
      {"a\xff"
       "b",
       "\"a\\ufffdb\""},
      {"\xc3", "\"\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToJsonText(Json(c.in)), c.want) << c.want;
}

TEST(Json, KeysAreEscapedAndKeepTheirOrder) {
  Json record = Json::object();
  record["Name"] = "x";
  record["<key>"] = 1;
  record["Age"] = 2;
  EXPECT_EQ(ToJsonText(record), "{\"Name\":\"x\",\"\\u003ckey\\u003e\":1,\"Age\":2}");
}

TEST(Json, Numbers) {
  struct Case {
    Json in;
    const char* want;
  };
  // The unsigned case is 2^64 - 1, beyond the range of int64_t. Doubles with a whole value lose
  // their decimal point; plain digits last up to 1e20 and down to 1e-6, and the exponent form
  // starts at 1e21 and 1e-7, without padding zeros in the exponent.
  const Case cases[] = {
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Json(3600000000000LL), "3600000000000"},
      {Json(1.5), "1.5"},
      {Json(123456789.0), "123456789"},
      {Json(1e20), "100000000000000000000"},
      {Json(1e21), "1e+21"},
      {Json(1e-6), "0.000001"},
      {Json(1e-7), "1e-7"},
      {Json(-2.5e-10), "-2.5e-10"},
      {Json(0.1), "0.1"},
      {Json(true), "true"},
      {Json(nullptr), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToJsonText(c.in), c.want) << c.want;
}

TEST(Json, Indent) {
  Json v = Json::object();
  v["a"] = Json::array({1, 2});
  v["b"] = Json::object();
  v["c"] = Json::array();
  v["d"] = Json::object({{"x", "y"}});
  // Empty objects and arrays stay on one line even when indenting; a container with content puts
  // its members on lines of their own.
  EXPECT_EQ(ToJsonText(v, 2),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\": {\n    \"x\": \"y\"\n  }\n}");
  EXPECT_EQ(ToJsonText(v), "{\"a\":[1,2],\"b\":{},\"c\":[],\"d\":{\"x\":\"y\"}}");
}

TEST(Json, MapsInByteOrder) {
  // A hash map has no order to rely on, so the keys are sorted by byte: B (0x42) before a (0x61),
  // a before the longer aa, and é last because it starts with 0xc3.
  std::unordered_map<std::string, int> m = {{"b", 2}, {"a", 1}, {"B", 3}, {"\xc3\xa9", 4}, {"aa", 5}};
  EXPECT_EQ(ToJsonText(JsonObjectFromMap(m)), "{\"B\":3,\"a\":1,\"aa\":5,\"b\":2,\"\xc3\xa9\":4}");
  std::map<std::string, int> sorted = {{"z", 1}, {"y", 2}};
  EXPECT_EQ(ToJsonText(JsonObjectFromMap(sorted, [](int v) { return Json(v * 10); })), "{\"y\":20,\"z\":10}");
  Json obj = Json::object();
  obj["b"] = 1;
  obj["a"] = Json::object({{"d", 1}, {"c", 2}});
  // Sorting reaches the top level alone: a moves before b, but the inner object keeps d before c.
  EXPECT_EQ(ToJsonText(SortJsonKeys(obj)), "{\"a\":{\"d\":1,\"c\":2},\"b\":1}");
}

TEST(Json, Times) {
  Time t = Time::FromUnix(1525429230, 500000000);
  EXPECT_EQ(ToJsonText(ToJson(t)), "\"2018-05-04T10:20:30.5Z\"");
  // The offset is in seconds. It moves the written clock time by an hour while the instant stays
  // the same.
  EXPECT_EQ(ToJsonText(ToJson(t.In(3600))), "\"2018-05-04T11:20:30.5+01:00\"");
  auto back = TimeFromJson(ToJson(t.In(3600)));
  ASSERT_TRUE(back.Ok());
  // Equality compares the instant: the value read back has offset 3600 and still equals t, so the
  // offset needs a check of its own.
  EXPECT_EQ(*back, t);
  EXPECT_EQ(back->Offset(), 3600);
  // Null reads as the zero time, whereas a number or a text that is no time is an error.
  EXPECT_TRUE(TimeFromJson(Json(nullptr))->IsZero());
  EXPECT_FALSE(TimeFromJson(Json(5)).Ok());
  EXPECT_FALSE(TimeFromJson(Json("yesterday")).Ok());
}

TEST(Json, ParseReturnsErrors) {
  auto ok = ParseJson("{\"b\":1,\"a\":[true,null]}");
  ASSERT_TRUE(ok.Ok());
  EXPECT_EQ(ToJsonText(*ok), "{\"b\":1,\"a\":[true,null]}");  // order kept
  auto bad = ParseJson("{\"a\":");
  ASSERT_FALSE(bad.Ok());
  EXPECT_NE(bad.Err().Message().find("parse error"), std::string::npos) << bad.Err().Message();
  EXPECT_FALSE(ParseJson("").Ok());
  // Reading is stricter than writing: ToJsonText replaces a bad byte, ParseJson refuses the
  // document.
  EXPECT_FALSE(ParseJson("\"\xff\"").Ok());
}

// nlohmann's own parser is the reference for what a document reads as,
// repeated keys included; objects beyond 16 keys take the other path.
TEST(Json, ParseReadsDocumentsAsTheLibraryDoes) {
  std::string wide = "{";
  // Keys repeat after 25 entries, so k3 is set to 3, then to 28, and below to an object with a
  // repeated key of its own. With z that makes 26 distinct keys, past the 16 where the path
  // changes.
  for (int i = 0; i < 40; ++i) wide += fmt::format("\"k{}\":{},", i % 25, i);
  wide += "\"k3\":{\"a\":[1,{\"b\":2,\"b\":3}]},\"z\":null}";
  std::string nested = "[";
  // The two keys differ in each object, since i and 29 - i are equal for no whole i. The empty
  // object appended afterwards takes up the trailing comma.
  for (int i = 0; i < 30; ++i) nested += fmt::format("{{\"k{}\":{},\"k{}\":[{}]}},", i, i, 29 - i, i);
  nested += "{}]";
  const std::string documents[] = {
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"x":1},"b":2,"a":{"y":2},"A":5})",
      R"({"a":[1,2],"a":"text"})",
      R"({"":1,"":2})",
      R"([{"k":1,"k":2},{"k":3}])",
      R"("plain")",
      R"(  -12.5e3 )",
      R"(18446744073709551615)",
      wide,
      nested,
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text);
    auto got = ParseJson(text);
    ASSERT_TRUE(got.Ok()) << got.Err().Message();
    // Comparing the texts also compares the order of the keys, which shows where a repeated key
    // ends up.
    EXPECT_EQ(ToJsonText(*got), ToJsonText(Json::parse(text)));
  }
}

TEST(Json, ParseRefusesNestingBeyondTheLimit) {
  auto nest = [](std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
  };
  EXPECT_TRUE(ParseJson(nest(kMaxJsonDepth, false)).Ok());
  EXPECT_TRUE(ParseJson(nest(kMaxJsonDepth, true)).Ok());
  // One level too many is refused, for arrays and objects alike. The texts that open brackets
  // without closing them must report the depth and not a syntax error, so the limit has to act
  // before the end of the input is reached.
  for (const std::string& text :
       {nest(kMaxJsonDepth + 1, false), nest(kMaxJsonDepth + 1, true), std::string(1'000'000, '['), nest(200'000, true),
        "{\"a\":" + std::string(600, '[')}) {
    auto r = ParseJson(text);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().Message(), "json: the document nests deeper than 512 levels");
  }
}

TEST(Json, ParseRefusesTrailingText) {
  for (const char* text : {"{} x", "1 2", "[1]]", "{}{}"}) EXPECT_FALSE(ParseJson(text).Ok()) << text;
  EXPECT_TRUE(ParseJson(" {} \n").Ok());
}

}  // namespace
}  // namespace vnx::platform::base

namespace vnx::platform::base {
namespace {

// The writer gives the text ToJsonText gives for the same document.
TEST(JsonWriter, WritesWhatToJsonTextWrites) {
  Json tree = Json::parse(
      R"({"Name":"<x> \"y\"","Empty":{},"List":[1,-2,[],{"a":null,"b":[true,false]}],"N":9007199254740993})");
  std::string out;
  JsonWriter w(out);
  // The calls give keys and values alone; commas and colons are up to the writer. N is 2^53 + 1,
  // which would change if it passed through a double.
  w.BeginObject().Key("Name").String("<x> \"y\"").Key("Empty").BeginObject().EndObject();
  w.Key("List").BeginArray().Int(1).Int(-2).BeginArray().EndArray();
  w.BeginObject().Key("a").Null().Key("b").BeginArray().Bool(true).Bool(false).EndArray().EndObject();
  w.EndArray().Key("N").Int(9007199254740993).EndObject();
  EXPECT_EQ(out, ToJsonText(tree));

  std::string text;
  AppendJsonString(text, "a\xff\n");
  EXPECT_EQ(text, ToJsonText(Json("a\xff\n")));
}

}  // namespace
}  // namespace vnx::platform::base
