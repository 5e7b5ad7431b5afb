#include "web/handler/json/case_json.h"

#include <string_view>
#include <type_traits>

#include "platform/base/json_fields.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace test = domain::test;
using base::JsonWriter;

namespace {

// The rule of HideTesterEmails: a tester's own address, and every address
// for an administrator.
bool showsEmail(const domain::user::User& tester, const domain::user::User* reader) {
  return reader != nullptr && (reader->IsAdmin || reader->Name == tester.Name);
}

// A tester as the user's table has it, the address left empty where the
// reader may not see it.
struct testersForReader {
  const domain::user::User* reader;

  void operator()(JsonWriter& w, const domain::user::User& u) const {
    const bool shown = showsEmail(u, reader);
    w.BeginObject();
    JsonFieldsOf(u).ForEach(u, [&](std::string_view key, const auto& value) {
      w.Key(key);
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
        if (!shown && &value == &u.Email) {
          w.String("");
          return;
        }
      }
      base::WriteJsonValue(w, value);
    });
    w.EndObject();
  }
};

}  // namespace

void WriteCaseJson(JsonWriter& w, const test::Case& c, const domain::user::User* reader) {
  base::WriteJsonValue(w, c, testersForReader{reader});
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
