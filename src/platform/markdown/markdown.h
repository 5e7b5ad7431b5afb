#pragma once

// Markdown to HTML on cmark-gfm. The renderer follows CommonMark with the
// GitHub extensions that Options switches on, and a few passes over the
// syntax tree add what cmark-gfm lacks:
//
//   - heading identifiers written after the heading text: "# Title {#intro}"
//     gives <h1 id="intro">Title</h1>;
//   - definition lists: a line followed by lines that start with ": " gives
//     <dl><dt>line</dt><dd>…</dd></dl> (consecutive ones form one list);
//   - no emphasis inside words: "a*b*c" stays literal (CommonMark already
//     keeps "a_b_c" literal);
//   - fractions: "1/2" standing alone gives <sup>1</sup>&frasl;<sub>2</sub>.
//
// Empty elements are written XHTML style (<br />, <hr />, <img … />). A
// numeric character reference of more than seven digits stays text, as
// CommonMark has it.
//
// With rawHtml the HTML inside the text passes through, and the caller must
// clean the result before it reaches a browser. A few things change on the
// way, for the HTML to mean what a browser makes of it: comments by the
// rules of HTML ("<!-->", "<!-- a -- b -->"), which CommonMark reads as text,
// are removed; a tag of title, textarea, style, xmp, iframe, noembed,
// noframes, script or plaintext without its other half is text, as it
// would otherwise take everything after it; and the tags of a complete
// textarea, xmp or plaintext element are dropped, since a browser would
// show the rendered HTML inside them as text.
//
// With autolinks, an e-mail address inside a URI of another scheme
// ("xmpp:a@b.org/c@d.org") is not linked on its own.
//
// Stateless and safe to call from any number of threads at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace vnx::platform::markdown {

struct Options {
  bool tables = false;
  bool strikethrough = false;     // "~~text~~" only; a single tilde stays literal
  bool autolinks = false;         // bare www., http(s):// and e-mail addresses
  bool smartPunctuation = false;  // typographic quotes, "--" en dash, "---" em dash, ellipses
  bool fractions = false;
  bool headingIds = false;
  bool definitionLists = false;
  bool noIntraEmphasis = false;
  bool rawHtml = false;  // keep raw HTML instead of omitting it
  // Quotes, lists and fenced code start only after an empty line; directly
  // below a paragraph line they are its text (a list below the text of a
  // list item still nests).
  bool blocksNeedBlankLine = false;
  // Quote and list markers on one line beyond this many are text (0: no
  // limit), so that nesting, and the work of everything after the parser,
  // stays bounded.
  size_t maxNesting = 0;
};

// The HTML of the Markdown text.
std::string RenderHtml(std::string_view text, const Options& options);

}  // namespace vnx::platform::markdown
