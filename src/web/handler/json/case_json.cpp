#include "web/handler/json/case_json.h"

#include "platform/base/json_fields.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace test = domain::test;
using base::JsonWriter;

void WriteCaseJson(JsonWriter& w, const test::Case& c, const domain::user::User* reader) {
  base::WriteJsonValue(w, c, domain::user::UserForReader{reader});
}

std::string CasesJson(const std::vector<test::Case>& cases, const domain::user::User* reader) {
  std::string out;
  // About a kilobyte per case of a few steps; one allocation in most lists.
  out.reserve(1024 * cases.size() + 2);
  JsonWriter w(out);
  w.BeginArray();
  for (const test::Case& c : cases) WriteCaseJson(w, c, reader);
  w.EndArray();
  return out;
}

}  // namespace vnx::web::handler::json
