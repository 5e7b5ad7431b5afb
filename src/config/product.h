#pragma once

// Addresses of the product that pages, error messages and documents link to.

namespace vnx::config {

// Where users report problems.
inline constexpr const char* kIssueTrackerURL = "https://vorantis.example.org/issues";
// How to remove a site's cookies from a browser; linked from the answer to
// a spoiled session cookie.
inline constexpr const char* kCookieHelpURL = "https://vorantis.example.org/help/remove-cookies";
// The product's web site, linked from the footer of every PDF document.
inline constexpr const char* kProductWebsiteURL = "https://vorantis.example.org/";

}  // namespace vnx::config
