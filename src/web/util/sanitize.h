#pragma once

#include <string>
#include <string_view>

namespace vnx::web::util {

// HTML from a client, cleaned for user content: only the common elements of
// text, lists, tables, quotes, figures and links are kept, their attributes
// only where allowed and of the expected form, links and images only to
// relative, http, https and mailto URLs; every link gets rel="nofollow";
// script, style and the like go with their content, other elements leave
// their text behind. The text is written escaped (& < > ' " and carriage
// return). The input is not trimmed.
std::string Sanitize(std::string_view html);

}  // namespace vnx::web::util
