#include "platform/markdown/markdown.h"

#include <cwctype>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include <locale.h>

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

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
using ParserPtr = std::unique_ptr<cmark_parser, ParserDeleter>;
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;
using IterPtr = std::unique_ptr<cmark_iter, IterDeleter>;

template <class T>
T* Checked(T* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

std::string TakeRendered(char* html) {
  Checked(html);
  std::string out(html);
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

std::string_view Literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

void SetLiteral(cmark_node* node, std::string_view text) {
  cmark_node_set_literal(node, std::string(text).c_str());
}

bool IsType(cmark_node* node, cmark_node_type type) {
  return node != nullptr && cmark_node_get_type(node) == type;
}

bool IsEmphasis(cmark_node* node) {
  return IsType(node, CMARK_NODE_EMPH) || IsType(node, CMARK_NODE_STRONG);
}

cmark_node* NewText(std::string_view text) {
  cmark_node* node = Checked(cmark_node_new(CMARK_NODE_TEXT));
  SetLiteral(node, text);
  return node;
}

// The nodes of the tree (in document order) for which keep returns true.
template <class Keep>
std::vector<cmark_node*> Collect(cmark_node* root, Keep keep) {
  std::vector<cmark_node*> nodes;
  IterPtr iter(Checked(cmark_iter_new(root)));
  cmark_event_type event;
  while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (keep(node)) nodes.push_back(node);
  }
  return nodes;
}

void EscapeAttribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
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
    NodePtr document(Checked(cmark_node_new(CMARK_NODE_DOCUMENT)));
    cmark_node* paragraph = Checked(cmark_node_new(CMARK_NODE_PARAGRAPH));
    cmark_node_append_child(document.get(), paragraph);
    for (cmark_node* node : nodes) cmark_node_append_child(paragraph, node);
    std::string html = TakeRendered(cmark_render_html(document.get(), options_, extensions_));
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
  cmark_node* node = Checked(cmark_node_new(CMARK_NODE_HTML_BLOCK));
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
std::string UndoSmartPunctuation(std::string id) {
  ReplaceAll(id, "\u2014", "---");
  ReplaceAll(id, "\u2013", "--");
  ReplaceAll(id, "\u2018", "'");
  ReplaceAll(id, "\u2019", "'");
  ReplaceAll(id, "\u201C", "\"");
  ReplaceAll(id, "\u201D", "\"");
  ReplaceAll(id, "\u2026", "...");
  return id;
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
    result.push_back({heading, UndoSmartPunctuation(std::string(id))});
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
    EscapeAttribute(html, h.id);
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

bool HasImageAncestor(cmark_node* node) {
  for (cmark_node* p = cmark_node_parent(node); p != nullptr; p = cmark_node_parent(p)) {
    if (IsType(p, CMARK_NODE_IMAGE)) return true;
  }
  return false;
}

void MarkFractions(cmark_node* root) {
  auto texts = Collect(root, [](cmark_node* n) { return IsType(n, CMARK_NODE_TEXT); });
  for (cmark_node* node : texts) {
    const std::string text(Literal(node));
    if (text.find('/') == std::string::npos || HasImageAncestor(node)) continue;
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
      cmark_node* html = Checked(cmark_node_new(CMARK_NODE_HTML_INLINE));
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

bool IsLineBreak(cmark_node* node) {
  return IsType(node, CMARK_NODE_SOFTBREAK) || IsType(node, CMARK_NODE_LINEBREAK);
}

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

}  // namespace

std::string RenderHtml(std::string_view text, const Options& options) {
  const Extensions& ext = GetExtensions();
  int flags = CMARK_OPT_VALIDATE_UTF8;
  if (options.rawHtml) flags |= CMARK_OPT_UNSAFE;
  if (options.smartPunctuation) flags |= CMARK_OPT_SMART;
  if (options.strikethrough) flags |= CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;

  ParserPtr parser(Checked(cmark_parser_new(flags)));
  if (options.tables && ext.table != nullptr) cmark_parser_attach_syntax_extension(parser.get(), ext.table);
  if (options.strikethrough && ext.strikethrough != nullptr) {
    cmark_parser_attach_syntax_extension(parser.get(), ext.strikethrough);
  }
  if (options.autolinks && ext.autolink != nullptr) cmark_parser_attach_syntax_extension(parser.get(), ext.autolink);
  cmark_parser_feed(parser.get(), text.data(), text.size());
  NodePtr document;
  {
    std::lock_guard<FinishLock> lock(Finishing());
    document.reset(Checked(cmark_parser_finish(parser.get())));
  }
  cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());

  cmark_consolidate_text_nodes(document.get());
  std::vector<HeadingId> headings;
  if (options.headingIds) headings = ExtractHeadingIds(document.get());
  if (options.noIntraEmphasis) UnwrapIntraWordEmphasis(document.get());
  if (options.fractions) MarkFractions(document.get());
  const InlineRenderer renderer(flags, extensions);
  WriteHeadingIds(headings, renderer);
  if (options.definitionLists) WriteDefinitionLists(document.get(), renderer);

  return TakeRendered(cmark_render_html(document.get(), flags, extensions));
}

}  // namespace vnx::platform::markdown
