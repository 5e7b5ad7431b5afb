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
// Rendering costs time and memory linear in the text (platform/markdown
// bounds the shapes that would cost more), and is done once for each text:
// all functions are safe on any thread and keep their results in a bounded
// cache by text (render_cache.h), so that a page shown again does not
// render again what has not changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vnx::web::util {

// The Markdown text, trimmed, rendered to HTML, cleaned for user content
// (see Sanitize) and trimmed again.
std::string ParseMarkdown(std::string_view text);
// The same, shared with the cache of renderings instead of copied.
std::shared_ptr<const std::string> SharedMarkdown(std::string_view text);

// The beginning of the text as ParseMarkdown renders it, for the lists that
// show a few lines of each description: a text of up to kExcerptBytes whole,
// a longer one cut at a line end (or, within a longer line, at a character)
// before kExcerptBytes, with the link reference definitions of the rest
// (up to kExcerptBytes of them) so that its links stay links.
inline constexpr size_t kExcerptBytes = 4096;
std::string ParseMarkdownExcerpt(std::string_view text);
std::shared_ptr<const std::string> SharedMarkdownExcerpt(std::string_view text);

// The plain text of the rendered Markdown: trimmed, rendered, every element
// removed (its text kept; script, style and the like with their content)
// and trimmed again. The text stays HTML-escaped ("Tom &amp; Jerry").
std::string CutMarkdown(std::string_view text);

// The texts this process has rendered so far (those the cache did not
// have), for the tests and benchmarks that check a page shown again renders
// nothing.
uint64_t MarkdownRenders();

}  // namespace vnx::web::util
