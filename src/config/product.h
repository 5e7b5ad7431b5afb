#pragma once

// Addresses of the product that pages, error messages and documents link to.

namespace vnx::config {

// Where users report problems.
inline constexpr const char* kIssueTrackerURL = "https://vorantis.example.org/issues";
// The product's web site, linked from the footer of every PDF document.
inline constexpr const char* kProductWebsiteURL = "https://vorantis.example.org/";

}  // namespace vnx::config
