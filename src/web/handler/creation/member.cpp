#include "web/handler/creation/member.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kFailedMembershipTitle = "failed membership";
constexpr const char* kAddFailedMessage = "We were unable to add the requested user as a member to the project.";

// A list the project cannot take: the client's fault, answered 400 with
// what is wrong. The users before the failing one stay added (`added`:
// there are such), and the message says so.
base::Error failedMembership(const http::Request& r, const std::string& reason, bool added, std::string log) {
  std::string message = fmt::format("{} {}", kAddFailedMessage, reason);
  if (added) message += " The users listed before it were added.";
  return errors::ConstructStd(http::kStatusBadRequest, kFailedMembershipTitle, message, &r)
      .WithLog(std::move(log))
      .WithStackTrace(1)
      .WithRequestDump(r)
      .Finish();
}

// Whether the actor may give a user the role in the project: a role is
// granted only by a member who holds each of its flags or may edit the
// permissions anyway. The owner's own membership and a role the project
// lacks are refused before.
bool mayGrant(const domain::project::Project& p, const domain::user::User& actor, const std::string& role) {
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
      // The owner's membership is changed by no route, this one included.
      if (e.Project().IsOwner(&**user)) return OwnerRoleUnchangeable(r);
      if (!mayGrant(e.Project(), *e.User(), (*roles)[i])) return UnauthorizedAccess(r);
    }

    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string& name = (*members)[i];
      auto user = us->Get(domain::id::ActorID(name));
      if (!user.Ok()) return user.Err();
      if (!user->has_value()) {
        return failedMembership(r, fmt::format("There is no user named \"{}\".", http::HTMLEscape(name)), i > 0,
                                fmt::format("Unable to add the user with id {} as a member to the project!", name));
      }
      if (i >= roles->size()) {
        return failedMembership(r,
                                fmt::format("The request names {} users but {} roles: every new member needs a role.",
                                            members->size(), roles->size()),
                                i > 0, "amount of sent roles is invalid");
      }
      const std::string& role = (*roles)[i];
      if (!e.Project().Roles.contains(role)) {
        return failedMembership(r, fmt::format("The project has no role named \"{}\".", http::HTMLEscape(role)), i > 0,
                                fmt::format("no role with the name {} in project", role));
      }
      // Only this membership is written, on the members as stored; the
      // rights are checked again there, on the roles as stored.
      auto saved = ps->Change(e.Project(), [&](domain::project::Project& p) -> base::Result<void> {
        if (p.IsOwner(&**user)) return OwnerRoleUnchangeable(r);
        if (!mayGrant(p, *e.User(), role)) return UnauthorizedAccess(r);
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
