/*
 * Deletes a whole project or one of its roles. The project deletion is a single call to the store,
 * whose failure is sorted into a project already gone and a fault of the server. The role deletion
 * first reads the name from the body, then checks and erases the role inside the store's change,
 * and last repeats the erasure on the request's own copy of the project. Each handler captures its
 * store when the route is built.
 */
#include "web/handler/deletion/project.h"

#include <map>
#include <string>
#include <utility>

#include "platform/base/result.h"
#include "store/project_store.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::deletion {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr std::string_view kProjectTitle = "Couldn't delete project.";
// Ends in a blank because the handler appends the link to the issue tracker and the closing full
// stop; kRoleMessage is completed the same way.
constexpr std::string_view kProjectMessage =
    "We are sorry but we were unable to delete the project as you requested.If you believe this is a bug please "
    "contact us via our ";
constexpr std::string_view kProjectLog = "Unable to delete project";

constexpr std::string_view kRoleTitle = "Couldn't delete role.";
constexpr std::string_view kRoleMessage =
    "We were unable to decode the change to role send in your request. This is most likely a bug. If you want "
    "please contact us via our ";
constexpr std::string_view kRoleLog = "Couldn't read role from request.";
// A complete text, sent as it stands: this refusal is a rule and no bug, so no link follows.
constexpr std::string_view kOwnerRoleMessage =
    "The role of the project's owner cannot be removed: the owner would lose every right in the project. Please "
    "keep this role; every other role can be removed.";
constexpr std::string_view kOwnerRoleLog = "Tried to remove the role of the project's owner.";

// The body's first JSON value, which must be a string.
base::Result<std::string> roleName(const http::Request& r) {
  // What follows the first value is not looked at: "Tester" and more, with the quotes around
  // Tester, gives Tester.
  auto json = ReadFirstJsonValue(r.Body());
  if (!json.Ok()) return std::move(json).Err();
  // Turns a number, a list or an object into an ordinary error, which the handler answers with
  // 400; the conversion below needs a string.
  if (!json->is_string()) return base::Error("json: cannot read a non-string value into the name of a role");
  return json->get<std::string>();
}

}  // namespace

Body ProjectDelete(const Stores& stores) {
  return [pd = Require(stores.projects, "ProjectDelete", "projects")](const Entities& e, http::ResponseWriter& w,
                                                                      http::Request& r) -> Outcome {
    // The store's error decides the answer: a missing project is told apart first, and what
    // remains is the 500.
    if (auto deleted = pd->Delete(e.Project()); !deleted.Ok()) {
      // Another deletion came first: the project is gone as asked.
      if (store::IsProjectMissing(deleted.Err())) return ProjectGone(r, deleted.Err());
      return errors::ConstructStd(http::kStatusInternalServerError, kProjectTitle,
                                  std::string(kProjectMessage) + IssueTrackerLink() + ". ", &r)
          .WithLog(kProjectLog)
          .WithStackTrace(1)
          .WithCause(deleted.Err())
          .WithRequestDump(r)
          .Finish();
    }
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

Body ProjectRoleDelete(const Stores& stores) {
  return [projectAdder = Require(stores.projectAdder, "ProjectRoleDelete", "projectAdder")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // Read before the store is asked for a change, so a malformed body cannot alter the project.
    auto name = roleName(r);
    if (!name.Ok()) {
      return errors::ConstructStd(http::kStatusBadRequest, kRoleTitle,
                                  std::string(kRoleMessage) + IssueTrackerLink() + ".", &r)
          .WithLog(kRoleLog)
          .WithStackTrace(1)
          .WithCause(name.Err())
          .WithRequestDump(r)
          .Finish();
    }
    // Members of the removed role keep their memberships, which name it:
    // they count as no members until a role of that name exists again.
    // The role the owner's membership names is the owner's way into the
    // project, and stays.
    auto saved = projectAdder->Change(e.Project(), [&](domain::project::Project& p) -> base::Result<void> {
      // Looked up in the project that the change works on, so the check and the erasure see the
      // same state. An owner without a membership blocks nothing.
      auto owner = p.UserMembers.find(p.Owner);
      // The last condition limits the refusal to a role that exists; for a name without a role the
      // erasure below does nothing anyway.
      if (owner != p.UserMembers.end() && owner->second.Role == *name && p.Roles.contains(*name)) {
        return errors::ConstructStd(http::kStatusBadRequest, kRoleTitle, kOwnerRoleMessage, &r)
            .WithLog(kOwnerRoleLog)
            .WithStackTrace(1)
            .WithRequestDump(r)
            .Finish();
      }
      // Erasing by key passes over a name that is not there, so an unknown role also ends in 200.
      p.Roles.erase(*name);
      return base::Success();
    });
    // Both the refusal returned by the callback and a failure of the change itself arrive here.
    if (!saved.Ok()) return ProjectChangeFailure(saved.Err(), r);
    // Done only after the save went through, so the request's copy does not lose a role that the
    // store still has.
    e.Project().Roles.erase(*name);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::deletion
