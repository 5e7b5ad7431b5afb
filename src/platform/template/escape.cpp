// Contextual escaping. When a file is parsed, each tree is walked with a
// small HTML state machine fed by the template's text; every action that
// writes a value gets the escaper of the place it stands in. The text
// itself loses its HTML comments on the way, and a "<" that starts no tag
// is written as "&lt;", so that no value can complete it into markup.
//
// The machine fails closed: where it cannot tell what a browser would make
// of the text (a "/" that may start a division or a regular expression,
// branches that leave a tag in different states, a name that a value was
// written into and the text then continues), the template is refused with
// the place named, rather than escaped by a guess.

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/template/template.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

enum class State : uint8_t {
  kText,
  kTagName,      // right after the start of an element name that the text may continue
  kTag,          // in a tag, between attributes
  kAttrName,     // in an attribute name
  kAfterName,    // after an attribute name, before "=" or the next one
  kBeforeValue,  // after "="
  kAttr,         // in an attribute value
  kComment,      // in <!-- -->
  kRCDATA,       // <textarea>, <title> content
  kScript,       // <script> content
  kStyle,        // <style> content
  kDead,         // after {{break}} or {{continue}}: nothing later in the list runs
};
enum class Element : uint8_t { kNone, kScript, kStyle, kTextarea, kTitle, kMeta };
enum class Delim : uint8_t { kNone, kDouble, kSingle, kSpace };
// Where a URL stands: nothing but blanks yet, a possible scheme, the part
// before "?" or "#", the query or fragment, or (after branches) unknown.
enum class URLPart : uint8_t { kNone, kScheme, kPreQuery, kQuery, kUnknown };
enum class JS : uint8_t { kCode, kDq, kSq, kTmpl, kRegexp, kLineComment, kBlockComment };
// What a "/" in script code would start.
enum class Slash : uint8_t { kRegexp, kDivOp, kUnknown };
// Whether script code stands at the start of a line ("-->" is a comment
// there), at the start of a <script> element ("#!" too), or unknown.
enum class LineStart : uint8_t { kNo, kLine, kScript, kUnknown };
enum class CSS : uint8_t { kCode, kDq, kSq, kURL, kDqURL, kSqURL, kLineComment, kBlockComment };

// Template literals nested in the ${} of others, and parentheses open at
// once in a script: deeper text is refused.
constexpr size_t kMaxLiteralDepth = 8;
constexpr size_t kMaxParenDepth = 64;

struct Context {
  State state = State::kText;
  Element element = Element::kNone;
  AttrType attr = AttrType::kPlain;
  Delim delim = Delim::kNone;
  // In a URL attribute, a CSS string or url(), or a meta refresh URL.
  URLPart url = URLPart::kNone;
  bool metaURL = false;  // in a meta content attribute, after "url="
  // Script.
  JS js = JS::kCode;
  Slash slash = Slash::kRegexp;
  LineStart lineStart = LineStart::kNo;
  bool afterCondition = false;  // the last token was if, while, for or with
  uint8_t parens = 0;
  uint64_t conditionParens = 0;                     // bit i: the parenthesis at depth i follows if, while, for or with
  uint8_t literals = 0;                             // open ${ of template literals
  std::array<uint16_t, kMaxLiteralDepth> braces{};  // braces open inside each ${
  // Style.
  CSS css = CSS::kCode;
  // kTagName, kAttrName: the name read so far ("/" first for an end tag),
  // and whether a value was written into it, after which it must end.
  std::string name;
  bool sealed = false;

  bool operator==(const Context&) const = default;
};

Context At(State state, Element element = Element::kNone) {
  Context c;
  c.state = state;
  c.element = element;
  return c;
}

// A failure inside a text, at a byte offset of it.
struct TextError {
  size_t at;
  std::string message;
};

class EscapeError {
 public:
  EscapeError(int line, std::string message) : line(line), message(std::move(message)) {}
  int line;
  std::string message;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

Element ElementOf(std::string_view name) {
  std::string n = Lower(name);
  if (n == "script") return Element::kScript;
  if (n == "style") return Element::kStyle;
  if (n == "textarea") return Element::kTextarea;
  if (n == "title") return Element::kTitle;
  if (n == "meta") return Element::kMeta;
  return Element::kNone;
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kMeta:
      return "meta";
    case Element::kNone:
      break;
  }
  return "";
}

// Finds "</name" (any case) followed by white space, "/", ">" or the end.
size_t FindEndTag(std::string_view s, size_t from, std::string_view name) {
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 1)) {
    if (i + 2 + name.size() > s.size()) return std::string_view::npos;
    if (!StartsWithFold(s.substr(i + 2), name)) continue;
    size_t after = i + 2 + name.size();
    if (after == s.size() || IsSpace(s[after]) || s[after] == '/' || s[after] == '>') return i;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Character references. Attribute values are read as a browser reads them,
// after their references are decoded. Only the references of ASCII
// characters and of white space can change how a script or style sheet is
// read; any other named reference stands for some other character, or (if
// the name is not one of HTML's) for itself. The two cannot be told apart
// here, so such a reference decodes to kUnknownChar, which the script
// scanner treats as a token it cannot classify.

constexpr std::string_view kUnknownChar = "\xEF\xBF\xBF";  // U+FFFF

struct NamedRef {
  std::string_view name;
  std::string_view text;
};
// Sorted by name (byte order).
constexpr NamedRef kNamedRefs[] = {
    {"AMP", "&"},
    {"DiacriticalGrave", "`"},
    {"GT", ">"},
    {"Hat", "^"},
    {"LT", "<"},
    {"MediumSpace", "\u205F"},
    {"NewLine", "\n"},
    {"NonBreakingSpace", "\u00A0"},
    {"QUOT", "\""},
    {"Tab", "\t"},
    {"ThickSpace", "\u205F\u200A"},
    {"ThinSpace", "\u2009"},
    {"UnderBar", "_"},
    {"VerticalLine", "|"},
    {"VeryThinSpace", "\u200A"},
    {"amp", "&"},
    {"apos", "'"},
    {"ast", "*"},
    {"bne", "=\u20E5"},
    {"bsol", "\\"},
    {"colon", ":"},
    {"comma", ","},
    {"commat", "@"},
    {"dollar", "$"},
    {"emsp", "\u2003"},
    {"emsp13", "\u2004"},
    {"emsp14", "\u2005"},
    {"ensp", "\u2002"},
    {"equals", "="},
    {"excl", "!"},
    {"fjlig", "fj"},
    {"grave", "`"},
    {"gt", ">"},
    {"hairsp", "\u200A"},
    {"lbrace", "{"},
    {"lbrack", "["},
    {"lcub", "{"},
    {"lowbar", "_"},
    {"lpar", "("},
    {"lsqb", "["},
    {"lt", "<"},
    {"midast", "*"},
    {"nbsp", "\u00A0"},
    {"num", "#"},
    {"numsp", "\u2007"},
    {"nvgt", ">\u20D2"},
    {"nvlt", "<\u20D2"},
    {"percnt", "%"},
    {"period", "."},
    {"plus", "+"},
    {"puncsp", "\u2008"},
    {"quest", "?"},
    {"quot", "\""},
    {"rbrace", "}"},
    {"rbrack", "]"},
    {"rcub", "}"},
    {"rpar", ")"},
    {"rsqb", "]"},
    {"semi", ";"},
    {"sol", "/"},
    {"thinsp", "\u2009"},
    {"verbar", "|"},
    {"vert", "|"},
};
// Of those, the ones HTML also knows without the ";".
constexpr std::string_view kLegacyRefs[] = {"AMP", "GT", "LT", "QUOT", "amp", "gt", "lt", "nbsp", "quot"};

const NamedRef* FindNamedRef(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                             [](const NamedRef& r, std::string_view n) { return r.name < n; });
  return it != std::end(kNamedRefs) && it->name == name ? it : nullptr;
}

// Appends the character of a numeric reference, as HTML maps it.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp == 0xFFFF) cp = 0xFFFE;  // kUnknownChar stays unique
  base::AppendRune(out, static_cast<char32_t>(cp));
}

// Decodes the references of an attribute value's text.
std::string DecodeCharRefs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) amp = s.size();
    out.append(s.substr(i, amp - i));
    i = amp;
    if (i == s.size()) break;
    size_t p = i + 1;
    if (p < s.size() && s[p] == '#') {
      ++p;
      bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
      if (hex) ++p;
      size_t digits = p;
      uint32_t cp = 0;
      while (p < s.size() &&
             (hex ? std::isxdigit(static_cast<unsigned char>(s[p])) : std::isdigit(static_cast<unsigned char>(s[p])))) {
        unsigned char d = static_cast<unsigned char>(s[p]);
        uint32_t v = std::isdigit(d) ? d - '0' : (std::tolower(d) - 'a' + 10);
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + v;
        ++p;
      }
      if (p == digits) {  // "&#" without digits is text
        out.push_back('&');
        ++i;
        continue;
      }
      if (p < s.size() && s[p] == ';') ++p;
      AppendCodePoint(out, cp);
      i = p;
      continue;
    }
    size_t q = p;
    while (q < s.size() && IsAlnum(s[q]) && q - p < 32) ++q;
    std::string_view name = s.substr(p, q - p);
    if (name.empty()) {
      out.push_back('&');
      ++i;
      continue;
    }
    if (q < s.size() && s[q] == ';') {
      const NamedRef* ref = FindNamedRef(name);
      out.append(ref != nullptr ? ref->text : kUnknownChar);
      i = q + 1;
      continue;
    }
    // Without ";": only a legacy name counts, and in an attribute value
    // not when a letter, digit or "=" follows it.
    bool decoded = false;
    for (std::string_view legacy : kLegacyRefs) {
      if (!name.starts_with(legacy)) continue;
      size_t after = p + legacy.size();
      if (after < s.size() && (IsAlnum(s[after]) || s[after] == '=')) continue;
      out.append(FindNamedRef(legacy)->text);
      i = after;
      decoded = true;
      break;
    }
    if (!decoded) {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// URLs.

bool IsSchemeChar(char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; }

void URLStepChar(Context& c, char ch) {
  if (ch == '?' || ch == '#') {
    c.url = URLPart::kQuery;
    return;
  }
  switch (c.url) {
    case URLPart::kNone:
      // Blanks around a URL do not count; a scheme may still follow them.
      if (IsSpace(ch)) return;
      c.url = IsSchemeChar(ch) ? URLPart::kScheme : URLPart::kPreQuery;
      return;
    case URLPart::kScheme:
      // While only scheme characters stand here, a value could complete
      // them into one, so values are still filtered.
      if (!IsSchemeChar(ch)) c.url = URLPart::kPreQuery;
      return;
    case URLPart::kPreQuery:
    case URLPart::kQuery:
    case URLPart::kUnknown:
      return;
  }
}

void URLScan(Context& c, std::string_view s) {
  for (char ch : s) URLStepChar(c, ch);
}

void MetaContentScan(Context& c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!c.metaURL && StartsWithFold(s.substr(i), "url=")) {
      c.metaURL = true;
      i += 3;
    } else if (c.metaURL && s[i] == ';') {
      c.metaURL = false;
    }
  }
}

// ---------------------------------------------------------------------------
// Scripts.

// The length of a line terminator at s[i], or 0.
size_t LineTerminatorAt(std::string_view s, size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return 1;
  if (s.substr(i).starts_with("\u2028") || s.substr(i).starts_with("\u2029")) return 3;
  return 0;
}

// The length of white space other than a line terminator at s[i], or 0.
size_t JSSpaceAt(std::string_view s, size_t i) {
  char c = s[i];
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
  if (static_cast<unsigned char>(c) < 0x80) return 0;
  static constexpr std::string_view kSpaces[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                 "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                 "\u200A", "\u202F", "\u205F", "\u3000", "\uFEFF"};
  std::string_view rest = s.substr(i);
  for (std::string_view sp : kSpaces)
    if (rest.starts_with(sp)) return sp.size();
  return 0;
}

// Removes trailing white space and line terminators.
std::string_view TrimJSSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    size_t n = s.size();
    auto last = static_cast<unsigned char>(s[n - 1]);
    if (last < 0x80) {
      if (last == ' ' || last == '\t' || last == '\v' || last == '\f' || last == '\n' || last == '\r') {
        s.remove_suffix(1);
        continue;
      }
      return s;
    }
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) --start;
    if (JSSpaceAt(s, start) == n - start || LineTerminatorAt(s, start) == n - start) {
      s.remove_suffix(n - start);
      continue;
    }
    return s;
  }
}

bool IsJSIdentChar(char c) { return IsAlnum(c) || c == '_' || c == '$'; }

// The last token of `run` (code without strings, comments or regular
// expressions) decides what a "/" after it starts: a regular expression
// after an operator, an opening bracket or a keyword that precedes an
// expression, a division after a name, a number or a closing bracket.
// Braces count as the end of a block. `afterCondition` tells whether the
// token is a keyword whose parenthesised condition a statement follows.
Slash NextSlash(std::string_view run, Slash preceding, bool& afterCondition) {
  std::string_view s = TrimJSSpace(run);
  if (s.empty()) return preceding;
  afterCondition = false;
  if (s.ends_with(kUnknownChar)) return Slash::kUnknown;
  size_t n = s.size();
  char c = s[n - 1];
  switch (c) {
    case '+':
    case '-': {
      // "++" and "--" end an operand; a single one is an operator.
      size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return (n - start) % 2 == 1 ? Slash::kRegexp : Slash::kDivOp;
    }
    case '.':
      return n > 1 && std::isdigit(static_cast<unsigned char>(s[n - 2])) ? Slash::kDivOp : Slash::kRegexp;
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    case '}':
      return Slash::kRegexp;
    default:
      break;
  }
  size_t j = n;
  while (j > 0 && IsJSIdentChar(s[j - 1])) --j;
  std::string_view word = s.substr(j);
  static constexpr std::string_view kBeforeExpression[] = {"break", "case",    "continue", "delete",     "do",
                                                           "else",  "finally", "in",       "instanceof", "return",
                                                           "throw", "try",     "typeof",   "void"};
  for (std::string_view k : kBeforeExpression)
    if (word == k) return Slash::kRegexp;
  // Operators in some places, names in others.
  if (word == "yield" || word == "await" || word == "of") return Slash::kUnknown;
  afterCondition = word == "if" || word == "while" || word == "for" || word == "with";
  return Slash::kDivOp;
}

void JSScan(Context& c, std::string_view s) {
  size_t run = 0;  // the code since the last token that decided c.slash
  auto settle = [&](size_t end) { c.slash = NextSlash(s.substr(run, end - run), c.slash, c.afterCondition); };
  auto backToCode = [&](size_t i, Slash slash) {
    c.js = JS::kCode;
    c.slash = slash;
    c.afterCondition = false;
    run = i + 1;
  };
  auto unfinished = [&](size_t i) {
    if (i + 1 == s.size()) throw TextError{i, "a \"\\\" ends the text of a script string or regular expression"};
  };
  bool charset = false;
  size_t charsetAt = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (c.js) {
      case JS::kCode: {
        if (size_t n = LineTerminatorAt(s, i)) {
          c.lineStart = LineStart::kLine;
          i += n - 1;
          continue;
        }
        if (size_t n = JSSpaceAt(s, i)) {
          // "#!" counts only as the very first thing in a script.
          if (c.lineStart == LineStart::kScript) c.lineStart = LineStart::kLine;
          i += n - 1;
          continue;
        }
        LineStart was = c.lineStart;
        c.lineStart = LineStart::kNo;
        std::string_view rest = s.substr(i);
        switch (ch) {
          case '"':
          case '\'':
          case '`':
            settle(i);
            c.js = ch == '"' ? JS::kDq : ch == '\'' ? JS::kSq : JS::kTmpl;
            break;
          case '/':
            settle(i);
            if (i + 1 < s.size() && s[i + 1] == '/') {
              c.js = JS::kLineComment;
              ++i;
            } else if (i + 1 < s.size() && s[i + 1] == '*') {
              c.js = JS::kBlockComment;
              c.lineStart = was;
              ++i;
            } else if (c.slash == Slash::kRegexp) {
              c.js = JS::kRegexp;
              charset = false;
            } else if (c.slash == Slash::kDivOp) {
              c.slash = Slash::kRegexp;
              run = i + 1;
            } else {
              throw TextError{i,
                              "a \"/\" follows code after which it could start a division or a regular "
                              "expression"};
            }
            break;
          case '<':
            if (rest.starts_with("<!--")) {
              settle(i);
              c.js = JS::kLineComment;
              i += 3;
            }
            break;
          case '-':
            if (rest.starts_with("-->") && was != LineStart::kNo) {
              if (was == LineStart::kUnknown)
                throw TextError{i, "a \"-->\" stands where it may or may not start a line of a script"};
              settle(i);
              c.js = JS::kLineComment;
              i += 2;
            }
            break;
          case '#':
            if (rest.starts_with("#!") && (was == LineStart::kScript || was == LineStart::kUnknown)) {
              if (was == LineStart::kUnknown)
                throw TextError{i, "a \"#!\" stands where it may or may not start a script"};
              c.js = JS::kLineComment;
              ++i;
            }
            break;
          case '(': {
            settle(i);
            if (c.parens == kMaxParenDepth)
              throw TextError{i, fmt::format("parentheses are nested more than {} deep in a script", kMaxParenDepth)};
            uint64_t bit = uint64_t{1} << c.parens;
            c.conditionParens = c.afterCondition ? (c.conditionParens | bit) : (c.conditionParens & ~bit);
            ++c.parens;
            c.slash = Slash::kRegexp;
            c.afterCondition = false;
            run = i + 1;
            break;
          }
          case ')': {
            settle(i);
            bool condition = false;
            if (c.parens > 0) {
              --c.parens;
              condition = (c.conditionParens >> c.parens) & 1;
            }
            // After the condition of if, while, for or with a statement
            // starts; after any other parentheses an operand ends.
            c.slash = condition ? Slash::kRegexp : Slash::kDivOp;
            c.afterCondition = false;
            run = i + 1;
            break;
          }
          case '{':
            settle(i);
            if (c.literals > 0) {
              uint16_t& open = c.braces[c.literals - 1];
              if (open == UINT16_MAX) throw TextError{i, "too many braces open in a template literal"};
              ++open;
            }
            c.slash = Slash::kRegexp;
            c.afterCondition = false;
            run = i + 1;
            break;
          case '}':
            settle(i);
            if (c.literals > 0 && c.braces[c.literals - 1] == 0) {
              // The end of a ${} substitution: back in its template literal.
              --c.literals;
              c.js = JS::kTmpl;
              break;
            }
            if (c.literals > 0) --c.braces[c.literals - 1];
            c.slash = Slash::kRegexp;
            c.afterCondition = false;
            run = i + 1;
            break;
          default:
            break;
        }
        break;
      }
      case JS::kDq:
      case JS::kSq:
        if (ch == '\\') {
          unfinished(i);
          ++i;
        } else if ((c.js == JS::kDq && ch == '"') || (c.js == JS::kSq && ch == '\'')) {
          backToCode(i, Slash::kDivOp);
        }
        break;
      case JS::kTmpl:
        if (ch == '\\') {
          unfinished(i);
          ++i;
        } else if (ch == '`') {
          backToCode(i, Slash::kDivOp);
        } else if (ch == '$' && i + 1 < s.size() && s[i + 1] == '{') {
          if (c.literals == kMaxLiteralDepth)
            throw TextError{i, fmt::format("template literals are nested more than {} deep", kMaxLiteralDepth)};
          c.braces[c.literals++] = 0;
          ++i;
          backToCode(i, Slash::kRegexp);
        }
        break;
      case JS::kRegexp:
        if (ch == '\\') {
          unfinished(i);
          ++i;
        } else if (ch == '[' && !charset) {
          charset = true;
          charsetAt = i;
        } else if (ch == ']') {
          charset = false;
        } else if (ch == '/' && !charset) {
          backToCode(i, Slash::kDivOp);
        }
        break;
      case JS::kLineComment:
        if (size_t n = LineTerminatorAt(s, i)) {
          c.js = JS::kCode;
          c.lineStart = LineStart::kLine;
          i += n - 1;
          run = i + 1;
        }
        break;
      case JS::kBlockComment:
        if (LineTerminatorAt(s, i) != 0) {
          // A comment holding a line break counts as one.
          c.lineStart = LineStart::kLine;
        } else if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = JS::kCode;
          ++i;
          run = i + 1;
        }
        break;
    }
  }
  if (c.js == JS::kCode) settle(s.size());
  if (c.js == JS::kRegexp && charset)
    throw TextError{charsetAt, "the text ends inside a character class of a regular expression"};
}

// ---------------------------------------------------------------------------
// Style sheets. Strings and url() are taken for URLs, as they mostly are.

bool IsCSSSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsCSSNameChar(char c) { return IsAlnum(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// Whether s (trailing blanks removed) ends with the keyword as a whole name.
bool EndsWithCSSKeyword(std::string_view s, std::string_view keyword) {
  while (!s.empty() && IsCSSSpace(s.back())) s.remove_suffix(1);
  if (s.size() < keyword.size()) return false;
  size_t at = s.size() - keyword.size();
  if (at > 0 && (IsCSSNameChar(s[at - 1]) || s[at - 1] == '\\')) return false;
  return StartsWithFold(s.substr(at), keyword);
}

void CSSScan(Context& c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (c.css) {
      case CSS::kCode:
        if (ch == '(' && EndsWithCSSKeyword(s.substr(0, i), "url")) {
          size_t j = i + 1;
          while (j < s.size() && IsCSSSpace(s[j])) ++j;
          c.url = URLPart::kNone;
          if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
            c.css = s[j] == '"' ? CSS::kDqURL : CSS::kSqURL;
            i = j;
          } else {
            c.css = CSS::kURL;
            i = j - 1;
          }
        } else if (ch == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*')) {
          c.css = s[i + 1] == '/' ? CSS::kLineComment : CSS::kBlockComment;
          ++i;
        } else if (ch == '"' || ch == '\'') {
          c.css = ch == '"' ? CSS::kDq : CSS::kSq;
          c.url = URLPart::kNone;
        }
        break;
      case CSS::kDq:
      case CSS::kSq:
      case CSS::kDqURL:
      case CSS::kSqURL:
      case CSS::kURL: {
        bool dq = c.css == CSS::kDq || c.css == CSS::kDqURL;
        bool sq = c.css == CSS::kSq || c.css == CSS::kSqURL;
        if (ch == '\\') {
          if (i + 1 == s.size()) throw TextError{i, "a \"\\\" ends the text of a style sheet string"};
          // An escape: up to six hex digits and one blank, or one character.
          size_t j = i + 1;
          uint32_t cp = 0;
          while (j < s.size() && j - i <= 6 && std::isxdigit(static_cast<unsigned char>(s[j]))) {
            cp = cp * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(s[j]))
                                                     ? s[j] - '0'
                                                     : std::tolower(static_cast<unsigned char>(s[j])) - 'a' + 10);
            ++j;
          }
          if (j == i + 1) {
            URLStepChar(c, s[j]);
            i = j;
          } else {
            if (j < s.size() && IsCSSSpace(s[j])) ++j;
            URLStepChar(c, cp < 0x80 ? static_cast<char>(cp) : 'x');
            i = j - 1;
          }
        } else if ((dq && ch == '"') || (sq && ch == '\'') || (c.css == CSS::kURL && (IsCSSSpace(ch) || ch == ')'))) {
          c.css = CSS::kCode;
        } else if ((dq || sq) && (ch == '\n' || ch == '\r' || ch == '\f')) {
          c.css = CSS::kCode;  // a line break ends a string, unfinished
        } else if (c.css == CSS::kURL && c.url == URLPart::kNone && (ch == '"' || ch == '\'')) {
          c.css = ch == '"' ? CSS::kDqURL : CSS::kSqURL;  // url( at the end of the last text
        } else {
          URLStepChar(c, ch);
        }
        break;
      }
      case CSS::kLineComment:
        if (ch == '\n' || ch == '\r' || ch == '\f') c.css = CSS::kCode;
        break;
      case CSS::kBlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.css = CSS::kCode;
          ++i;
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// HTML.

// Resets what is tracked inside an attribute value or element content.
void EnterContent(Context& c, State state, Delim delim, LineStart lineStart) {
  Context fresh;
  fresh.state = state;
  fresh.element = c.element;
  fresh.attr = c.attr;
  fresh.delim = delim;
  fresh.lineStart = lineStart;
  c = std::move(fresh);
}

void EnterTagEnd(Context& c) {
  switch (c.element) {
    case Element::kScript:
      EnterContent(c, State::kScript, Delim::kNone, LineStart::kScript);
      break;
    case Element::kStyle:
      EnterContent(c, State::kStyle, Delim::kNone, LineStart::kNo);
      break;
    case Element::kTextarea:
    case Element::kTitle:
      c = At(State::kRCDATA, c.element);
      break;
    case Element::kMeta:
    case Element::kNone:
      c = Context{};
      break;
  }
}

void EnterValue(Context& c, Delim delim) {
  c.name.clear();
  c.sealed = false;
  EnterContent(c, State::kAttr, delim, LineStart::kLine);
}

// Runs the machine of the attribute's kind over a part of its value.
void ValueScan(Context& c, std::string_view value) {
  switch (c.attr) {
    case AttrType::kURL:
      URLScan(c, value);
      break;
    case AttrType::kJS:
      JSScan(c, value);
      break;
    case AttrType::kCSS:
      CSSScan(c, value);
      break;
    case AttrType::kMetaContent:
      MetaContentScan(c, value);
      break;
    case AttrType::kPlain:
    case AttrType::kSrcset:
      break;
  }
}

// Appends the text, with every "<" (which here starts no tag) as "&lt;".
void AppendWithoutLT(std::string& kept, std::string_view s) {
  for (size_t i = 0;;) {
    size_t lt = s.find('<', i);
    kept.append(s.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
    if (lt == std::string_view::npos) return;
    kept.append("&lt;");
    i = lt + 1;
  }
}

// Reads a name (element or attribute) on from s[i]; `stops` end it.
size_t NameEnd(std::string_view s, size_t i, bool attr) {
  while (i < s.size() && !IsSpace(s[i]) && s[i] != '>' && s[i] != '/' && !(attr && s[i] == '=')) ++i;
  return i;
}

// Feeds the text to the machine; appends what remains of it (the text
// without HTML comments, "<" that starts no tag as "&lt;") to `kept`.
// Throws TextError where the text cannot be read safely.
Context Transition(Context c, std::string_view s, std::string& kept) {
  size_t i = 0;
  while (i < s.size()) {
    switch (c.state) {
      case State::kText: {
        size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
          kept.append(s.substr(i));
          return c;
        }
        kept.append(s.substr(i, lt - i));
        i = lt;
        std::string_view rest = s.substr(i);
        if (rest.starts_with("<!--")) {
          c.state = State::kComment;
          i += 4;
          break;
        }
        size_t nameStart = i + 1;
        bool end = nameStart < s.size() && s[nameStart] == '/';
        if (end) ++nameStart;
        if (nameStart < s.size() && IsAlpha(s[nameStart])) {
          size_t q = NameEnd(s, nameStart, false);
          std::string_view name = s.substr(nameStart, q - nameStart);
          kept.append(s.substr(i, q - i));
          c = At(q == s.size() ? State::kTagName : State::kTag, end ? Element::kNone : ElementOf(name));
          if (q == s.size()) c.name = std::string(end ? "/" : "") + std::string(name);
          i = q;
        } else if (StartsWithFold(rest, "<!doctype")) {
          kept.push_back('<');
          ++i;
        } else {
          kept.append("&lt;");
          ++i;
        }
        break;
      }
      case State::kTagName: {
        size_t q = NameEnd(s, i, false);
        if (q > i) {
          if (c.sealed) throw TextError{i, "an element name goes on after a value written into it"};
          c.name.append(s.substr(i, q - i));
          c.element = c.name.starts_with('/') ? Element::kNone : ElementOf(c.name);
          kept.append(s.substr(i, q - i));
          i = q;
          if (i == s.size()) return c;
        }
        c.state = State::kTag;
        c.name.clear();
        c.sealed = false;
        break;
      }
      case State::kComment: {
        size_t e = s.find("-->", i);
        if (e == std::string_view::npos) return c;
        c.state = State::kText;
        i = e + 3;
        break;
      }
      case State::kTag: {
        char ch = s[i];
        if (IsSpace(ch) || ch == '/') {
          kept.push_back(ch);
          ++i;
        } else if (ch == '>') {
          kept.push_back(ch);
          ++i;
          EnterTagEnd(c);
        } else if (ch == '=') {
          // Browsers would read it as the start of an attribute name.
          throw TextError{i, "a \"=\" stands in a tag where an attribute name should"};
        } else {
          c.state = State::kAttrName;
          c.attr = AttrType::kPlain;
          c.name.clear();
          c.sealed = false;
        }
        break;
      }
      case State::kAttrName: {
        size_t q = NameEnd(s, i, true);
        if (q > i) {
          if (c.sealed) throw TextError{i, "an attribute name goes on after a value written into it"};
          c.name.append(s.substr(i, q - i));
          c.attr = AttrTypeOf(c.name, c.element == Element::kMeta);
          kept.append(s.substr(i, q - i));
          i = q;
          if (i == s.size()) return c;
        }
        c.name.clear();
        c.sealed = false;
        if (s[i] == '=') {
          kept.push_back('=');
          ++i;
          c.state = State::kBeforeValue;
        } else if (IsSpace(s[i])) {
          c.state = State::kAfterName;
        } else {
          c.state = State::kTag;
          c.attr = AttrType::kPlain;
        }
        break;
      }
      case State::kAfterName: {
        char ch = s[i];
        if (IsSpace(ch)) {
          kept.push_back(ch);
          ++i;
        } else if (ch == '=') {
          kept.push_back(ch);
          ++i;
          c.state = State::kBeforeValue;
        } else if (ch == '>' || ch == '/') {
          c.state = State::kTag;
          c.attr = AttrType::kPlain;
        } else {
          c.state = State::kAttrName;
          c.attr = AttrType::kPlain;
          c.name.clear();
        }
        break;
      }
      case State::kBeforeValue: {
        char ch = s[i];
        if (IsSpace(ch)) {
          kept.push_back(ch);
          ++i;
          break;
        }
        if (ch == '>') {
          c.state = State::kTag;
          c.attr = AttrType::kPlain;
          break;
        }
        if (ch == '"' || ch == '\'') {
          EnterValue(c, ch == '"' ? Delim::kDouble : Delim::kSingle);
          kept.push_back(ch);
          ++i;
        } else {
          EnterValue(c, Delim::kSpace);
        }
        break;
      }
      case State::kAttr: {
        size_t e = c.delim == Delim::kDouble   ? s.find('"', i)
                   : c.delim == Delim::kSingle ? s.find('\'', i)
                                               : s.find_first_of(" \t\n\r\f>", i);
        std::string_view value = s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        kept.append(value);
        if (e == std::string_view::npos) {
          // Still inside the value: read it as the browser will, with its
          // character references decoded.
          if (value.find('&') == std::string_view::npos) {
            try {
              ValueScan(c, value);
            } catch (TextError& err) {
              err.at += i;
              throw;
            }
          } else {
            try {
              ValueScan(c, DecodeCharRefs(value));
            } catch (TextError& err) {
              err.at = i;
              throw;
            }
          }
          return c;
        }
        i = e;
        if (c.delim != Delim::kSpace) {
          kept.push_back(s[i]);
          ++i;
        }
        c = At(State::kTag, c.element);
        break;
      }
      case State::kRCDATA:
      case State::kScript:
      case State::kStyle: {
        std::string_view tag = ElementName(c.element);
        size_t e = FindEndTag(s, i, tag);
        std::string_view content = s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        try {
          if (c.state == State::kScript) JSScan(c, content);
          if (c.state == State::kStyle) CSSScan(c, content);
        } catch (TextError& err) {
          err.at += i;
          throw;
        }
        if (c.state == State::kRCDATA)
          AppendWithoutLT(kept, content);
        else
          kept.append(content);
        if (e == std::string_view::npos) return c;
        kept.append(s.substr(e, 2 + tag.size()));
        i = e + 2 + tag.size();
        c = At(State::kTag);
        break;
      }
      case State::kDead:
        return c;
    }
  }
  return c;
}

// Where two branches meet, a place between attributes counts as the start
// of an attribute name, so that `<input {{if .X}}checked{{end}}>` joins;
// so does the end of an element name. "=" followed by a value counts as
// the start of an unquoted value.
Context Nudge(Context c) {
  switch (c.state) {
    case State::kTag:
    case State::kAfterName:
    case State::kTagName:
      c.state = State::kAttrName;
      c.attr = AttrType::kPlain;
      c.name.clear();
      c.sealed = false;
      break;
    case State::kBeforeValue:
      EnterValue(c, Delim::kSpace);
      break;
    default:
      break;
  }
  return c;
}

// Makes the parts that may differ between branches the same in both:
// what cannot be known after the join becomes unknown.
void Blur(Context& a, Context& b) {
  if (a.url != b.url) a.url = b.url = URLPart::kUnknown;
  if (a.slash != b.slash) a.slash = b.slash = Slash::kUnknown;
  if (a.lineStart != b.lineStart) a.lineStart = b.lineStart = LineStart::kUnknown;
  if (a.afterCondition != b.afterCondition) a.afterCondition = b.afterCondition = false;
  if (a.name != b.name || a.sealed != b.sealed) {
    // The name is one of several: nothing may be added to it.
    a.name.clear();
    b.name.clear();
    a.sealed = b.sealed = true;
  }
}

std::optional<Context> Join(Context a, Context b) {
  if (a.state == State::kDead) return b;
  if (b.state == State::kDead) return a;
  Blur(a, b);
  if (a == b) return a;
  Context na = Nudge(a), nb = Nudge(b);
  if (na == a && nb == b) return std::nullopt;
  Blur(na, nb);
  if (na == nb) return na;
  return std::nullopt;
}

std::string_view StateName(State s) {
  switch (s) {
    case State::kText:
      return "HTML text";
    case State::kTagName:
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
      return "a tag";
    case State::kBeforeValue:
    case State::kAttr:
      return "an attribute value";
    case State::kComment:
      return "an HTML comment";
    case State::kRCDATA:
      return "a text element";
    case State::kScript:
      return "a script";
    case State::kStyle:
      return "a style sheet";
    case State::kDead:
      return "unreachable text";
  }
  return "";
}

bool EndsInURLQuery(const Pipeline& pipe) {
  if (pipe.cmds.empty()) return false;
  const Operand& head = pipe.cmds.back().args.front();
  return head.kind == Operand::Kind::kFunction && head.builtin != nullptr && head.name == "urlquery";
}

// The escaper of a value in a URL, by the part it stands in.
Escaper URLEscaper(const Node& n, URLPart part, Escaper start, Escaper path) {
  switch (part) {
    case URLPart::kNone:
    case URLPart::kScheme:
      return start;
    case URLPart::kPreQuery:
      return path;
    case URLPart::kQuery:
      // A value already passed through urlquery is not encoded twice.
      return EndsInURLQuery(n.pipe) ? Escaper::kURLPath : Escaper::kURLQuery;
    case URLPart::kUnknown:
      break;
  }
  throw EscapeError(n.line,
                    fmt::format("{} stands in a part of a URL that depends on the branches before it", n.pipe.source));
}

// The escaper of an action at the context, and the context after it.
void Decide(Node& n, Context& c) {
  n.quote = AttrQuote::kNone;
  switch (c.state) {
    case State::kText:
      n.escaper = Escaper::kHTML;
      return;
    case State::kRCDATA:
      n.escaper = Escaper::kRCDATA;
      return;
    case State::kComment:
      n.escaper = Escaper::kElide;
      return;
    case State::kTagName:
      if (c.sealed)
        throw EscapeError(n.line, fmt::format("{} follows another value in an element name", n.pipe.source));
      n.escaper = Escaper::kElementName;
      n.text = c.name;
      c.sealed = true;
      return;
    case State::kAttrName:
      if (c.sealed)
        throw EscapeError(n.line, fmt::format("{} follows another value in an attribute name", n.pipe.source));
      n.escaper = Escaper::kAttrName;
      n.text = c.name;
      c.sealed = true;
      return;
    case State::kTag:
    case State::kAfterName:
      n.escaper = Escaper::kAttrName;
      n.text.clear();
      c.state = State::kAttrName;
      c.attr = AttrType::kPlain;
      c.name.clear();
      c.sealed = true;
      return;
    case State::kBeforeValue:
      EnterValue(c, Delim::kSpace);
      [[fallthrough]];
    case State::kAttr:
      n.quote = c.delim == Delim::kSpace ? AttrQuote::kUnquoted : AttrQuote::kQuoted;
      break;
    case State::kScript:
    case State::kStyle:
      break;
    case State::kDead:
      n.escaper = Escaper::kElide;
      return;
  }
  AttrType type = c.state == State::kScript ? AttrType::kJS : c.state == State::kStyle ? AttrType::kCSS : c.attr;
  switch (type) {
    case AttrType::kPlain:
      n.escaper = Escaper::kAttr;
      return;
    case AttrType::kURL:
      n.escaper = URLEscaper(n, c.url, Escaper::kURLStart, Escaper::kURLPath);
      return;
    case AttrType::kSrcset:
      n.escaper = Escaper::kSrcset;
      return;
    case AttrType::kMetaContent:
      n.escaper = c.metaURL ? Escaper::kURLStart : Escaper::kAttr;
      return;
    case AttrType::kJS:
      switch (c.js) {
        case JS::kCode:
          n.escaper = Escaper::kJSValue;
          // A value ends an operand: a "/" after it divides.
          c.slash = Slash::kDivOp;
          c.lineStart = LineStart::kNo;
          c.afterCondition = false;
          return;
        case JS::kDq:
        case JS::kSq:
        case JS::kTmpl:
          n.escaper = Escaper::kJSString;
          return;
        case JS::kRegexp:
          n.escaper = Escaper::kJSRegexp;
          return;
        case JS::kLineComment:
        case JS::kBlockComment:
          n.escaper = Escaper::kElide;
          return;
      }
      return;
    case AttrType::kCSS:
      switch (c.css) {
        case CSS::kCode:
          n.escaper = Escaper::kCSSValue;
          return;
        case CSS::kLineComment:
        case CSS::kBlockComment:
          n.escaper = Escaper::kElide;
          return;
        case CSS::kDq:
        case CSS::kSq:
          n.escaper = URLEscaper(n, c.url, Escaper::kCSSStringStart, Escaper::kCSSString);
          return;
        case CSS::kURL:
        case CSS::kDqURL:
        case CSS::kSqURL:
          n.escaper = URLEscaper(n, c.url, Escaper::kURLStart, Escaper::kURLPath);
          return;
      }
      return;
  }
}

// Walks a tree's lists, deciding every action's escaper.
class Walker {
 public:
  Context Walk(std::vector<Node>& list, Context c) {
    for (Node& n : list) {
      switch (n.type) {
        case Node::Type::kText: {
          std::string kept;
          kept.reserve(n.text.size());
          try {
            c = Transition(c, n.text, kept);
          } catch (const TextError& e) {
            auto at = static_cast<std::ptrdiff_t>(std::min(e.at, n.text.size()));
            int line = n.line + static_cast<int>(std::count(n.text.begin(), n.text.begin() + at, '\n'));
            std::string_view excerpt = std::string_view(n.text).substr(static_cast<size_t>(at), 24);
            throw EscapeError(line, fmt::format("{}, at {:?}", e.message, excerpt));
          }
          n.text = std::move(kept);
          break;
        }
        case Node::Type::kAction:
          if (n.pipe.decl.empty()) Decide(n, c);
          break;
        case Node::Type::kIf:
        case Node::Type::kWith: {
          Context a = Walk(n.list, c);
          Context b = Walk(n.elseList, c);
          c = JoinOrFail(a, b, n.line, n.type == Node::Type::kIf ? "if" : "with");
          break;
        }
        case Node::Type::kRange:
          c = Range(n, c);
          break;
        case Node::Type::kTemplate:
          if (c.state != State::kText)
            throw EscapeError(n.line, fmt::format("{{{{template {:?}}}}} is called in {}; templates may only be "
                                                  "called in HTML text",
                                                  n.text, StateName(c.state)));
          break;
        case Node::Type::kBreak:
        case Node::Type::kContinue:
          loops_.back().push_back(Jump{c, n.line, n.type == Node::Type::kBreak});
          return At(State::kDead);
      }
      // What follows a {{break}} or {{continue}} in every branch never runs.
      if (c.state == State::kDead) return c;
    }
    return c;
  }

 private:
  struct Jump {
    Context context;
    int line;
    bool isBreak;
  };

  static Context JoinOrFail(const Context& a, const Context& b, int line, std::string_view what) {
    std::optional<Context> j = Join(a, b);
    if (!j)
      throw EscapeError(line, fmt::format("the branches of {{{{{}}}}} end in different places ({} and {})", what,
                                          StateName(a.state), StateName(b.state)));
    return *j;
  }

  // The body once from `start`, joined with where its {{break}} and
  // {{continue}} leave it.
  Context Body(Node& n, const Context& start) {
    loops_.emplace_back();
    Context end = Walk(n.list, start);
    std::vector<Jump> jumps = std::move(loops_.back());
    loops_.pop_back();
    for (const Jump& j : jumps) {
      std::optional<Context> joined = Join(end, j.context);
      if (!joined)
        throw EscapeError(
            j.line, fmt::format("{{{{{}}}}} leaves the body of {{{{range}}}} in {}, but the body "
                                "ends in {}",
                                j.isBreak ? "break" : "continue", StateName(j.context.state), StateName(end.state)));
      end = *joined;
    }
    return end;
  }

  Context Range(Node& n, const Context& c) {
    Context body = Body(n, c);
    Context start = c;
    if (body != c) {
      // The body may run again: walk it once more from where both meet.
      start = JoinOrFail(c, body, n.line, "range");
      body = Body(n, start);
      if (body != start) {
        std::optional<Context> again = Join(start, body);
        if (!again || *again != start)
          throw EscapeError(n.line, fmt::format("the body of {{{{range}}}} ends in {} but starts in {}",
                                                StateName(body.state), StateName(start.state)));
      }
    }
    Context other = Walk(n.elseList, c);
    return JoinOrFail(start, other, n.line, "range");
  }

  std::vector<std::vector<Jump>> loops_;
};

int LastLine(const std::vector<Node>& list) { return list.empty() ? 1 : list.back().line; }

}  // namespace

AttrType AttrTypeOf(std::string_view rawName, bool inMeta) {
  std::string name = Lower(rawName);
  if (inMeta && name == "content") return AttrType::kMetaContent;
  if (auto colon = name.find(':'); colon != std::string::npos) {
    if (name.starts_with("xmlns")) return AttrType::kURL;
    name = name.substr(colon + 1);
  }
  if (name.starts_with("data-")) name = name.substr(5);
  if (name.starts_with("on")) return AttrType::kJS;
  if (name == "style") return AttrType::kCSS;
  if (name == "srcset") return AttrType::kSrcset;
  static constexpr std::string_view kURLAttrs[] = {
      "action", "archive",  "background", "cite",   "classid", "codebase", "data",   "formaction", "href",
      "icon",   "longdesc", "manifest",   "poster", "profile", "src",      "usemap", "xmlns",      "ping"};
  for (std::string_view u : kURLAttrs)
    if (name == u) return AttrType::kURL;
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos)
    return AttrType::kURL;
  return AttrType::kPlain;
}

bool IsSpecialElement(std::string_view rawName) {
  std::string name = Lower(rawName);
  static constexpr std::string_view kSpecial[] = {"script", "style",   "textarea", "title",    "xmp",
                                                  "iframe", "noembed", "noframes", "noscript", "plaintext",
                                                  "meta",   "svg",     "math"};
  return std::find(std::begin(kSpecial), std::end(kSpecial), name) != std::end(kSpecial);
}

base::Result<void> EscapeTree(Tree& tree) {
  try {
    Context end = Walker().Walk(tree.root, Context{});
    if (end.state != State::kText)
      return base::Errorf("{}: escaping {:?}: the template ends in {}, not in HTML text", LastLine(tree.root),
                          tree.name, StateName(end.state));
    return base::Success();
  } catch (const EscapeError& e) {
    return base::Errorf("{}: escaping {:?}: {}", e.line, tree.name, e.message);
  }
}

}  // namespace vnx::platform::tmpl
