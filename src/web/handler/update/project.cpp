#include "web/handler/update/project.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/project/project.h"
#include "domain/visibility/visibility.h"
#include "store/storeuploads/storeuploads.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kUpdateFailedTitle = "Couldn't update project.";
constexpr const char* kUpdateFailedMessage =
    "We are sorry but we were unable to update the project as you requested.If you believe this is a bug please "
    "contact us via our ";
constexpr const char* kUpdateFailedLog = "Unable to update project";
constexpr const char* kInvalidImageTitle = "Invalid image";
constexpr const char* kInvalidImageMessage =
    "The project image could not be used: it has to be a PNG, JPEG, GIF or WebP picture. The project was not "
    "changed.";

// A source the image rules refuse is the client's, not the server's fault:
// 400, and nothing was written. A project deleted meanwhile is answered as
// one that does not exist. A failure to write stays the error it is.
base::Error imageFailure(const base::Error& cause, const http::Request& r) {
  if (cause.As<store::storeuploads::ProjectGone>() != nullptr) return ProjectGone(r, cause);
  if (cause.As<store::storeuploads::RefusedImage>() == nullptr) return cause;
  return errors::ConstructStd(http::kStatusBadRequest, kInvalidImageTitle, kInvalidImageMessage, &r)
      .WithLog("The client sent a project image that cannot be used.")
      .WithCause(cause)
      .WithStackTrace(1)
      .Finish();
}

}  // namespace

Body ProjectPost(const Stores& stores) {
  return [pa = Require(stores.projectAdder, "ProjectPost", "projectAdder")](const Entities& e, http::ResponseWriter& w,
                                                                            http::Request& r) -> Outcome {
    domain::project::Project& project = e.Project();
    const std::string& description = r.FormValue(kProjectDescriptionKey);
    const std::string& visibilityText = r.FormValue(kProjectVisibilityKey);
    const std::string& image = r.FormValue(kProjectLogoKey);

    auto visibility = domain::visibility::StringToVis(visibilityText);
    if (!visibility.Ok()) return InvalidVisibility();

    auto path = store::storeuploads::WriteProjectImageToFile(image, project);
    if (!path.Ok()) return imageFailure(path.Err(), r);
    // Only what the form sets is written, on the project as stored: the
    // other parts may change at the same moment. Without a new image the
    // stored one stays, also one that another save set meanwhile.
    const bool newImage = *path != project.Image;
    auto saved = pa->Change(project, [&](domain::project::Project& p) -> base::Result<void> {
      p.Description = description;
      p.Visibility = *visibility;
      if (newImage) p.Image = *path;
      return base::Success();
    });
    if (!saved.Ok()) {
      if (store::IsProjectMissing(saved.Err())) return ProjectGone(r);
      return errors::ConstructStd(http::kStatusInternalServerError, kUpdateFailedTitle,
                                  fmt::format("{}{}.", kUpdateFailedMessage, IssueTrackerLink()), &r)
          .WithLog(kUpdateFailedLog)
          .WithStackTrace(1)
          .WithCause(saved.Err())
          .WithRequestDump(r)
          .Finish();
    }
    project.Description = description;
    project.Visibility = *visibility;
    if (newImage) project.Image = std::move(*path);

    w.Header().Set(kNewNameHeader, project.Name);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
