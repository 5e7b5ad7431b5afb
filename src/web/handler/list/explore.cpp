#include <string>
#include <utility>
#include <vector>

#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/list/list.h"
#include "web/handler/page_tree.h"

namespace vnx::web::handler::list {

namespace base = vnx::platform::base;

namespace {

constexpr std::string_view kProjectsKey = "Projects";
constexpr std::string_view kUsersKey = "Users";
constexpr std::string_view kGroupsKey = "Groups";

// Renders the list in the explore frame with the records under the key, or
// answers the store's error.
template <class T>
void renderList(base::Result<std::vector<T>> records, std::string_view key, const std::string& file,
                http::ResponseWriter& w, const http::Request& r) {
  if (!records.Ok()) {
    errors::Handle(records.Err(), w, r);
    return;
  }
  context::Context data = context::New();
  data.WithUserInformation(r).With(key, std::make_shared<const std::vector<T>>(std::move(*records)));
  PrintTmpl(data, GetSideBarTree().Append({file}), "header", w, r);
}

}  // namespace

http::Handler ProjectsGet(const Stores& stores) {
  return [projects = Require(stores.projects, "ProjectsGet", "projects")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    renderList(c.User != nullptr ? projects->ListForActor(c.User->ID()) : projects->ListPublic(), kProjectsKey,
               "explore/list-projects", w, r);
  };
}

http::Handler UsersGet(const Stores& stores) {
  return [users = Require(stores.users, "UsersGet", "users")](http::ResponseWriter& w, http::Request& r) {
    renderList(users->List(), kUsersKey, "explore/list-users", w, r);
  };
}

http::Handler GroupsGet(const Stores& stores) {
  return [groups = Require(stores.groups, "GroupsGet", "groups")](http::ResponseWriter& w, http::Request& r) {
    renderList(groups->List(), kGroupsKey, "explore/list-groups", w, r);
  };
}

}  // namespace vnx::web::handler::list
