#include "platform/sanitize/nesting.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gumbo.h>

#include "platform/base/html.h"
#include "platform/sanitize/ascii.h"

namespace vnx::platform::sanitize {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// ---------------------------------------------------------------------------
// Element categories of the HTML tree builder

bool IsVoidInTree(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_ISINDEX:  // becomes a small form that is closed at once
      return true;
    default:
      return false;
  }
}

bool IsFormatting(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
      return true;
    default:
      return false;
  }
}

// Elements that push a marker onto the list of active formatting elements.
bool PushesMarker(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TH:
      return true;
    default:
      return false;
  }
}

bool IsHeading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

// The start tags that close an open "p" first.
bool ClosesParagraph(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
      return true;
    default:
      return false;
  }
}

// The end tags of these close the element when it is in scope, with
// everything opened inside it.
bool IsBlockEnd(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
      return true;
    default:
      return false;
  }
}

// Elements of the "special" category, which stop the search of an end tag
// of an ordinary element.
bool IsSpecial(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_XMP:
      return true;
    default:
      return false;
  }
}

// Foreign elements inside which the HTML rules apply again.
bool IsIntegrationPoint(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_MI:
    case GUMBO_TAG_MO:
    case GUMBO_TAG_MN:
    case GUMBO_TAG_MS:
    case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
    case GUMBO_TAG_FOREIGNOBJECT:
    case GUMBO_TAG_DESC:
    case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

// HTML start tags that end foreign content.
bool BreaksOutOfForeignContent(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
      return true;
    default:
      return false;
  }
}

enum class TextKind { kNone, kRcdata, kRawText, kPlainText };

// How the tokenizer reads the content of an HTML element.
TextKind ContentKind(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TITLE:
      return TextKind::kRcdata;
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      return TextKind::kRawText;
    case GUMBO_TAG_PLAINTEXT:
      return TextKind::kPlainText;
    default:
      return TextKind::kNone;
  }
}

// ---------------------------------------------------------------------------
// Tokens

struct Tag {
  size_t begin = 0;  // "<"
  size_t end = 0;    // after ">"
  std::string name;  // lower case
  GumboTag id = GUMBO_TAG_UNKNOWN;
  bool isEnd = false;
  bool selfClosing = false;
  size_t cutAt = kNone;  // start of the first attribute beyond the limit
};

// Reads the tag that starts at html[pos] ("<" and a letter, or "</" and a
// letter). Gives false when the input ends inside it: the tokenizer then
// drops it.
bool ReadTag(std::string_view html, size_t pos, size_t maxAttributes, Tag& tag) {
  const size_t n = html.size();
  tag = Tag{};
  tag.begin = pos;
  size_t i = pos + 1;
  if (html[i] == '/') {
    tag.isEnd = true;
    ++i;
  }
  while (i < n && !ascii::IsSpace(html[i]) && html[i] != '/' && html[i] != '>') tag.name += ascii::Lower(html[i++]);
  size_t attributes = 0;
  while (true) {
    while (i < n && (ascii::IsSpace(html[i]) || html[i] == '/')) {
      if (html[i] == '/' && i + 1 < n && html[i + 1] == '>') tag.selfClosing = true;
      ++i;
    }
    if (i >= n) return false;
    if (html[i] == '>') break;
    tag.selfClosing = false;
    const size_t start = i++;
    while (i < n && !ascii::IsSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    while (i < n && ascii::IsSpace(html[i])) ++i;
    if (i < n && html[i] == '=') {
      ++i;
      while (i < n && ascii::IsSpace(html[i])) ++i;
      if (i < n && (html[i] == '"' || html[i] == '\'')) {
        const size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      } else {
        while (i < n && !ascii::IsSpace(html[i]) && html[i] != '>') ++i;
      }
    }
    if (++attributes == maxAttributes + 1) tag.cutAt = start;
  }
  tag.end = i + 1;
  tag.id = gumbo_tagn_enum(tag.name.data(), static_cast<unsigned>(tag.name.size()));
  return true;
}

// The position of the end tag that closes raw text of the element, or the
// end of the input.
size_t FindRawTextEnd(std::string_view html, size_t pos, std::string_view name) {
  while ((pos = html.find("</", pos)) != std::string_view::npos) {
    const size_t after = pos + 2 + name.size();
    if (after <= html.size()) {
      bool same = true;
      for (size_t k = 0; k < name.size() && same; ++k) same = ascii::Lower(html[pos + 2 + k]) == name[k];
      if (same && (after == html.size() || ascii::IsSpace(html[after]) || html[after] == '/' || html[after] == '>')) {
        return pos;
      }
    }
    pos += 2;
  }
  return html.size();
}

// The end of a comment, doctype or other markup declaration starting at
// html[pos] ("<!", "<?", "</" and no letter).
size_t SkipDeclaration(std::string_view html, size_t pos) {
  if (html.substr(pos).starts_with("<!--")) {
    const size_t body = pos + 4;
    if (html.substr(body).starts_with(">")) return body + 1;
    if (html.substr(body).starts_with("->")) return body + 2;
    for (size_t i = body; (i = html.find("--", i)) != std::string_view::npos; ++i) {
      if (html.substr(i + 2).starts_with(">")) return i + 3;
      if (html.substr(i + 2).starts_with("!>")) return i + 4;
    }
    return html.size();
  }
  const size_t close = html.find('>', pos + 2);
  return close == std::string_view::npos ? html.size() : close + 1;
}

// ---------------------------------------------------------------------------
// The estimate of the parser's stack of open elements and list of active
// formatting elements.

struct Node {
  GumboTag id;
  std::string name;
  bool foreign;
  size_t entry;  // its place in the list of formatting elements, or kNone
};

struct Entry {
  bool marker;
  GumboTag id;
  std::string name;
  bool open;  // its element is on the stack
  // Three equal elements opened after this one may have made the parser
  // forget it (the "Noah's Ark" rule, which compares attributes too).
  int later = 0;
};

// Matches the HTML element of this tag (and name, for unknown tags).
struct Is {
  GumboTag id;
  const std::string& name;
  bool operator()(const Node& n) const {
    return !n.foreign && n.id == id && (id != GUMBO_TAG_UNKNOWN || n.name == name);
  }
};

enum class Scope { kDefault, kButton, kListItem, kTable };

class Model {
 public:
  explicit Model(const NestingLimits& limits) : limits_(limits) {}

  size_t Depth() const { return stack_.size(); }
  bool FormattingFull() const { return entries_.size() >= limits_.maxFormatting; }
  bool InForeignContent() const {
    return !stack_.empty() && stack_.back().foreign && !IsIntegrationPoint(stack_.back().id);
  }
  // Whether the tokenizer surely reads the content of a raw-text element
  // ("style", "textarea", …) as text: not so in foreign content, and not
  // known any more once a foreign element was closed by the rules of HTML,
  // which the estimate may have applied where the parser did not.
  bool RawTextKnown() const { return foreign_ == 0 && !foreignUncertain_; }

  // Whether the start tag would push an element, as far as the limits go.
  bool Pushes(const Tag& tag) const {
    if (InForeignContent() && !BreaksOutOfForeignContent(tag.id)) return true;
    if (IsVoidInTree(tag.id)) return false;
    if ((tag.id == GUMBO_TAG_SVG || tag.id == GUMBO_TAG_MATH) && tag.selfClosing) return false;
    return true;
  }

  void Text() {
    if (!InForeignContent() && !InSelect()) Reconstruct();
  }

  // Gives whether it opened an HTML element for the tag.
  bool Start(const Tag& tag) {
    if (InForeignContent()) {
      if (!BreaksOutOfForeignContent(tag.id)) {
        Push(tag.id, tag.name, true);
        return false;
      }
      size_t i = stack_.size();
      while (i > 0 && stack_[i - 1].foreign && !IsIntegrationPoint(stack_[i - 1].id)) --i;
      PopForeign(i);
    }
    const GumboTag t = tag.id;
    if (InSelect()) {
      switch (t) {
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_TEMPLATE:
          break;
        case GUMBO_TAG_SELECT:
          CloseIfInScope(GUMBO_TAG_SELECT, Scope::kDefault);
          return false;
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_TEXTAREA:
          CloseIfInScope(GUMBO_TAG_SELECT, Scope::kDefault);
          break;
        default:
          if (!IsTablePart(t) && t != GUMBO_TAG_TABLE) return false;  // ignored inside a select
          CloseIfInScope(GUMBO_TAG_SELECT, Scope::kDefault);
          break;
      }
    }
    if (IsTablePart(t) && !HasTable()) return false;  // ignored outside a table
    // A second html, head or body adds its attributes to the first one.
    if (t == GUMBO_TAG_HTML || t == GUMBO_TAG_HEAD || t == GUMBO_TAG_BODY) return false;
    if (t == GUMBO_TAG_TABLE && InTableContext()) CloseIfInScope(GUMBO_TAG_TABLE, Scope::kTable);
    if (t == GUMBO_TAG_LI || t == GUMBO_TAG_DD || t == GUMBO_TAG_DT) {
      for (size_t i = stack_.size(); i-- > 0;) {
        const Node& node = stack_[i];
        const bool match = !node.foreign && (t == GUMBO_TAG_LI ? node.id == GUMBO_TAG_LI
                                                               : node.id == GUMBO_TAG_DD || node.id == GUMBO_TAG_DT);
        if (match) {
          PopTo(i);
          break;
        }
        if (!node.foreign && IsSpecial(node.id) && node.id != GUMBO_TAG_ADDRESS && node.id != GUMBO_TAG_DIV &&
            node.id != GUMBO_TAG_P) {
          break;
        }
      }
    }
    if (ClosesParagraph(t)) CloseIfInScope(GUMBO_TAG_P, Scope::kButton);
    if (IsHeading(t) && !stack_.empty() && !stack_.back().foreign && IsHeading(stack_.back().id)) Pop();
    switch (t) {
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        CloseCellIfOpen();
        break;
      case GUMBO_TAG_TR:
        CloseCellIfOpen();
        CloseIfInScope(GUMBO_TAG_TR, Scope::kTable);
        break;
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        CloseCellIfOpen();
        CloseIfInScope(GUMBO_TAG_TR, Scope::kTable);
        for (GumboTag section : {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}) {
          CloseIfInScope(section, Scope::kTable);
        }
        break;
      case GUMBO_TAG_OPTION:
        if (TopIs(GUMBO_TAG_OPTION)) Pop();
        break;
      case GUMBO_TAG_OPTGROUP:
        if (TopIs(GUMBO_TAG_OPTION)) Pop();
        if (TopIs(GUMBO_TAG_OPTGROUP)) Pop();
        break;
      case GUMBO_TAG_BUTTON:
        CloseIfInScope(GUMBO_TAG_BUTTON, Scope::kDefault);
        break;
      case GUMBO_TAG_A:
      case GUMBO_TAG_NOBR:
        if (FindEntry(t, tag.name) != kNone) EndFormatting(t, tag.name);
        break;
      default:
        break;
    }
    Reconstruct();
    if (!Pushes(tag)) return false;
    Push(t, tag.name, t == GUMBO_TAG_SVG || t == GUMBO_TAG_MATH);
    if (IsFormatting(t)) {
      for (size_t e = entries_.size(); e-- > 0 && !entries_[e].marker;) {
        if (entries_[e].id == t) ++entries_[e].later;
      }
      entries_.push_back({false, t, tag.name, true});
      stack_.back().entry = entries_.size() - 1;
    } else if (PushesMarker(t)) {
      entries_.push_back({true, t, {}, false});
    }
    return true;
  }

  void End(const Tag& tag) {
    const GumboTag t = tag.id;
    // Foreign elements close by name; an HTML element on the way hands the
    // tag to the HTML rules.
    if (InForeignContent()) {
      for (size_t i = stack_.size(); i-- > 0 && stack_[i].foreign;) {
        if (stack_[i].name == tag.name) {
          PopForeign(i);
          return;
        }
      }
    }
    if (InSelect() && t != GUMBO_TAG_OPTION && t != GUMBO_TAG_OPTGROUP && t != GUMBO_TAG_SELECT &&
        t != GUMBO_TAG_TEMPLATE) {
      return;  // ignored inside a select
    }
    switch (t) {
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_HTML:
        return;
      case GUMBO_TAG_BR:
        Reconstruct();
        return;
      case GUMBO_TAG_P:
        CloseIfInScope(t, Scope::kButton);
        return;
      case GUMBO_TAG_LI:
        CloseIfInScope(t, Scope::kListItem);
        return;
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: {
        const size_t i = FindInScope([](const Node& n) { return !n.foreign && IsHeading(n.id); }, Scope::kDefault);
        if (i != kNone) PopTo(i);
        return;
      }
      case GUMBO_TAG_FORM: {
        const size_t i = FindInScope(Is{t, tag.name}, Scope::kDefault);
        if (i != kNone) Remove(i);
        return;
      }
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TR:
        CloseIfInScope(t, Scope::kTable);
        return;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_CAPTION:
        if (CloseIfInScope(t, Scope::kTable)) ClearToMarker();
        return;
      case GUMBO_TAG_APPLET:
      case GUMBO_TAG_MARQUEE:
      case GUMBO_TAG_OBJECT:
      case GUMBO_TAG_TEMPLATE:
        if (CloseIfInScope(t, Scope::kDefault)) ClearToMarker();
        return;
      case GUMBO_TAG_SELECT:
        // Inside a select the parser ignores most tags, which the estimate
        // keeps; they go with it.
        CloseIfInScope(t, Scope::kDefault);
        return;
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
      case GUMBO_TAG_COLGROUP:
        if (TopIs(t)) Pop();
        return;
      default:
        break;
    }
    if (IsBlockEnd(t)) {
      CloseIfInScope(t, Scope::kDefault);
    } else if (IsFormatting(t)) {
      EndFormatting(t, tag.name);
    } else {
      EndOrdinary(t, tag.name);
    }
  }

 private:
  static bool IsTablePart(GumboTag t) {
    switch (t) {
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TR:
        return true;
      default:
        return false;
    }
  }

  bool HasTable() const {
    return std::any_of(stack_.begin(), stack_.end(),
                       [](const Node& n) { return !n.foreign && n.id == GUMBO_TAG_TABLE; });
  }

  // The parser is in one of its table modes, where a new table closes the
  // open one: the nearest table part below the current node is a table or
  // a part that holds rows, not a cell. Elements above it were moved out of
  // the table ("foster parented") and leave the mode as it is.
  bool InTableContext() const {
    for (size_t i = stack_.size(); i-- > 0;) {
      const Node& n = stack_[i];
      if (n.foreign) return false;
      switch (n.id) {
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
          return true;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HTML:
          return false;
        default:
          break;
      }
    }
    return false;
  }

  // The parser reads the content of a select, where it ignores most tags:
  // the nearest element below the current node that decides the parser's
  // mode is a select.
  bool InSelect() const {
    for (size_t i = stack_.size(); i-- > 0;) {
      const Node& n = stack_[i];
      if (n.foreign) return false;
      switch (n.id) {
        case GUMBO_TAG_SELECT:
          return true;
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HTML:
          return false;
        default:
          break;
      }
    }
    return false;
  }

  bool TopIs(GumboTag t) const { return !stack_.empty() && !stack_.back().foreign && stack_.back().id == t; }

  static bool IsBoundary(const Node& n, Scope scope) {
    if (n.foreign) return IsIntegrationPoint(n.id);
    switch (scope) {
      case Scope::kTable:
        return n.id == GUMBO_TAG_HTML || n.id == GUMBO_TAG_TABLE || n.id == GUMBO_TAG_TEMPLATE;
      case Scope::kListItem:
        if (n.id == GUMBO_TAG_OL || n.id == GUMBO_TAG_UL) return true;
        break;
      case Scope::kButton:
        if (n.id == GUMBO_TAG_BUTTON) return true;
        break;
      case Scope::kDefault:
        break;
    }
    switch (n.id) {
      case GUMBO_TAG_APPLET:
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_MARQUEE:
      case GUMBO_TAG_OBJECT:
      case GUMBO_TAG_TEMPLATE:
        return true;
      default:
        return false;
    }
  }

  template <class Match>
  size_t FindInScope(Match match, Scope scope) const {
    for (size_t i = stack_.size(); i-- > 0;) {
      if (match(stack_[i])) return i;
      if (IsBoundary(stack_[i], scope)) return kNone;
    }
    return kNone;
  }

  bool CloseIfInScope(GumboTag t, Scope scope) {
    static const std::string kNoName;
    const size_t i = FindInScope(Is{t, kNoName}, scope);
    if (i == kNone) return false;
    PopTo(i);
    return true;
  }

  void CloseCellIfOpen() {
    if (CloseIfInScope(GUMBO_TAG_TD, Scope::kTable) || CloseIfInScope(GUMBO_TAG_TH, Scope::kTable)) ClearToMarker();
  }

  void Push(GumboTag t, const std::string& name, bool foreign) {
    stack_.push_back({t, name, foreign, kNone});
    if (foreign) ++foreign_;
  }

  void Pop() {
    const Node& node = stack_.back();
    if (node.entry != kNone) entries_[node.entry].open = false;
    if (node.foreign) {
      --foreign_;
      if (!foreignRules_) foreignUncertain_ = true;
    }
    stack_.pop_back();
  }

  // Pops by the rules of foreign content, which the estimate follows as the
  // parser does.
  void PopForeign(size_t i) {
    foreignRules_ = true;
    PopTo(i);
    foreignRules_ = false;
  }

  // Pops the element at index i and everything above it.
  void PopTo(size_t i) {
    while (stack_.size() > i) Pop();
  }

  // Takes the element at index i out of the stack, leaving those above.
  void Remove(size_t i) {
    if (stack_[i].entry != kNone) entries_[stack_[i].entry].open = false;
    if (stack_[i].foreign) {
      --foreign_;
      foreignUncertain_ = true;
    }
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void EraseEntry(size_t e) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(e));
    for (Node& node : stack_) {
      if (node.entry == e) {
        node.entry = kNone;
      } else if (node.entry != kNone && node.entry > e) {
        --node.entry;
      }
    }
  }

  void ClearToMarker() {
    while (!entries_.empty()) {
      const bool marker = entries_.back().marker;
      EraseEntry(entries_.size() - 1);
      if (marker) break;
    }
  }

  // The last formatting element of this name after the last marker.
  size_t FindEntry(GumboTag t, const std::string& name) const {
    for (size_t e = entries_.size(); e-- > 0;) {
      if (entries_[e].marker) return kNone;
      if (entries_[e].id == t && (t != GUMBO_TAG_UNKNOWN || entries_[e].name == name)) return e;
    }
    return kNone;
  }

  // Reopens the formatting elements that were closed by the end of an
  // element they were in.
  void Reconstruct() {
    if (entries_.empty() || entries_.back().marker || entries_.back().open) return;
    size_t first = entries_.size() - 1;
    while (first > 0 && !entries_[first - 1].marker && !entries_[first - 1].open) --first;
    for (size_t e = first; e < entries_.size(); ++e) {
      stack_.push_back({entries_[e].id, entries_[e].name, false, e});
      entries_[e].open = true;
    }
  }

  // The end tag of a formatting element. When a block was opened inside it,
  // the parser moves the element instead of closing anything, so the depth
  // stays as it is. Without an entry in the list the parser closes only a
  // current node of that name and otherwise ignores the tag; an entry it may
  // have forgotten is left alone too.
  void EndFormatting(GumboTag t, const std::string& name) {
    const size_t e = FindEntry(t, name);
    if (e == kNone) {
      if (TopIs(t) && stack_.back().entry == kNone) Pop();
      return;
    }
    if (entries_[e].later >= 3) return;
    if (!entries_[e].open) {
      EraseEntry(e);
      return;
    }
    size_t i = stack_.size();
    while (i-- > 0 && stack_[i].entry != e) {
    }
    if (FindInScope([e](const Node& n) { return n.entry == e; }, Scope::kDefault) == kNone) return;
    for (size_t k = i + 1; k < stack_.size(); ++k) {
      if (stack_[k].foreign || IsSpecial(stack_[k].id)) return;
    }
    PopTo(i);
    EraseEntry(e);
  }

  void EndOrdinary(GumboTag t, const std::string& name) {
    for (size_t i = stack_.size(); i-- > 0;) {
      const Node& node = stack_[i];
      if (!node.foreign && node.id == t && (t != GUMBO_TAG_UNKNOWN || node.name == name)) {
        PopTo(i);
        return;
      }
      if (node.foreign || IsSpecial(node.id)) return;
    }
  }

  const NestingLimits& limits_;
  std::vector<Node> stack_;
  std::vector<Entry> entries_;
  size_t foreign_ = 0;  // foreign elements on the stack
  bool foreignRules_ = false;
  bool foreignUncertain_ = false;
};

class Limiter {
 public:
  Limiter(std::string& out, std::string_view html, const NestingLimits& limits, SkipsContent skips, const void* context)
      : out_(out), html_(html), limits_(limits), skips_(skips), context_(context), model_(limits) {}

  void Run() {
    const size_t n = html_.size();
    size_t pos = 0;
    Tag tag;
    while (pos < n) {
      const size_t lt = html_.find('<', pos);
      if (lt != pos) {
        if (removing_.empty()) {
          model_.Text();
        } else {
          Drop(pos, std::min(lt, n));
        }
        if (lt == std::string_view::npos) break;
      }
      pos = lt;
      const char next = pos + 1 < n ? html_[pos + 1] : '\0';
      const bool endTag = next == '/' && pos + 2 < n && ascii::IsLetter(html_[pos + 2]);
      if (!ascii::IsLetter(next) && !endTag) {
        if (next == '!' || next == '?' || next == '/') {
          const size_t end = SkipDeclaration(html_, pos);
          if (!removing_.empty()) Drop(pos, end);
          pos = end;
        } else if (removing_.empty()) {
          model_.Text();
          ++pos;
        } else {
          Drop(pos, pos + 1);
          ++pos;
        }
        continue;
      }
      if (!ReadTag(html_, pos, limits_.maxAttributes, tag)) {
        if (!removing_.empty()) Drop(pos, n);
        break;  // the parser drops a tag cut off by the end of the input
      }
      pos = tag.isEnd ? End(tag) : Start(tag);
    }
    Flush(n);
  }

 private:
  // Handles a start tag and gives the position after what it consumed.
  size_t Start(const Tag& tag) {
    if (!removing_.empty()) {
      if (tag.name == removing_) ++removingDepth_;
      Drop(tag.begin, tag.end);
      return SkipRawText(tag, tag.end, true);
    }
    const bool pushes = model_.Pushes(tag);
    const bool tooDeep = pushes && (model_.Depth() >= limits_.maxDepth ||
                                    ((IsFormatting(tag.id) || PushesMarker(tag.id)) && model_.FormattingFull()));
    if (tooDeep) {
      if (skips_(context_, tag.name)) {
        Drop(tag.begin, tag.end);
        if (tag.selfClosing && model_.InForeignContent()) return tag.end;
        if (model_.RawTextKnown() && ContentKind(tag.id) != TextKind::kNone) return SkipRawText(tag, tag.end, true);
        removing_ = tag.name;
        removingDepth_ = 1;
        return tag.end;
      }
      Drop(tag.begin, tag.end);
      if (model_.RawTextKnown() && ContentKind(tag.id) != TextKind::kNone) return TextOf(tag);
      return tag.end;
    }
    Write(tag);
    // The tokenizer reads raw text only after an element that the tree
    // builder inserted ("<select><iframe>" inserts nothing).
    const bool rawTextKnown = model_.RawTextKnown();
    const bool inserted = model_.Start(tag);
    const bool rawText = rawTextKnown && inserted && ContentKind(tag.id) != TextKind::kNone;
    return rawText ? SkipRawText(tag, tag.end, false) : tag.end;
  }

  size_t End(const Tag& tag) {
    if (!removing_.empty()) {
      Drop(tag.begin, tag.end);
      if (tag.name == removing_ && --removingDepth_ == 0) removing_.clear();
      return tag.end;
    }
    Write(tag);
    model_.End(tag);
    return tag.end;
  }

  // Writes the tag, without the attributes beyond the limit.
  void Write(const Tag& tag) {
    if (tag.cutAt == kNone) return;  // copied as it is with the text around it
    Flush(tag.cutAt);
    out_ += tag.selfClosing ? "/>" : ">";
    flushed_ = tag.end;
  }

  // Skips the raw text after the start tag of a raw-text element (dropping
  // it and its end tag too when drop is set); gives the position after it.
  size_t SkipRawText(const Tag& tag, size_t from, bool drop) {
    const TextKind kind = ContentKind(tag.id);
    if (kind == TextKind::kNone) return from;
    if (kind == TextKind::kPlainText) {
      if (drop) Drop(from, html_.size());
      return html_.size();
    }
    const size_t close = FindRawTextEnd(html_, from, tag.name);
    if (!drop) return close;  // the end tag is read as a tag
    Drop(from, close);
    Tag end;
    if (close < html_.size() && ReadTag(html_, close, limits_.maxAttributes, end)) {
      Drop(close, end.end);
      return end.end;
    }
    Drop(close, html_.size());
    return html_.size();
  }

  // Writes the content of a dropped text element as text; gives the
  // position after its end tag.
  size_t TextOf(const Tag& tag) {
    const TextKind kind = ContentKind(tag.id);
    const size_t close = kind == TextKind::kPlainText ? html_.size() : FindRawTextEnd(html_, tag.end, tag.name);
    Flush(tag.end);
    const base::HTMLEscaping& asText =
        kind == TextKind::kRcdata ? base::kRcdataAsTextEscaping : base::kRawTextAsTextEscaping;
    if (close > tag.end) asText.Append(out_, html_.substr(tag.end, close - tag.end));
    flushed_ = close;
    model_.Text();
    Tag end;
    if (close < html_.size() && ReadTag(html_, close, limits_.maxAttributes, end)) {
      Drop(close, end.end);
      return end.end;
    }
    return close;
  }

  void Flush(size_t upTo) {
    if (upTo > flushed_) out_.append(html_, flushed_, upTo - flushed_);
    flushed_ = std::max(flushed_, upTo);
  }

  void Drop(size_t from, size_t to) {
    Flush(from);
    flushed_ = std::max(flushed_, to);
  }

  std::string& out_;
  std::string_view html_;
  const NestingLimits& limits_;
  SkipsContent skips_;
  const void* context_;
  Model model_;
  size_t flushed_ = 0;    // html_ before this offset is written or dropped
  std::string removing_;  // the element being removed with its content
  size_t removingDepth_ = 0;
};

}  // namespace

void AppendLimited(std::string& out, std::string_view html, const NestingLimits& limits, SkipsContent skipsContent,
                   const void* context) {
  Limiter(out, html, limits, skipsContent, context).Run();
}

}  // namespace vnx::platform::sanitize
