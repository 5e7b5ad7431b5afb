#pragma once

#include <string>
#include <string_view>

namespace vnx::web::slugs {

// Percent-encodes every byte but the ASCII letters and digits and "-", "_",
// ".", "~", as "%" and two upper-case hexadecimal digits; a blank becomes
// "%20" and "+" is "%2B". Safe for header values and URL components.
std::string URLEncode(std::string_view text);

// A path with each of its segments as URLEncode writes it and the "/"
// between them kept, so that a name in a segment can neither end it nor
// start a query nor break an escape, and the router decodes it back.
std::string URLEncodePath(std::string_view path);

}  // namespace vnx::web::slugs
