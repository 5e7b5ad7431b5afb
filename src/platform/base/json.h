#pragma once

// The JSON conventions of the system, on nlohmann::ordered_json:
// - records are objects whose keys follow the field order (ordered_json
//   keeps insertion order, so write the fields in order);
// - maps are objects whose keys are in ascending byte order: build them with
//   JsonObjectFromMap or sort an object with SortJsonKeys;
// - ToJsonText escapes "<", ">", "&", U+2028 and U+2029 inside strings as
//   \u003c, \u003e, \u0026, \u2028, \u2029, writes every byte of invalid
//   UTF-8 as \ufffd (U+FFFD), and writes floating-point numbers in the
//   shortest form that reads back ("1e+21", "1e-7", 123456789 plain);
// - times are RFC 3339 text (ToJson / TimeFromJson).
// Nothing here throws.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::platform::base {

using Json = nlohmann::ordered_json;

// The text of a JSON value. indent < 0: compact; otherwise one member per
// line, nested by `indent` spaces.
std::string ToJsonText(const Json& value, int indent = -1);

// The deepest nesting of arrays and objects that ParseJson accepts.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses one JSON document (nothing but white space may follow it) in time
// linear in its size (n log n for an object of many keys). A syntax error
// or nesting deeper than kMaxJsonDepth is returned, not thrown. A key that
// appears twice in one object keeps the place of its first occurrence and
// takes the value of its last.
Result<Json> ParseJson(std::string_view text);

// The time as RFC 3339 text with the fraction trimmed.
Json ToJson(const Time& time);
// A JSON string in RFC 3339 form; null reads as the zero time.
Result<Time> TimeFromJson(const Json& value);

// A copy of the object with its keys in ascending byte order (not
// recursive); other values unchanged.
Json SortJsonKeys(Json object);

// An object with the entries of a map, keys in ascending byte order, each
// value converted by `convert` (a callable from the mapped type to Json).
template <class Map, class Convert>
Json JsonObjectFromMap(const Map& map, Convert&& convert) {
  std::vector<std::pair<std::string_view, const typename Map::mapped_type*>> entries;
  entries.reserve(map.size());
  for (const auto& [key, value] : map) entries.emplace_back(std::string_view(key), &value);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (const auto& [key, value] : entries) object[std::string(key)] = convert(*value);
  return object;
}

template <class Map>
Json JsonObjectFromMap(const Map& map) {
  return JsonObjectFromMap(map, [](const auto& v) { return Json(v); });
}

// Appends the text as a JSON string, escaped as ToJsonText escapes it.
void AppendJsonString(std::string& out, std::string_view text);

// Writes a JSON document straight into a text, value by value, in the form
// ToJsonText gives (compact, the same escaping), for large answers that
// need no tree in between:
//
//   JsonWriter w(out);
//   w.BeginObject().Key("Name").String(name).Key("Steps").BeginArray();
//   ...
//   w.EndArray().EndObject();
//
// The writer puts the commas; it does not check that the calls make a
// well-formed document.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next member of the open object.
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

 private:
  // Before a value or a key: whether a comma separates it from the one
  // before. Each call appends its comma together with what follows it, so
  // that a short member costs one append to the text, not one a character.
  bool separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  JsonWriter& plain(std::string_view text);

  std::string& out_;
  // Per open object or array: whether it holds a member yet.
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace vnx::platform::base
