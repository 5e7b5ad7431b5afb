#include "web/handler/creation/member.h"

#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/errors/errors.h"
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

Body MemberPut(const Stores& stores) {
  return [us = Require(stores.users, "MemberPut", "users"),
          ps = Require(stores.projectAdder, "MemberPut", "projectAdder")](const Entities& e, http::ResponseWriter& w,
                                                                          http::Request& r) -> Outcome {
    auto members = ReadNameList(r, kMembersKey, "the list of new members");
    if (!members.Ok()) return members.Err();
    auto roles = ReadNameList(r, kRolesKey, "the roles of the new members");
    if (!roles.Ok()) return roles.Err();

    // A request that would grant more than the actor may changes nothing:
    // the names are looked at before the first is saved, as far as the
    // checks below would let them through.
    for (std::size_t i = 0; i < members->size() && i < roles->size(); ++i) {
      auto user = us->Get(domain::id::ActorID((*members)[i]));
      if (!user.Ok() || !user->has_value() || !e.Project().Roles.contains((*roles)[i])) break;
      if (!mayGrant(e.Project(), *e.User(), **user, (*roles)[i])) return UnauthorizedAccess(r);
    }

    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string& name = (*members)[i];
      auto user = us->Get(domain::id::ActorID(name));
      if (!user.Ok()) return user.Err();
      if (!user->has_value()) {
        return failedMembership(r, fmt::format("Unable to add the user with id {} as a member to the project!", name));
      }
      if (i >= roles->size()) return failedMembership(r, "amount of sent roles is invalid");
      const std::string& role = (*roles)[i];
      if (!e.Project().Roles.contains(role)) {
        return failedMembership(r, fmt::format("no role with the name {} in project", role));
      }
      // Only this membership is written, on the members as stored; the
      // rights are checked again there, on the roles as stored.
      auto saved = ps->Change(e.Project(), [&](domain::project::Project& p) -> base::Result<void> {
        if (!mayGrant(p, *e.User(), **user, role)) return UnauthorizedAccess(r);
        p.AddMember(domain::id::ActorID(name), role);
        return base::Success();
      });
      if (!saved.Ok()) return ProjectChangeFailure(saved.Err(), r);
      e.Project().AddMember(domain::id::ActorID(name), role);
    }
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
