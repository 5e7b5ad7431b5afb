#include "web/handler/creation/project.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/project/project.h"
#include "domain/project/role.h"
#include "domain/visibility/visibility.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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

http::Handler ProjectPost(const Stores& stores) {
  return [pa = Require(stores.projects, "ProjectPost", "projects"),
          projectChecker = Require(stores.projectNames, "ProjectPost", "projectNames")](http::ResponseWriter& w,
                                                                                        http::Request& r) {
    const std::string& name = r.FormValue(kProjectNameKey);
    const std::string& description = r.FormValue(kProjectDescriptionKey);
    auto visibility = domain::visibility::StringToVis(r.FormValue(kProjectVisibilityKey));
    if (!visibility.Ok()) return errors::Respond(InvalidVisibility(), w);

    ContextEntities c = GetContextEntities(r);
    if (c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);

    domain::project::Project p = domain::project::NewProject(name, c.User->ID(), description, *visibility);

    if (auto valid = p.ID().Validate(*projectChecker); !valid.Ok()) return errors::Handle(valid, w, r);
    if (auto clean = RefuseControlCharacters(p.Name); !clean.Ok()) return errors::Handle(clean, w, r);

    p.AddMember(c.User->ID(), kOwnerRole);

    if (auto added = pa->Create(p); !added.Ok()) {
      // A name taken between the check and the write is the same refusal.
      if (errors::AsHandlerError(added.Err())) return errors::Handle(added.Err(), w, r);
      return errors::ConstructStd(http::kStatusInternalServerError, kCreateFailedTitle,
                                  fmt::format("{}{}.", kCreateFailedMessage, IssueTrackerLink()), &r)
          .WithLog(kCreateFailedLog)
          .WithStackTrace(1)
          .WithCause(added.Err())
          .WithRequestDump(r)
          .Respond(w);
    }

    httputil::SetHeaderValue(w, kNewNameHeader, p.Name);
    httputil::SetHeaderValue(w, kSignedInUserHeader, c.User->Name);
    w.WriteHeader(http::kStatusOK);
  };
}

}  // namespace vnx::web::handler::creation
