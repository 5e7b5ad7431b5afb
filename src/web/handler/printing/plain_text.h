#pragma once

// The plain text that the documents print for Markdown: the text the
// Markdown renders to, with every element removed (util::CutMarkdown),
// as characters rather than HTML.

#include <string>
#include <string_view>

namespace vnx::web::handler::printing {

std::string plainText(std::string_view markdown);

// Whether the text, trimmed of blanks, is already its own plain text: one
// line without any character that Markdown, its extensions or HTML give a
// meaning to. Such text skips the renderer, which would hand it back
// unchanged at a hundred times the cost.
bool rendersAsItself(std::string_view text);

}  // namespace vnx::web::handler::printing
