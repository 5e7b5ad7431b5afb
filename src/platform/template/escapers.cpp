// The escapers that write an action's value for its place in the page.

#include <cmath>

#include <fmt/format.h>

#include "platform/base/html.h"
#include "platform/base/percent.h"
#include "platform/base/strconv.h"
#include "platform/template/template.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

constexpr std::string_view kFailsafe = "ZgotmplZ";

// An unquoted attribute value; an empty one is written as "" so that the
// attribute does not take what follows it as its value.
void AppendUnquotedEscaped(std::string& out, std::string_view s) {
  if (s.empty()) {
    out.append("\"\"");
    return;
  }
  base::kUnquotedAttrEscaping.Append(out, s);
}

// What a URL may hold as it is: the unreserved and reserved characters and
// "%" of existing escapes.
constexpr base::ByteSet kURLKeep = [] {
  base::ByteSet t = base::kURLUnreserved;
  for (unsigned char c : std::string_view("!#$&*+,/:;=?@[]%")) t[c] = true;
  return t;
}();

// Keeps what is valid in a URL (and existing %XX escapes), encodes the rest.
void AppendURLNormalized(std::string& out, std::string_view s) { base::AppendPercentEncoded(out, s, kURLKeep); }

void AppendURLQueryEscaped(std::string& out, std::string_view s) {
  base::AppendPercentEncoded(out, s, base::kURLUnreserved);
}

// A URL at the start of an attribute: only http, https, mailto and
// relative URLs pass.
bool SafeScheme(std::string_view url) {
  size_t end = url.find_first_of(":/?#");
  if (end == std::string_view::npos || url[end] != ':') return true;
  std::string scheme(url.substr(0, end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Writes the character at s[i] that needs no named escape: controls as
// \\u escapes, the line and paragraph separators (which end a script line)
// escaped, anything else as it is. Gives how many further bytes it took.
size_t AppendScriptChar(std::string& out, std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
  } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
    out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
    return 2;
  } else {
    out.push_back(static_cast<char>(c));
  }
  return 0;
}

void AppendJSStringContent(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\':
        out.append("\\\\");
        continue;
      case '"':
        out.append("\\u0022");
        continue;
      case '\'':
        out.append("\\u0027");
        continue;
      case '`':
        out.append("\\u0060");
        continue;
      case '<':
        out.append("\\u003c");
        continue;
      case '>':
        out.append("\\u003e");
        continue;
      case '&':
        out.append("\\u0026");
        continue;
      case '=':
        out.append("\\u003d");
        continue;
      case '$':
        out.append("\\u0024");
        continue;
      case '{':
        out.append("\\u007b");
        continue;
      case '}':
        out.append("\\u007d");
        continue;
      case '/':
        out.append("\\/");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      default:
        break;
    }
    i += AppendScriptChar(out, s, i);
  }
}

// A JSON string with the characters that could end a script or an
// attribute escaped.
void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\':
        out.append("\\\\");
        continue;
      case '"':
        out.append("\\\"");
        continue;
      case '\'':
        out.append("\\u0027");
        continue;
      case '<':
        out.append("\\u003c");
        continue;
      case '>':
        out.append("\\u003e");
        continue;
      case '&':
        out.append("\\u0026");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      default:
        break;
    }
    i += AppendScriptChar(out, s, i);
  }
  out.push_back('"');
}

base::Json ToJsonValue(const Value& v, bool& ok);

base::Json ToJsonValue(const Value& v, bool& ok) {
  switch (v.GetKind()) {
    case Value::Kind::kNull:
      return nullptr;
    case Value::Kind::kBool:
      return v.AsBool();
    case Value::Kind::kInt:
      return v.AsInt();
    case Value::Kind::kFloat:
      return std::isfinite(v.AsFloat()) ? base::Json(v.AsFloat()) : base::Json(nullptr);
    case Value::Kind::kString:
    case Value::Kind::kHTML:
      return v.AsString();
    case Value::Kind::kTime:
      return v.AsTime().Format(base::kLayoutRFC3339Nano);
    case Value::Kind::kList: {
      base::Json a = base::Json::array();
      for (const Value& e : v.AsList()) a.push_back(ToJsonValue(e, ok));
      return a;
    }
    case Value::Kind::kMap: {
      base::Json o = base::Json::object();
      for (const auto& [k, e] : v.AsMap()) o[k] = ToJsonValue(e, ok);
      return o;
    }
    case Value::Kind::kRecord: {
      std::optional<base::Json> j = v.AsRecord().ToJson();
      if (!j) {
        ok = false;
        return nullptr;
      }
      return *j;
    }
  }
  return nullptr;
}

// A JSON text made safe for a script: the characters that only occur
// inside its strings are escaped there.
void AppendSafeJSON(std::string& out, const std::string& json) {
  for (size_t i = 0; i < json.size(); ++i) {
    auto c = static_cast<unsigned char>(json[i]);
    switch (c) {
      case '<':
        out.append("\\u003c");
        continue;
      case '>':
        out.append("\\u003e");
        continue;
      case '&':
        out.append("\\u0026");
        continue;
      case '\'':
        out.append("\\u0027");
        continue;
      default:
        break;
    }
    if (c == 0xE2 && i + 2 < json.size() && static_cast<unsigned char>(json[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      out.append(static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

base::Result<void> AppendJSValue(std::string& out, const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kNull:
      out.append(" null ");
      return base::Success();
    case Value::Kind::kBool:
      out.append(v.AsBool() ? " true " : " false ");
      return base::Success();
    case Value::Kind::kInt:
      fmt::format_to(std::back_inserter(out), " {} ", v.AsInt());
      return base::Success();
    case Value::Kind::kFloat:
      if (!std::isfinite(v.AsFloat()))
        out.append(" null ");
      else
        fmt::format_to(std::back_inserter(out), " {} ", v.AsFloat());
      return base::Success();
    case Value::Kind::kString:
    case Value::Kind::kHTML:
      AppendJSONString(out, v.AsString());
      return base::Success();
    default:
      break;
  }
  bool ok = true;
  base::Json j = ToJsonValue(v, ok);
  if (!ok) return base::Errorf("a value of type {} cannot be written in a script", v.KindName());
  AppendSafeJSON(out, base::ToJsonText(j));
  return base::Success();
}

// A CSS value outside strings: only plain words, numbers, colours and
// lengths pass.
bool SafeCSS(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == ' ' || c == '#' || c == '%' || c == '.' || c == ',' || c == '-' || c == '_' ||
          c >= 0x80))
      return false;
  }
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("expression") == std::string::npos && lower.find("mozbinding") == std::string::npos;
}

void AppendCSSStringContent(std::string& out, std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c == ',' || c >= 0x80) {
      out.push_back(ch);
    } else {
      fmt::format_to(std::back_inserter(out), "\\{:x} ", c);
    }
  }
}

// A value that continues an attribute name (whose static start is
// `prefix`): letters, digits, "-" and "_", and the whole name must hold
// the same kind of value as its start, so that no value turns a plain
// attribute into an event handler, a style or a URL.
bool SafeAttrName(std::string_view prefix, std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  std::string name = std::string(prefix) + std::string(s);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // In a <meta> element "content" may hold a refresh URL.
  if (name == "content") return false;
  return AttrTypeOf(name) == AttrTypeOf(prefix);
}

// A value that continues an element name (whose static start is
// `prefix`, "/" first in an end tag): letters and digits, and neither the
// start nor the whole may name an element that changes how its content is
// read, since the escaping of the content was decided from the start.
bool SafeElementName(std::string_view prefix, std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
  if (prefix.starts_with('/')) prefix.remove_prefix(1);
  return !IsSpecialElement(prefix) && !IsSpecialElement(std::string(prefix) + std::string(s));
}

bool IsHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A srcset list: each candidate's URL must pass the scheme filter and its
// descriptor hold only blanks, letters and digits; a candidate that does
// not is replaced.
void AppendSrcset(std::string& out, std::string_view s) {
  for (size_t left = 0;;) {
    size_t right = s.find(',', left);
    if (right == std::string_view::npos) right = s.size();
    size_t start = left;
    while (start < right && IsHTMLSpace(s[start])) ++start;
    size_t end = start;
    while (end < right && !IsHTMLSpace(s[end])) ++end;
    std::string_view url = s.substr(start, end - start);
    bool descriptorOk = true;
    for (size_t i = end; i < right; ++i)
      if (!IsHTMLSpace(s[i]) && !std::isalnum(static_cast<unsigned char>(s[i]))) descriptorOk = false;
    if (descriptorOk && SafeScheme(url)) {
      out.append(s.substr(left, start - left));
      AppendURLNormalized(out, url);
      out.append(s.substr(end, right - end));
    } else {
      out.push_back('#');
      out.append(kFailsafe);
    }
    if (right == s.size()) return;
    out.push_back(',');
    left = right + 1;
  }
}

// The content of a regular expression literal: every character with a
// meaning there escaped, and nothing as an empty literal (which would
// start a comment).
void AppendJSRegexpContent(std::string& out, std::string_view s) {
  if (s.empty()) {
    out.append("(?:)");
    return;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\':
        out.append("\\\\");
        continue;
      case '"':
        out.append("\\u0022");
        continue;
      case '\'':
        out.append("\\u0027");
        continue;
      case '`':
        out.append("\\u0060");
        continue;
      case '<':
        out.append("\\u003c");
        continue;
      case '>':
        out.append("\\u003e");
        continue;
      case '&':
        out.append("\\u0026");
        continue;
      case '+':
        out.append("\\u002b");
        continue;
      case '$':
      case '(':
      case ')':
      case '*':
      case '-':
      case '.':
      case '/':
      case '?':
      case '[':
      case ']':
      case '^':
      case '{':
      case '|':
      case '}':
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      default:
        break;
    }
    i += AppendScriptChar(out, s, i);
  }
}

void AppendAttr(std::string& out, std::string_view s, AttrQuote quote) {
  if (quote == AttrQuote::kUnquoted)
    AppendUnquotedEscaped(out, s);
  else if (quote == AttrQuote::kQuoted)
    base::kPageHTMLEscaping.Append(out, s);
  else
    out.append(s);
}

// Escapes for the attribute value what was written to `out` from `start`
// on. Mostly the escaped value needs no further escaping there and stays
// where it was written.
void EscapeWrittenForAttr(std::string& out, size_t start, AttrQuote quote) {
  if (quote == AttrQuote::kNone) return;
  std::string_view written(out.data() + start, out.size() - start);
  if (quote == AttrQuote::kQuoted ? !base::kPageHTMLEscaping.Changes(written)
                                  : !written.empty() && !base::kUnquotedAttrEscaping.Changes(written))
    return;
  std::string raw(written);
  out.resize(start);
  AppendAttr(out, raw, quote);
}

}  // namespace

base::Result<void> WriteEscaped(std::string& out, const Value& v, const Node& action) {
  const Escaper escaper = action.escaper;
  const AttrQuote quote = action.quote;
  if (escaper == Escaper::kElide) return base::Success();
  if (escaper == Escaper::kHTML && v.GetKind() == Value::Kind::kHTML) {
    out.append(v.AsString());
    return base::Success();
  }
  const size_t start = out.size();
  if (escaper == Escaper::kJSValue) {
    base::Result<void> r = AppendJSValue(out, v);
    if (!r.Ok()) {
      out.resize(start);
      return r;
    }
    EscapeWrittenForAttr(out, start, quote);
    return base::Success();
  }
  std::string printed;
  std::string_view text;
  if (v.GetKind() == Value::Kind::kString || v.GetKind() == Value::Kind::kHTML) {
    text = v.AsString();
  } else {
    v.PrintTo(printed);
    text = printed;
  }
  switch (escaper) {
    case Escaper::kHTML:
    case Escaper::kRCDATA:
      base::kPageHTMLEscaping.Append(out, text);
      break;
    case Escaper::kAttr:
      AppendAttr(out, text, quote);
      break;
    case Escaper::kAttrName:
      out.append(SafeAttrName(action.text, text) ? text : kFailsafe);
      break;
    case Escaper::kElementName:
      out.append(SafeElementName(action.text, text) ? text : kFailsafe);
      break;
    case Escaper::kURLStart:
    case Escaper::kURLPath:
    case Escaper::kURLQuery: {
      if (escaper == Escaper::kURLQuery) {
        AppendURLQueryEscaped(out, text);
      } else if (escaper == Escaper::kURLStart && !SafeScheme(text)) {
        out.push_back('#');
        out.append(kFailsafe);
      } else {
        AppendURLNormalized(out, text);
      }
      EscapeWrittenForAttr(out, start, quote);
      break;
    }
    case Escaper::kSrcset:
      AppendSrcset(out, text);
      EscapeWrittenForAttr(out, start, quote);
      break;
    case Escaper::kJSString:
      AppendJSStringContent(out, text);
      EscapeWrittenForAttr(out, start, quote);
      break;
    case Escaper::kCSSValue:
      AppendAttr(out, SafeCSS(text) ? text : kFailsafe, quote);
      break;
    case Escaper::kCSSStringStart:
    case Escaper::kCSSString:
      if (escaper == Escaper::kCSSStringStart && !SafeScheme(text)) {
        out.push_back('#');
        out.append(kFailsafe);
      } else {
        AppendCSSStringContent(out, text);
      }
      EscapeWrittenForAttr(out, start, quote);
      break;
    case Escaper::kJSRegexp:
      AppendJSRegexpContent(out, text);
      EscapeWrittenForAttr(out, start, quote);
      break;
    case Escaper::kElide:
    case Escaper::kJSValue:
      break;
  }
  return base::Success();
}

std::string HTMLEscape(std::string_view s) { return base::kPageHTMLEscaping.Escape(s); }

std::string JSEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendJSStringContent(out, s);
  return out;
}

std::string URLQueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendURLQueryEscaped(out, s);
  return out;
}

}  // namespace vnx::platform::tmpl
