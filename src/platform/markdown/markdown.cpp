#include "platform/markdown/markdown.h"

#include <array>
#include <cctype>
#include <cwctype>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/arena.h"
#include "platform/base/html.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace vnx::platform::markdown {
namespace {

// ---------------------------------------------------------------------------
// Library handles

struct Extensions {
  cmark_syntax_extension* table = nullptr;
  cmark_syntax_extension* strikethrough = nullptr;
  cmark_syntax_extension* autolink = nullptr;
};

const Extensions& GetExtensions() {
  static const Extensions extensions = [] {
    cmark_gfm_core_extensions_ensure_registered();
    Extensions e;
    e.table = cmark_find_syntax_extension("table");
    e.strikethrough = cmark_find_syntax_extension("strikethrough");
    e.autolink = cmark_find_syntax_extension("autolink");
    return e;
  }();
  return extensions;
}

// Every block of a rendering comes from the thread's arena, which is reset
// when the rendering ends. cmark-gfm keeps a node of about 170 bytes for
// each bracket, emphasis mark or other special character until the whole
// document is parsed, so that a text of a few megabytes of "[" needs a
// gigabyte for a moment; from the arena that memory goes back to the system
// at once instead of staying with the allocator of the thread.
constexpr size_t kKeptArenaBytes = 1024 * 1024;

thread_local base::Arena* currentArena = nullptr;

void* ArenaCalloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  void* p = currentArena->AllocateSized(count * size);
  std::memset(p, 0, count * size);
  return p;
}
void* ArenaRealloc(void* p, size_t size) { return currentArena->ReallocateSized(p, size); }
void ArenaFree(void*) {}

cmark_mem arenaMem = {ArenaCalloc, ArenaRealloc, ArenaFree};

// Makes the thread's arena the one of the rendering for its lifetime.
class ArenaScope {
 public:
  ArenaScope() {
    thread_local base::Arena arena(kKeptArenaBytes);
    currentArena = &arena;
  }
  ~ArenaScope() {
    currentArena->Reset();
    currentArena = nullptr;
  }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
};

template <class T>
T* Checked(T* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

std::string TakeRendered(char* html) { return std::string(Checked(html)); }

cmark_node* NewNode(cmark_node_type type) { return Checked(cmark_node_new_with_mem(type, &arenaMem)); }

std::string_view Literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

void SetLiteral(cmark_node* node, std::string_view text) { cmark_node_set_literal(node, std::string(text).c_str()); }

bool IsType(cmark_node* node, cmark_node_type type) { return node != nullptr && cmark_node_get_type(node) == type; }

bool IsEmphasis(cmark_node* node) { return IsType(node, CMARK_NODE_EMPH) || IsType(node, CMARK_NODE_STRONG); }

cmark_node* NewText(std::string_view text) {
  cmark_node* node = NewNode(CMARK_NODE_TEXT);
  SetLiteral(node, text);
  return node;
}

// The nodes of the tree (in document order) for which keep returns true.
template <class Keep>
std::vector<cmark_node*> Collect(cmark_node* root, Keep keep) {
  std::vector<cmark_node*> nodes;
  cmark_iter* iter = Checked(cmark_iter_new(root));
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    if (keep(node)) nodes.push_back(node);
  }
  return nodes;
}

// ---------------------------------------------------------------------------
// Characters

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Decodes the code point that starts at text[pos] (U+FFFD for a bad sequence).
char32_t DecodeAt(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return lead;
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || pos + length > text.size()) return 0xFFFD;
  char32_t cp = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  return cp;
}

char32_t LastCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  size_t pos = text.size() - 1;
  for (int i = 0; i < 3 && pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80; ++i) --pos;
  return DecodeAt(text, pos);
}

char32_t FirstCodePoint(std::string_view text) { return text.empty() ? 0 : DecodeAt(text, 0); }

// Letters and digits of any script, from the C library's Unicode tables.
bool IsWordCharacter(char32_t cp) {
  if (cp == 0) return false;
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return true;
  return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

// ---------------------------------------------------------------------------
// Inline content rendered on its own, for the blocks that the passes write
// as HTML themselves.

class InlineRenderer {
 public:
  InlineRenderer(int options, cmark_llist* extensions) : options_(options), extensions_(extensions) {}

  // Moves the nodes into a paragraph of their own and gives its HTML
  // without the paragraph tags.
  std::string Render(const std::vector<cmark_node*>& nodes) const {
    cmark_node* document = NewNode(CMARK_NODE_DOCUMENT);
    cmark_node* paragraph = NewNode(CMARK_NODE_PARAGRAPH);
    cmark_node_append_child(document, paragraph);
    for (cmark_node* node : nodes) cmark_node_append_child(paragraph, node);
    std::string html = TakeRendered(cmark_render_html(document, options_, extensions_));
    std::string_view inner(html);
    if (inner.starts_with("<p>")) inner.remove_prefix(3);
    while (!inner.empty() && inner.back() == '\n') inner.remove_suffix(1);
    if (inner.ends_with("</p>")) inner.remove_suffix(4);
    return std::string(inner);
  }

  std::string RenderChildren(cmark_node* parent) const {
    std::vector<cmark_node*> children;
    for (cmark_node* c = cmark_node_first_child(parent); c != nullptr; c = cmark_node_next(c)) children.push_back(c);
    return Render(children);
  }

 private:
  int options_;
  cmark_llist* extensions_;
};

cmark_node* NewHtmlBlock(std::string_view html) {
  cmark_node* node = NewNode(CMARK_NODE_HTML_BLOCK);
  SetLiteral(node, html);
  return node;
}

// ---------------------------------------------------------------------------
// Heading identifiers: "Title {#id}"

struct HeadingId {
  cmark_node* heading;
  std::string id;
};

// Smart punctuation has already turned "--" and quotes inside the braces
// into typographic characters; an identifier is written as typed.
std::string UndoSmartPunctuation(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kTypographic[] = {
      {"\u2014", "---"}, {"\u2013", "--"}, {"\u2018", "'"},  {"\u2019", "'"},
      {"\u201C", "\""},  {"\u201D", "\""}, {"\u2026", "..."}};
  std::string out;
  out.reserve(id.size());
  for (size_t i = 0; i < id.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kTypographic) {
      if (id.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += id[i++];
  }
  return out;
}

// Removes a trailing "{#id}" from the headings' text and returns the ids.
std::vector<HeadingId> ExtractHeadingIds(cmark_node* root) {
  std::vector<HeadingId> result;
  for (cmark_node* heading : Collect(root, [](cmark_node* n) { return IsType(n, CMARK_NODE_HEADING); })) {
    cmark_node* last = cmark_node_last_child(heading);
    if (!IsType(last, CMARK_NODE_TEXT)) continue;
    std::string_view text = Literal(last);
    while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
    if (!text.ends_with('}')) continue;
    const size_t open = text.rfind("{#");
    if (open == std::string_view::npos) continue;
    const std::string_view id = text.substr(open + 2, text.size() - open - 3);
    if (id.empty() || id.find_first_of(" \t\n{}") != std::string_view::npos) continue;
    result.push_back({heading, UndoSmartPunctuation(id)});
    std::string_view rest = text.substr(0, open);
    while (!rest.empty() && IsAsciiSpace(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) {
      cmark_node_free(last);
    } else {
      SetLiteral(last, rest);
    }
  }
  return result;
}

void WriteHeadingIds(const std::vector<HeadingId>& headings, const InlineRenderer& renderer) {
  for (const HeadingId& h : headings) {
    const std::string level = std::to_string(cmark_node_get_heading_level(h.heading));
    std::string html = "<h";
    html += level;
    html += " id=\"";
    base::kCmarkHTMLEscaping.Append(html, h.id);
    html += "\">";
    html += renderer.RenderChildren(h.heading);
    html += "</h";
    html += level;
    html += '>';
    cmark_node_insert_before(h.heading, NewHtmlBlock(html));
    cmark_node_free(h.heading);
  }
}

// ---------------------------------------------------------------------------
// No emphasis inside words. CommonMark never opens or closes "_" emphasis
// inside a word, so an emphasis touching a letter or digit on its outer side
// was made with "*" and goes back to literal asterisks.

void UnwrapIntraWordEmphasis(cmark_node* root) {
  struct Context {
    char32_t before;
    char32_t after;
    bool unwrap;
  };
  std::unordered_map<cmark_node*, Context> seen;
  std::vector<cmark_node*> unwrap;
  for (cmark_node* node : Collect(root, IsEmphasis)) {
    // A run like "a***b***c" nests one emphasis directly in another: the
    // inner one shares the outer one's surroundings.
    cmark_node* parent = cmark_node_parent(node);
    const Context* outer = nullptr;
    if (auto it = seen.find(parent); it != seen.end() && it->second.unwrap) outer = &it->second;

    Context c{0, 0, false};
    if (cmark_node* prev = cmark_node_previous(node)) {
      if (IsType(prev, CMARK_NODE_TEXT)) c.before = LastCodePoint(Literal(prev));
    } else if (outer != nullptr) {
      c.before = outer->before;
    }
    if (cmark_node* next = cmark_node_next(node)) {
      if (IsType(next, CMARK_NODE_TEXT)) c.after = FirstCodePoint(Literal(next));
    } else if (outer != nullptr) {
      c.after = outer->after;
    }
    c.unwrap = IsWordCharacter(c.before) || IsWordCharacter(c.after);
    seen.emplace(node, c);
    if (c.unwrap) unwrap.push_back(node);
  }
  for (cmark_node* node : unwrap) {
    const std::string_view delimiter = IsType(node, CMARK_NODE_STRONG) ? "**" : "*";
    cmark_node_insert_before(node, NewText(delimiter));
    while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
    cmark_node_insert_before(node, NewText(delimiter));
    cmark_node_free(node);
  }
  if (!unwrap.empty()) cmark_consolidate_text_nodes(root);
}

// ---------------------------------------------------------------------------
// Fractions: a whole number, a slash and a whole number standing alone
// ("1/2", "3/16", but not "1/2/2024", "a1/2" or "0/1").

bool FractionBoundary(char c) { return c == 0 || IsAsciiSpace(c) || (IsAsciiPunct(c) && c != '/'); }

// The text nodes outside images that hold a slash, found in one walk: a
// search of each text's ancestors would make deep nesting quadratic.
std::vector<cmark_node*> FractionCandidates(cmark_node* root) {
  std::vector<cmark_node*> nodes;
  cmark_iter* iter = Checked(cmark_iter_new(root));
  int images = 0;
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (IsType(node, CMARK_NODE_IMAGE)) {
      images += event == CMARK_EVENT_ENTER ? 1 : -1;
    } else if (event == CMARK_EVENT_ENTER && images == 0 && IsType(node, CMARK_NODE_TEXT) &&
               Literal(node).find('/') != std::string_view::npos) {
      nodes.push_back(node);
    }
  }
  return nodes;
}

void MarkFractions(cmark_node* root) {
  for (cmark_node* node : FractionCandidates(root)) {
    const std::string text(Literal(node));
    size_t done = 0;  // text before this offset is already placed
    size_t i = 0;
    while (i < text.size()) {
      const char prev = i == 0 ? 0 : text[i - 1];
      if (text[i] < '1' || text[i] > '9' || !FractionBoundary(prev)) {
        ++i;
        continue;
      }
      size_t numEnd = i;
      while (numEnd < text.size() && IsAsciiDigit(text[numEnd])) ++numEnd;
      size_t denStart = numEnd + 1;
      size_t denEnd = denStart;
      while (denEnd < text.size() && IsAsciiDigit(text[denEnd])) ++denEnd;
      const bool fraction = numEnd < text.size() && text[numEnd] == '/' && denEnd > denStart &&
                            (denEnd == text.size() || FractionBoundary(text[denEnd]));
      if (!fraction) {
        i = numEnd;
        continue;
      }
      if (i > done) cmark_node_insert_before(node, NewText(std::string_view(text).substr(done, i - done)));
      cmark_node* html = NewNode(CMARK_NODE_HTML_INLINE);
      std::string fractionHtml = "<sup>";
      fractionHtml.append(text, i, numEnd - i);
      fractionHtml += "</sup>&frasl;<sub>";
      fractionHtml.append(text, denStart, denEnd - denStart);
      fractionHtml += "</sub>";
      SetLiteral(html, fractionHtml);
      cmark_node_insert_before(node, html);
      done = i = denEnd;
    }
    if (done == 0) continue;
    if (done < text.size()) {
      SetLiteral(node, std::string_view(text).substr(done));
    } else {
      cmark_node_free(node);
    }
  }
}

// ---------------------------------------------------------------------------
// Definition lists:
//
//   Term
//   : Definition, which may go on
//   on further lines
//   : Another definition

bool IsLineBreak(cmark_node* node) { return IsType(node, CMARK_NODE_SOFTBREAK) || IsType(node, CMARK_NODE_LINEBREAK); }

bool IsDefinitionLine(const std::vector<cmark_node*>& line) {
  if (line.empty() || !IsType(line.front(), CMARK_NODE_TEXT)) return false;
  const std::string_view text = Literal(line.front());
  return text.size() >= 2 && text[0] == ':' && (text[1] == ' ' || text[1] == '\t');
}

// Removes the ": " that starts a definition.
void StripDefinitionMark(std::vector<cmark_node*>& line) {
  std::string_view text = Literal(line.front()).substr(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty()) {
    cmark_node_free(line.front());
    line.erase(line.begin());
  } else {
    SetLiteral(line.front(), text);
  }
}

void WriteDefinitionLists(cmark_node* root, const InlineRenderer& renderer) {
  std::vector<std::pair<cmark_node*, std::string>> lists;  // HTML block, its items
  auto paragraphs = Collect(root, [](cmark_node* n) { return IsType(n, CMARK_NODE_PARAGRAPH); });
  for (cmark_node* paragraph : paragraphs) {
    std::vector<std::vector<cmark_node*>> lines(1);
    std::vector<cmark_node*> breaks;  // breaks[i] ends lines[i]
    for (cmark_node* c = cmark_node_first_child(paragraph); c != nullptr; c = cmark_node_next(c)) {
      if (IsLineBreak(c)) {
        breaks.push_back(c);
        lines.emplace_back();
      } else {
        lines.back().push_back(c);
      }
    }
    size_t first = 0;  // the line of the first term
    bool found = false;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (IsDefinitionLine(lines[i]) && !IsDefinitionLine(lines[i - 1])) {
        first = i - 1;
        found = true;
        break;
      }
    }
    if (!found) continue;

    std::string items;
    std::vector<cmark_node*> item;
    std::string_view tag;
    auto flush = [&] {
      if (tag.empty()) return;
      items += '<';
      items += tag;
      items += '>';
      items += renderer.Render(item);
      items += "</";
      items += tag;
      items += ">\n";
      item.clear();
    };
    for (size_t i = first; i < lines.size(); ++i) {
      const bool definition = IsDefinitionLine(lines[i]);
      if (!definition && i + 1 < lines.size() && IsDefinitionLine(lines[i + 1])) {
        flush();
        tag = "dt";
        item = lines[i];
      } else if (definition) {
        flush();
        tag = "dd";
        StripDefinitionMark(lines[i]);
        item = lines[i];
      } else {
        item.push_back(breaks[i - 1]);  // a definition going on
        breaks[i - 1] = nullptr;
        item.insert(item.end(), lines[i].begin(), lines[i].end());
      }
    }
    flush();
    // The break before the first term, and those between items, go.
    for (size_t i = first == 0 ? 0 : first - 1; i < breaks.size(); ++i) {
      if (breaks[i] != nullptr) cmark_node_free(breaks[i]);
    }

    const bool termsOnly = first == 0;
    cmark_node* previous = cmark_node_previous(paragraph);
    if (termsOnly && !lists.empty() && lists.back().first == previous) {
      lists.back().second += items;  // continues the list just before
    } else {
      cmark_node* block = NewHtmlBlock("");
      cmark_node_insert_after(paragraph, block);
      lists.emplace_back(block, std::move(items));
    }
    if (termsOnly) cmark_node_free(paragraph);
  }
  for (auto& [block, items] : lists) {
    items.insert(0, "<dl>\n");
    items += "</dl>";
    SetLiteral(block, items);
  }
}

// ---------------------------------------------------------------------------
// The text as the parser gets it

// A noncharacter that no text holds by intent: put after the "&" of a
// character reference that CommonMark does not accept, so that the parser
// leaves it as text, and taken out of the HTML again.
constexpr std::string_view kAmpersandMark = "\xEF\xB7\x90";  // U+FDD0
constexpr std::string_view kAmpersandMarkInUrl = "%EF%B7%90";

// Another one in place of each "[" after the last "]" of the text, when
// there are many: such brackets can open no link, but the parser keeps a
// node of about 250 bytes for each until the document is done, so that
// megabytes of "[" took gigabytes. Taken out of the HTML again.
constexpr std::string_view kBracketMark = "\xEF\xB7\x91";  // U+FDD1
constexpr std::string_view kBracketMarkInUrl = "%EF%B7%91";
constexpr size_t kMinMarkedBrackets = 64;

// A third one inside each scheme ("http\uFDD2://") and "www." of a bare URL
// that the automatic links are not to find (see BoundAutolinks), taken out
// of the HTML again.
constexpr std::string_view kSchemeMark = "\xEF\xB7\x92";  // U+FDD2
constexpr std::string_view kSchemeMarkInUrl = "%EF%B7%92";

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Gives the length of the valid UTF-8 sequence at text[i], or 0.
size_t ValidSequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return lead == 0 ? 0 : 1;
  size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  char32_t cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// The marker of a block quote or list item at text[i] (after at most three
// blanks): gives the position of the character that makes it one and the
// position after the marker, or false.
bool ContainerMarker(std::string_view line, size_t i, size_t& marker, size_t& after) {
  size_t blanks = 0;
  while (i < line.size() && line[i] == ' ' && blanks < 4) ++i, ++blanks;
  if (blanks > 3 || i >= line.size()) return false;
  const auto followedByBlank = [&](size_t k) { return k >= line.size() || line[k] == ' ' || line[k] == '\t'; };
  if (line[i] == '>') {
    marker = i;
    after = i + 1 < line.size() && (line[i + 1] == ' ' || line[i + 1] == '\t') ? i + 2 : i + 1;
    return true;
  }
  if ((line[i] == '-' || line[i] == '+' || line[i] == '*') && followedByBlank(i + 1)) {
    marker = i;
    after = std::min(i + 2, line.size());
    return true;
  }
  size_t digits = i;
  while (digits < line.size() && digits - i < 9 && IsAsciiDigit(line[digits])) ++digits;
  if (digits > i && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
      followedByBlank(digits + 1)) {
    marker = digits;
    after = std::min(digits + 2, line.size());
    return true;
  }
  return false;
}

// Where the line from position i on is a thematic break ("- - -", "***"),
// which is no list item.
bool IsThematicBreak(std::string_view line, size_t i) {
  char mark = 0;
  int count = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') continue;
    if ((c != '-' && c != '*' && c != '_') || (mark != 0 && c != mark)) return false;
    mark = c;
    ++count;
  }
  return count >= 3;
}

struct Prepared {
  std::string text;
  bool marked = false;          // kAmpersandMark was put in
  bool bracketsMarked = false;  // kBracketMark was put in
  bool schemesMarked = false;   // kSchemeMark was put in
};

// Makes the text what the parser reads as it is meant: invalid UTF-8 and
// NUL as U+FFFD (as the parser would, but before it, so that its positions
// point into this text), "&#" with more than seven digits kept as text,
// and block markers beyond maxNesting on a line escaped, so that nesting
// stays bounded.
Prepared Prepare(std::string_view text, size_t maxNesting) {
  Prepared p;
  p.text.reserve(text.size() + text.size() / 64);
  const size_t lastClose = text.rfind(']');
  const size_t unclosed = lastClose == std::string_view::npos ? 0 : lastClose + 1;
  p.bracketsMarked = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(unclosed), text.end(),
                                                    '[')) >= kMinMarkedBrackets;
  size_t lineStart = 0;
  size_t nextMarkerCheck = 0;  // start of the line whose markers are to be counted
  for (size_t i = 0; i < text.size();) {
    if (maxNesting > 0 && i == nextMarkerCheck) {
      const size_t end = std::min(text.find_first_of("\r\n", i), text.size());
      const std::string_view line = text.substr(i, end - i);
      size_t pos = 0;
      size_t depth = 0;
      size_t marker = 0;
      size_t after = 0;
      while (ContainerMarker(line, pos, marker, after)) {
        if (line[marker] != '>' && IsThematicBreak(line, pos)) break;
        if (++depth > maxNesting) {
          p.text.append(line.substr(0, marker));
          p.text += '\\';
          p.text.append(line.substr(marker, after - marker));
          i += after;
          break;
        }
        pos = after;
      }
      nextMarkerCheck = static_cast<size_t>(-1);
      if (i != lineStart) continue;
    }
    // Runs of plain ASCII go over whole.
    size_t plain = i;
    while (plain < text.size()) {
      const auto b = static_cast<unsigned char>(text[plain]);
      if (b == 0 || b >= 0x80 || b == '\n' || b == '\r' || b == '&' || b == '[') break;
      ++plain;
    }
    if (plain > i) {
      p.text.append(text, i, plain - i);
      i = plain;
      continue;
    }
    const char c = text[i];
    if (IsLineEnd(c)) {
      p.text += c;
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') p.text += text[i++];
      lineStart = nextMarkerCheck = i;
      continue;
    }
    if (c == '&' && text.substr(i + 1).starts_with('#')) {
      size_t digits = i + 2;
      while (digits < text.size() && IsAsciiDigit(text[digits])) ++digits;
      if (digits - (i + 2) > 7 && digits < text.size() && text[digits] == ';') {
        p.text += '&';
        p.text += kAmpersandMark;
        p.marked = true;
        ++i;
        continue;
      }
    }
    if (c == '[' && p.bracketsMarked && i >= unclosed) {
      p.text += kBracketMark;
      ++i;
      continue;
    }
    const size_t length = ValidSequence(text, i);
    if (length == 0) {
      p.text += "\xEF\xBF\xBD";
      ++i;
    } else if (text.substr(i, length) == kAmpersandMark || text.substr(i, length) == kBracketMark ||
               text.substr(i, length) == kSchemeMark) {
      p.text += "\xEF\xBF\xBD";  // the marks are this renderer's own
      i += length;
    } else {
      p.text.append(text, i, length);
      i += length;
    }
  }
  return p;
}

void ReplaceAll(std::string& html, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(html.size());
  size_t done = 0;
  for (size_t pos = 0; (pos = html.find(from, pos)) != std::string::npos; pos += from.size()) {
    out.append(html, done, pos - done);
    out += to;
    done = pos + from.size();
  }
  out.append(html, done);
  html = std::move(out);
}

// Takes the marks out of the rendered HTML, where the "&" before each was
// written as text ("&amp;"), as raw HTML ("&") or in a URL.
void RemoveAmpersandMarks(std::string& html) {
  std::string out;
  out.reserve(html.size());
  size_t done = 0;
  for (size_t pos = 0; (pos = html.find("&", pos)) != std::string::npos;) {
    const std::string_view rest = std::string_view(html).substr(pos);
    size_t skip = 0;
    if (rest.starts_with("&amp;") && rest.substr(5).starts_with(kAmpersandMark)) {
      out.append(html, done, pos + 5 - done);
      skip = 5 + kAmpersandMark.size();
    } else if (rest.starts_with("&amp;") && rest.substr(5).starts_with(kAmpersandMarkInUrl)) {
      out.append(html, done, pos + 5 - done);
      skip = 5 + kAmpersandMarkInUrl.size();
    } else if (rest.substr(1).starts_with(kAmpersandMark)) {
      out.append(html, done, pos - done);
      out += "&amp;";
      skip = 1 + kAmpersandMark.size();
    } else {
      ++pos;
      continue;
    }
    pos += skip;
    done = pos;
  }
  out.append(html, done);
  html = std::move(out);
}

// ---------------------------------------------------------------------------
// Bounds on the work of one text. A few shapes of text make the parser of
// this cmark-gfm release work with the square of their length; each pass
// below finds such a shape in the text before it is parsed and changes it
// as little as it takes for the work to stay linear. Texts as people write
// them stay within the bounds; what passes one is shown as typed.

// The lines of the text with their ends, in order.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (size_t start = 0; start < text.size();) {
    size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') ++next;
    visit(start, end, next);
    start = next;
  }
}

// The line without the markers of the quotes and the indentation around
// it: where a table row or its delimiter row starts within its container.
size_t ContentStart(std::string_view text, size_t start, size_t end) {
  while (start < end && (text[start] == ' ' || text[start] == '\t' || text[start] == '>')) ++start;
  return start;
}

// The positions of the pipes that divide the line into cells (not those
// escaped with a backslash).
template <class Visit>
void ForEachPipe(std::string_view line, Visit visit) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '|') {
      visit(i);
    }
  }
}

// The cells a table row of this line has, as the table extension splits it:
// at each pipe, with a pipe at the start and at the end of the line leading
// and closing it.
size_t CountCells(std::string_view line) {
  while (!line.empty() && IsAsciiSpace(line.back())) line.remove_suffix(1);
  if (line.empty()) return 0;
  size_t pipes = 0;
  size_t last = std::string_view::npos;
  ForEachPipe(line, [&](size_t i) {
    ++pipes;
    last = i;
  });
  size_t cells = pipes + 1;
  if (line.front() == '|') --cells;
  if (pipes > 0 && last == line.size() - 1 && line.size() > 1) --cells;
  return std::max<size_t>(cells, 1);
}

// What may be the delimiter row below a table's header: dashes, colons,
// pipes and blanks only (a superset of the rows the extension takes).
bool MayBeDelimiterRow(std::string_view line) {
  bool dash = false;
  for (char c : line) {
    if (c == '-') {
      dash = true;
    } else if (c != '|' && c != ':' && c != ' ' && c != '\t' && c != '\v' && c != '\f') {
      return false;
    }
  }
  return dash;
}

// Tables. The table extension of this release costs the square of the
// cells of a row (it appends each cell to a list by walking the list, and
// finds each cell's column by walking the row), and pads every short row to
// the width of the header, so that a header of 12,000 cells over rows of one
// cell each made megabytes of empty cells. So:
//   - a table of more than kMaxTableColumns columns is text: a backslash
//     before the first pipe of its delimiter row keeps the extension from
//     taking it as one, and the text shows as typed;
//   - in a row, the pipes beyond the first kMaxTableColumns + 2 are escaped:
//     the cells past the table's width are dropped by the extension anyway;
//   - the empty cells that padding fills in count against a budget of the
//     whole text (kPaddedCells plus twice its length): the row that would
//     pass it ends the table (an empty line goes before it), and it and
//     the lines after it are text.
// A pipe-only line of the text of a fenced code block, or of one that
// merely looks like a delimiter row, may get its backslash too; that is a
// table of more than kMaxTableColumns columns in code, which nobody writes.
constexpr size_t kMaxTableColumns = 256;
constexpr size_t kPaddedCells = 64 * 1024;

std::string BoundTables(std::string_view text) {
  if (text.find('|') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 64);
  uint64_t budget = kPaddedCells + 2 * static_cast<uint64_t>(text.size());
  size_t columns = 0;         // of the table the line is in, 0 outside tables
  std::string_view previous;  // the content of the line before, the header of a table that starts here
  ForEachLine(text, [&](size_t start, size_t end, size_t next) {
    const size_t content = ContentStart(text, start, end);
    const std::string_view line = text.substr(content, end - content);
    const std::string_view whole = text.substr(start, next - start);
    const std::string_view header = previous;
    previous = line;
    if (line.empty()) {
      columns = 0;
      out.append(whole);
      return;
    }
    if (columns == 0 && !header.empty() && MayBeDelimiterRow(line) && line.find('|') != std::string_view::npos) {
      const size_t cells = CountCells(line);
      if (cells > kMaxTableColumns || CountCells(header) > kMaxTableColumns) {
        const size_t pipe = content + line.find('|');
        out.append(text, start, pipe - start);
        out += '\\';
        out.append(text, pipe, next - pipe);
      } else {
        columns = cells;
        out.append(whole);
      }
      return;
    }
    if (columns == 0) {
      out.append(whole);
      return;
    }
    const size_t written = CountCells(line);
    const size_t padded = columns > written ? columns - written : 0;
    if (padded > budget) {
      columns = 0;
      budget = 0;
      out += '\n';
      out.append(whole);
      return;
    }
    budget -= padded;
    size_t pipes = 0;
    size_t done = start;
    ForEachPipe(line, [&](size_t i) {
      if (++pipes <= kMaxTableColumns + 2) return;
      out.append(text, done, content + i - done);
      out += '\\';
      done = content + i;
    });
    out.append(text, done, next - done);
  });
  return out;
}

// Images. When a link is made, the parser walks all the brackets still
// open before it, to make links inside links text; an image's bracket is
// never closed off on the way, so that many "![" that close no image,
// followed by many links ("![[]()" over and over), cost the square of
// their number. Links and brackets cannot span an empty line, so each
// stretch of the text between empty lines is counted on its own: where its
// "![" times its "]" pass kImageBracketsPerByte for each of its bytes,
// every "![" of the stretch is text. A paragraph of 300 images and 300
// links stays below; a thousand of each in one paragraph would not.
constexpr uint64_t kImageBracketsPerByte = 64;
constexpr uint64_t kImageBracketsBase = 4096;

std::string BoundImageBrackets(std::string_view text, bool& marked) {
  if (text.find("![") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 64);
  size_t stretch = 0;  // start of the stretch the lines belong to
  uint64_t images = 0;
  uint64_t closes = 0;
  const auto flush = [&](size_t end) {
    const std::string_view part = text.substr(stretch, end - stretch);
    const uint64_t budget = kImageBracketsBase + kImageBracketsPerByte * part.size();
    if (images == 0 || closes == 0 || images * closes <= budget) {
      out.append(part);
    } else {
      marked = true;
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '[' && i > 0 && part[i - 1] == '!') {
          out += kBracketMark;
        } else {
          out += part[i];
        }
      }
    }
    stretch = end;
    images = closes = 0;
  };
  ForEachLine(text, [&](size_t start, size_t end, size_t next) {
    const std::string_view line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\v\f") == std::string_view::npos) {
      flush(next);
      return;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ']') {
        ++closes;
      } else if (line[i] == '[' && i > 0 && line[i - 1] == '!') {
        ++images;
      }
    }
  });
  flush(text.size());
  return out;
}

// Bare URLs. The automatic links give a URL that ends in ")" its closing
// parentheses only as far as they match opening ones in it, and count them
// over the whole URL again for each one they drop: a URL with thousands of
// ")" costs the square of its length. A word with more than
// kMaxUrlParentheses of them is not linked: its "://" and "www." get the
// scheme mark, so that they are no URL to the parser, and it shows as typed.
constexpr size_t kMaxUrlParentheses = 32;

std::string BoundAutolinks(std::string_view text, bool& marked) {
  if (std::count(text.begin(), text.end(), ')') <= static_cast<std::ptrdiff_t>(kMaxUrlParentheses)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 64);
  const auto endsWord = [](char c) { return IsAsciiSpace(c) || c == '<'; };
  for (size_t i = 0; i < text.size();) {
    if (endsWord(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    size_t parentheses = 0;
    while (end < text.size() && !endsWord(text[end])) parentheses += text[end++] == ')' ? 1 : 0;
    const std::string_view word = text.substr(i, end - i);
    if (parentheses <= kMaxUrlParentheses ||
        (word.find("://") == std::string_view::npos && word.find("www.") == std::string_view::npos)) {
      out.append(word);
    } else {
      marked = true;
      for (size_t k = 0; k < word.size(); ++k) {
        if (word.substr(k).starts_with("://") || (word.substr(k).starts_with("ww.") && k > 0 && word[k - 1] == 'w')) {
          out += kSchemeMark;
        }
        out += word[k];
      }
    }
    i = end;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Quotes, lists and fences start only after an empty line: one directly
// below a paragraph line is the paragraph's text. The parser knows no such
// rule, so the markers of the blocks that did interrupt a paragraph are
// escaped and the text is parsed again. A list that starts right below the
// text of a list item stays a list, as people write nested lists that way.

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        starts_.push_back(i + 1);
      }
    }
  }

  // The text of line n (from 1), without its end.
  std::string_view Line(int n) const {
    if (n < 1 || static_cast<size_t>(n) > starts_.size()) return {};
    const size_t start = starts_[n - 1];
    size_t end = static_cast<size_t>(n) < starts_.size() ? starts_[n] : text_.size();
    while (end > start && IsLineEnd(text_[end - 1])) --end;
    return text_.substr(start, end - start);
  }
  size_t Start(int n) const { return starts_[n - 1]; }
  size_t Count() const { return starts_.size(); }

  // Blank, or holding only the markers of the quotes around.
  bool IsBlank(int n) const {
    for (char c : Line(n)) {
      if (c != ' ' && c != '\t' && c != '>') return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

bool IsFenced(cmark_node* node) {
  int length = 0;
  int offset = 0;
  char character = 0;
  return IsType(node, CMARK_NODE_CODE_BLOCK) && cmark_node_get_fenced(node, &length, &offset, &character) != 0;
}

bool NeedsBlankLine(cmark_node* node) {
  return IsType(node, CMARK_NODE_BLOCK_QUOTE) || IsType(node, CMARK_NODE_LIST) || IsFenced(node);
}

// The block follows a paragraph line of the same container directly.
bool InterruptsParagraph(cmark_node* node) {
  cmark_node* previous = cmark_node_previous(node);
  return IsType(previous, CMARK_NODE_PARAGRAPH) &&
         cmark_node_get_end_line(previous) + 1 == cmark_node_get_start_line(node);
}

class Interruptions {
 public:
  explicit Interruptions(std::string_view text) : lines_(text) {}

  // Finds the blocks that interrupt a paragraph and gives the positions of
  // the characters to escape, in order.
  std::vector<size_t> Find(cmark_node* root) {
    cmark_iter* iter = Checked(cmark_iter_new(root));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (event != CMARK_EVENT_ENTER || !NeedsBlankLine(node) || !InterruptsParagraph(node)) continue;
      if (IsType(node, CMARK_NODE_LIST) && IsType(cmark_node_parent(node), CMARK_NODE_ITEM)) continue;
      // Each block that follows an escaped one directly comes after
      // paragraph text then, too.
      for (cmark_node* b = node; b != nullptr && NeedsBlankLine(b); b = cmark_node_next(b)) {
        Escape(b);
        cmark_node* next = cmark_node_next(b);
        if (next == nullptr || cmark_node_get_start_line(next) != cmark_node_get_end_line(b) + 1) break;
      }
    }
    std::sort(escapes_.begin(), escapes_.end());
    escapes_.erase(std::unique(escapes_.begin(), escapes_.end()), escapes_.end());
    return escapes_;
  }

 private:
  // The character at the column (from 1) of the line, if it is one of these.
  bool At(int line, int column, std::string_view chars, size_t& pos) const {
    const std::string_view text = lines_.Line(line);
    if (column < 1 || static_cast<size_t>(column) > text.size()) return false;
    if (chars.find(text[column - 1]) == std::string_view::npos) return false;
    pos = lines_.Start(line) + column - 1;
    return true;
  }

  void Escape(cmark_node* block) {
    const int first = cmark_node_get_start_line(block);
    const int last = cmark_node_get_end_line(block);
    const int column = cmark_node_get_start_column(block);
    size_t pos = 0;
    if (IsType(block, CMARK_NODE_BLOCK_QUOTE)) {
      for (int line = first; line <= last; ++line) {
        if (At(line, column, ">", pos)) escapes_.push_back(pos);
      }
    } else if (IsType(block, CMARK_NODE_LIST)) {
      for (cmark_node* item = cmark_node_first_child(block); item != nullptr; item = cmark_node_next(item)) {
        const int line = cmark_node_get_start_line(item);
        if (line > first && lines_.IsBlank(line - 1)) continue;  // a list of its own after an empty line
        const int col = cmark_node_get_start_column(item);
        if (At(line, col, "-+*", pos)) {
          escapes_.push_back(pos);
        } else {
          const std::string_view text = lines_.Line(line);
          size_t k = static_cast<size_t>(std::max(col, 1)) - 1;
          while (k < text.size() && IsAsciiDigit(text[k])) ++k;
          if (k < text.size() && (text[k] == '.' || text[k] == ')')) escapes_.push_back(lines_.Start(line) + k);
        }
        for (cmark_node* child = cmark_node_first_child(item); child != nullptr; child = cmark_node_next(child)) {
          if (IsType(child, CMARK_NODE_LIST) && InterruptsParagraph(child)) Escape(child);
        }
      }
    } else {
      int length = 0;
      int offset = 0;
      char fence = 0;
      cmark_node_get_fenced(block, &length, &offset, &fence);
      for (int line : {first, last}) {
        const std::string_view text = lines_.Line(line);
        size_t k = text.find_first_not_of(" \t");
        if (k == std::string_view::npos || text[k] != fence) continue;
        for (; k < text.size() && text[k] == fence; ++k) escapes_.push_back(lines_.Start(line) + k);
      }
    }
  }

  Lines lines_;
  std::vector<size_t> escapes_;
};

std::string InsertBackslashes(std::string_view text, const std::vector<size_t>& positions) {
  std::string out;
  out.reserve(text.size() + positions.size());
  size_t done = 0;
  for (size_t pos : positions) {
    out.append(text, done, pos - done);
    out += '\\';
    done = pos;
  }
  out.append(text, done);
  return out;
}

// ---------------------------------------------------------------------------
// Addresses inside other URIs. The automatic links find an e-mail address
// wherever it stands, also inside a URI of another scheme
// ("xmpp:foo@bar.baz/txt@bin.com", "ssh://git@example.org/repo"), and make
// a mail link of that part alone. Such a URI is one text: the links inside
// it go, and it stays text as a whole (a URI of an allowed scheme is linked
// whole by the parser already).

// Whether the word, from its start, is a URI of a scheme that the
// automatic links know as one ("xmpp:") or a hierarchical one ("ssh://").
bool StartsWithUri(std::string_view word) {
  if (word.empty() || !((word[0] | 0x20) >= 'a' && (word[0] | 0x20) <= 'z')) return false;
  size_t i = 1;
  while (i < word.size() && (std::isalnum(static_cast<unsigned char>(word[i])) != 0 || word[i] == '+' ||
                             word[i] == '-' || word[i] == '.')) {
    ++i;
  }
  if (i >= word.size() || word[i] != ':') return false;
  std::string scheme(word.substr(0, i));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto") return false;
  return scheme == "xmpp" || word.substr(i + 1).starts_with("//");
}

bool IsMailAutolink(cmark_node* node) {
  if (!IsType(node, CMARK_NODE_LINK)) return false;
  cmark_node* text = cmark_node_first_child(node);
  if (!IsType(text, CMARK_NODE_TEXT) || cmark_node_next(text) != nullptr) return false;
  const char* url = cmark_node_get_url(node);
  const std::string_view u = url != nullptr ? std::string_view(url) : std::string_view();
  return u.starts_with("mailto:") && u.substr(7) == Literal(text);
}

void UnlinkAddressesInUris(cmark_node* root) {
  // The first characters of the word that the walk is in: enough to see
  // its scheme, so that a long word costs no more than a short one.
  constexpr size_t kKeptPrefix = 64;
  std::vector<cmark_node*> unlink;
  std::unordered_set<cmark_node*> seen;
  for (cmark_node* link : Collect(root, IsMailAutolink)) {
    cmark_node* parent = cmark_node_parent(link);
    if (!seen.insert(parent).second) continue;
    std::string word;
    for (cmark_node* c = cmark_node_first_child(parent); c != nullptr; c = cmark_node_next(c)) {
      if (IsType(c, CMARK_NODE_TEXT) || IsMailAutolink(c)) {
        const std::string_view text = IsType(c, CMARK_NODE_TEXT) ? Literal(c) : Literal(cmark_node_first_child(c));
        if (IsMailAutolink(c) && StartsWithUri(word)) unlink.push_back(c);
        size_t blank = text.size();
        while (blank > 0 && !IsAsciiSpace(text[blank - 1])) --blank;
        if (blank > 0) word.clear();
        const std::string_view rest = text.substr(blank);
        if (word.size() < kKeptPrefix) word.append(rest.substr(0, kKeptPrefix - word.size()));
      } else {
        word.clear();
      }
    }
  }
  for (cmark_node* link : unlink) {
    cmark_node_insert_before(link, NewText(Literal(cmark_node_first_child(link))));
    cmark_node_free(link);
  }
  if (!unlink.empty()) cmark_consolidate_text_nodes(root);
}

// ---------------------------------------------------------------------------
// Raw HTML that the parser reads differently from a browser

// HTML comments by the rules of HTML: "<!-->", "<!--->" and comments with
// "--" inside are comments too. The parser took them for text, which smart
// punctuation then gave typographic dashes, so the text is read with those:
// "<!" and dashes worth two hyphens or more open a comment; dashes worth two
// or more right before ">" close it. Such a comment is removed, as the
// cleaning would remove it as raw HTML.
size_t HyphensAt(std::string_view text, size_t& pos) {
  size_t hyphens = 0;
  while (pos < text.size()) {
    if (text[pos] == '-') {
      hyphens += 1, pos += 1;
    } else if (text.substr(pos).starts_with("\u2013")) {
      hyphens += 2, pos += 3;
    } else if (text.substr(pos).starts_with("\u2014")) {
      hyphens += 3, pos += 3;
    } else {
      break;
    }
  }
  return hyphens;
}

// The end of the first comment close ("-->") in the text from pos on.
size_t FindCommentClose(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const size_t dash = text.find_first_of("-\xE2", pos);
    if (dash == std::string_view::npos) return std::string_view::npos;
    size_t end = dash;
    const size_t hyphens = HyphensAt(text, end);
    if (end == dash) {
      pos = dash + 1;
      continue;
    }
    if (hyphens >= 2 && end < text.size() && text[end] == '>') return end + 1;
    pos = end;
  }
  return std::string_view::npos;
}

void RemoveTextComments(cmark_node* root) {
  auto texts = Collect(root, [](cmark_node* n) {
    return IsType(n, CMARK_NODE_TEXT) && Literal(n).find("<!") != std::string_view::npos;
  });
  std::vector<cmark_node*> gaveUp;  // parents where a search found no close
  for (cmark_node* node : texts) {
    cmark_node* parent = cmark_node_parent(node);
    if (parent == nullptr || std::find(gaveUp.begin(), gaveUp.end(), parent) != gaveUp.end()) continue;
    std::string text(Literal(node));
    size_t open = 0;
    while ((open = text.find("<!", open)) != std::string::npos) {
      size_t body = open + 2;
      if (HyphensAt(text, body) < 2) {
        open += 2;
        continue;
      }
      // An abrupt "<!-->" or a close in the same text.
      size_t close = body < text.size() && text[body] == '>' ? body + 1 : FindCommentClose(text, body);
      if (close != std::string::npos) {
        text.erase(open, close - open);
        continue;
      }
      // A close in a later text of the same parent: what lies between goes.
      cmark_node* end = nullptr;
      for (cmark_node* n = cmark_node_next(node); n != nullptr && end == nullptr; n = cmark_node_next(n)) {
        if (!IsType(n, CMARK_NODE_TEXT)) continue;
        if (size_t c = FindCommentClose(Literal(n), 0); c != std::string_view::npos) {
          end = n;
          close = c;
        }
      }
      if (end == nullptr) {
        gaveUp.push_back(parent);
        break;
      }
      while (cmark_node_next(node) != end) cmark_node_free(cmark_node_next(node));
      SetLiteral(end, Literal(end).substr(close));
      text.erase(open);
      break;
    }
    SetLiteral(node, text);
  }
}

// Elements whose content a browser reads as text up to their end tag: a
// stray start tag of one of them, as people type when they write about
// HTML ("Check that the page <title> shows the name."), would take
// everything after it along, to be removed with it or shown as markup.
// Such a tag without its end tag later in the text is text itself, as is an
// end tag without a start tag before it. A complete element stays: the
// cleaning removes script, style and the like with their content, while
// the tags of textarea, xmp and plaintext go here and their content is
// read as the rest of the text, since a browser would show the rendered
// HTML inside them as text.
constexpr std::string_view kTextElements[] = {"title",   "textarea", "style",  "xmp",      "iframe",
                                              "noembed", "noframes", "script", "plaintext"};

bool KeepsContentOnly(size_t element) {
  const std::string_view name = kTextElements[element];
  return name == "textarea" || name == "xmp" || name == "plaintext";
}

struct TextElementTag {
  size_t node;     // index into the HTML nodes
  size_t lt;       // position of its "<" in the node's literal
  size_t end;      // position after its ">"
  size_t element;  // index into kTextElements
  bool isEnd;
};

// Whether a tag of one of the elements starts at html[lt]: "<" or "</", the
// name in any case, and then a blank, "/", ">" or the end, which is what
// ends a tag name for a browser.
bool IsTextElementTag(std::string_view html, size_t lt, TextElementTag& tag) {
  size_t i = lt + 1;
  const bool isEnd = i < html.size() && html[i] == '/';
  if (isEnd) ++i;
  for (size_t e = 0; e < std::size(kTextElements); ++e) {
    const std::string_view name = kTextElements[e];
    if (html.size() - i < name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = (html[i + k] | 0x20) == name[k];
    const size_t after = i + name.size();
    if (!same || (after < html.size() && !IsAsciiSpace(html[after]) && html[after] != '/' && html[after] != '>')) {
      continue;
    }
    const size_t close = html.find('>', after);
    tag.lt = lt;
    tag.end = close == std::string_view::npos ? html.size() : close + 1;
    tag.element = e;
    tag.isEnd = isEnd;
    return true;
  }
  return false;
}

bool HasTextElementTag(std::string_view text) {
  TextElementTag tag{};
  for (size_t lt = 0; (lt = text.find('<', lt)) != std::string_view::npos; ++lt) {
    if (IsTextElementTag(text, lt, tag)) return true;
  }
  return false;
}

class TextElementTags {
 public:
  enum class Fate { kKept, kText, kRemoved };

  // Finds the tags in the raw HTML of the tree, in document order, and
  // decides what becomes of each.
  explicit TextElementTags(cmark_node* root) {
    nodes_ = Collect(root, [](cmark_node* n) {
      return (IsType(n, CMARK_NODE_HTML_BLOCK) || IsType(n, CMARK_NODE_HTML_INLINE)) &&
             Literal(n).find('<') != std::string_view::npos;
    });
    firstNonBlank_.reserve(nodes_.size());
    for (size_t n = 0; n < nodes_.size(); ++n) {
      const std::string_view html = Literal(nodes_[n]);
      firstNonBlank_.push_back(html.find_first_not_of(" \t"));
      TextElementTag tag{};
      for (size_t lt = 0; (lt = html.find('<', lt)) != std::string_view::npos;) {
        if (!IsTextElementTag(html, lt, tag)) {
          ++lt;
          continue;
        }
        tag.node = n;
        tags_.push_back(tag);
        lt = tag.end;
      }
    }
    Decide();
  }

  // The HTML blocks that begin with a start tag that is text: the parser
  // took everything up to a line with the end tag, or to the end, as raw
  // HTML, where it is meant to be Markdown.
  std::vector<cmark_node*> BlocksOpenedByText() const {
    std::vector<cmark_node*> blocks;
    for (size_t i = 0; i < tags_.size(); ++i) {
      const TextElementTag& t = tags_[i];
      if (fates_[i] != Fate::kText || t.isEnd || !IsType(nodes_[t.node], CMARK_NODE_HTML_BLOCK)) continue;
      if (FirstNonBlank(t.node) == t.lt && (blocks.empty() || blocks.back() != nodes_[t.node])) {
        blocks.push_back(nodes_[t.node]);
      }
    }
    return blocks;
  }

  // Writes the decisions into the literals: tags that are text get their
  // "<" escaped, removed ones go.
  void Apply() {
    size_t i = 0;
    while (i < tags_.size()) {
      const size_t n = tags_[i].node;
      const std::string_view html = Literal(nodes_[n]);
      std::string out;
      size_t done = 0;
      for (; i < tags_.size() && tags_[i].node == n; ++i) {
        if (fates_[i] == Fate::kKept) continue;
        out.append(html, done, tags_[i].lt - done);
        if (fates_[i] == Fate::kText) {
          out += "&lt;";
          done = tags_[i].lt + 1;
        } else {
          done = tags_[i].end;
        }
      }
      if (done == 0) continue;
      out.append(html, done);
      SetLiteral(nodes_[n], out);
    }
  }

 private:
  // A start tag pairs with the first end tag of its element after it, as a
  // browser ends the element there whatever lies between. What lies between
  // is content: skipped for the elements that go with their content, read
  // on for those whose tags go.
  void Decide() {
    fates_.assign(tags_.size(), Fate::kKept);
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> nextEnd(tags_.size(), kNone);
    std::array<size_t, std::size(kTextElements)> following;
    following.fill(kNone);
    for (size_t i = tags_.size(); i-- > 0;) {
      nextEnd[i] = following[tags_[i].element];
      if (tags_[i].isEnd) following[tags_[i].element] = i;
    }
    std::vector<bool> paired(tags_.size(), false);
    for (size_t i = 0; i < tags_.size();) {
      if (paired[i]) {
        ++i;
        continue;
      }
      const TextElementTag& t = tags_[i];
      if (t.isEnd || nextEnd[i] == kNone) {
        fates_[i++] = Fate::kText;
        continue;
      }
      const size_t end = nextEnd[i];
      paired[end] = true;
      if (KeepsContentOnly(t.element)) {
        fates_[i] = fates_[end] = Fate::kRemoved;
        ++i;
      } else {
        i = end + 1;
      }
    }
  }

  // Where the literal of the node starts after its blanks, found once: a
  // block of thousands of tags would otherwise be measured for each.
  size_t FirstNonBlank(size_t node) const { return firstNonBlank_[node]; }

  std::vector<cmark_node*> nodes_;
  std::vector<size_t> firstNonBlank_;
  std::vector<TextElementTag> tags_;
  std::vector<Fate> fates_;
};

// The positions in the text of the "<" that begins each block, so that a
// backslash before it makes the line Markdown again.
std::vector<size_t> TagPositions(std::string_view text, const std::vector<cmark_node*>& blocks) {
  std::vector<size_t> positions;
  if (blocks.empty()) return positions;
  const Lines lines(text);
  for (cmark_node* block : blocks) {
    const int line = cmark_node_get_start_line(block);
    const int column = cmark_node_get_start_column(block);
    if (line < 1 || static_cast<size_t>(line) > lines.Count()) continue;
    const std::string_view content = lines.Line(line);
    const size_t lt = content.find('<', column > 1 ? static_cast<size_t>(column - 1) : 0);
    if (lt != std::string_view::npos) positions.push_back(lines.Start(line) + lt);
  }
  return positions;
}

// ---------------------------------------------------------------------------
// cmark-gfm keeps the inline parser's table of special characters in one
// process-wide array: finishing a document adds the characters of its
// extensions ("~" of strikethrough, for one) before the inline pass and
// removes them after it, also while another thread is in its own inline
// pass, which then loses them. Documents are therefore finished one at a
// time; the block parse before and everything after runs in parallel.
//
// Finishing a short text takes a few microseconds, less than putting a
// waiting thread to sleep and waking it again, so a thread first spins for
// the lock a while before it blocks.
class FinishLock {
 public:
  void lock() {
    for (int i = 0; i < kSpins; ++i) {
      if (mu_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    mu_.lock();
  }
  void unlock() { mu_.unlock(); }

 private:
  static constexpr int kSpins = 4000;
  std::mutex mu_;
};

FinishLock& Finishing() {
  static FinishLock lock;
  return lock;
}

struct Parsed {
  cmark_node* document;
  cmark_llist* extensions;
};

Parsed Parse(std::string_view text, int flags, const Options& options) {
  const Extensions& ext = GetExtensions();
  cmark_parser* parser = Checked(cmark_parser_new_with_mem(flags, &arenaMem));
  if (options.tables && ext.table != nullptr) cmark_parser_attach_syntax_extension(parser, ext.table);
  if (options.strikethrough && ext.strikethrough != nullptr) {
    cmark_parser_attach_syntax_extension(parser, ext.strikethrough);
  }
  if (options.autolinks && ext.autolink != nullptr) cmark_parser_attach_syntax_extension(parser, ext.autolink);
  cmark_parser_feed(parser, text.data(), text.size());
  Parsed parsed{};
  {
    std::lock_guard<FinishLock> lock(Finishing());
    parsed.document = Checked(cmark_parser_finish(parser));
  }
  parsed.extensions = cmark_parser_get_syntax_extensions(parser);
  return parsed;
}

// Escaping the markers of one block can put the next one below paragraph
// text, and the Markdown that a block of raw HTML had taken can hold the
// next such block; a few rounds settle every real text. What is left after
// them is still shown, as raw HTML with its tags made text.
constexpr int kMaxReparseRounds = 4;

}  // namespace

std::string RenderHtml(std::string_view text, const Options& options) {
  const ArenaScope arena;
  int flags = CMARK_OPT_VALIDATE_UTF8;
  if (options.rawHtml) flags |= CMARK_OPT_UNSAFE;
  if (options.smartPunctuation) flags |= CMARK_OPT_SMART;
  if (options.strikethrough) flags |= CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;

  Prepared source = Prepare(text, options.maxNesting);
  if (options.tables) source.text = BoundTables(source.text);
  source.text = BoundImageBrackets(source.text, source.bracketsMarked);
  if (options.autolinks) source.text = BoundAutolinks(source.text, source.schemesMarked);
  Parsed parsed = Parse(source.text, flags, options);
  const bool textElementTags = options.rawHtml && HasTextElementTag(source.text);
  for (int round = 0; (options.blocksNeedBlankLine || textElementTags) && round < kMaxReparseRounds; ++round) {
    std::vector<size_t> escapes;
    if (options.blocksNeedBlankLine) escapes = Interruptions(source.text).Find(parsed.document);
    if (textElementTags) {
      const std::vector<size_t> starts =
          TagPositions(source.text, TextElementTags(parsed.document).BlocksOpenedByText());
      escapes.insert(escapes.end(), starts.begin(), starts.end());
      std::sort(escapes.begin(), escapes.end());
      escapes.erase(std::unique(escapes.begin(), escapes.end()), escapes.end());
    }
    if (escapes.empty()) break;
    source.text = InsertBackslashes(source.text, escapes);
    parsed = Parse(source.text, flags, options);
  }
  cmark_node* document = parsed.document;

  // Each pass walks the whole tree; one that the text gives nothing to do
  // is left out.
  const std::string_view t = source.text;
  const auto has = [t](std::string_view s) { return t.find(s) != std::string_view::npos; };
  cmark_consolidate_text_nodes(document);
  if (options.autolinks && has("@") && has(":")) UnlinkAddressesInUris(document);
  if (options.rawHtml) {
    if (has("<!")) RemoveTextComments(document);
    if (textElementTags) TextElementTags(document).Apply();
  }
  std::vector<HeadingId> headings;
  if (options.headingIds && has("{#")) headings = ExtractHeadingIds(document);
  if (options.noIntraEmphasis && has("*")) UnwrapIntraWordEmphasis(document);
  if (options.fractions && has("/")) MarkFractions(document);
  const InlineRenderer renderer(flags, parsed.extensions);
  WriteHeadingIds(headings, renderer);
  if (options.definitionLists && (has(": ") || has(":\t"))) {
    WriteDefinitionLists(document, renderer);
  }

  std::string html = TakeRendered(cmark_render_html(document, flags, parsed.extensions));
  if (source.marked) RemoveAmpersandMarks(html);
  if (source.bracketsMarked) {
    ReplaceAll(html, kBracketMark, "[");
    ReplaceAll(html, kBracketMarkInUrl, "%5B");
  }
  if (source.schemesMarked) {
    ReplaceAll(html, kSchemeMark, "");
    ReplaceAll(html, kSchemeMarkInUrl, "");
  }
  return html;
}

}  // namespace vnx::platform::markdown
