#include "web/handler/update/member.h"

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kFailedMembershipTitle = "failed membership";
constexpr const char* kRoleFailedMessage = "We were unable to update the role of this user.";

// The form value as one JSON string, free of control characters.
base::Result<std::string> readName(const http::Request& r, std::string_view key, std::string_view what) {
  auto json = base::ParseJson(r.FormValue(key));
  if (!json.Ok()) return UnreadableInput(r, what, json.Err());
  if (!json->is_string()) {
    return UnreadableInput(r, what, base::Errorf("json: cannot read {} into a name", domain::id::JsonKind(*json)));
  }
  std::string name = json->get<std::string>();
  if (auto clean = RefuseControlCharacters(name); !clean.Ok()) return std::move(clean).Err();
  return name;
}

// A member or role the project cannot take: the client's fault, answered
// 400 with what is wrong.
errors::HandlerErrorConstructor failedMembership(const http::Request& r, const std::string& reason) {
  return errors::ConstructStd(http::kStatusBadRequest, kFailedMembershipTitle,
                              fmt::format("{} {}", kRoleFailedMessage, reason), &r);
}

}  // namespace

Body MemberUpdate(const Stores& stores) {
  return [us = Require(stores.users, "MemberUpdate", "users"),
          ps = Require(stores.projectAdder, "MemberUpdate", "projectAdder")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    auto member = readName(r, kMemberKey, "the name of the member");
    if (!member.Ok()) return member.Err();
    auto role = readName(r, kRoleKey, "the name of the role");
    if (!role.Ok()) return role.Err();

    auto user = us->Get(domain::id::ActorID(*member));
    if (!user.Ok()) return user.Err();
    if (!user->has_value()) {
      return failedMembership(r, fmt::format("There is no user named \"{}\".", http::HTMLEscape(*member)))
          .WithLogf("Unable to get the user with id {}!", *member)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }
    const domain::user::User& found = **user;
    if (e.Project().IsOwner(&found)) return OwnerRoleUnchangeable(r);

    // The change is made on the members and roles as stored, so that others
    // changed at the same moment stay as they were saved.
    auto saved = ps->Change(e.Project(), [&](domain::project::Project& p) -> base::Result<void> {
      if (!p.Roles.contains(*role)) {
        return failedMembership(r, fmt::format("The project has no role named \"{}\".", http::HTMLEscape(*role)))
            .WithLogf("no role with the name {} in project", *role)
            .WithStackTrace(1)
            .WithRequestDump(r)
            .Finish();
      }
      if (!p.UpdateMember(found, *role).Ok()) {
        // No member yet: the user becomes one, with a complete membership.
        p.AddMember(found.ID(), *role);
      }
      return base::Success();
    });
    if (!saved.Ok()) return ProjectChangeFailure(saved.Err(), r);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
