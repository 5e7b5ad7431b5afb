/*
 * Serves the members page of a project. MembersGet reads all accounts from the user store at each
 * request and sets them against the project's membership map: accounts missing from the map become
 * the candidates for adding, and the map itself is rekeyed by text for the templates. The same
 * account list supplies the display names, so one store call feeds the whole page.
 */
#include "web/handler/list/members.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "web/context/context.h"
#include "web/handler/project_page.h"

namespace vnx::web::handler::list {

namespace http = platform::http;

namespace {

// The templates see maps keyed by text.
std::map<std::string, domain::project::UserMembership> membersByName(
    const std::map<domain::id::ActorID, domain::project::UserMembership>& members) {
  std::map<std::string, domain::project::UserMembership> out;
  // Walks the map in ID order; emplace would keep the first entry if two IDs gave the same text.
  for (const auto& [id, m] : members) out.emplace(id.Actor(), m);
  return out;
}

// The display names of the accounts by user name: the members' avatars
// show the same initials as the navigation bar shows for its user.
std::map<std::string, std::string> displayNames(const std::vector<domain::user::User>& users) {
  std::map<std::string, std::string> out;
  for (const domain::user::User& u : users) out.emplace(u.Name, u.DisplayName);
  return out;
}

}  // namespace

std::vector<domain::user::User> nonMembers(
    const std::vector<domain::user::User>& users,
    const std::map<domain::id::ActorID, domain::project::UserMembership>& members) {
  std::vector<domain::user::User> out;
  for (const domain::user::User& u : users) {
    // Membership is decided by the ID alone; the role stored under it plays no part.
    if (!members.contains(u.ID())) out.push_back(u);
  }
  return out;
}

Body MembersGet(const Stores& stores) {
  return [users = Require(stores.users, "MembersGet", "users")](const Entities& e, http::ResponseWriter& w,
                                                                http::Request& r) -> Outcome {
    auto all = users->List();
    // Returned before any page data is built, so a failure never leaves half a page.
    if (!all.Ok()) return all.Err();

    const domain::project::Project& project = e.Project();
    context::Context data = context::New();
    data.WithUserInformation(r)
        .With("Project", e.Shared().Project)
        .With("NonMembers", nonMembers(*all, project.UserMembers))
        .With("Members", membersByName(project.UserMembers))
        .With("Owner", project.IsOwner(e.User()))
        .With("DisplayNames", displayNames(*all));

    RenderProjectPage(data, {"tab-project/members/members", "modal/add-member", "modal/remove-member"}, w, r);
    return Answered();
  };
}

}  // namespace vnx::web::handler::list
