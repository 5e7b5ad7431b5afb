#include "web/handler/creation/member.h"

#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/creation/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kFailedMembershipTitle = "failed membership";
constexpr const char* kAddFailedMessage = "We were unable to add the requested user as a member to the project.";

base::Error failedMembership(const http::Request& r, std::string log) {
  return errors::ConstructStd(http::kStatusInternalServerError, kFailedMembershipTitle, kAddFailedMessage, &r)
      .WithLog(log)
      .WithStackTrace(1)
      .WithRequestDump(r)
      .Finish();
}

}  // namespace

base::Result<std::vector<std::string>> ReadNameList(const http::Request& r, std::string_view key,
                                                    std::string_view what) {
  auto json = base::ParseJson(r.FormValue(key));
  if (!json.Ok()) return UnreadableInput(r, what, json.Err());
  if (!json->is_array()) {
    return UnreadableInput(r, what, base::Errorf("json: cannot read {} into a list of names", domain::id::JsonKind(*json)));
  }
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

http::Handler MemberPut(const Stores& stores) {
  return [us = Require(stores.users, "MemberPut", "users"),
          ps = Require(stores.projectAdder, "MemberPut", "projectAdder")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);
    if (!c.Project->GetPermissions(c.User.get()).EditMembers) return errors::Respond(UnauthorizedAccess(r), w);

    auto members = ReadNameList(r, kMembersKey, "the list of new members");
    if (!members.Ok()) return errors::Handle(members.Err(), w, r);
    auto roles = ReadNameList(r, kRolesKey, "the roles of the new members");
    if (!roles.Ok()) return errors::Handle(roles.Err(), w, r);

    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string& name = (*members)[i];
      auto user = us->Get(domain::id::ActorID(name));
      if (!user.Ok()) return errors::Handle(user.Err(), w, r);
      if (!user->has_value()) {
        return errors::Handle(
            failedMembership(r, fmt::format("Unable to add the user with id {} as a member to the project!", name)),
            w, r);
      }
      if (i >= roles->size()) return errors::Handle(failedMembership(r, "amount of sent roles is invalid"), w, r);
      const std::string& role = (*roles)[i];
      if (!c.Project->Roles.contains(role)) {
        return errors::Handle(failedMembership(r, fmt::format("no role with the name {} in project", role)), w, r);
      }
      c.Project->AddMember(domain::id::ActorID(name), role);
      if (auto saved = ps->Add(*c.Project); !saved.Ok()) return errors::Handle(saved.Err(), w, r);
    }
    w.WriteHeader(http::kStatusOK);
  };
}

}  // namespace vnx::web::handler::creation
