#pragma once

// The protocol list page of a project and the choice the page keeps:
//
//   GET /:container/:project/protocols/   ProtocolsGet   DisplayProject
//
// The page offers the project's test cases and sequences; the page script
// keeps the tester's choice of one of them in the cookies "selected" (its
// name) and "type" ("testcases" or "testsequences") and shows the
// protocols of the chosen test. The server only reads the cookies.

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "web/handler/list/stores.h"

namespace vnx::web::handler::list {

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

platform::http::Handler ProtocolsGet(const Stores& stores);  // cases, sequences

}  // namespace vnx::web::handler::list
