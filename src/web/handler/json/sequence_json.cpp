/*
 * Hands a sequence to the generic JSON writer, with the reader as context for the users nested in
 * it.
 */
#include "web/handler/json/sequence_json.h"

#include "platform/base/json_fields.h"

namespace vnx::web::handler::json {

void WriteSequenceJson(platform::base::JsonWriter& w, const domain::test::Sequence& s,
                       const domain::user::User* reader) {
  platform::base::WriteJsonValue(w, s, domain::user::UserForReader{reader});
}

}  // namespace vnx::web::handler::json
