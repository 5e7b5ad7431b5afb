#pragma once

// Addresses of the product that pages and error messages link to. The
// documents link the server's own public address (-public-url, config.h).

namespace vnx::config {

// Where users report problems.
inline constexpr const char* kIssueTrackerURL = "https://vorantis.example.org/issues";
// How to remove a site's cookies from a browser; linked from the answer to
// a spoiled session cookie.
inline constexpr const char* kCookieHelpURL = "https://vorantis.example.org/help/remove-cookies";

}  // namespace vnx::config
