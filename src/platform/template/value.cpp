/*
 * Gives dynamic values their text, truth and kind name by switching on GetKind, which reports
 * shared text as a string or HTML, so the switches need no case for it. AsString then finds the
 * characters in whichever of the three forms holds them. Print starts an empty string and PrintTo
 * appends to it, calling itself for the elements of lists and maps; records answer through their
 * virtual methods.
 */
#include "platform/template/value.h"

#include <fmt/format.h>

#include "platform/base/strconv.h"

namespace vnx::platform::tmpl {

namespace {
constexpr std::string_view kTimeLayout = "2006-01-02 15:04:05.999999999 -0700 MST";
}  // namespace

// A null pointer leaves the variant at its null alternative; stored as a list, it would be
// dereferenced by AsList. The map and record constructors keep the same rule.
Value::Value(std::shared_ptr<const List> l) {
  if (l != nullptr) v_ = std::move(l);
}

Value::Value(std::shared_ptr<const Map> m) {
  if (m != nullptr) v_ = std::move(m);
}

Value::Value(std::shared_ptr<const Record> r) {
  if (r != nullptr) v_ = std::move(r);
}

// The reference points into this value or its shared text, so it must not outlive them. Any other
// kind makes the last std::get throw.
const std::string& Value::AsString() const {
  if (const auto* h = std::get_if<HTML>(&v_)) return h->text;
  if (const auto* s = std::get_if<SharedText>(&v_)) return *s->text;
  return std::get<std::string>(v_);
}

std::string Value::KindName() const {
  switch (GetKind()) {
    case Kind::kNull:
      return "nil";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kFloat:
      return "float";
    case Kind::kString:
      return "string";
    case Kind::kTime:
      return "time";
    case Kind::kHTML:
      return "HTML";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kRecord:
      return std::string(AsRecord().TypeName());
  }
  return "";
}

bool Value::Truth() const {
  switch (GetKind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kFloat:
      // NaN differs from 0 and so counts as true; -0.0 counts as false.
      return AsFloat() != 0;
    case Kind::kString:
    case Kind::kHTML:
      return !AsString().empty();
    case Kind::kTime:
      return true;
    case Kind::kList:
      // Only the length matters: a list holding just false is true.
      return !AsList().empty();
    case Kind::kMap:
      return !AsMap().empty();
    case Kind::kRecord:
      return true;
  }
  return false;
}

void Value::PrintTo(std::string& out) const {
  switch (GetKind()) {
    case Kind::kNull:
      return;
    case Kind::kBool:
      out.append(AsBool() ? "true" : "false");
      return;
    case Kind::kInt:
      fmt::format_to(std::back_inserter(out), "{}", AsInt());
      return;
    case Kind::kFloat:
      out.append(base::FormatFloat(AsFloat(), 'g', -1));
      return;
    case Kind::kString:
    case Kind::kHTML:
      out.append(AsString());
      return;
    case Kind::kTime:
      out.append(AsTime().Format(kTimeLayout));
      return;
    case Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : AsList()) {
        // The separator depends on position, not on output: 1, null, "a" gives "[1  a]" with two
        // spaces.
        if (!first) out.push_back(' ');
        first = false;
        e.PrintTo(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::kMap: {
      out.append("map[");
      bool first = true;
      for (const auto& [k, e] : AsMap()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(k);
        out.push_back(':');
        e.PrintTo(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::kRecord:
      out.append(AsRecord().Print());
      return;
  }
}

std::string Value::Print() const {
  std::string out;
  PrintTo(out);
  return out;
}

// Doubled braces are literal ones in fmt: the type name Project gives "{Project}".
std::string Record::Print() const { return fmt::format("{{{}}}", TypeName()); }

base::Error NoField(std::string_view type, std::string_view name) {
  return base::Errorf("can't evaluate field {} in type {}", name, type);
}

}  // namespace vnx::platform::tmpl
