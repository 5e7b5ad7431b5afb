// Saving a project's roles over the real server, route table and stores.

#include "web/handler/update/roles.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/project/role.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
using base::Json;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::HasSubstr;

// The title of the refusal as the page writes it.
constexpr const char* kRolesTitle = "Couldn&#39;t save roles.";

// The flag each position of a list names, as the settings table sends them.
constexpr const char* kExistingOrder[16] = {"Execute",        "CreateCase",        "EditCase",        "DeleteCase",
                                            "DuplicateCase",  "AssignCase",        "CreateSequence",  "EditSequence",
                                            "DeleteSequence", "DuplicateSequence", "AssignSequence",  "EditMembers",
                                            "EditProject",    "DeleteProject",     "EditPermissions", "DisplayProject"};
constexpr const char* kNewOrder[16] = {"Execute",        "CreateCase",     "EditCase",          "DeleteCase",
                                       "AssignCase",     "DuplicateCase",  "CreateSequence",    "EditSequence",
                                       "DeleteSequence", "AssignSequence", "DuplicateSequence", "EditMembers",
                                       "EditProject",    "DeleteProject",  "EditPermissions",   "DisplayProject"};

// The names of the flags that are set.
std::vector<std::string> setFlags(const domain::project::Permissions& p) {
  std::vector<std::string> names;
  for (const auto& f : domain::project::kPermissionFlags) {
    if (p.*f.flag) names.emplace_back(f.name);
  }
  return names;
}

Json onlyAt(std::size_t position) {
  Json flags = Json::array();
  for (std::size_t i = 0; i < 16; ++i) flags.push_back(i == position);
  return flags;
}

class RolesPutTest : public routing::testing::AppTest {
 protected:
  static routing::testing::Answer Put(const std::string& project, const std::string& body, const char* user = kAnn) {
    return SendJson("PUT", Path(project, "settings/permission/roles"), body, user);
  }
  static routing::testing::Answer Put(const std::string& project, const Json& names, const Json& lists,
                                      const char* user = kAnn) {
    return Put(project, base::ToJsonText(Json{{"Names", names}, {"Permissions", lists}}), user);
  }
};

TEST_F(RolesPutTest, EachPositionSetsTheFlagItsKindOfRoleExpects) {
  for (std::size_t pos = 0; pos < 16; ++pos) {
    const std::string project = "Flag order " + std::to_string(pos);
    AddProject(project, domain::visibility::Visibility::Public);
    const std::string fresh = "Fresh " + std::to_string(pos);
    auto a = Put(project, Json::array({"Tester", fresh}), Json::array({onlyAt(pos), onlyAt(pos)}));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.body.empty());
    const auto roles = StoredProject(project).Roles;
    ASSERT_TRUE(roles.contains(fresh));
    EXPECT_EQ(setFlags(roles.at("Tester").Permissions), std::vector<std::string>{kExistingOrder[pos]})
        << "existing role, position " << pos;
    EXPECT_EQ(setFlags(roles.at(fresh).Permissions), std::vector<std::string>{kNewOrder[pos]})
        << "new role, position " << pos;
    EXPECT_EQ(roles.at(fresh).Name, fresh);
    // Roles the body does not name stay as they were.
    EXPECT_EQ(roles.at("Manager"), domain::project::defaultRoles().at("Manager"));
  }
}

TEST_F(RolesPutTest, NamesAreTakenAsSentAndARepeatedNameIsAnExistingRoleTheSecondTime) {
  AddProject("Role names", domain::visibility::Visibility::Public);
  // "Tester " with its blank is another role; "Twice" is made new by the
  // first list (position 4: AssignCase) and changed by the second
  // (position 4 of an existing role: DuplicateCase). Lists beyond the
  // names and flags beyond the sixteenth are ignored.
  // The owner's role keeps DisplayProject (15) and EditPermissions (14).
  Json longList = onlyAt(0);
  longList[14] = true;
  longList[15] = true;
  longList.push_back(true);
  auto a = Put("Role names", Json::array({"Tester ", "Twice", "Twice"}),
               Json::array({onlyAt(15), onlyAt(4), onlyAt(4), onlyAt(3)}));
  ASSERT_EQ(a.status, 200) << a.body;
  auto roles = StoredProject("Role names").Roles;
  EXPECT_EQ(roles.at("Tester"), domain::project::defaultRoles().at("Tester"));
  EXPECT_EQ(setFlags(roles.at("Tester ").Permissions), std::vector<std::string>{"DisplayProject"});
  EXPECT_EQ(setFlags(roles.at("Twice").Permissions), std::vector<std::string>{"DuplicateCase"});

  ASSERT_EQ(Put("Role names", Json::array({"Owner"}), Json::array({longList})).status, 200);
  EXPECT_EQ(setFlags(StoredProject("Role names").Roles.at("Owner").Permissions),
            (std::vector<std::string>{"DisplayProject", "Execute", "EditPermissions"}));
}

TEST_F(RolesPutTest, ABodyWithoutNamesSavesTheProjectUnchanged) {
  AddProject("No names", domain::visibility::Visibility::Public);
  const auto before = StoredProject("No names").Roles;
  for (const char* body : {"{}", R"({"names":null,"permissions":null})", R"({"Names":[],"Permissions":[]} trailing)"}) {
    auto a = Put("No names", body);
    EXPECT_EQ(a.status, 200) << body << ": " << a.body;
  }
  EXPECT_EQ(StoredProject("No names").Roles, before);
}

TEST_F(RolesPutTest, RefusedBodiesChangeNothing) {
  AddProject("Refused roles", domain::visibility::Visibility::Public);
  const auto before = StoredProject("Refused roles").Roles;
  Json fifteen = onlyAt(0);
  fifteen.erase(15);
  struct Case {
    std::string body;
    const char* title;
  };
  const Case cases[] = {
      {"", kRolesTitle},
      {"Names", kRolesTitle},
      {"[]", kRolesTitle},
      {R"({"Names":"Tester"})", kRolesTitle},
      {R"({"Names":[1],"Permissions":[]})", kRolesTitle},
      {R"({"Names":["Tester"],"Permissions":[["yes"]]})", kRolesTitle},
      // Fewer lists than names, or a list of fewer than sixteen flags: the
      // first role, which is fine, is not saved either.
      {base::ToJsonText(Json{{"Names", {"Tester", "Manager"}}, {"Permissions", {onlyAt(1)}}}), kRolesTitle},
      {base::ToJsonText(Json{{"Names", {"Tester", "Manager"}}, {"Permissions", {onlyAt(1), fifteen}}}), kRolesTitle},
      {base::ToJsonText(Json{{"Names", {"Tester", "Bad\nname"}}, {"Permissions", {onlyAt(1), onlyAt(1)}}}),
       "Invalid name"},
  };
  base::ScopedLogCapture log;
  for (const Case& c : cases) {
    auto a = Put("Refused roles", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_THAT(a.body, HasSubstr(c.title)) << c.body;
  }
  EXPECT_EQ(StoredProject("Refused roles").Roles, before);
}

TEST_F(RolesPutTest, NeedsEditPermissionsBeforeTheBodyIsRead) {
  AddProject("Roles access", domain::visibility::Visibility::Public);
  base::ScopedLogCapture log;
  for (const char* user : {kMia, kBob, static_cast<const char*>(nullptr)}) {
    auto a = Put("Roles access", "not json", user);
    EXPECT_EQ(a.status, 403) << (user ? user : "anonymous");
    EXPECT_THAT(a.body, HasSubstr("Unauthorized"));
  }
}

// The owner could otherwise be shut out of the project for good: without
// DisplayProject or EditPermissions nobody could give them back.
TEST_F(RolesPutTest, TheOwnersRoleKeepsTheRightsToSeeTheProjectAndMendItsRoles) {
  AddProject("Locked out", domain::visibility::Visibility::Private);
  // Bob's role holds EditPermissions alone.
  ASSERT_EQ(Put("Locked out", Json::array({"Keeper"}), Json::array({onlyAt(14)})).status, 200);
  auto p = StoredProject("Locked out");
  p.AddMember(domain::id::ActorID(kBob), "Keeper");
  ASSERT_TRUE(projects_->Add(p).Ok());
  const auto before = StoredProject("Locked out").Roles;

  Json none = Json::array();
  for (int i = 0; i < 16; ++i) none.push_back(false);
  Json all = Json::array();
  for (int i = 0; i < 16; ++i) all.push_back(true);
  Json withoutDisplay = all;
  withoutDisplay[15] = false;
  Json withoutPermissions = all;
  withoutPermissions[14] = false;
  struct Case {
    const char* what;
    const char* user;
    Json names, lists;
  };
  const Case cases[] = {
      {"the owner unticks every flag", kAnn, Json::array({"Owner"}), Json::array({none})},
      {"a member with EditPermissions alone", kBob, Json::array({"Owner"}), Json::array({none})},
      {"DisplayProject unticked", kAnn, Json::array({"Owner"}), Json::array({withoutDisplay})},
      {"EditPermissions unticked", kBob, Json::array({"Owner"}), Json::array({withoutPermissions})},
      // The last list of a name is what it keeps; the fine role before
      // it is not saved either.
      {"named twice", kAnn, Json::array({"Tester", "Owner", "Owner"}), Json::array({all, all, none})},
  };
  base::ScopedLogCapture log;
  for (const Case& c : cases) {
    auto a = Put("Locked out", c.names, c.lists, c.user);
    EXPECT_EQ(a.status, 400) << c.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(kRolesTitle)) << c.what;
    EXPECT_THAT(a.body, HasSubstr("is the role of the project's owner: it keeps the rights to display the "
                                  "project and to edit the permissions"))
        << c.what;
    EXPECT_EQ(StoredProject("Locked out").Roles, before) << c.what;
  }
  // The owner still sees the project and may change the rest of the role.
  ASSERT_EQ(Get(Path("Locked out", "dashboard/"), kAnn).status, 200);
  Json kept = none;
  kept[14] = true;
  kept[15] = true;
  ASSERT_EQ(Put("Locked out", Json::array({"Owner"}), Json::array({kept})).status, 200);
  EXPECT_EQ(setFlags(StoredProject("Locked out").Roles.at("Owner").Permissions),
            (std::vector<std::string>{"DisplayProject", "EditPermissions"}));
  // A role the owner does not have may lose every flag.
  ASSERT_EQ(Put("Locked out", Json::array({"Keeper"}), Json::array({none})).status, 200);
  EXPECT_TRUE(setFlags(StoredProject("Locked out").Roles.at("Keeper").Permissions).empty());
}

TEST_F(RolesPutTest, MembersGetWhatTheNewFlagsAllow) {
  AddProject("Flags in effect", domain::visibility::Visibility::Private);
  const std::string settings = Path("Flags in effect", "settings/project");
  base::ScopedLogCapture log;
  ASSERT_EQ(Get(settings, kBob).status, 403);
  // EditProject is position 12 for both kinds; DisplayProject 15.
  Json flags = onlyAt(12);
  flags[15] = true;
  ASSERT_EQ(Put("Flags in effect", Json::array({"Tester"}), Json::array({flags})).status, 200);
  EXPECT_EQ(Get(settings, kBob).status, 200);
  // Without DisplayProject a member of a private project sees nothing.
  ASSERT_EQ(Put("Flags in effect", Json::array({"Tester"}), Json::array({onlyAt(0)})).status, 200);
  EXPECT_EQ(Get(Path("Flags in effect", "testcases/"), kBob).status, 403);
}

}  // namespace
}  // namespace vnx::web::handler::update
