#include "platform/sanitize/policy.h"

#include "platform/base/arena.h"
#include "platform/base/html.h"
#include "platform/sanitize/nesting.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include <gumbo.h>

namespace vnx::platform::sanitize {

Policy& Policy::AllowElements(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) elements_.try_emplace(std::string(name));
  return *this;
}

Policy& Policy::AllowAttribute(std::string_view name, ValueCheck check,
                               std::initializer_list<std::string_view> elements) {
  if (elements.size() == 0) global_.insert_or_assign(std::string(name), check);
  for (std::string_view element : elements) {
    elements_[std::string(element)].attributes.insert_or_assign(std::string(name), check);
  }
  return *this;
}

Policy& Policy::RemoveWithoutAttributes(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) elements_[std::string(name)].needsAttributes = true;
  return *this;
}

Policy& Policy::SkipContentOf(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) skipContent_.emplace(name);
  return *this;
}

Policy& Policy::PrefixIds(std::string_view prefix) {
  idPrefix_ = prefix;
  return *this;
}

Policy& Policy::RequireNofollowOnLinks() {
  nofollow_ = true;
  return *this;
}

namespace {

// Deep enough for 32 levels of nested Markdown lists (two elements each).
constexpr NestingLimits kNestingLimits{.maxDepth = 64, .maxFormatting = 32, .maxAttributes = 64};

// Text and attribute values alike.
void Escape(std::string& out, std::string_view text) { base::kCleanedHTMLEscaping.Append(out, text); }

bool IsVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// The element's tag name in lower case; for elements unknown to the parser,
// taken from the tag as written.
std::string_view TagName(const GumboElement& element, std::string& buffer) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  buffer.assign(piece.data, piece.length);
  for (char& c : buffer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return buffer;
}

bool WrittenSelfClosing(const GumboElement& element) {
  const GumboStringPiece& tag = element.original_tag;
  return tag.length >= 2 && tag.data[tag.length - 2] == '/' && tag.data[tag.length - 1] == '>';
}

bool HasToken(std::string_view list, std::string_view token) {
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t end = std::min(list.find_first_of(" \t\n\f\r", pos), list.size());
    if (list.substr(pos, end - pos) == token) return true;
    pos = end + 1;
  }
  return false;
}

// The parser allocates many small blocks and, when the tree is destroyed,
// frees them one by one in a recursive walk. An arena that is reset as a
// whole is faster and keeps deep trees off the stack. Each thread keeps its
// arena between calls, so that the memory is not faulted in anew every
// time; what a very large input needed beyond that goes back to the system.
constexpr size_t kKeptArenaBytes = 1024 * 1024;

void* ArenaAllocate(void* arena, size_t size) { return static_cast<base::Arena*>(arena)->Allocate(size); }
void ArenaDeallocate(void*, void*) {}

}  // namespace

class Writer {
 public:
  Writer(const Policy& policy, std::string& out) : policy_(policy), out_(out) {}

  // Writes the children of the body, depth first without recursion, so that
  // deeply nested input cannot exhaust the stack.
  void WriteChildren(const GumboNode& body) {
    struct Frame {
      const GumboVector* children;
      unsigned next;
      std::string_view endTag;  // empty when the element's tags are not written
    };
    std::vector<Frame> stack{{&body.v.element.children, 0, {}}};
    std::string nameBuffer;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.children->length) {
        if (!top.endTag.empty()) {
          out_ += "</";
          out_ += top.endTag;
          out_ += '>';
        }
        stack.pop_back();
        continue;
      }
      const auto* node = static_cast<const GumboNode*>(top.children->data[top.next++]);
      switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          Escape(out_, node->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const GumboElement& element = node->v.element;
          const std::string_view name = TagName(element, nameBuffer);
          if (policy_.skipContent_.contains(name)) break;
          attributes_.clear();
          for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            attributes_.emplace_back(attribute->name, attribute->value);
          }
          const std::string_view written =
              WriteStartTag(name, attributes_, IsVoid(element.tag), WrittenSelfClosing(element));
          if (written.empty() || !IsVoid(element.tag)) stack.push_back({&element.children, 0, written});
          break;
        }
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

  using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

  // Writes the start tag if the policy keeps the element, and gives the
  // name to close it with (empty when nothing was written). The values are
  // as the parser gives them, character references decoded.
  std::string_view WriteStartTag(std::string_view name, const Attributes& attributes, bool isVoid, bool selfClosing) {
    const auto rule = policy_.elements_.find(name);
    if (rule == policy_.elements_.end()) return {};

    kept_.clear();
    bool href = false;
    int rel = -1;
    for (const auto& [attrName, value] : attributes) {
      ValueCheck check = nullptr;
      if (auto own = rule->second.attributes.find(attrName); own != rule->second.attributes.end()) {
        check = own->second;
      } else if (auto global = policy_.global_.find(attrName); global != policy_.global_.end()) {
        check = global->second;
      }
      if (check == nullptr || !check(value)) continue;
      if (attrName == "href") href = true;
      if (attrName == "rel") rel = static_cast<int>(kept_.size());
      kept_.emplace_back(attrName, value);
    }
    std::string relValue;
    if (policy_.nofollow_ && href && (name == "a" || name == "area")) {
      if (rel < 0) {
        kept_.emplace_back("rel", "nofollow");
      } else if (!HasToken(kept_[rel].second, "nofollow")) {
        relValue = std::string(kept_[rel].second) + " nofollow";
        kept_[rel].second = relValue;
      }
    }
    if (kept_.empty() && rule->second.needsAttributes) return {};

    out_ += '<';
    out_ += name;
    for (const auto& [attrName, value] : kept_) {
      out_ += ' ';
      out_ += attrName;
      out_ += "=\"";
      WriteValue(name, attrName, value);
      out_ += '"';
    }
    out_ += isVoid && selfClosing ? " />" : ">";
    return rule->first;  // outlives the tree walk, unlike the parser's buffer
  }

  bool SkipsContent(std::string_view name) const { return policy_.skipContent_.contains(name); }

 private:
  // Writes the value escaped, with the prefix before every identifier that
  // it gives an element or refers to in the same document.
  void WriteValue(std::string_view element, std::string_view attribute, std::string_view value) {
    const std::string& prefix = policy_.idPrefix_;
    if (prefix.empty()) {
      Escape(out_, value);
    } else if (attribute == "id" || (attribute == "name" && element == "map")) {
      out_ += prefix;
      Escape(out_, value);
    } else if (attribute == "headers") {
      size_t pos = 0;
      while (pos < value.size()) {
        const size_t start = value.find_first_not_of(" \t\n\f\r", pos);
        Escape(out_, value.substr(pos, start == std::string_view::npos ? std::string_view::npos : start - pos));
        if (start == std::string_view::npos) break;
        const size_t end = std::min(value.find_first_of(" \t\n\f\r", start), value.size());
        out_ += prefix;
        Escape(out_, value.substr(start, end - start));
        pos = end;
      }
    } else if (attribute == "usemap" || (attribute == "href" && (element == "a" || element == "area"))) {
      const size_t hash = value.find_first_not_of(" \t\n\f\r");
      if (hash != std::string_view::npos && value[hash] == '#' && hash + 1 < value.size()) {
        Escape(out_, value.substr(0, hash + 1));
        out_ += prefix;
        Escape(out_, value.substr(hash + 1));
      } else {
        Escape(out_, value);
      }
    } else {
      Escape(out_, value);
    }
  }

  const Policy& policy_;
  std::string& out_;
  Attributes attributes_;
  std::vector<std::pair<std::string_view, std::string_view>> kept_;
};

bool Policy::SkipsContentOf(const void* policy, std::string_view name) {
  return static_cast<const Policy*>(policy)->skipContent_.contains(name);
}

namespace {

// ---------------------------------------------------------------------------
// HTML that the Markdown renderer wrote: a few elements, properly nested,
// attributes in double quotes, a handful of character references. For such
// input the HTML parser builds exactly the tree the tags describe, so it is
// cleaned in one pass over the text without building a tree. Anything else
// (raw HTML of the user, a tag the parser would move or close early) leaves
// the pass, and the parser reads the input.

bool IsRenderedElement(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_A:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    // and what descriptions hold as raw HTML most often
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_SAMP:
      return true;
    default:
      return false;
  }
}

bool IsBlock(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
      return true;
    default:
      return false;
  }
}

bool HoldsRows(GumboTag t) {
  return t == GUMBO_TAG_TABLE || t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_TR;
}

// The character that a reference of the renderer stands for, or none.
std::string_view Reference(std::string_view text, size_t pos, size_t& length) {
  static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
      {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},        {"&quot;", "\""},
      {"&#39;", "'"}, {"&#x27;", "'"}, {"&frasl;", "\u2044"}};
  const std::string_view rest = text.substr(pos);
  for (const auto& [reference, character] : kReferences) {
    if (rest.starts_with(reference)) {
      length = reference.size();
      return character;
    }
  }
  return {};
}

bool IsPlainUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead == 0 || lead == '\r') return false;
      ++i;
      continue;
    }
    const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (length == 3 && lead == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return false;  // surrogate
    if (length == 3 && lead == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;   // overlong
    if (length == 4 && lead == 0xF0 && static_cast<unsigned char>(text[i + 1]) < 0x90) return false;   // overlong
    if (length == 4 && lead == 0xF4 && static_cast<unsigned char>(text[i + 1]) >= 0x90) return false;  // too large
    i += length;
  }
  return true;
}

constexpr size_t kMaxWellFormedDepth = 64;

// Cleans the HTML in one pass when it is of the renderer's kind; gives false
// (with out in any state) when the parser has to read it.
bool CleanWellFormed(Writer& writer, std::string& out, std::string_view html) {
  if (!IsPlainUtf8(html)) return false;
  struct Open {
    GumboTag tag;
    std::string_view endTag;  // empty when its tags are not written
  };
  std::vector<Open> stack;
  Writer::Attributes attributes;
  std::vector<std::string> values;
  bool afterPre = false;
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t lt = std::min(html.find('<', pos), html.size());
    if (lt > pos) {
      const std::string_view text = html.substr(pos, lt - pos);
      if (afterPre && text.front() == '\n') return false;  // the parser drops it
      if (!stack.empty() && HoldsRows(stack.back().tag) &&
          text.find_first_not_of(" \t\n\f") != std::string_view::npos) {
        return false;  // moved out of the table
      }
      for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
          const size_t amp = std::min(text.find('&', i), text.size());
          Escape(out, text.substr(i, amp - i));
          i = amp;
          continue;
        }
        size_t length = 0;
        const std::string_view character = Reference(text, i, length);
        if (character.empty()) return false;
        Escape(out, character);
        i += length;
      }
    }
    afterPre = false;
    if (lt == html.size()) break;
    pos = lt + 1;
    const bool isEnd = pos < html.size() && html[pos] == '/';
    if (isEnd) ++pos;
    const size_t nameStart = pos;
    while (pos < html.size() && ((html[pos] >= 'a' && html[pos] <= 'z') || (html[pos] >= '1' && html[pos] <= '6'))) {
      ++pos;
    }
    const std::string_view name = html.substr(nameStart, pos - nameStart);
    const GumboTag tag =
        name.empty() ? GUMBO_TAG_UNKNOWN : gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (!IsRenderedElement(tag)) return false;
    if (isEnd) {
      if (pos >= html.size() || html[pos] != '>' || stack.empty() || stack.back().tag != tag) return false;
      if (!stack.back().endTag.empty()) {
        out += "</";
        out += stack.back().endTag;
        out += '>';
      }
      stack.pop_back();
      ++pos;
      continue;
    }
    // Attributes: name="value".
    attributes.clear();
    size_t count = 0;
    for (size_t k = pos; k < html.size() && html[k] != '>'; ++k) count += html[k] == '=';
    if (count > kNestingLimits.maxAttributes) return false;  // the limits apply on the parser's way
    values.assign(count, {});
    bool selfClosing = false;
    for (size_t index = 0;; ++index) {
      if (html.substr(pos).starts_with(" />")) {
        selfClosing = true;
        pos += 3;
        break;
      }
      if (pos < html.size() && html[pos] == '>') {
        ++pos;
        break;
      }
      if (pos >= html.size() || html[pos] != ' ' || index >= count) return false;
      const size_t attrStart = ++pos;
      while (pos < html.size() && ((html[pos] >= 'a' && html[pos] <= 'z') || html[pos] == '-')) ++pos;
      if (pos == attrStart || !html.substr(pos).starts_with("=\"")) return false;
      const std::string_view attrName = html.substr(attrStart, pos - attrStart);
      pos += 2;
      const size_t close = html.find('"', pos);
      if (close == std::string_view::npos) return false;
      const std::string_view raw = html.substr(pos, close - pos);
      if (raw.find_first_of("<>") != std::string_view::npos) return false;
      std::string& value = values[index];
      for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
          value += raw[i++];
          continue;
        }
        size_t length = 0;
        const std::string_view character = Reference(raw, i, length);
        if (character.empty()) return false;
        value += character;
        i += length;
      }
      for (const auto& [seen, unused] : attributes) {
        if (seen == attrName) return false;  // the parser keeps the first
      }
      attributes.emplace_back(attrName, value);
      pos = close + 1;
    }
    // Where the parser would close or move an element, it is no longer the
    // tree the tags describe.
    const GumboTag parent = stack.empty() ? GUMBO_TAG_BODY : stack.back().tag;
    const bool isVoid = tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG;
    if (selfClosing != isVoid && selfClosing) return false;
    if (stack.size() >= kMaxWellFormedDepth) return false;
    if (HoldsRows(parent) && tag != GUMBO_TAG_THEAD && tag != GUMBO_TAG_TBODY && tag != GUMBO_TAG_TR &&
        tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) {
      return false;
    }
    switch (tag) {
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TBODY:
        if (parent != GUMBO_TAG_TABLE) return false;
        break;
      case GUMBO_TAG_TR:
        if (parent != GUMBO_TAG_THEAD && parent != GUMBO_TAG_TBODY) return false;
        break;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        if (parent != GUMBO_TAG_TR) return false;
        break;
      case GUMBO_TAG_LI:
        if (parent != GUMBO_TAG_UL && parent != GUMBO_TAG_OL) return false;
        break;
      case GUMBO_TAG_DT:
      case GUMBO_TAG_DD:
        if (parent != GUMBO_TAG_DL) return false;
        break;
      default:
        break;
    }
    for (size_t i = stack.size(); i-- > 0;) {
      const GumboTag open = stack[i].tag;
      if (open == GUMBO_TAG_TD || open == GUMBO_TAG_TH || open == GUMBO_TAG_TABLE) break;  // scope ends
      if (open == GUMBO_TAG_P && IsBlock(tag)) return false;
      if (open == GUMBO_TAG_A && tag == GUMBO_TAG_A) return false;
      if (open >= GUMBO_TAG_H1 && open <= GUMBO_TAG_H6 && tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6) return false;
    }
    const std::string_view written = writer.WriteStartTag(name, attributes, isVoid, selfClosing);
    if (!isVoid) stack.push_back({tag, written});
    afterPre = tag == GUMBO_TAG_PRE;
  }
  return stack.empty();
}

}  // namespace

std::string Policy::Sanitize(std::string_view html) const {
  {
    std::string out;
    out.reserve(html.size());
    Writer writer(*this, out);
    if (CleanWellFormed(writer, out, html)) return out;
  }
  // Opening the body first makes the parser put everything, leading white
  // space and head elements included, into the body.
  std::string input = "<body>";
  input.reserve(input.size() + html.size());
  AppendLimited(input, html, kNestingLimits, &Policy::SkipsContentOf, this);
  thread_local base::Arena arena(kKeptArenaBytes);
  struct ResetArena {
    ~ResetArena() { arena.Reset(); }
  } resetArena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ArenaAllocate;
  options.deallocator = &ArenaDeallocate;
  options.userdata = &arena;
  options.max_errors = 0;
  const GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
  if (output == nullptr) throw std::bad_alloc();

  std::string out;
  out.reserve(html.size());
  const GumboNode* root = output->root;
  for (unsigned i = 0; i < root->v.element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(root->v.element.children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
      Writer(*this, out).WriteChildren(*child);
    }
  }
  return out;
}

}  // namespace vnx::platform::sanitize
