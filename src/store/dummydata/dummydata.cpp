/*
 * Assembles the demonstration set in memory and keeps one instance for the process. Build loads
 * the settings and passes them to BuildSet, which runs the steps in order of dependency: accounts,
 * roles and shared SUT versions first, then the projects, then the cases, and from these the
 * protocols and sequences. Later steps find accounts and projects by position, so the order in
 * which they are appended matters. Whenever a project is added, the map objects behind its roles
 * and versions are recorded in sharing at the same position.
 */
#include "store/dummydata/dummydata.h"

#include <array>
#include <string_view>
#include <utility>

#include "domain/visibility/visibility.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "store/dummydata/build_steps.h"

namespace vnx::store::dummydata {

namespace base = platform::base;
namespace id = domain::id;
namespace project = domain::project;
namespace user = domain::user;
using base::Time;

namespace {

// --- Accounts ---

user::PasswordUser account(std::string_view displayName, std::string_view name, std::string_view email, bool isAdmin,
                           Time registered, const std::string& password) {
  return user::PasswordUser{
      .User = {.DisplayName = std::string(displayName),
               .Name = std::string(name),
               .Email = std::string(email),
               .RegistrationDate = registered,
               .IsAdmin = isAdmin},
      .Password = password,
  };
}

// The order is relied on elsewhere: the projects and memberships address accounts as u[0] to u[3].
// A new account belongs at the end, where the fifth one stands, which has no membership in the
// set.
std::vector<user::PasswordUser> buildUsers(const Settings& s) {
  std::vector<user::PasswordUser> users;
  // The first account takes its registration time from Now(), the other four from NowLocal().
  users.push_back(account("DeFault", "default", "default@example.org", false, Time::Now().Round(), s.DefaultPassword));
  users.push_back(account("admin", "admin", "admin@example.org", true, Time::NowLocal().Round(), s.AdminPassword));
  users.push_back(account("Piet Holloway", "pietholloway", "piet.holloway@mail.com", false, Time::NowLocal().Round(),
                          s.PietHollowayPassword));
  users.push_back(account("Greta Lundqvist", "gretalundqvist", "greta.lundqvist@mail.com", false,
                          Time::NowLocal().Round(), s.GretaLundqvistPassword));
  users.push_back(
      account("Otto Marsh", "ottomarsh", "otto.marsh@mail.com", false, Time::NowLocal().Round(), s.OttoMarshPassword));
  return users;
}

// --- Roles ---

using Flag = bool project::Permissions::*;

// Each flag is a pointer to a bool member of Permissions, so the loop sets exactly the permissions
// listed. The others keep the value they get from the empty initialiser.
project::Role role(std::string_view name, const std::vector<Flag>& flags) {
  project::Role r{.Name = std::string(name), .Permissions = {}};
  for (Flag flag : flags) r.Permissions.*flag = true;
  return r;
}

SharedMap<RoleMap> buildRoles() {
  using P = project::Permissions;
  std::vector<Flag> all;
  // Taking the flags from the project's own table means that a permission added there goes to
  // Supervisor, and also to Manager unless it is excluded below. Tester names its two flags and
  // gains nothing by itself.
  for (const auto& f : project::kPermissionFlags) all.push_back(f.flag);
  // Everything but the members, the project's settings and its roles.
  std::vector<Flag> manager;
  for (Flag flag : all) {
    if (flag != &P::EditMembers && flag != &P::EditProject && flag != &P::DeleteProject &&
        flag != &P::EditPermissions) {
      manager.push_back(flag);
    }
  }
  RoleMap roles;
  for (project::Role r :
       {role("Supervisor", all), role("Manager", manager), role("Tester", {&P::DisplayProject, &P::Execute})}) {
    // The key is copied out before r is moved into the map, so it does not depend on a record that
    // has already been emptied.
    std::string key = r.Name;
    roles.emplace(std::move(key), std::move(r));
  }
  return std::make_shared<const RoleMap>(std::move(roles));
}

// --- SUT versions ---

// Each call builds new Version records with variant lists of their own.
void addVersion(VersionMap& map, std::string_view name, std::initializer_list<std::string_view> variants) {
  project::Version v{.Name = std::string(name), .Variants = {}};
  for (std::string_view variant : variants) v.Variants.push_back({.Name = std::string(variant)});
  map.insert_or_assign(std::string(name), std::move(v));
}

// Called once per set. The second project and the versions of its cases all refer to this one
// object, and calling it again would give an equal map with a different identity.
SharedMap<VersionMap> buildVnxVariants() {
  VersionMap map;
  addVersion(map, "Desktop", {"v0.9.0", "v1.0.0-rc1", "v1.0.0-rc4"});
  addVersion(map, "Mobile", {"v0.9.0", "v1.0.0-rc2", "v1.0.0-rc4"});
  return std::make_shared<const VersionMap>(std::move(map));
}

SharedMap<VersionMap> buildLumisearchVersions() {
  VersionMap map;
  addVersion(map, "Desktop", {"v512", "v777", "v902", "v1018"});
  addVersion(map, "Android", {"0.8.0", "4.4.0", "4.4.1", "5.3.1"});
  addVersion(map, "iOS", {"0.22.0", "7.5.0.0", "7.5.2.0"});
  return std::make_shared<const VersionMap>(std::move(map));
}

// --- Projects ---

const std::array<project::Label, 5> kLumisearchLabels = {{
    {"High Priority", "This test has a high priority", "ff0000"},
    {"Low Priority", "This test has a low priority", "ff7b00"},
    {"Do Later", "This test are to be done later", "ffc107"},
    {"Ignore", "Ignore these tests", "b10dff"},
    {"Blue label", "This is a blue label", "007bff"},
}};

using Members = std::map<id::ActorID, project::UserMembership>;

// The memberships of the (user, role) pairs, in order. Every time is read
// first, one after another, and the members are entered afterwards.
Members members(std::initializer_list<std::pair<const user::PasswordUser*, std::string_view>> entries, bool utc) {
  std::vector<Time> since;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    since.push_back(utc ? Time::Now().Round() : Time::NowLocal().Round());
  }
  Members m;
  std::size_t i = 0;
  // Entries are read in the order given, so since[i] belongs to entry i, although the map then
  // orders the members by their ID. If an account were listed twice, the later role would win. The
  // pointers must point into a user list that is already complete.
  for (const auto& [member, roleName] : entries) {
    m.insert_or_assign(
        member->ID(),
        project::UserMembership{.User = member->ID(), .Role = std::string(roleName), .MemberSince = since[i++]});
  }
  return m;
}

// Needs Users and Roles to be filled. Copies of the maps go into the project, and the objects
// themselves go into sharing.
void addLumisearch(DataSet& set) {
  const auto& u = set.Users;
  project::Project p;
  p.Name = "Lumisearch";
  p.Description = "Test the search engine Lumisearch";
  p.Visibility = domain::visibility::Visibility::Public;
  // CreationDate stays the zero time.
  p.Owner = u[0].ID();
  SharedMap<VersionMap> versions = buildLumisearchVersions();
  // Copied while versions still holds the map; the pointer is moved into sharing at the end of the
  // function.
  p.Versions = *versions;
  p.Labels.assign(kLumisearchLabels.begin(), kLumisearchLabels.end());
  p.Roles = *set.Roles;
  p.UserMembers = members({{&u[0], "Supervisor"}, {&u[1], "Supervisor"}, {&u[2], "Tester"}, {&u[3], "Manager"}},
                          /*utc=*/false);
  // These three appends belong together: entry i of projectVersions and projectRoles describes
  // entry i of Projects.
  set.Projects.push_back(std::move(p));
  set.sharing.projectVersions.push_back(std::move(versions));
  set.sharing.projectRoles.push_back(set.Roles);
}

void addVorantis(DataSet& set) {
  const auto& u = set.Users;
  project::Project p;
  p.Name = "Vorantis";
  p.Description = "Tests the web application \"Vorantis\".";
  p.Visibility = domain::visibility::Visibility::Public;
  p.Owner = u[2].ID();
  p.Versions = *set.vnxVariants;
  for (const auto& label : {kLumisearchLabels[0], kLumisearchLabels[1]}) {
    // Only the name and description are taken over, and the colour is left empty. "High Priority"
    // is therefore "ff0000" in the first project and has no colour in this one.
    p.Labels.push_back({.Name = label.Name, .Description = label.Description, .Color = ""});
  }
  p.Roles = *set.Roles;
  p.UserMembers = members({{&u[0], "Supervisor"}, {&u[2], "Tester"}}, /*utc=*/false);
  p.CreationDate = Time::NowLocal().Round();
  set.Projects.push_back(std::move(p));
  // The pointer is copied, not the map, so this entry and the case versions of the project name
  // the same object.
  set.sharing.projectVersions.push_back(set.vnxVariants);
  set.sharing.projectRoles.push_back(set.Roles);
}

}  // namespace

DataSet BuildSet(const Settings& settings) {
  DataSet set;
  set.Users = buildUsers(settings);
  set.Roles = buildRoles();
  set.vnxVariants = buildVnxVariants();
  // Lumisearch must be added before Vorantis, since buildCases takes the first project from
  // position 0 and the second from position 1.
  addLumisearch(set);
  addVorantis(set);
  set.Cases = buildCases(set, set.sharing);
  const auto& u = set.Users;
  set.UserMembers = members({{&u[0], "Supervisor"}, {&u[1], "Supervisor"}, {&u[2], "Tester"}, {&u[3], "Manager"}},
                            /*utc=*/true);
  set.caseProtocols = buildProtocols(set.Cases);
  set.testSequences = buildSequences(set, set.sharing);
  return set;
}

const DataSet& Build(const std::string& settingsFile) {
  // A function-local static: built by the first caller, the others wait
  // for it and then share it.
  static const DataSet set = [&settingsFile] {
    auto settings = LoadSettings(settingsFile);
    if (!settings) {
      base::LogPrintf("The demo data is built without passwords: {}", settings.Err().Message());
      return BuildSet(Settings{});
    }
    return BuildSet(*settings);
  }();
  return set;
}

}  // namespace vnx::store::dummydata
