#include "web/handler/creation/group.h"

#include <string>

#include <fmt/format.h>

#include "domain/group/group.h"
#include "domain/visibility/visibility.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/creation/project.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace http = platform::http;

namespace {

constexpr const char* kGroupFailedTitle = "Group couldn't be created.";
constexpr const char* kGroupFailedMessage =
    "We are sorry but we were unable to create the group as you requested.If you believe this is a bug please "
    "contact us via our ";
constexpr const char* kGroupFailedLog = "Unable to add group.";

}  // namespace

http::Handler GroupPost(const Stores& stores) {
  return [ga = Require(stores.groups, "GroupPost", "groups"),
          groupChecker = Require(stores.actorNames, "GroupPost", "actorNames"),
          reserved = Require(stores.reservedNames, "GroupPost", "reservedNames")](http::ResponseWriter& w,
                                                                                  http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.User == nullptr) return errors::Respond(UnauthorizedAccess(r), w);

    auto visibility = domain::visibility::StringToVis(r.FormValue(kGroupVisibilityKey));
    if (!visibility.Ok()) return errors::Respond(InvalidVisibility(), w);

    domain::group::Group g =
        domain::group::NewGroup(r.FormValue(kGroupNameKey), r.FormValue(kGroupDescriptionKey), *visibility, {});

    if (auto valid = domain::id::ActorID(g.Name).Validate(*groupChecker); !valid.Ok()) {
      return errors::Handle(valid, w, r);
    }
    if (auto free = domain::id::refuseReservedName(g.Name, *reserved); !free.Ok()) return errors::Handle(free, w, r);

    // Insert-only: a user or group that took the name since the check above
    // is the same "Invalid name" refusal, and nothing is overwritten.
    if (auto added = ga->Create(g); !added.Ok()) {
      if (errors::AsHandlerError(added.Err())) return errors::Handle(added.Err(), w, r);
      return errors::ConstructStd(http::kStatusInternalServerError, kGroupFailedTitle,
                                  fmt::format("{}{}. ", kGroupFailedMessage, IssueTrackerLink()), &r)
          .WithLog(kGroupFailedLog)
          .WithStackTrace(1)
          .WithCause(added.Err())
          .WithRequestDump(r)
          .Respond(w);
    }

    httputil::SetHeaderValue(w, kNewNameHeader, g.Name);
    w.WriteHeader(http::kStatusOK);
  };
}

}  // namespace vnx::web::handler::creation
