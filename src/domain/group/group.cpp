/*
 * Builds groups and carries them to and from JSON. NewGroup cleans the texts and stamps the time,
 * while FromJson takes the fields as they are read, without trimming or rounding them again. The
 * keys in ToJson and FromJson must stay the same, or a written group would not read back equal.
 */
#include "domain/group/group.h"

#include "platform/base/text.h"
#include "platform/base/unicode.h"

namespace vnx::domain::group {

using id::FromJson;
using id::ToJson;

Group NewGroup(std::string_view name, std::string_view description, visibility::Visibility visibility,
               std::map<std::string, user::User> members) {
  return Group{
      .Name = base::NormalName(name),
      .Description = std::string(base::TrimSpace(description)),
      .Visibility = visibility,
      .Members = std::move(members),
      .CreationDate = base::Time::Now().Round(),
  };
}

id::Json ToJson(const Group& g) {
  id::Json json = id::Json::object();
  json["Name"] = g.Name;
  json["Description"] = g.Description;
  json["Visibility"] = visibility::ToJson(g.Visibility);
  json["Members"] = ToJson(g.Members);
  json["CreationDate"] = ToJson(g.CreationDate);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Group& g) {
  if (auto r = id::ExpectObject(json, "a group"); !r.Ok()) return r;
  // The list is built in full before its first result is looked at: a failed field does not stop
  // the later reads, and the first failure in this order is returned.
  for (auto r : {id::ReadField(json, "Name", g.Name), id::ReadField(json, "Description", g.Description),
                 id::ReadField(json, "Visibility", g.Visibility), id::ReadField(json, "Members", g.Members),
                 id::ReadField(json, "CreationDate", g.CreationDate)}) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

}  // namespace vnx::domain::group
