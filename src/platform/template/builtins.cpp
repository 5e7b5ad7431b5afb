// The built-in functions of the template language.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/template/template.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

using base::Errorf;

bool IsNumber(const Value& v) { return v.GetKind() == Value::Kind::kInt || v.GetKind() == Value::Kind::kFloat; }
bool IsText(const Value& v) { return v.GetKind() == Value::Kind::kString || v.GetKind() == Value::Kind::kHTML; }
// Call this only after IsNumber: whatever is not an integer is read as a float.
double AsDouble(const Value& v) {
  return v.GetKind() == Value::Kind::kInt ? static_cast<double>(v.AsInt()) : v.AsFloat();
}

// -1, 0, 1, or an error for values that have no order.
base::Result<int> Compare(const Value& a, const Value& b, bool equalityOnly) {
  if (IsNumber(a) && IsNumber(b)) {
    // Two integers are compared as integers, because a double cannot tell all of them apart above
    // 2^53. Only a pair with a float in it is converted.
    if (a.GetKind() == Value::Kind::kInt && b.GetKind() == Value::Kind::kInt)
      return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt() ? 1 : 0;
    double x = AsDouble(a), y = AsDouble(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (IsText(a) && IsText(b)) {
    // Plain text and HTML compare with each other by their content alone. The result of compare
    // may be any negative or positive number, so it is reduced to -1, 0 or 1.
    int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.GetKind() == Value::Kind::kTime && b.GetKind() == Value::Kind::kTime)
    return a.AsTime() < b.AsTime() ? -1 : a.AsTime() > b.AsTime() ? 1 : 0;
  // Booleans and nulls can be equal but have no order, so the 1 returned here means only
  // "different". Null against any other kind, even a list, is unequal rather than an error.
  if (equalityOnly) {
    if (a.GetKind() == Value::Kind::kBool && b.GetKind() == Value::Kind::kBool) return a.AsBool() == b.AsBool() ? 0 : 1;
    if (a.IsNull() && b.IsNull()) return 0;
    if (a.IsNull() || b.IsNull()) return 1;
  }
  // The pair has already failed when this runs, so it only picks the message: a kind that can
  // never be compared in this mode is named first, otherwise the two kinds do not fit together.
  auto comparable = [&](const Value& v) {
    Value::Kind k = v.GetKind();
    return k != Value::Kind::kList && k != Value::Kind::kMap && k != Value::Kind::kRecord &&
           (equalityOnly || (k != Value::Kind::kBool && k != Value::Kind::kNull));
  };
  if (!comparable(a)) return Errorf("non-comparable type {}", a.KindName());
  if (!comparable(b)) return Errorf("non-comparable type {}", b.KindName());
  return Errorf("incompatible types for comparison: {} and {}", a.KindName(), b.KindName());
}

// True if the first argument equals at least one of the others. It stops at the first match, so a
// later argument of the wrong kind goes unnoticed: eq 1 1 "a" is true, while eq 1 "a" 1 is an
// error.
Result Eq(Args args) {
  if (args.size() < 2) return Errorf("missing argument for comparison");
  for (size_t i = 1; i < args.size(); ++i) {
    base::Result<int> c = Compare(args[0], args[i], true);
    if (!c.Ok()) return c.Err();
    if (*c == 0) return Value(true);
  }
  return Value(false);
}

// Gives the same answer as Eq for two arguments, as a bare bool and without an argument list or a
// Value around the result. Keep the two in step, since the table offers both under one name.
base::Result<bool> EqTwo(const Value& a, const Value& b) {
  base::Result<int> c = Compare(a, b, true);
  if (!c.Ok()) return c.Err();
  return *c == 0;
}

Result Ne(Args args) {
  if (args.size() != 2) return Errorf("wrong number of arguments for ne: want 2, got {}", args.size());
  base::Result<int> c = Compare(args[0], args[1], true);
  if (!c.Ok()) return c.Err();
  return Value(*c != 0);
}

// The test is a template argument, so each operator becomes a plain function of its own that the
// table can point to. Passing false to Compare makes booleans and nulls an error here.
template <bool (*Test)(int)>
Result Order(Args args) {
  if (args.size() != 2) return Errorf("wrong number of arguments for comparison: want 2, got {}", args.size());
  base::Result<int> c = Compare(args[0], args[1], false);
  if (!c.Ok()) return c.Err();
  return Value(Test(*c));
}
base::Result<bool> NeTwo(const Value& a, const Value& b) {
  base::Result<int> c = Compare(a, b, true);
  if (!c.Ok()) return c.Err();
  return *c != 0;
}

template <bool (*Test)(int)>
base::Result<bool> OrderTwo(const Value& a, const Value& b) {
  base::Result<int> c = Compare(a, b, false);
  if (!c.Ok()) return c.Err();
  return Test(*c);
}

bool Less(int c) { return c < 0; }
bool LessEq(int c) { return c <= 0; }
bool Greater(int c) { return c > 0; }
bool GreaterEq(int c) { return c >= 0; }

Result Not(Args args) {
  if (args.size() != 1) return Errorf("wrong number of arguments for not: want 1, got {}", args.size());
  return Value(!args[0].Truth());
}

// Text is measured in bytes, not characters: a single "é" in UTF-8 has length 2. Null and numbers
// have no length and give an error.
Result Len(Args args) {
  if (args.size() != 1) return Errorf("wrong number of arguments for len: want 1, got {}", args.size());
  const Value& v = args[0];
  switch (v.GetKind()) {
    case Value::Kind::kString:
    case Value::Kind::kHTML:
      return Value(static_cast<int64_t>(v.AsString().size()));
    case Value::Kind::kList:
      return Value(static_cast<int64_t>(v.AsList().size()));
    case Value::Kind::kMap:
      return Value(static_cast<int64_t>(v.AsMap().size()));
    default:
      return Errorf("len of type {}", v.KindName());
  }
}

// Nothing is converted: a float such as 1.0 or a text "1" is refused as an index.
base::Result<int64_t> IndexArg(const Value& v) {
  if (v.GetKind() != Value::Kind::kInt) return Errorf("cannot index with a value of type {}", v.KindName());
  return v.AsInt();
}

// Each further argument steps one level deeper, with item holding the value reached so far. With
// no index at all the first argument comes back unchanged.
Result Index(Args args) {
  if (args.empty()) return Errorf("wrong number of arguments for index: want at least 1, got 0");
  Value item = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const Value& key = args[i];
    switch (item.GetKind()) {
      case Value::Kind::kList: {
        base::Result<int64_t> n = IndexArg(key);
        if (!n.Ok()) return n.Err();
        // The sign is tested first, so that the cast to unsigned only sees values it keeps
        // unchanged.
        if (*n < 0 || static_cast<uint64_t>(*n) >= item.AsList().size())
          return Errorf("error calling index: index out of range: {}", *n);
        // The element is copied out before item is overwritten, because it belongs to the list
        // that item holds.
        Value next = item.AsList()[static_cast<size_t>(*n)];
        item = std::move(next);
        break;
      }
      case Value::Kind::kString:
      case Value::Kind::kHTML: {
        base::Result<int64_t> n = IndexArg(key);
        if (!n.Ok()) return n.Err();
        if (*n < 0 || static_cast<uint64_t>(*n) >= item.AsString().size())
          return Errorf("error calling index: index out of range: {}", *n);
        // Indexing text gives the byte as an integer, not a text of one character: index "abc" 1
        // is 98. The cast through unsigned char keeps bytes above 127 from turning negative.
        item = Value(static_cast<int64_t>(static_cast<unsigned char>(item.AsString()[static_cast<size_t>(*n)])));
        break;
      }
      case Value::Kind::kMap: {
        if (!IsText(key)) return Errorf("error calling index: map key of type {}, not string", key.KindName());
        auto it = item.AsMap().find(key.AsString());
        // A missing key is no error but yields a default Value.
        Value next = it == item.AsMap().end() ? Value() : it->second;
        item = std::move(next);
        break;
      }
      case Value::Kind::kNull:
        return Errorf("error calling index: index of untyped nil");
      default:
        return Errorf("error calling index: can't index item of type {}", item.KindName());
    }
  }
  return item;
}

Result Slice(Args args) {
  if (args.empty()) return Errorf("wrong number of arguments for slice: want at least 1, got 0");
  if (args.size() > 4) return Errorf("too many slice indexes: {}", args.size() - 1);
  const Value& item = args[0];
  size_t size;
  if (item.GetKind() == Value::Kind::kList)
    size = item.AsList().size();
  else if (IsText(item))
    size = item.AsString().size();
  else
    return Errorf("error calling slice: can't slice item of type {}", item.KindName());
  // Text takes at most a start and an end. Only a list may have the third index.
  if (IsText(item) && args.size() == 4) return Errorf("error calling slice: cannot 3-index slice a string");
  // Indexes left out keep these defaults: from the beginning, up to the full size. For "hello"
  // with 1 and 3 the array becomes 1, 3, 5 and the result is bytes 1 and 2, "el".
  int64_t idx[3] = {0, static_cast<int64_t>(size), static_cast<int64_t>(size)};
  for (size_t i = 1; i < args.size(); ++i) {
    base::Result<int64_t> n = IndexArg(args[i]);
    if (!n.Ok()) return n.Err();
    // An index equal to the size is allowed, unlike in Index, since it marks an end or an empty
    // rest.
    if (*n < 0 || static_cast<uint64_t>(*n) > size) return Errorf("error calling slice: index out of range: {}", *n);
    idx[i - 1] = *n;
  }
  if (idx[0] > idx[1] || (args.size() == 4 && idx[1] > idx[2]))
    return Errorf("error calling slice: invalid slice index: {} > {}", idx[0], idx[1]);
  // The third index has been checked by now and has no effect on the result.
  auto from = static_cast<size_t>(idx[0]), to = static_cast<size_t>(idx[1]);
  if (IsText(item)) return Value(item.AsString().substr(from, to - from));
  const List& list = item.AsList();
  return Value(List(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to)));
}

std::string Sprint(Args args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // A blank goes between operands when neither is a text.
    if (i > 0 && !IsText(args[i]) && !IsText(args[i - 1])) out.push_back(' ');
    args[i].PrintTo(out);
  }
  return out;
}

Result Print(Args args) { return Value(Sprint(args)); }

// Unlike Sprint, this puts a blank between all operands, texts included.
Result Println(Args args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(' ');
    args[i].PrintTo(out);
  }
  out.push_back('\n');
  return Value(std::move(out));
}

// The flags, width and precision of one verb. A width or precision of -1 means that none was
// given, which differs from a precision of 0.
struct Spec {
  bool minus = false, plus = false, space = false, zero = false, sharp = false;
  int width = -1;
  int precision = -1;
};

// The width counts characters, not bytes, so accented text lines up. The minus flag wins over the
// zero flag, and zeros are used for numbers only. They go behind the sign: "-42" at width 6
// becomes "-00042".
void Pad(std::string& out, std::string_view s, const Spec& spec, bool numeric) {
  int n = static_cast<int>(base::RuneCount(s));
  int pad = spec.width > n ? spec.width - n : 0;
  if (spec.minus) {
    out.append(s);
    out.append(static_cast<size_t>(pad), ' ');
  } else if (spec.zero && numeric) {
    size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    out.append(s.substr(0, sign));
    out.append(static_cast<size_t>(pad), '0');
    out.append(s.substr(sign));
  } else {
    out.append(static_cast<size_t>(pad), ' ');
    out.append(s);
  }
}

// A verb that does not fit its value leaves a note in the output instead of failing the whole
// call. The note is appended without padding.
std::string BadVerb(char verb, const Value& v) { return fmt::format("%!{}({}={})", verb, v.KindName(), v.Print()); }

std::string FormatInt(int64_t n, char verb, const Spec& spec) {
  // The magnitude is taken in unsigned arithmetic, because the smallest int64_t has no positive
  // counterpart and negating it directly would overflow.
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits;
  switch (verb) {
    case 'x':
      digits = fmt::format("{:x}", mag);
      break;
    case 'X':
      digits = fmt::format("{:X}", mag);
      break;
    case 'o':
      digits = fmt::format("{:o}", mag);
      break;
    case 'b':
      digits = fmt::format("{:b}", mag);
      break;
    default:
      digits = fmt::format("{}", mag);
      break;
  }
  std::string out = n < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  if (spec.sharp && (verb == 'x' || verb == 'X')) out += verb == 'x' ? "0x" : "0X";
  // The precision is a minimum number of digits and counts neither sign nor prefix: -42 with
  // precision 5 gives "-00042".
  if (spec.precision >= 0 && static_cast<int>(digits.size()) < spec.precision)
    out.append(static_cast<size_t>(spec.precision) - digits.size(), '0');
  out += digits;
  return out;
}

std::string FormatFloatVerb(double d, char verb, const Spec& spec) {
  char f = verb == 'F' ? 'f' : verb == 'v' ? 'g' : verb;
  std::string out = d >= 0 && spec.plus ? "+" : d >= 0 && spec.space ? " " : "";
  // Without a precision, e and f get 6 decimals, while g passes -1 on to FormatFloat.
  out += base::FormatFloat(d, f, spec.precision >= 0 ? spec.precision : (f == 'g' ? -1 : 6));
  return out;
}

void FormatOne(std::string& out, char verb, const Spec& spec, const Value& v) {
  switch (verb) {
    case 'v':
    case 's': {
      // Only v treats numbers as numbers, with sign flags and zero padding. With s they are
      // printed as text, and a precision cuts them like any other text.
      if (verb == 'v' && IsNumber(v)) {
        Pad(out,
            v.GetKind() == Value::Kind::kInt ? FormatInt(v.AsInt(), 'd', spec)
                                             : FormatFloatVerb(v.AsFloat(), 'g', spec),
            spec, true);
        return;
      }
      std::string s = v.Print();
      if (spec.precision >= 0) {
        // The precision counts characters. Decoding one rune at a time finds the byte position, so
        // the cut never falls inside a multi-byte character.
        size_t cut = 0;
        for (int r = 0; r < spec.precision && cut < s.size(); ++r)
          cut += static_cast<size_t>(base::DecodeRune(std::string_view(s).substr(cut)).size);
        s.resize(cut);
      }
      Pad(out, s, spec, false);
      return;
    }
    case 'q':
      if (IsText(v)) return Pad(out, base::Quote(v.AsString()), spec, false);
      if (v.GetKind() == Value::Kind::kInt) {
        std::string r;
        base::AppendRune(r, static_cast<char32_t>(v.AsInt()));
        std::string q = base::Quote(r);  // "x" with the rune escaped as needed
        // Quote puts double quotes around the text. A character takes single ones, so the first
        // and last byte are replaced.
        q.front() = '\'';
        q.back() = '\'';
        return Pad(out, q, spec, false);
      }
      out.append(BadVerb(verb, v));
      return;
    case 'd':
    case 'b':
    case 'o':
    case 'x':
    case 'X':
      if (v.GetKind() == Value::Kind::kInt) return Pad(out, FormatInt(v.AsInt(), verb, spec), spec, true);
      // Text is written as two hex digits per byte, so "hi" gives "6869". The precision and the #
      // flag do not matter here.
      if ((verb == 'x' || verb == 'X') && IsText(v)) {
        std::string hex;
        for (char c : v.AsString())
          hex += verb == 'x' ? fmt::format("{:02x}", static_cast<unsigned char>(c))
                             : fmt::format("{:02X}", static_cast<unsigned char>(c));
        return Pad(out, hex, spec, false);
      }
      out.append(BadVerb(verb, v));
      return;
    case 'c':
      if (v.GetKind() == Value::Kind::kInt) {
        std::string r;
        base::AppendRune(r, static_cast<char32_t>(v.AsInt()));
        return Pad(out, r, spec, false);
      }
      out.append(BadVerb(verb, v));
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (IsNumber(v)) {
        // Formatting is done with the lower-case verb. E and G then raise the whole result,
        // exponent letter included.
        std::string s = FormatFloatVerb(AsDouble(v), static_cast<char>(std::tolower(verb)), spec);
        if (verb == 'E' || verb == 'G')
          for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Pad(out, s, spec, true);
      }
      out.append(BadVerb(verb, v));
      return;
    case 't':
      if (v.GetKind() == Value::Kind::kBool) return Pad(out, v.AsBool() ? "true" : "false", spec, false);
      out.append(BadVerb(verb, v));
      return;
    default:
      out.append(BadVerb(verb, v));
  }
}

// The verbs v s q d b o x X c e E f F g G t and %%, with the flags
// "-+ 0#", a width and a precision ("*" takes them from the arguments).
Result Printf(Args args) {
  if (args.empty() || !IsText(args[0])) return Errorf("printf needs a format text as its first argument");
  std::string_view format = args[0].AsString();
  std::string out;
  // The next argument to use. Both the verbs and each "*" advance it, so in "%*d" with 5 and 42
  // the 5 becomes the width and 42 the number.
  size_t next = 1;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (++i >= format.size()) {
      out.append("%!(NOVERB)");
      break;
    }
    Spec spec;
    // A 0 in this place is a flag, so in "%05d" the zero is taken here and the width read
    // afterwards is 5.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-')
        spec.minus = true;
      else if (f == '+')
        spec.plus = true;
      else if (f == ' ')
        spec.space = true;
      else if (f == '0')
        spec.zero = true;
      else if (f == '#')
        spec.sharp = true;
      else
        break;
    }
    // Reads a width or precision at position i, either digits or "*". The target keeps its value
    // when neither is there, which is why "%.f" ends up with precision 0.
    auto number = [&](int& target) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (next < args.size() && args[next].GetKind() == Value::Kind::kInt) {
          target = static_cast<int>(std::clamp<int64_t>(args[next].AsInt(), -1000, 1000));
        }
        // The argument counts as used even if it was not an integer or did not exist. A verb after
        // it then reports MISSING when the arguments have run out.
        ++next;
        return;
      }
      int n = -1;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        // Capping at each digit keeps the sum from overflowing however many digits follow: 99999
        // runs through 9, 99, 999, 1000 and stays at 1000.
        n = std::min((n < 0 ? 0 : n) * 10 + (format[i] - '0'), 1000);
        ++i;
      }
      if (n >= 0) target = n;
    };
    number(spec.width);
    // A negative width can only come from "*" and means left-justified: -8 becomes the minus flag
    // with width 8.
    if (spec.width < 0 && spec.width != -1) {
      spec.minus = true;
      spec.width = -spec.width;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      number(spec.precision);
    }
    if (i >= format.size()) {
      out.append("%!(NOVERB)");
      break;
    }
    char verb = format[i];
    // This takes no argument, and any flags or width before it are dropped.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) {
      out.append(fmt::format("%!{}(MISSING)", verb));
      continue;
    }
    FormatOne(out, verb, spec, args[next++]);
  }
  // Unused arguments are listed at the end with their kinds, also after a format that broke off
  // without a verb. If a "*" ran past the last argument, next is beyond the size and nothing is
  // listed.
  if (next < args.size()) {
    out.append("%!(EXTRA ");
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out.append(", ");
      out.append(args[k].KindName() + "=" + args[k].Print());
    }
    out.push_back(')');
  }
  return Value(std::move(out));
}

Result HTMLFunc(Args args) { return Value::Trusted(HTMLEscape(Sprint(args))); }
Result JSFunc(Args args) { return Value(JSEscape(Sprint(args))); }
Result URLQueryFunc(Args args) { return Value(URLQueryEscape(Sprint(args))); }

// The functions behind "and" and "or" are null, so a caller has to handle these two itself and
// must not call through the pointer. The six comparisons also list their two-argument form.
constexpr Builtin kBuiltins[] = {
    {"and", nullptr, true},
    {"or", nullptr, true},
    {"not", Not, false},
    {"eq", Eq, false, EqTwo},
    {"ne", Ne, false, NeTwo},
    {"lt", Order<Less>, false, OrderTwo<Less>},
    {"le", Order<LessEq>, false, OrderTwo<LessEq>},
    {"gt", Order<Greater>, false, OrderTwo<Greater>},
    {"ge", Order<GreaterEq>, false, OrderTwo<GreaterEq>},
    {"len", Len, false},
    {"index", Index, false},
    {"slice", Slice, false},
    {"print", Print, false},
    {"printf", Printf, false},
    {"println", Println, false},
    {"html", HTMLFunc, false},
    {"js", JSFunc, false},
    {"urlquery", URLQueryFunc, false},
};

}  // namespace

// The name must match exactly, case included. The pointer leads into the static table, so it stays
// valid for the whole run and is not to be freed. An unknown name gives nullptr.
const Builtin* FindBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins)
    if (name == b.name) return &b;
  return nullptr;
}

}  // namespace vnx::platform::tmpl
