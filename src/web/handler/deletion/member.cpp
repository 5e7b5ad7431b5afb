/*
 * Removes the users named in a form value from a project, one at a time and in the order given.
 * The list is read as a whole before the first removal; then each name is looked up, checked
 * against the project's owner, taken out of the stored project and taken out of the request's own
 * copy. The first failure ends the request, and the removals made until then stay.
 */
#include "web/handler/deletion/member.h"

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::deletion {

namespace http = platform::http;

namespace {

constexpr const char* kFailedMembershipTitle = "failed membership";
constexpr const char* kRemoveFailedMessage =
    "We were unable to remove the requested user as a member from the project.";
constexpr const char* kRemoveOwnerTitle = "remove owner";
constexpr const char* kRemoveOwnerMessage = "The owner is not allowed to remove himself from the project members.";
constexpr const char* kRemoveOwnerLog = "Tried to remove owner from the project members.";

}  // namespace

Body MemberDelete(const Stores& stores) {
  // Both stores are fetched once, when the route's body is built, and captured; the inner function
  // then runs for each request.
  return [us = Require(stores.users, "MemberDelete", "users"),
          ps = Require(stores.projectAdder, "MemberDelete", "projectAdder")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    auto members = ReadNameList(r, kMembersKey, "the list of members to remove");
    if (!members.Ok()) return members.Err();

    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string& name = (*members)[i];
      auto user = us->Get(domain::id::ActorID(name));
      if (!user.Ok()) return user.Err();
      if (!user->has_value()) {
        // The client's fault: 400, saying what is wrong.
        std::string message =
            fmt::format("{} There is no user named \"{}\".", kRemoveFailedMessage, http::HTMLEscape(name));
        // With ["bob","nobody"] the lookup fails at i = 1, when bob is already removed, and the
        // answer has to say so. At i = 0 nothing has changed yet and the sentence is left out.
        if (i > 0) message += " The users listed before it were removed.";
        return errors::ConstructStd(http::kStatusBadRequest, kFailedMembershipTitle, message, &r)
            .WithLogf("Unable to get the user with id {}!", name)
            .WithStackTrace(1)
            .WithRequestDump(r)
            .Finish();
      }
      const domain::user::User& found = **user;
      // Checked only when the owner's turn comes, so users listed before the owner are already
      // gone and those after stay.
      if (e.Project().IsOwner(&found)) {
        // Built without the request: the dialog, whatever the request asks for.
        return errors::ConstructDialog(http::kStatusBadRequest, kRemoveOwnerTitle, kRemoveOwnerMessage)
            .WithLog(kRemoveOwnerLog)
            .WithStackTrace(1)
            .WithRequestDump(r)
            .Finish();
      }
      // Only this membership goes, from the members as stored.
      auto saved = ps->Change(e.Project(), [&](domain::project::Project& p) -> platform::base::Result<void> {
        p.RemoveMember(found);
        return platform::base::Success();
      });
      if (!saved.Ok()) return ProjectChangeFailure(saved.Err(), r);
      // Change worked on the project handed to its callback. Repeating the removal here keeps the
      // request's copy in step, and the next round starts from that copy.
      e.Project().RemoveMember(found);
    }
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::deletion
