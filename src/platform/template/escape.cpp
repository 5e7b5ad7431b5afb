// Contextual escaping. When a file is parsed, each tree is walked with a
// small HTML state machine fed by the template's text; every action that
// writes a value gets the escaper of the place it stands in. The text
// itself loses its HTML comments on the way.

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/template/template.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

enum class State : uint8_t {
  kText,
  kTag,          // in a tag, between attributes
  kAttrName,     // in an attribute name
  kAfterName,    // after an attribute name, before "=" or the next one
  kBeforeValue,  // after "="
  kAttr,         // in an attribute value
  kComment,      // in <!-- -->
  kRCDATA,       // <textarea>, <title> content
  kScript,       // <script> content
  kStyle,        // <style> content
};
enum class Element : uint8_t { kNone, kScript, kStyle, kTextarea, kTitle };
enum class AttrType : uint8_t { kPlain, kURL, kJS, kCSS };
enum class Delim : uint8_t { kNone, kDouble, kSingle, kSpace };
enum class URLPart : uint8_t { kNone, kPreQuery, kQuery, kUnknown };
enum class JS : uint8_t { kCode, kDq, kSq, kTmpl, kLineComment, kBlockComment };
enum class CSS : uint8_t { kCode, kDq, kSq, kComment };

struct Context {
  State state = State::kText;
  Element element = Element::kNone;
  AttrType attr = AttrType::kPlain;
  Delim delim = Delim::kNone;
  URLPart url = URLPart::kNone;
  JS js = JS::kCode;
  CSS css = CSS::kCode;
  bool operator==(const Context&) const = default;
};

class EscapeError {
 public:
  EscapeError(int line, std::string message) : line(line), message(std::move(message)) {}
  int line;
  std::string message;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Element ElementOf(std::string_view name) {
  std::string n = Lower(name);
  if (n == "script") return Element::kScript;
  if (n == "style") return Element::kStyle;
  if (n == "textarea") return Element::kTextarea;
  if (n == "title") return Element::kTitle;
  return Element::kNone;
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript: return "script";
    case Element::kStyle: return "style";
    case Element::kTextarea: return "textarea";
    case Element::kTitle: return "title";
    case Element::kNone: break;
  }
  return "";
}

AttrType AttrTypeOf(std::string_view rawName) {
  std::string name = Lower(rawName);
  if (auto colon = name.find(':'); colon != std::string::npos) {
    if (name.starts_with("xmlns")) return AttrType::kURL;
    name = name.substr(colon + 1);
  }
  if (name.starts_with("data-")) name = name.substr(5);
  if (name.starts_with("on")) return AttrType::kJS;
  if (name == "style") return AttrType::kCSS;
  static constexpr std::string_view kURLAttrs[] = {
      "action", "archive", "background", "cite",   "classid", "codebase", "data",     "formaction",
      "href",   "icon",    "longdesc",   "manifest", "poster", "profile",  "src",      "srcset",
      "usemap", "xmlns",   "ping"};
  for (std::string_view u : kURLAttrs)
    if (name == u) return AttrType::kURL;
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos)
    return AttrType::kURL;
  return AttrType::kPlain;
}

// Finds "</name" (any case) followed by white space, "/" or ">".
size_t FindEndTag(std::string_view s, size_t from, std::string_view name) {
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 1)) {
    if (i + 2 + name.size() > s.size()) return std::string_view::npos;
    bool match = true;
    for (size_t k = 0; k < name.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(s[i + 2 + k])) != name[k]) match = false;
    if (!match) continue;
    size_t after = i + 2 + name.size();
    if (after == s.size() || IsSpace(s[after]) || s[after] == '/' || s[after] == '>') return i;
  }
  return std::string_view::npos;
}

void JSStep(Context& c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (c.js) {
      case JS::kCode:
        if (ch == '"') c.js = JS::kDq;
        else if (ch == '\'') c.js = JS::kSq;
        else if (ch == '`') c.js = JS::kTmpl;
        else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '/') { c.js = JS::kLineComment; ++i; }
        else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') { c.js = JS::kBlockComment; ++i; }
        break;
      case JS::kDq:
      case JS::kSq:
      case JS::kTmpl:
        if (ch == '\\') ++i;
        else if ((c.js == JS::kDq && ch == '"') || (c.js == JS::kSq && ch == '\'') || (c.js == JS::kTmpl && ch == '`'))
          c.js = JS::kCode;
        break;
      case JS::kLineComment:
        if (ch == '\n' || ch == '\r') c.js = JS::kCode;
        break;
      case JS::kBlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') { c.js = JS::kCode; ++i; }
        break;
    }
  }
}

void CSSStep(Context& c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (c.css) {
      case CSS::kCode:
        if (ch == '"') c.css = CSS::kDq;
        else if (ch == '\'') c.css = CSS::kSq;
        else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') { c.css = CSS::kComment; ++i; }
        break;
      case CSS::kDq:
      case CSS::kSq:
        if (ch == '\\') ++i;
        else if ((c.css == CSS::kDq && ch == '"') || (c.css == CSS::kSq && ch == '\'')) c.css = CSS::kCode;
        break;
      case CSS::kComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') { c.css = CSS::kCode; ++i; }
        break;
    }
  }
}

void URLStep(Context& c, std::string_view s) {
  for (char ch : s) {
    if (ch == '?' || ch == '#') c.url = URLPart::kQuery;
    else if (c.url == URLPart::kNone) c.url = URLPart::kPreQuery;
  }
}

void AttrValueStep(Context& c, std::string_view s) {
  switch (c.attr) {
    case AttrType::kURL: URLStep(c, s); break;
    case AttrType::kJS: JSStep(c, s); break;
    case AttrType::kCSS: CSSStep(c, s); break;
    case AttrType::kPlain: break;
  }
}

void EnterTagEnd(Context& c) {
  switch (c.element) {
    case Element::kScript: c = Context{State::kScript, Element::kScript}; break;
    case Element::kStyle: c = Context{State::kStyle, Element::kStyle}; break;
    case Element::kTextarea:
    case Element::kTitle: c = Context{State::kRCDATA, c.element}; break;
    case Element::kNone: c = Context{}; break;
  }
}

// Feeds the text to the machine; appends what remains of it (the text
// without HTML comments) to `kept`.
Context Transition(Context c, std::string_view s, std::string& kept) {
  size_t i = 0;
  std::string name;  // the attribute name being read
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
        if (s.substr(i).starts_with("<!--")) {
          c.state = State::kComment;
          i += 4;
          break;
        }
        size_t nameStart = i + 1;
        bool end = nameStart < s.size() && s[nameStart] == '/';
        if (end) ++nameStart;
        if (nameStart < s.size() && IsAlpha(s[nameStart])) {
          size_t q = nameStart;
          while (q < s.size() && !IsSpace(s[q]) && s[q] != '>' && s[q] != '/') ++q;
          kept.append(s.substr(i, q - i));
          c = Context{State::kTag, end ? Element::kNone : ElementOf(s.substr(nameStart, q - nameStart))};
          i = q;
        } else {
          kept.push_back('<');
          ++i;
        }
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
        } else {
          c.state = State::kAttrName;
          c.attr = AttrType::kPlain;
          name.clear();
        }
        break;
      }
      case State::kAttrName: {
        size_t q = i;
        while (q < s.size() && !IsSpace(s[q]) && s[q] != '=' && s[q] != '>' && s[q] != '/') ++q;
        name.append(s.substr(i, q - i));
        kept.append(s.substr(i, q - i));
        i = q;
        if (!name.empty()) c.attr = AttrTypeOf(name);
        if (i == s.size()) return c;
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
        name.clear();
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
          name.clear();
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
        c.state = State::kAttr;
        c.url = URLPart::kNone;
        c.js = JS::kCode;
        c.css = CSS::kCode;
        if (ch == '"' || ch == '\'') {
          c.delim = ch == '"' ? Delim::kDouble : Delim::kSingle;
          kept.push_back(ch);
          ++i;
        } else {
          c.delim = Delim::kSpace;
        }
        break;
      }
      case State::kAttr: {
        size_t e = c.delim == Delim::kDouble   ? s.find('"', i)
                   : c.delim == Delim::kSingle ? s.find('\'', i)
                                               : s.find_first_of(" \t\n\r\f>", i);
        std::string_view value = s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        AttrValueStep(c, value);
        kept.append(value);
        if (e == std::string_view::npos) return c;
        i = e;
        if (c.delim != Delim::kSpace) {
          kept.push_back(s[i]);
          ++i;
        }
        c = Context{State::kTag, c.element};
        break;
      }
      case State::kRCDATA:
      case State::kScript:
      case State::kStyle: {
        std::string_view tag = ElementName(c.element);
        size_t e = FindEndTag(s, i, tag);
        std::string_view content = s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
        if (c.state == State::kScript) JSStep(c, content);
        if (c.state == State::kStyle) CSSStep(c, content);
        kept.append(content);
        if (e == std::string_view::npos) return c;
        kept.append(s.substr(e, 2 + tag.size()));
        i = e + 2 + tag.size();
        c = Context{State::kTag, Element::kNone};
        break;
      }
    }
  }
  return c;
}

// The place between attributes counts as the start of an attribute name,
// so that `<input {{if .X}}checked{{end}}>` joins.
Context Nudge(Context c) {
  if (c.state == State::kTag || c.state == State::kAfterName) {
    c.state = State::kAttrName;
    c.attr = AttrType::kPlain;
  }
  return c;
}

std::optional<Context> Join(Context a, Context b) {
  if (a == b) return a;
  Context c = a;
  c.url = b.url;
  if (c == b) {
    c.url = URLPart::kUnknown;
    return c;
  }
  Context na = Nudge(a), nb = Nudge(b);
  if (na != a || nb != b) return Join(na, nb);
  return std::nullopt;
}

std::string_view StateName(State s) {
  switch (s) {
    case State::kText: return "HTML text";
    case State::kTag: case State::kAttrName: case State::kAfterName: return "a tag";
    case State::kBeforeValue: case State::kAttr: return "an attribute value";
    case State::kComment: return "an HTML comment";
    case State::kRCDATA: return "a text element";
    case State::kScript: return "a script";
    case State::kStyle: return "a style sheet";
  }
  return "";
}

bool EndsInURLQuery(const Pipeline& pipe) {
  if (pipe.cmds.empty()) return false;
  const Operand& head = pipe.cmds.back().args.front();
  return head.kind == Operand::Kind::kFunction && head.builtin != nullptr && head.name == "urlquery";
}

// The escaper of an action at the context, and the context after it.
void Decide(Node& n, Context& c) {
  n.quote = AttrQuote::kNone;
  switch (c.state) {
    case State::kText: n.escaper = Escaper::kHTML; return;
    case State::kRCDATA: n.escaper = Escaper::kRCDATA; return;
    case State::kComment: n.escaper = Escaper::kElide; return;
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
      n.escaper = Escaper::kAttrName;
      c.state = State::kAttrName;
      c.attr = AttrType::kPlain;
      return;
    case State::kBeforeValue:
      c.state = State::kAttr;
      c.delim = Delim::kSpace;
      c.url = URLPart::kNone;
      c.js = JS::kCode;
      c.css = CSS::kCode;
      [[fallthrough]];
    case State::kAttr:
      n.quote = c.delim == Delim::kSpace ? AttrQuote::kUnquoted : AttrQuote::kQuoted;
      break;
    case State::kScript:
    case State::kStyle:
      break;
  }
  AttrType type = c.state == State::kScript ? AttrType::kJS : c.state == State::kStyle ? AttrType::kCSS : c.attr;
  switch (type) {
    case AttrType::kPlain: n.escaper = Escaper::kAttr; return;
    case AttrType::kURL:
      switch (c.url) {
        case URLPart::kNone: n.escaper = Escaper::kURLStart; c.url = URLPart::kPreQuery; return;
        case URLPart::kPreQuery: n.escaper = Escaper::kURLPath; return;
        case URLPart::kQuery:
          // A value already passed through urlquery is not encoded twice.
          n.escaper = EndsInURLQuery(n.pipe) ? Escaper::kURLPath : Escaper::kURLQuery;
          return;
        case URLPart::kUnknown:
          throw EscapeError(n.line, fmt::format("{:?} is in an ambiguous part of a URL", n.pipe.source));
      }
      return;
    case AttrType::kJS:
      n.escaper = c.js == JS::kCode                                           ? Escaper::kJSValue
                  : (c.js == JS::kLineComment || c.js == JS::kBlockComment) ? Escaper::kElide
                                                                            : Escaper::kJSString;
      return;
    case AttrType::kCSS:
      n.escaper = c.css == CSS::kCode ? Escaper::kCSSValue : c.css == CSS::kComment ? Escaper::kElide : Escaper::kCSSString;
      return;
  }
}

Context JoinOrFail(Context a, Context b, int line, std::string_view what) {
  std::optional<Context> j = Join(a, b);
  if (!j) throw EscapeError(line, fmt::format("the branches of {{{{{}}}}} end in different places ({} and {})", what,
                                              StateName(a.state), StateName(b.state)));
  return *j;
}

Context Walk(std::vector<Node>& list, Context c) {
  for (Node& n : list) {
    switch (n.type) {
      case Node::Type::kText: {
        std::string kept;
        kept.reserve(n.text.size());
        c = Transition(c, n.text, kept);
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
      case Node::Type::kRange: {
        Context body = Walk(n.list, c);
        if (body != c) {
          // The body may run again: walk it once more from where both meet.
          Context start = JoinOrFail(c, body, n.line, "range");
          body = Walk(n.list, start);
          if (body != start)
            throw EscapeError(n.line, fmt::format("the body of {{{{range}}}} ends in {} but starts in {}",
                                                  StateName(body.state), StateName(start.state)));
          c = start;
        }
        Context other = Walk(n.elseList, c);
        c = JoinOrFail(body, other, n.line, "range");
        break;
      }
      case Node::Type::kTemplate:
        if (c.state != State::kText)
          throw EscapeError(n.line, fmt::format("{{{{template {:?}}}}} is called in {}; templates may only be "
                                                "called in HTML text",
                                                n.text, StateName(c.state)));
        break;
      case Node::Type::kBreak:
      case Node::Type::kContinue:
        break;
    }
  }
  return c;
}

int LastLine(const std::vector<Node>& list) { return list.empty() ? 1 : list.back().line; }

}  // namespace

base::Result<void> EscapeTree(Tree& tree) {
  try {
    Context end = Walk(tree.root, Context{});
    if (end.state != State::kText)
      return base::Errorf("{}: template {:?} ends in {}, not in HTML text", LastLine(tree.root), tree.name,
                          StateName(end.state));
    return base::Success();
  } catch (const EscapeError& e) {
    return base::Errorf("{}: {}", e.line, e.message);
  }
}

}  // namespace vnx::platform::tmpl
