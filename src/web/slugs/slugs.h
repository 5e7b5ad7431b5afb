#pragma once

#include <string>
#include <string_view>

namespace vnx::web::slugs {

// Percent-encodes every byte but the ASCII letters and digits and "-", "_",
// ".", "~", as "%" and two upper-case hexadecimal digits; a blank becomes
// "%20" and "+" is "%2B". Safe for header values and URL components.
std::string URLEncode(std::string_view text);

}  // namespace vnx::web::slugs
