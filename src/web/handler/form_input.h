#pragma once

// Reading what the forms and the page script send, shared by the handlers
// that create, edit and delete: the first JSON value of a text, the lists
// of names the member dialogs send, and the form keys of the project forms.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/http/request.h"

namespace vnx::web::handler {

// The form keys of the project forms (creating and editing a project).
inline constexpr const char* kProjectNameKey = "inputProjectName";
inline constexpr const char* kProjectDescriptionKey = "inputProjectDesc";
inline constexpr const char* kProjectVisibilityKey = "optionsProjectVisibility";

// The first JSON value of the text, whatever follows it; an error for an
// empty text or one that does not begin with a JSON value.
platform::base::Result<domain::id::Json> ReadFirstJsonValue(std::string_view text);

// The form keys of the member dialogs: the user names and, when adding,
// the role of each at the same position.
inline constexpr const char* kMembersKey = "members";
inline constexpr const char* kRolesKey = "roles";

// The most names one request may list. Every name costs a lookup and a save
// of the whole project, so a longer list is refused before any work.
inline constexpr std::size_t kMaxNamesPerRequest = 1000;

// The form value as a JSON array of texts (user or role names), each free of
// control characters. A value that is no such array (an empty one included)
// or lists more than kMaxNamesPerRequest names is the 400 answer "Invalid
// input"; a name with a control character the 400 answer "Invalid name".
// `what` names the list for the user.
platform::base::Result<std::vector<std::string>> ReadNameList(const platform::http::Request& r, std::string_view key,
                                                              std::string_view what);

}  // namespace vnx::web::handler
