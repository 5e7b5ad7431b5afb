#pragma once

// HTML cleaning on gumbo. The input is parsed as the body of a document,
// the way a browser would read it, and the tree is written out again with
// only what the policy allows:
//
//   - an element that is not allowed loses its tags and keeps its text,
//     except the elements whose content is skipped (script, style, …),
//     which go with everything inside them;
//   - an attribute stays only where it is allowed and when its value,
//     entities already decoded, passes the attribute's check;
//   - comments go;
//   - text and attribute values are written escaped: & < > ' " and carriage
//     return as &amp; &lt; &gt; &#39; &#34; &#13; (base::kCleanedHTMLEscaping).
//
// Nesting is limited first (see nesting.h): elements deeper than 64 levels
// lose their tags and keep their text, so that the parser's work stays
// linear in the input.
//
// The output is always well formed: every element written is closed. Empty
// elements are written as <br /> when the input closed them that way, else
// as <br>.
//
// A Policy is immutable once built and may be used by any number of threads
// at once.

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sanitize/checks.h"

namespace vnx::platform::sanitize {

class Policy {
 public:
  // Keeps the tags of these elements (their attributes are still filtered).
  Policy& AllowElements(std::initializer_list<std::string_view> names);
  // Keeps the attribute on these elements when check accepts its value; with
  // no elements named, on every allowed element.
  Policy& AllowAttribute(std::string_view name, ValueCheck check,
                         std::initializer_list<std::string_view> elements = {});
  // Removes these elements (keeping their text) when no attribute is left.
  Policy& RemoveWithoutAttributes(std::initializer_list<std::string_view> names);
  // Removes these elements together with their content.
  Policy& SkipContentOf(std::initializer_list<std::string_view> names);
  // Adds rel="nofollow" to every "a" and "area" that keeps an "href".
  Policy& RequireNofollowOnLinks();
  // Puts the prefix before every identifier that an element is given ("id",
  // the "name" of a map) or that refers to one in the same document (an
  // "href" of "#id", a "usemap", the "headers" of a cell), so that cleaned
  // HTML can never take or point at an identifier of the page around it.
  Policy& PrefixIds(std::string_view prefix);

  std::string Sanitize(std::string_view html) const;

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
  using Set = std::unordered_set<std::string, StringHash, std::equal_to<>>;

  struct Element {
    Map<ValueCheck> attributes;
    bool needsAttributes = false;
  };

  static bool SkipsContentOf(const void* policy, std::string_view name);

  friend class Writer;
  Map<Element> elements_;
  Map<ValueCheck> global_;
  Set skipContent_;
  bool nofollow_ = false;
  std::string idPrefix_;
};

// The policy for content that users write: the common elements of text,
// lists, tables, quotes, figures and links, with checked attributes, links
// and images only to relative, http, https and mailto URLs, every link
// marked rel="nofollow", and identifiers prefixed with kUserContentIdPrefix.
inline constexpr std::string_view kUserContentIdPrefix = "user-content-";
const Policy& UserContentPolicy();

// Removes every element and attribute and keeps the text (but not the
// content of script, style and the other elements whose content is skipped).
const Policy& StrictPolicy();

}  // namespace vnx::platform::sanitize
