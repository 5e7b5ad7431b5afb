#include "web/handler/update/member.h"

#include <string>
#include <string_view>
#include <utility>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kFailedMembershipTitle = "failed membership";
constexpr const char* kRoleFailedMessage = "We were unable to update the role of this user.";
constexpr const char* kOwnerRoleTitle = "change role of owner";
constexpr const char* kOwnerRoleMessage = "You are not allowed to change the role of the owner";
constexpr const char* kOwnerRoleLog = "Tried to change role of owner.";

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
      return errors::ConstructStd(http::kStatusInternalServerError, kFailedMembershipTitle, kRoleFailedMessage, &r)
          .WithLogf("Unable to get the user with id {}!", *member)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }
    const domain::user::User& found = **user;
    if (e.Project().IsOwner(&found)) {
      // Built without the request: the dialog, whatever the request asks for.
      return errors::ConstructDialog(http::kStatusBadRequest, kOwnerRoleTitle, kOwnerRoleMessage)
          .WithLog(kOwnerRoleLog)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }

    // The role is not checked here: the store refuses to save a membership
    // of a role the project lacks, and then nothing is saved. The change is
    // made on the members as stored, so that others changed at the same
    // moment stay as they were saved.
    auto saved = ps->Change(e.Project(), [&](domain::project::Project& p) -> base::Result<void> {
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
