/*
 * Pins down the default roles, project creation, the permission rules, membership changes, owner
 * and label lookup, and the JSON form. Projects are built in memory, and small helpers supply
 * users and flag sets. At the centre is a table that crosses eight kinds of user with six
 * visibility values; the tests around it cover missing pointers, an owner without a membership and
 * edits made through a returned role.
 */
#include "domain/project/project.h"

#include <gtest/gtest.h>

#include "domain/color/color.h"

namespace vnx::domain::project {
namespace {

using visibility::Visibility;

// Flags outside the list stay false, so comparing with the result also proves that nothing extra
// is set.
Permissions Flags(std::initializer_list<bool Permissions::*> set) {
  Permissions p;
  for (auto f : set) p.*f = true;
  return p;
}

int CountFlags(const Permissions& p) {
  int n = 0;
  for (const auto& f : kPermissionFlags) n += p.*(f.flag) ? 1 : 0;
  return n;
}

// The same text fills the first two fields; the tests rely on such a user matching the id::ActorID
// made from that text.
user::User U(const std::string& name, bool admin = false) { return user::User{name, name, name + "@x", {}, admin}; }

TEST(DefaultRoles, HoldTheirFlags) {
  const auto& roles = defaultRoles();
  ASSERT_EQ(roles.size(), 4u);
  // Memberships find a role by its map key, so key and Name must agree.
  for (const auto& [name, role] : roles) EXPECT_EQ(name, role.Name);
  EXPECT_EQ(CountFlags(roles.at("Owner").Permissions), 16);
  EXPECT_EQ(CountFlags(roles.at("Supervisor").Permissions), 16);
  const Permissions& manager = roles.at("Manager").Permissions;
  // Sixteen flags less the four asserted false below leaves 12.
  EXPECT_EQ(CountFlags(manager), 12);
  EXPECT_TRUE(manager.DuplicateCase);
  EXPECT_FALSE(manager.DuplicateSequence);
  EXPECT_FALSE(manager.EditProject);
  EXPECT_FALSE(manager.DeleteProject);
  EXPECT_FALSE(manager.EditPermissions);
  EXPECT_EQ(roles.at("Tester").Permissions, Flags({&Permissions::DisplayProject, &Permissions::Execute}));
}

TEST(NewProject, TrimsAndGetsItsOwnDefaultRoles) {
  // Both texts are wrapped in blanks and line breaks or tabs; the blank inside "A shop." must
  // survive the trimming.
  Project a = NewProject(" \n Shop\t", id::ActorID("alice"), "\r\n A shop. \n", Visibility::Public);
  EXPECT_EQ(a.Name, "Shop");
  EXPECT_EQ(a.Description, "A shop.");
  EXPECT_EQ(a.Image, "");
  EXPECT_TRUE(a.Versions.empty());
  EXPECT_TRUE(a.Labels.empty());
  EXPECT_TRUE(a.UserMembers.empty());
  EXPECT_EQ(a.Roles, defaultRoles());
  EXPECT_EQ(a.CreationDate.Nanosecond(), 0);
  EXPECT_EQ(a.ID(), id::NewProjectID(id::ActorID("alice"), "Shop"));

  // Changing one project's role must reach neither a project created afterwards nor the shared
  // defaults.
  a.Roles.at("Manager").Permissions.EditProject = true;
  Project b = NewProject("Other", id::ActorID("alice"), "", Visibility::Public);
  EXPECT_FALSE(b.Roles.at("Manager").Permissions.EditProject);
  EXPECT_FALSE(defaultRoles().at("Manager").Permissions.EditProject);
}

// The permission matrix: who gets what on which visibility.
TEST(GetPermissions, FollowsVisibilityMembershipAndRole) {
  const Permissions none;
  const Permissions display = displayPermissions();
  const Permissions tester = defaultRoles().at("Tester").Permissions;
  const Permissions owner = defaultRoles().at("Owner").Permissions;
  const Permissions manager = defaultRoles().at("Manager").Permissions;

  enum class Who { Anonymous, NonMember, Admin, Owner, Manager, Tester, Powerless, RemovedRole };
  struct Row {
    Who who;
    Permissions pub, internal, priv, invalid;
  };
  // The columns are public, internal, private and invalid visibility. Working roles give the same
  // flags in the first three. The Admin row equals the NonMember row, because the admin flag adds
  // nothing here.
  const std::vector<Row> rows = {
      {Who::Anonymous, display, none, none, none},     {Who::NonMember, display, display, none, none},
      {Who::Admin, display, display, none, none},      {Who::Owner, owner, owner, owner, none},
      {Who::Manager, manager, manager, manager, none}, {Who::Tester, tester, tester, tester, none},
      {Who::Powerless, none, none, none, none},        {Who::RemovedRole, display, display, none, none},
  };
  for (const Row& row : rows) {
    // 1, 2 and 3 are the valid visibilities; 0, 4 and -1 are none of them and share the last
    // column, where members get nothing either.
    for (auto [vis, want] : std::vector<std::pair<int32_t, Permissions>>{
             {1, row.pub}, {2, row.internal}, {3, row.priv}, {0, row.invalid}, {4, row.invalid}, {-1, row.invalid}}) {
      SCOPED_TRACE(testing::Message() << "who " << static_cast<int>(row.who) << " visibility " << vis);
      Project p = NewProject("Shop", id::ActorID("alice"), "", static_cast<Visibility>(vis));
      // A role without flags: pat, who holds it, gets nothing on a public project, where an
      // anonymous visitor still gets DisplayProject.
      p.Roles.emplace("Nothing", Role{"Nothing", {}});
      p.AddMember(id::ActorID("alice"), "Owner");
      p.AddMember(id::ActorID("mia"), "Manager");
      p.AddMember(id::ActorID("tom"), "Tester");
      p.AddMember(id::ActorID("pat"), "Nothing");
      // AddMember does not check the role, so this membership names one the project lacks, and rob
      // is judged like a non-member.
      p.AddMember(id::ActorID("rob"), "Gone");
      user::User u;
      // Set before the switch fills u; the cases assign to u in place, so the pointer stays good,
      // and only Anonymous replaces it with null.
      const user::User* who = &u;
      switch (row.who) {
        case Who::Anonymous:
          who = nullptr;
          break;
        case Who::NonMember:
          u = U("nina");
          break;
        case Who::Admin:
          u = U("root", true);
          break;
        case Who::Owner:
          u = U("alice");
          break;
        case Who::Manager:
          u = U("mia");
          break;
        case Who::Tester:
          u = U("tom");
          break;
        case Who::Powerless:
          u = U("pat");
          break;
        case Who::RemovedRole:
          u = U("rob");
          break;
      }
      EXPECT_EQ(GetPermissions(&p, who), want);
    }
  }
}

TEST(GetPermissions, WithoutProjectGivesNothing) {
  user::User u = U("alice");
  EXPECT_EQ(GetPermissions(nullptr, &u), Permissions{});
  EXPECT_EQ(GetPermissions(nullptr, nullptr), Permissions{});
}

TEST(GetPermissions, OwnershipAloneGrantsNothingExtra) {
  // Private, so that visibility grants nothing: alice has no membership and gets an empty set,
  // although IsOwner is true for her.
  Project p = NewProject("Shop", id::ActorID("alice"), "", Visibility::Private);
  user::User alice = U("alice");
  EXPECT_EQ(GetPermissions(&p, &alice), Permissions{});
  EXPECT_TRUE(IsOwner(&p, &alice));
}

TEST(GetRole, ReturnsTheProjectsOwnRecord) {
  Project p = NewProject("Shop", id::ActorID("alice"), "", Visibility::Private);
  p.AddMember(id::ActorID("tom"), "Tester");
  user::User tom = U("tom");
  Role* role = GetRole(&p, &tom);
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->Name, "Tester");
  EXPECT_FALSE(GetPermissions(&p, &tom).EditCase);
  // Writing through the pointer must change the next permission lookup, which shows that the role
  // is the project's own record and not a copy.
  role->Permissions.EditCase = true;
  EXPECT_TRUE(GetPermissions(&p, &tom).EditCase);
  EXPECT_EQ(GetRole(&p, nullptr), nullptr);
  EXPECT_EQ(GetRole(static_cast<Project*>(nullptr), &tom), nullptr);
  EXPECT_EQ(p.GetRole(&tom), role);
  EXPECT_TRUE(p.GetPermissions(&tom).EditCase);
}

TEST(Members, AddReplacesRemoveIgnoresNonMembersUpdateKeepsTheRest) {
  Project p = NewProject("Shop", id::ActorID("alice"), "", Visibility::Public);
  p.AddMember(id::ActorID("tom"), "Tester");
  // The old date makes the difference visible: AddMember must replace it with the current time,
  // while UpdateMember, after the date is set back again, must keep it.
  p.UserMembers.at(id::ActorID("tom")).MemberSince = base::Time::Date(2020, 1, 1, 0, 0, 0);
  p.AddMember(id::ActorID("tom"), "Manager");
  const UserMembership& tom = p.UserMembers.at(id::ActorID("tom"));
  EXPECT_EQ(tom.Role, "Manager");
  EXPECT_GT(tom.MemberSince.Year(), 2020);

  p.UserMembers.at(id::ActorID("tom")).MemberSince = base::Time::Date(2020, 1, 1, 0, 0, 0);
  ASSERT_TRUE(p.UpdateMember(U("tom"), "Supervisor").Ok());
  EXPECT_EQ(p.UserMembers.at(id::ActorID("tom")),
            (UserMembership{id::ActorID("tom"), "Supervisor", base::Time::Date(2020, 1, 1, 0, 0, 0)}));

  // The unchanged size shows that a refused update does not add the user as a member.
  EXPECT_FALSE(p.UpdateMember(U("nina"), "Owner").Ok());
  EXPECT_EQ(p.UserMembers.size(), 1u);

  p.RemoveMember(U("nina"));
  EXPECT_EQ(p.UserMembers.size(), 1u);
  p.RemoveMember(U("tom"));
  EXPECT_TRUE(p.UserMembers.empty());
}

TEST(UserMembership, UpdateRoleLeavesTheOriginal) {
  UserMembership m = NewUserMembership(id::ActorID("tom"), "Tester");
  UserMembership n = m.UpdateRole("Owner");
  EXPECT_EQ(m.Role, "Tester");
  EXPECT_EQ(n.Role, "Owner");
  EXPECT_EQ(n.User, m.User);
  EXPECT_EQ(n.MemberSince, m.MemberSince);
}

TEST(IsOwner, ComparesNamesExactly) {
  Project p = NewProject("Shop", id::ActorID("alice"), "", Visibility::Public);
  user::User alice = U("alice");
  // Differs from the owner only in the case of one letter, which is enough to fail.
  user::User upper = U("Alice");
  EXPECT_TRUE(IsOwner(&p, &alice));
  EXPECT_FALSE(IsOwner(&p, &upper));
  EXPECT_FALSE(IsOwner(&p, nullptr));
  EXPECT_FALSE(IsOwner(nullptr, &alice));
}

TEST(GetLabelByName, FindsTheFirstOrFails) {
  Project p;
  // Without labels the lookup fails before comparing names, with a message of its own.
  auto none = p.GetLabelByName("");
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Err().Message(), "Project contains no labels");
  // Two labels share a name to show that the first in list order wins; "Bug" then matches neither,
  // since case counts.
  p.Labels = {{"bug", "first", "ff0000"}, {"bug", "second", "00ef00"}};
  EXPECT_EQ(p.GetLabelByName("bug")->Description, "first");
  auto missing = p.GetLabelByName("Bug");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "Label doesn't exist in project");
}

TEST(ProjectJson, RoundTripsWithTheDocumentedShape) {
  Project p = NewProject("Shop", id::ActorID("alice"), "d", Visibility::Internal);
  // A fixed time makes the MemberSince text below predictable, as the membership reuses it.
  p.CreationDate = base::Time::Date(2022, 3, 4, 5, 6, 7);
  p.Versions["Desktop"] = Version{"Desktop", {{"A"}, {"B"}}};
  p.Labels = {{"bug", "", std::string(color::labelColors[0])}};
  p.UserMembers.emplace(id::ActorID("alice"), UserMembership{id::ActorID("alice"), "Owner", p.CreationDate});
  const id::Json json = ToJson(p);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // The keys were collected in iteration order, so this pins the order of the fields as well as
  // their names, and that the row id is left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Description", "Image", "Visibility", "CreationDate", "Owner",
                                            "Versions", "Labels", "UserMembers", "Roles"}));
  EXPECT_EQ(json["Owner"], "alice");
  EXPECT_EQ(json["Visibility"], 2);
  EXPECT_EQ(base::ToJsonText(json["Versions"]),
            R"({"Desktop":{"Name":"Desktop","Variants":[{"Name":"A"},{"Name":"B"}]}})");
  EXPECT_EQ(base::ToJsonText(json["UserMembers"]),
            R"({"alice":{"User":"alice","Role":"Owner","MemberSince":"2022-03-04T05:06:07Z"}})");
  // The flags lie flat in one object, not nested by group, and start with the first entry of
  // kPermissionFlags.
  EXPECT_EQ(json["Roles"]["Tester"]["Permissions"].size(), 16u);
  EXPECT_EQ(json["Roles"]["Tester"]["Permissions"].begin().key(), "DisplayProject");

  Project back;
  // Goes through text, so that printing and parsing are covered too. Id is not carried over, yet
  // the projects compare equal because it is 0 on both sides.
  ASSERT_TRUE(FromJson(*base::ParseJson(base::ToJsonText(json)), back).Ok());
  EXPECT_EQ(back, p);
}

}  // namespace
}  // namespace vnx::domain::project
