/*
 * Builds the handler that turns a submitted form into a stored group. The stores are looked up
 * once, when the handler is built, and captured by it. Each request then passes the visibility,
 * the name and the reserved names before the insert. The first step that fails returns its error
 * as the outcome, so the response is written to only after the group is stored.
 */
#include "web/handler/creation/group.h"

#include <string>

#include <fmt/format.h>

#include "domain/group/group.h"
#include "domain/visibility/visibility.h"
#include "web/errors/errors.h"
#include "web/handler/creation/project.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace http = platform::http;

namespace {

constexpr const char* kGroupFailedTitle = "Group couldn't be created.";
// Ends in mid-sentence: GroupPost appends the issue tracker link and a full stop.
constexpr const char* kGroupFailedMessage =
    "We are sorry but we were unable to create the group as you requested.If you believe this is a bug please "
    "contact us via our ";
constexpr const char* kGroupFailedLog = "Unable to add group.";

}  // namespace

Body GroupPost(const Stores& stores) {
  return [ga = Require(stores.groups, "GroupPost", "groups"),
          groupChecker = Require(stores.actorNames, "GroupPost", "actorNames"),
          reserved = Require(stores.reservedNames, "GroupPost", "reservedNames")](
             const Entities&, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto visibility = domain::visibility::StringToVis(r.FormValue(kGroupVisibilityKey));
    if (!visibility.Ok()) return InvalidVisibility();

    domain::group::Group g =
        domain::group::NewGroup(r.FormValue(kGroupNameKey), r.FormValue(kGroupDescriptionKey), *visibility, {});

    // Both checks read g.Name, not the form value, so they judge the name that will be stored: "
    // ab  " counts as two characters and is refused.
    if (auto valid = domain::id::ActorID(g.Name).Validate(*groupChecker); !valid.Ok()) return valid;
    if (auto free = domain::id::refuseReservedName(g.Name, *reserved); !free.Ok()) return free;

    // Insert-only: a user or group that took the name since the check above
    // is the same "Invalid name" refusal, and nothing is overwritten.
    if (auto added = ga->Create(g); !added.Ok()) {
      // A handler error already carries its answer, such as the refusal of a taken name, and goes
      // out unchanged; anything else becomes a 500 with the store's error as its cause.
      if (errors::AsHandlerError(added.Err())) return added.Err();
      return errors::ConstructStd(http::kStatusInternalServerError, kGroupFailedTitle,
                                  fmt::format("{}{}. ", kGroupFailedMessage, IssueTrackerLink()), &r)
          .WithLog(kGroupFailedLog)
          .WithStackTrace(1)
          .WithCause(added.Err())
          .WithRequestDump(r)
          .Finish();
    }

    httputil::SetHeaderValue(w, kNewNameHeader, g.Name);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
