/*
 * Turns a comment into a JSON object and back, with one member per field under the field's own
 * name. The two functions list the names separately, so a field added to one must be added to the
 * other or it is lost on the way.
 */
#include "domain/comment/comment.h"

namespace vnx::domain::comment {

using id::FromJson;
using id::ToJson;

id::Json ToJson(const Comment& c) {
  id::Json json = id::Json::object();
  json["Id"] = c.Id;
  json["CreatedAt"] = ToJson(c.CreatedAt);
  json["UpdatedAt"] = ToJson(c.UpdatedAt);
  // A comment that isn't deleted gets an explicit null here; the member is still written.
  json["DeletedAt"] = c.DeletedAt ? ToJson(*c.DeletedAt) : id::Json(nullptr);
  json["TestId"] = c.TestId;
  json["AuthorId"] = c.AuthorId;
  json["Text"] = c.Text;
  json["TestVersionNr"] = c.TestVersionNr;
  json["IsCase"] = c.IsCase;
  json["IsEdit"] = c.IsEdit;
  json["Author"] = ToJson(c.Author);
  json["AuthorRole"] = ToJson(c.AuthorRole);
  json["Requester"] = ToJson(c.Requester);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Comment& c) {
  if (auto r = id::ExpectObject(json, "a comment"); !r.Ok()) return r;
  // All the reads run while the list is built, before the loop looks at any result. On failure the
  // first error in this order is returned, and c may already hold the other fields.
  for (auto r : {id::ReadField(json, "Id", c.Id), id::ReadField(json, "CreatedAt", c.CreatedAt),
                 id::ReadField(json, "UpdatedAt", c.UpdatedAt), id::ReadField(json, "DeletedAt", c.DeletedAt),
                 id::ReadField(json, "TestId", c.TestId), id::ReadField(json, "AuthorId", c.AuthorId),
                 id::ReadField(json, "Text", c.Text), id::ReadField(json, "TestVersionNr", c.TestVersionNr),
                 id::ReadField(json, "IsCase", c.IsCase), id::ReadField(json, "IsEdit", c.IsEdit),
                 id::ReadField(json, "Author", c.Author), id::ReadField(json, "AuthorRole", c.AuthorRole),
                 id::ReadField(json, "Requester", c.Requester)}) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

}  // namespace vnx::domain::comment
