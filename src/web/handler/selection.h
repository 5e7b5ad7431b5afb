#pragma once

// The tester's choice of one test on the protocol pages, which the page
// script keeps in the cookies "selected" (its name) and "type"
// ("testcases" or "testsequences"); the protocol list and the printing of
// protocols read it alike.

#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace vnx::web::handler {

inline constexpr std::string_view kSelectedCookie = "selected";
inline constexpr std::string_view kTypeCookie = "type";
inline constexpr std::string_view kCasesType = "testcases";
inline constexpr std::string_view kSequencesType = "testsequences";

// The choice on the protocol pages; SelectedCase and SelectedSequence are
// the same name.
struct Selection {
  std::string SelectedCase;
  std::string SelectedSequence;
  std::string SelectedType;
};

// The choice from the first cookies "selected" and "type": the name (the
// cookie percent-decoded, as the page script encodes it) and the type when
// both are there, the type is exactly "testcases" or "testsequences" and the
// name decodes to UTF-8; otherwise no name and the type "testcases". Never
// fails.
Selection GetSelection(const platform::http::Request& r);

}  // namespace vnx::web::handler
