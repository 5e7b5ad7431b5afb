/*
 * Parses JSON out of request text and reports bad input as an error result instead of an
 * exception. The list reader checks from the outside in: the text, its kind, its length, the kind
 * of each entry, and last the characters of the names.
 */
#include "web/handler/form_input.h"

#include <sstream>
#include <utility>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::Json;

base::Result<Json> ReadFirstJsonValue(std::string_view text) {
  // The stream operator reads one value and leaves the rest unread.
  std::istringstream in{std::string(text)};
  Json value;
  try {
    in >> value;
  } catch (const Json::exception& e) {
    // A parse failure ends here as a result, so callers need no try block.
    return base::Error(e.what());
  }
  return value;
}

base::Result<std::vector<std::string>> ReadNameList(const http::Request& r, std::string_view key,
                                                    std::string_view what) {
  auto json = base::ParseJson(r.FormValue(key));
  if (!json.Ok()) return UnreadableInput(r, what, json.Err());
  if (!json->is_array()) {
    return UnreadableInput(r, what,
                           base::Errorf("json: cannot read {} into a list of names", domain::id::JsonKind(*json)));
  }
  // The length is checked before anything is reserved or copied; exactly kMaxNamesPerRequest names
  // still pass.
  if (json->size() > kMaxNamesPerRequest) {
    return UnreadableInput(r, what, base::Errorf("{} names, more than {}", json->size(), kMaxNamesPerRequest));
  }
  std::vector<std::string> names;
  names.reserve(json->size());
  for (const base::Json& e : *json) {
    if (!e.is_string()) {
      return UnreadableInput(r, what, base::Errorf("json: cannot read {} into a name", domain::id::JsonKind(e)));
    }
    names.push_back(e.get<std::string>());
  }
  for (const std::string& name : names) {
    if (auto clean = RefuseControlCharacters(name); !clean.Ok()) return std::move(clean).Err();
  }
  return names;
}

}  // namespace vnx::web::handler
