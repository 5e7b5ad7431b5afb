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
// Empty elements are written XHTML style (<br />, <hr />, <img … />).
// With rawHtml the HTML inside the text passes through unchanged: the caller
// must clean the result before it reaches a browser.
//
// Stateless and safe to call from any number of threads at once.

#include <string>
#include <string_view>

namespace vnx::platform::markdown {

struct Options {
  bool tables = false;
  bool strikethrough = false;      // "~~text~~" only; a single tilde stays literal
  bool autolinks = false;          // bare www., http(s):// and e-mail addresses
  bool smartPunctuation = false;   // typographic quotes, "--" en dash, "---" em dash, ellipses
  bool fractions = false;
  bool headingIds = false;
  bool definitionLists = false;
  bool noIntraEmphasis = false;
  bool rawHtml = false;            // keep raw HTML instead of omitting it
};

// The HTML of the Markdown text.
std::string RenderHtml(std::string_view text, const Options& options);

}  // namespace vnx::platform::markdown
