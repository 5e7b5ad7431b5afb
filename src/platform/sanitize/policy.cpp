#include "platform/sanitize/policy.h"

#include "platform/base/arena.h"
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

void Escape(std::string& out, std::string_view text) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&#39;"; break;
      case '"': entity = "&#34;"; break;
      case '\r': entity = "&#13;"; break;
      default: continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

bool IsVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK:
    case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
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
          const std::string_view written = WriteStartTag(element, name);
          if (written.empty() || !IsVoid(element.tag)) stack.push_back({&element.children, 0, written});
          break;
        }
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

 private:
  // Writes the start tag if the policy keeps the element, and gives the
  // name to close it with (empty when nothing was written).
  std::string_view WriteStartTag(const GumboElement& element, std::string_view name) {
    const auto rule = policy_.elements_.find(name);
    if (rule == policy_.elements_.end()) return {};

    kept_.clear();
    bool href = false;
    int rel = -1;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      const std::string_view attrName = attribute->name;
      const std::string_view value = attribute->value;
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
    out_ += IsVoid(element.tag) && WrittenSelfClosing(element) ? " />" : ">";
    return rule->first;  // outlives the tree walk, unlike the parser's buffer
  }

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
  std::vector<std::pair<std::string_view, std::string_view>> kept_;
};

bool Policy::SkipsContentOf(const void* policy, std::string_view name) {
  return static_cast<const Policy*>(policy)->skipContent_.contains(name);
}

std::string Policy::Sanitize(std::string_view html) const {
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
