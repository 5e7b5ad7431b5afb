#include "web/handler/creation/member.h"

#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/names.h"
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

// Whether the actor may give the user the role in the project: the owner's
// own membership is not this route's to touch, and a role is granted only
// by a member who holds each of its flags or may edit the permissions
// anyway. A role the project lacks is refused elsewhere.
bool mayGrant(const domain::project::Project& p, const domain::user::User& actor, const domain::user::User& member,
              const std::string& role) {
  if (p.IsOwner(&member)) return false;
  const domain::project::Permissions held = p.GetPermissions(&actor);
  if (!held.EditMembers) return false;
  if (held.EditPermissions) return true;
  auto granted = p.Roles.find(role);
  return granted == p.Roles.end() || domain::project::Covers(held, granted->second.Permissions);
}

}  // namespace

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

    // A request that would grant more than the actor may changes nothing:
    // the names are looked at before the first is saved, as far as the
    // checks below would let them through.
    for (std::size_t i = 0; i < members->size() && i < roles->size(); ++i) {
      auto user = us->Get(domain::id::ActorID((*members)[i]));
      if (!user.Ok() || !user->has_value() || !c.Project->Roles.contains((*roles)[i])) break;
      if (!mayGrant(*c.Project, *c.User, **user, (*roles)[i])) return errors::Respond(UnauthorizedAccess(r), w);
    }

    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string& name = (*members)[i];
      auto user = us->Get(domain::id::ActorID(name));
      if (!user.Ok()) return errors::Handle(user.Err(), w, r);
      if (!user->has_value()) {
        return errors::Handle(
            failedMembership(r, fmt::format("Unable to add the user with id {} as a member to the project!", name)), w,
            r);
      }
      if (i >= roles->size()) return errors::Handle(failedMembership(r, "amount of sent roles is invalid"), w, r);
      const std::string& role = (*roles)[i];
      if (!c.Project->Roles.contains(role)) {
        return errors::Handle(failedMembership(r, fmt::format("no role with the name {} in project", role)), w, r);
      }
      // Only this membership is written, on the members as stored; the
      // rights are checked again there, on the roles as stored.
      auto saved = ps->Change(c.Project->ID(), [&](domain::project::Project& p) -> base::Result<void> {
        if (!mayGrant(p, *c.User, **user, role)) return UnauthorizedAccess(r);
        p.AddMember(domain::id::ActorID(name), role);
        return base::Success();
      });
      if (!saved.Ok()) return errors::Handle(ProjectChangeFailure(saved.Err(), r), w, r);
      c.Project->AddMember(domain::id::ActorID(name), role);
    }
    w.WriteHeader(http::kStatusOK);
  };
}

}  // namespace vnx::web::handler::creation
