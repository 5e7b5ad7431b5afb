/*
 * Cleans client HTML by passing it unchanged to the platform's user-content policy.
 */
#include "web/util/sanitize.h"

#include "platform/sanitize/policy.h"

namespace vnx::web::util {

std::string Sanitize(std::string_view html) { return platform::sanitize::UserContentPolicy().Sanitize(html); }

}  // namespace vnx::web::util
