#include "platform/base/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace vnx::platform::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes that are written as they are: printable ASCII but for the
// quote, the back slash and the three characters of markup.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
  return plain;
}();

// Texts up to this length, with their quotes, are put together on the
// stack and appended to the output at once.
constexpr std::size_t kShortText = 256;

// The length of the run of plain bytes that s begins with.
std::size_t PlainRun(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && kPlainBytes[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// Appends the comma when one is due, the text in quotes (it needs no
// escape) and what follows it.
void AppendQuoted(std::string& out, bool comma, std::string_view s, std::string_view after) {
  const std::size_t n = (comma ? 1 : 0) + s.size() + 2 + after.size();
  if (n > kShortText) {
    if (comma) out += ',';
    out += '"';
    out.append(s);
    out += '"';
    out.append(after);
    return;
  }
  char text[kShortText];
  char* p = text;
  if (comma) *p++ = ',';
  *p++ = '"';
  p = std::copy(s.begin(), s.end(), p);
  *p++ = '"';
  p = std::copy(after.begin(), after.end(), p);
  out.append(text, static_cast<std::size_t>(p - text));
}

// Appends the text as a JSON string, after a comma when one is due and
// followed by `after`.
void WriteString(std::string& out, std::string_view s, bool comma = false, std::string_view after = {}) {
  std::size_t i = PlainRun(s);
  // Most texts (every key, most values) have nothing to escape.
  if (i == s.size()) {
    AppendQuoted(out, comma, s, after);
    return;
  }
  if (comma) out += ',';
  out += '"';
  std::size_t start = 0;
  auto flush = [&] { out.append(s.substr(start, i - start)); };
  while (i < s.size()) {
    // Runs of plain bytes, the most of any text, are skipped over and
    // copied at once.
    i += PlainRun(s.substr(i));
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      flush();
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
          break;
      }
      ++i;
      start = i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      flush();
      out += "\\ufffd";
      i += 1;
      start = i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      flush();
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += d.size;
      start = i;
      continue;
    }
    i += d.size;
  }
  flush();
  out += '"';
  out.append(after);
}

void WriteFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no text for these
    return;
  }
  char buf[64];
  double abs = std::fabs(v);
  std::to_chars_result r{};
  bool exp = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  r = std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (exp) {
    // "1e-07" becomes "1e-7"
    std::size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  }
  out += text;
}

void Newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

void Write(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_float:
      WriteFloat(out, v.get<double>());
      break;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) Newline(out, indent, depth + 1);
        Write(out, e, indent, depth + 1);
      }
      if (indent >= 0) Newline(out, indent, depth);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) Newline(out, indent, depth + 1);
        WriteString(out, key);
        out += indent >= 0 ? ": " : ":";
        Write(out, e, indent, depth + 1);
      }
      if (indent >= 0) Newline(out, indent, depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) { WriteString(out, text); }

bool JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return false;
  }
  if (filled_.empty()) return false;
  const bool comma = filled_.back();
  filled_.back() = true;
  return comma;
}

JsonWriter& JsonWriter::open(char bracket) {
  if (separate()) {
    const char text[] = {',', bracket};
    out_.append(text, 2);
  } else {
    out_ += bracket;
  }
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_ += bracket;
  if (!filled_.empty()) filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::plain(std::string_view text) {
  if (separate()) {
    char withComma[8];
    withComma[0] = ',';
    const char* end = std::copy(text.begin(), text.end(), withComma + 1);
    out_.append(withComma, static_cast<std::size_t>(end - withComma));
  } else {
    out_.append(text);
  }
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return open('{'); }
JsonWriter& JsonWriter::EndObject() { return close('}'); }
JsonWriter& JsonWriter::BeginArray() { return open('['); }
JsonWriter& JsonWriter::EndArray() { return close(']'); }

JsonWriter& JsonWriter::Key(std::string_view key) {
  WriteString(out_, key, separate(), ":");
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  WriteString(out_, value, separate());
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  char text[24];
  char* begin = text;
  if (separate()) *begin++ = ',';
  auto r = std::to_chars(begin, text + sizeof text, value);
  out_.append(text, static_cast<std::size_t>(r.ptr - text));
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) { return plain(value ? "true" : "false"); }

JsonWriter& JsonWriter::Null() { return plain("null"); }

std::string ToJsonText(const Json& value, int indent) {
  std::string out;
  Write(out, value, indent, 0);
  return out;
}

namespace {

// Builds the document from the parser's events. nlohmann's own builder
// finds the slot of every key of an object by a linear search through the
// keys read so far, which makes one object of n keys cost n^2/2 string
// comparisons (80,000 keys: seconds of a request thread). Here the members
// of an open object collect in a list of their own; the first kLinearKeys
// keys are searched as before, the keys beyond are appended, and an object
// that grew beyond kLinearKeys is checked for repeated keys once, when it
// closes, by sorting its positions. Either way a repeated key keeps the
// place of its first occurrence and takes the value of its last, as
// nlohmann's builder does. The closed object is then built in one piece,
// since growing the library's object, whose keys are const, copies every
// member (nested values included) at each reallocation.
//
// Containers nest at most kMaxJsonDepth deep: everything that walks a
// document (the writer, the readers of records, copies, comparisons)
// recurses once per level.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool value) override { return Put(Json(value)); }
  bool number_integer(number_integer_t value) override { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return Put(Json(value)); }
  bool string(string_t& value) override { return Put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return Put(Json::binary(std::move(value))); }

  bool start_object(std::size_t /*elements*/) override { return Open(Json::object()); }
  bool start_array(std::size_t /*elements*/) override { return Open(Json::array()); }

  bool key(string_t& name) override {
    Frame& top = open_.back();
    if (top.members.size() < kLinearKeys) {
      for (auto& member : top.members) {
        if (member.first == name) {
          slot_ = &member.second;
          return true;
        }
      }
    }
    top.members.emplace_back(std::move(name), nullptr);
    slot_ = &top.members.back().second;
    return true;
  }

  bool end_object() override {
    Frame& top = open_.back();
    if (top.members.size() > kLinearKeys) MergeRepeatedKeys(top.members);
    auto& object = top.node->get_ref<Json::object_t&>();
    object.reserve(top.members.size());
    for (auto& [name, value] : top.members) object.emplace_back(std::move(name), std::move(value));
    open_.pop_back();
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Result<Json> Finish(bool parsed) {
    if (!parsed || !error_.empty()) return Error(error_.empty() ? std::string("json: parse error") : error_);
    return std::move(root_);
  }

 private:
  static constexpr std::size_t kLinearKeys = 16;
  using Members = std::vector<std::pair<std::string, Json>>;

  struct Frame {
    Json* node;
    Members members;  // of an object, until it closes
  };

  // Places a value where the document stands: the root, the end of the
  // open array, or the slot of the last key of the open object. Pointers to
  // open containers stay valid: only the innermost open container grows,
  // and every one outside it holds its open child as its last element.
  bool Put(Json value) {
    Placed(std::move(value));
    return true;
  }
  Json* Placed(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back().node;
    if (container.is_array()) {
      auto& elements = container.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool Open(Json container) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = fmt::format("json: the document nests deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    Json* placed = Placed(std::move(container));
    open_.push_back(Frame{placed, {}});
    return true;
  }

  static void MergeRepeatedKeys(Members& members) {
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable: the positions of one key stay in document order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> dropped;
    for (std::size_t i = 0; i < order.size();) {
      std::size_t j = i + 1;
      while (j < order.size() && members[order[j]].first == members[order[i]].first) ++j;
      if (j - i > 1) {
        if (dropped.empty()) dropped.assign(members.size(), false);
        members[order[i]].second = std::move(members[order[j - 1]].second);
        for (std::size_t k = i + 1; k < j; ++k) dropped[order[k]] = true;
      }
      i = j;
    }
    if (dropped.empty()) return;
    std::size_t next = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!dropped[i]) {
        if (next != i) members[next] = std::move(members[i]);
        ++next;
      }
    }
    members.resize(next);
  }

  Json root_;
  std::vector<Frame> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  DocumentBuilder builder;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    // The parser reports through the builder; this is only for an
    // allocation failure on the way.
    return Error(e.what());
  }
  return builder.Finish(parsed);
}

Json ToJson(const Time& time) { return Json(time.RFC3339()); }

Result<Time> TimeFromJson(const Json& value) {
  if (value.is_null()) return Time();
  if (!value.is_string()) return Error("Time.UnmarshalJSON: input is not a JSON string");
  return Time::ParseRFC3339(value.get_ref<const std::string&>());
}

Json SortJsonKeys(Json object) {
  if (!object.is_object()) return object;
  std::vector<std::pair<std::string, Json>> entries;
  entries.reserve(object.size());
  for (auto& [key, value] : object.items()) entries.emplace_back(key, std::move(value));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json sorted = Json::object();
  for (auto& [key, value] : entries) sorted[key] = std::move(value);
  return sorted;
}

}  // namespace vnx::platform::base
