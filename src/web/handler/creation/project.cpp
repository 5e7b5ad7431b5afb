/*
 * Turns the project form into a stored project that belongs to the signed-in user. A separate
 * check looks at the visibility word alone; it hands back no value, so the handler parses the word
 * again for its own use. The handler then builds the project, checks its name, adds the owner as a
 * member and writes it, and the first step that fails supplies the answer.
 */
#include "web/handler/creation/project.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/project/project.h"
#include "domain/project/role.h"
#include "domain/user/user.h"
#include "domain/visibility/visibility.h"
#include "web/errors/errors.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace http = platform::http;

namespace {

constexpr const char* kOwnerRole = "Owner";
constexpr const char* kCreateFailedTitle = "Couldn't create project.";
constexpr const char* kCreateFailedMessage =
    "We are sorry but we were unable to create the project as you requested.If you believe this is a bug please "
    "contact us via our ";
constexpr const char* kCreateFailedLog = "Unable to add project to store.";

}  // namespace

platform::base::Result<void> ProjectVisibilityGiven(const http::Request& r) {
  if (!domain::visibility::StringToVis(r.FormValue(kProjectVisibilityKey)).Ok()) return InvalidVisibility().AsError();
  return platform::base::Success();
}

Body ProjectPost(const Stores& stores) {
  return [pa = Require(stores.projects, "ProjectPost", "projects"),
          projectChecker = Require(stores.projectNames, "ProjectPost", "projectNames")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const std::string& name = r.FormValue(kProjectNameKey);
    const std::string& description = r.FormValue(kProjectDescriptionKey);
    auto visibility = domain::visibility::StringToVis(r.FormValue(kProjectVisibilityKey));
    if (!visibility.Ok()) return InvalidVisibility();
    // Used below without a null test: the handler relies on being run for a signed-in user.
    const domain::user::User* user = e.User();

    domain::project::Project p = domain::project::NewProject(name, user->ID(), description, *visibility);

    // Both checks read p and not the form, so they judge the name as NewProject made it, which is
    // the one to be stored.
    if (auto valid = p.ID().Validate(*projectChecker); !valid.Ok()) return valid;
    if (auto clean = RefuseControlCharacters(p.Name); !clean.Ok()) return clean;

    // Must come before Create: the membership is part of the p that is written, and added later it
    // would change this local object alone.
    p.AddMember(user->ID(), kOwnerRole);

    if (auto added = pa->Create(p); !added.Ok()) {
      // A name taken between the check and the write is the same refusal.
      if (errors::AsHandlerError(added.Err())) return added.Err();
      return errors::ConstructStd(http::kStatusInternalServerError, kCreateFailedTitle,
                                  fmt::format("{}{}.", kCreateFailedMessage, IssueTrackerLink()), &r)
          .WithLog(kCreateFailedLog)
          .WithStackTrace(1)
          .WithCause(added.Err())
          .WithRequestDump(r)
          .Finish();
    }

    // The client gets the stored spelling back: "  Demo " in the form is answered with "Demo".
    httputil::SetHeaderValue(w, kNewNameHeader, p.Name);
    httputil::SetHeaderValue(w, kSignedInUserHeader, user->Name);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
