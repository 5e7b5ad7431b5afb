#include "web/handler/update/roles.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/base/unicode.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::Json;
using domain::id::JsonKind;
using domain::project::Permissions;

namespace {

// The texts are those users have always been shown, slips of spelling
// included; they are kept word for word.
constexpr const char* kRolesTitle = "Couldn't save roles.";
constexpr const char* kRolesMessage =
    "We were unable to decode the change to roles send in your request. This ist most likely a bug. If you want "
    "please contact us via our ";
constexpr const char* kRolesLog = "Couldn't read the change to roles from the request.";

base::Error unreadableRoles(const base::Error& cause, const http::Request& r) {
  return errors::ConstructStd(http::kStatusBadRequest, kRolesTitle,
                              fmt::format("{}{}.", kRolesMessage, IssueTrackerLink()), &r)
      .WithLog(kRolesLog)
      .WithStackTrace(1)
      .WithCause(cause)
      .WithRequestDump(r)
      .Finish();
}

// An error of the shape of the input rather than of its JSON.
class shortInput final : public base::ErrorDetail {};

// The input would give the project more roles than it may have.
class tooManyRoles final : public base::ErrorDetail {};

// The input would take from the role of the project's owner the right to
// display the project or to edit its permissions.
class ownerLockedOut final : public base::ErrorDetail {
 public:
  explicit ownerLockedOut(std::string role) : role_(std::move(role)) {}
  const std::string& Role() const { return role_; }

 private:
  std::string role_;
};

base::Error ownerLockedOutAnswer(const base::Error& cause, const ownerLockedOut& locked, const http::Request& r) {
  return errors::ConstructStd(http::kStatusBadRequest, kRolesTitle,
                              fmt::format("The role \"{}\" is the role of the project's owner: it keeps the "
                                          "rights to display the project and to edit the permissions, so that the "
                                          "owner can always mend the roles. Nothing was saved.",
                                          http::HTMLEscape(locked.Role())),
                              &r)
      .WithLog(
          "The client tried to take from the owner's role the right to display the project or to edit the "
          "permissions.")
      .WithStackTrace(1)
      .WithCause(cause)
      .Finish();
}

base::Error tooManyRolesAnswer(const base::Error& cause, const http::Request& r) {
  return errors::ConstructStd(http::kStatusBadRequest, kRolesTitle,
                              fmt::format("A project can have at most {} roles. Please remove roles that are no "
                                          "longer needed before adding new ones. Nothing was saved.",
                                          domain::project::kMaxRoles),
                              &r)
      .WithLog("The client sent more roles than a project may have.")
      .WithStackTrace(1)
      .WithCause(cause)
      .Finish();
}

}  // namespace

// The flags of kPermissionFlags with DisplayProject, its first, moved to
// the end: the order of the columns of the settings page's roles table.
const FlagOrder& existingRoleOrder() {
  static const FlagOrder order = [] {
    static_assert(std::size(domain::project::kPermissionFlags) == kRoleFlags);
    FlagOrder o{};
    for (std::size_t i = 1; i < kRoleFlags; ++i) o[i - 1] = domain::project::kPermissionFlags[i].flag;
    o[kRoleFlags - 1] = domain::project::kPermissionFlags[0].flag;
    return o;
  }();
  return order;
}

// A role made new reads positions 4/5 and 9/10 the other way round. Kept so:
// the roles form of the settings page (static/js/modules/settings.js), and
// any client written against this route, send a new role's flags in this
// order; reading them in the order of an existing role would give a new
// role the assign rights where the duplicate rights were ticked.
const FlagOrder& newRoleOrder() {
  static const FlagOrder order = [] {
    FlagOrder o = existingRoleOrder();
    std::swap(o[4], o[5]);
    std::swap(o[9], o[10]);
    return o;
  }();
  return order;
}

void SetFlags(Permissions& p, const std::vector<bool>& flags, const FlagOrder& order) {
  for (std::size_t i = 0; i < kRoleFlags; ++i) p.*order[i] = flags.at(i);
}

base::Result<roleInput> DecodeRoleInput(std::string_view body) {
  auto json = ReadFirstJsonValue(body);
  if (!json.Ok()) return std::move(json).Err();
  if (!json->is_object()) return base::Errorf("json: cannot read {} into the roles", JsonKind(*json));
  roleInput in;
  if (const Json* names = domain::id::FindField(*json, "Names"); names != nullptr && !names->is_null()) {
    if (!names->is_array()) return base::Errorf("json: field \"Names\": cannot read {} into a list", JsonKind(*names));
    for (const Json& n : *names) {
      if (!n.is_string()) return base::Errorf("json: field \"Names\": cannot read {} into a name", JsonKind(n));
      in.Names.push_back(n.get<std::string>());
    }
  }
  if (const Json* lists = domain::id::FindField(*json, "Permissions"); lists != nullptr && !lists->is_null()) {
    if (!lists->is_array()) {
      return base::Errorf("json: field \"Permissions\": cannot read {} into a list", JsonKind(*lists));
    }
    for (const Json& list : *lists) {
      std::vector<bool>& flags = in.Permissions.emplace_back();
      if (list.is_null()) continue;
      if (!list.is_array()) {
        return base::Errorf("json: field \"Permissions\": cannot read {} into a list of flags", JsonKind(list));
      }
      for (const Json& f : list) {
        if (!f.is_boolean())
          return base::Errorf("json: field \"Permissions\": cannot read {} into a flag", JsonKind(f));
        flags.push_back(f.get<bool>());
      }
    }
  }
  return in;
}

base::Result<void> ApplyRoles(domain::project::Project& project, const roleInput& entered) {
  // New names in the one stored form of names; a stored role keeps the name
  // it has.
  roleInput input = entered;
  for (std::string& name : input.Names) {
    if (!project.Roles.contains(name)) name = base::NormalText(name);
  }
  // Every check comes before the first change: a refused input leaves the
  // roles as they were.
  if (input.Permissions.size() < input.Names.size()) {
    return base::Error(
        fmt::format("{} permission lists for {} role names", input.Permissions.size(), input.Names.size()),
        std::make_shared<shortInput>());
  }
  for (std::size_t i = 0; i < input.Names.size(); ++i) {
    if (input.Permissions[i].size() < kRoleFlags) {
      return base::Error(fmt::format("{} flags for the role {}, not {}", input.Permissions[i].size(),
                                     base::Quote(input.Names[i]), kRoleFlags),
                         std::make_shared<shortInput>());
    }
    // The rules of new names; a stored role keeps the name it has.
    if (project.Roles.contains(input.Names[i])) continue;
    if (auto valid = domain::id::validateNameText(input.Names[i]); !valid.Ok()) return valid;
  }
  std::set<std::string> added;
  for (const std::string& name : input.Names) {
    if (!project.Roles.contains(name)) added.insert(name);
  }
  // A project that has more roles already (from before the limit) keeps
  // them and may still change them, but gets no new one.
  if (!added.empty() && project.Roles.size() + added.size() > domain::project::kMaxRoles) {
    return base::Error(fmt::format("{} new roles for a project with {}, more than {}", added.size(),
                                   project.Roles.size(), domain::project::kMaxRoles),
                       std::make_shared<tooManyRoles>());
  }
  // Made on a copy: the owner's role is checked on what the input makes of
  // it, in the input's order, before anything is given to the project.
  std::map<std::string, domain::project::Role> roles = project.Roles;
  for (std::size_t i = 0; i < input.Names.size(); ++i) {
    const std::string& name = input.Names[i];
    if (auto role = roles.find(name); role != roles.end()) {
      SetFlags(role->second.Permissions, input.Permissions[i], existingRoleOrder());
      continue;
    }
    domain::project::Role role{.Name = name, .Permissions = {}};
    SetFlags(role.Permissions, input.Permissions[i], newRoleOrder());
    roles.emplace(name, std::move(role));
  }
  // Without these two the owner could neither see the project nor give
  // them back, and nobody else could either: the site's administrators
  // have no rights inside projects. With them the owner mends the rest.
  if (auto owner = project.UserMembers.find(project.Owner); owner != project.UserMembers.end()) {
    const std::string& ownerRole = owner->second.Role;
    const bool named = std::find(input.Names.begin(), input.Names.end(), ownerRole) != input.Names.end();
    if (auto kept = roles.find(ownerRole); named && kept != roles.end()) {
      const Permissions& p = kept->second.Permissions;
      if (!p.DisplayProject || !p.EditPermissions) {
        return base::Error(fmt::format("the flags for the owner's role {} lack DisplayProject or EditPermissions",
                                       base::Quote(ownerRole)),
                           std::make_shared<ownerLockedOut>(ownerRole));
      }
    }
  }
  project.Roles = std::move(roles);
  return base::Success();
}

Body ProjectRolesPut(const Stores& stores) {
  return [projectAdder = Require(stores.projectAdder, "ProjectRolesPut", "projectAdder")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto input = DecodeRoleInput(r.Body());
    if (!input.Ok()) return unreadableRoles(input.Err(), r);

    // The names apply to the roles as stored when the save is made, so
    // that roles saved at the same moment by others stay.
    auto saved = projectAdder->Change(e.Project(), [&](domain::project::Project& p) { return ApplyRoles(p, *input); });
    if (!saved.Ok()) {
      if (saved.Err().As<shortInput>() != nullptr) return unreadableRoles(saved.Err(), r);
      if (saved.Err().As<tooManyRoles>() != nullptr) return tooManyRolesAnswer(saved.Err(), r);
      if (const auto* locked = saved.Err().As<ownerLockedOut>()) return ownerLockedOutAnswer(saved.Err(), *locked, r);
      return ProjectChangeFailure(saved.Err(), r);
    }
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
