#pragma once

// Markdown in descriptions, comments and previews, turned into HTML that is
// safe to put into a page, or into plain text for the PDF documents.
//
// The Markdown is CommonMark with tables, fenced code, strikethrough with
// two tildes, automatic links for bare URLs, heading identifiers given as
// {#id}, definition lists, a backslash at the end of a line as a hard
// break, no emphasis inside words, smart punctuation (typographic quotes,
// fractions, "--" en dash, "---" em dash) and empty elements written as
// <br />. Raw HTML in the text is allowed and goes through the same
// cleaning as the rendered HTML.
//
// All functions are safe on any thread. ParseMarkdown and CutMarkdown keep
// their results in a bounded cache by text (render_cache.h).

#include <string>
#include <string_view>

namespace vnx::web::util {

// The Markdown text, trimmed, rendered to HTML, cleaned for user content
// (see Sanitize) and trimmed again.
std::string ParseMarkdown(std::string_view text);

// The plain text of the rendered Markdown: trimmed, rendered, every element
// removed (its text kept; script, style and the like with their content)
// and trimmed again. The text stays HTML-escaped ("Tom &amp; Jerry").
std::string CutMarkdown(std::string_view text);

}  // namespace vnx::web::util
