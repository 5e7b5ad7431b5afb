/*
 * Builds the handlers behind the explore lists. Each factory takes the one store it needs out of
 * the record when it is called and keeps it in the returned closure. At a request the closure asks
 * that store and hands the result, good or failed, to renderList, which returns the error or
 * prints the page.
 */
#include <string>
#include <utility>
#include <vector>

#include "web/context/context.h"
#include "web/handler/list/list.h"
#include "web/handler/page_tree.h"

namespace vnx::web::handler::list {

namespace base = vnx::platform::base;

namespace {

constexpr std::string_view kProjectsKey = "Projects";
constexpr std::string_view kUsersKey = "Users";
constexpr std::string_view kGroupsKey = "Groups";

// Renders the list in the explore frame with the records under the key, or
// returns the store's error.
template <class T>
Outcome renderList(base::Result<std::vector<T>> records, std::string_view key, const std::string& file,
                   http::ResponseWriter& w, const http::Request& r) {
  // Must come before the dereference below, which needs a good result. Nothing has been printed
  // yet, so the error can still become the answer.
  if (!records.Ok()) return std::move(records).Err();
  context::Context data = context::New();
  // The vector is moved into shared ownership, so the records themselves are not copied for the
  // page data.
  data.WithUserInformation(r).With(key, std::make_shared<const std::vector<T>>(std::move(*records)));
  PrintTmpl(data, GetSideBarTree().Append({file}), "header", w, r);
  return Answered();
}

}  // namespace

Body ProjectsGet(const Stores& stores) {
  return [projects = Require(stores.projects, "ProjectsGet", "projects")](const Entities& e, http::ResponseWriter& w,
                                                                          http::Request& r) -> Outcome {
    // The ID is read only in the signed-in branch, because User() is null for a visitor.
    return renderList(e.User() != nullptr ? projects->ListForActor(e.User()->ID()) : projects->ListPublic(),
                      kProjectsKey, "explore/list-projects", w, r);
  };
}

Body UsersGet(const Stores& stores) {
  return [users = Require(stores.users, "UsersGet", "users")](const Entities& /*e*/, http::ResponseWriter& w,
                                                              http::Request& r) -> Outcome {
    return renderList(users->List(), kUsersKey, "explore/list-users", w, r);
  };
}

Body GroupsGet(const Stores& stores) {
  return [groups = Require(stores.groups, "GroupsGet", "groups")](const Entities& /*e*/, http::ResponseWriter& w,
                                                                  http::Request& r) -> Outcome {
    return renderList(groups->List(), kGroupsKey, "explore/list-groups", w, r);
  };
}

}  // namespace vnx::web::handler::list
