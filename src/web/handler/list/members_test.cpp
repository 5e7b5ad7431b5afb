// The members page over the real server, route table and templates.

#include "web/handler/list/members.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/group/group.h"
#include "platform/base/log.h"
#include "store/group_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::list {
namespace {

namespace base = platform::base;
using routing::testing::Escaped;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;
using ::testing::Not;

// The names are deliberately out of alphabetical order. With ann and bea as members, zoe and mo
// must remain in that order, which a sorted result would not give.
TEST(NonMembers, KeepsTheGivenOrderOfTheOthers) {
  std::vector<domain::user::User> users;
  for (const char* name : {"zoe", "ann", "mo", "bea"}) users.push_back(domain::user::New(name, name, "", false));
  std::map<domain::id::ActorID, domain::project::UserMembership> members;
  members[domain::id::ActorID("ann")] = domain::project::NewUserMembership(domain::id::ActorID("ann"), "Owner");
  members[domain::id::ActorID("bea")] = domain::project::NewUserMembership(domain::id::ActorID("bea"), "Tester");
  std::vector<std::string> names;
  for (const auto& u : nonMembers(users, members)) names.push_back(u.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"zoe", "mo"}));
  // The right side is evaluated first and refers to ann's entry; inserting into a map leaves such
  // references valid. Afterwards all four names are keys, and the copied values do not matter
  // because only keys are looked up.
  members[domain::id::ActorID("zoe")] = members[domain::id::ActorID("mo")] = members.begin()->second;
  EXPECT_TRUE(nonMembers(users, members).empty());
}

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class MembersPageTest : public routing::testing::AppTest {};

TEST_F(MembersPageTest, ShowsMembersAndOffersTheOthersToWhoMayAdd) {
  domain::project::Project p =
      domain::project::NewProject("Only ann", domain::id::ActorID(kAnn), "", domain::visibility::Visibility::Public);
  // Owning a project and being its member are stored apart, so the owner is given a membership
  // explicitly in order to appear in the list.
  p.AddMember(domain::id::ActorID(kAnn), "Owner");
  ASSERT_TRUE(projects_->Add(p).Ok());
  // Both paths must show the same page, so every check runs on each of them.
  for (const char* path : {"members/", "members/members/"}) {
    auto a = Get(Path("Only ann", path), kAnn);
    ASSERT_EQ(a.status, 200) << path << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr("<!DOCTYPE html>"));
    EXPECT_THAT(a.body, HasSubstr("data-vnx-member=\"ann lee\""));
    EXPECT_THAT(a.body, HasSubstr("you own this project"));
    // Everyone but ann is outside the project, so each of the four has to be offered as a
    // candidate.
    for (const char* other : {kBob, kMia, kEve, kAda}) {
      EXPECT_THAT(a.body, HasSubstr(fmt::format("data-vnx-candidate=\"{}\"", other))) << other;
    }
    EXPECT_THAT(a.body, Not(HasSubstr("data-vnx-candidate=\"ann lee\"")));
    // The owner's own membership offers no role change and no removal.
    EXPECT_THAT(a.body, Not(HasSubstr("data-vnx-remove-member=\"ann lee\"")));
  }
  // As a fragment the page loses its document frame but must keep the form for adding members.
  auto fragment = Get(Path("Only ann", "members/?fragment=true"), kAnn);
  ASSERT_EQ(fragment.status, 200);
  EXPECT_THAT(fragment.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(fragment.body, HasSubstr("data-vnx-add-member-form"));
}

TEST_F(MembersPageTest, OnlyTheOwnerIsToldSoAndVisitorsSeeNoActions) {
  AddProject("Everyone", domain::visibility::Visibility::Public);
  // Covers two members, an outsider and a visitor: none of them owns the project, yet all of them
  // see the member list of a public project.
  for (const char* user : {kBob, kMia, kEve, static_cast<const char*>(nullptr)}) {
    auto a = Get(Path("Everyone", "members/"), user);
    ASSERT_EQ(a.status, 200) << (user ? user : "anonymous");
    EXPECT_THAT(a.body, Not(HasSubstr("you own this project")));
    EXPECT_THAT(a.body, HasSubstr("data-vnx-member=\"mia manager\""));
  }
  // A Manager may add and remove, but not change roles.
  auto mia = Get(Path("Everyone", "members/"), kMia);
  EXPECT_THAT(mia.body, HasSubstr("data-vnx-remove-member=\"bob builder\""));
  // The searched text ends in a space, so it matches the attribute itself and not a longer name
  // that begins the same way.
  EXPECT_THAT(mia.body, Not(HasSubstr("data-vnx-member-role ")));
  // Bob is a Tester, a role that offers neither adding nor removing.
  auto bob = Get(Path("Everyone", "members/"), kBob);
  EXPECT_THAT(bob.body, Not(HasSubstr("data-vnx-remove-member")));
  EXPECT_THAT(bob.body, Not(HasSubstr("data-vnx-add-member-form")));

  // When every account is a member, nobody is offered.
  domain::project::Project p = StoredProject("Everyone");
  // Eve and ada are the last two accounts outside the project; once they are added, the list of
  // non-members is empty.
  p.AddMember(domain::id::ActorID(kEve), "Tester");
  p.AddMember(domain::id::ActorID(kAda), "Tester");
  ASSERT_TRUE(projects_->Add(p).Ok());
  auto ann = Get(Path("Everyone", "members/"), kAnn);
  EXPECT_THAT(ann.body, Not(HasSubstr("data-vnx-candidate=")));
  EXPECT_THAT(ann.body, HasSubstr("Every account is a member already."));
}

// A member keeps the name of a role deleted since: the page shows it as it
// is stored, marked as removed, and offers it to nobody as a choice.
TEST_F(MembersPageTest, AMemberOfARemovedRoleShowsThatRole) {
  domain::project::Project p = AddProject("Removed role", domain::visibility::Visibility::Public);
  // Only the role goes. Bob's membership still names "Tester", which is now no key of the
  // project's roles.
  p.Roles.erase("Tester");
  ASSERT_TRUE(projects_->Add(p).Ok());
  auto ann = Get(Path("Removed role", "members/"), kAnn);
  ASSERT_EQ(ann.status, 200) << ann.body;
  const std::size_t bob = ann.body.find("data-vnx-member=\"bob builder\"");
  ASSERT_NE(bob, std::string::npos);
  // Cuts out bob's entry, from his attribute to the end of his list item, so that the selected
  // roles of other members cannot satisfy or upset the checks below.
  const std::string row = ann.body.substr(bob, ann.body.find("</li>", bob) - bob);
  EXPECT_THAT(row,
              HasSubstr(R"(<option value="Tester" selected disabled data-vnx-role-removed>Tester (removed)</option>)"));
  // An ordinary chosen option ends in "selected>", while the removed one goes on with "disabled",
  // so this finds only a wrongly chosen existing role.
  EXPECT_THAT(row, Not(HasSubstr(R"(" selected>)"))) << "no role of the project is shown as bob's";
  // Whoever cannot change roles reads it in the badge.
  auto mia = Get(Path("Removed role", "members/"), kMia);
  // Mia's page shows roles as text. The second check makes sure that the mark for a removed role
  // is not put on a role that still exists.
  EXPECT_THAT(mia.body, HasSubstr("<bdi>Tester</bdi> (removed)"));
  EXPECT_THAT(mia.body, HasSubstr("<bdi>Manager</bdi></span>"));
}

TEST_F(MembersPageTest, InAProjectOfAGroupNobodyIsTheOwner) {
  // Works on the same database as the server under test, so the group is there when the page is
  // requested.
  const store::groupsSQL groups(Engine());
  ASSERT_TRUE(groups.Add(domain::group::NewGroup("page guild", "", domain::visibility::Visibility::Public, {})).Ok());
  domain::project::Project p = domain::project::NewProject("Guild page", domain::id::ActorID("page guild"), "",
                                                           domain::visibility::Visibility::Public);
  // Ann gets the role named "Owner", but the project belongs to the ID of the group. The page must
  // go by the latter.
  p.AddMember(domain::id::ActorID(kAnn), "Owner");
  ASSERT_TRUE(projects_->Add(p).Ok());
  // The path is written out because the project lies under the group's name.
  auto a = Get(Escaped("/page guild/Guild page/members/"), kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, Not(HasSubstr("you own this project")));
  // Ann's membership is no owner's, so it can be removed like any other.
  EXPECT_THAT(a.body, HasSubstr("data-vnx-remove-member=\"ann lee\""));
}

// The avatars take the initials of the display name, as the navigation
// bar's does for its user.
TEST_F(MembersPageTest, AvatarsBearTheDisplayNames) {
  // The display name "Zora Quinn" differs from the user name "zq"; with equal names the test could
  // not tell which of them the avatar uses.
  ASSERT_TRUE(
      users_->Add({domain::user::New("Zora Quinn", "zq", "zq@example.org", false), routing::testing::kPassword}).Ok());
  domain::project::Project p =
      domain::project::NewProject("Avatars", domain::id::ActorID(kAnn), "", domain::visibility::Visibility::Public);
  p.AddMember(domain::id::ActorID(kAnn), "Owner");
  p.AddMember(domain::id::ActorID("zq"), "Tester");
  ASSERT_TRUE(projects_->Add(p).Ok());
  auto a = Get(Path("Avatars", "members/"), kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("class=\"vnx-avatar\" data-vnx-initials=\"Zora Quinn\""));
  // Ann's display name equals her user name, so hers stays "ann lee".
  EXPECT_THAT(a.body, HasSubstr("class=\"vnx-avatar\" data-vnx-initials=\"ann lee\""));
}

TEST_F(MembersPageTest, APrivateProjectShowsNoMembersToStrangers) {
  AddProject("Hidden members", domain::visibility::Visibility::Private);
  base::ScopedLogCapture log;
  // An account without membership and a visitor are refused alike, and the refusal itself must not
  // name any member.
  for (const char* user : {kEve, static_cast<const char*>(nullptr)}) {
    auto a = Get(Path("Hidden members", "members/"), user);
    EXPECT_EQ(a.status, 403);
    EXPECT_THAT(a.body, Not(HasSubstr("data-vnx-member=")));
  }
}

}  // namespace
}  // namespace vnx::web::handler::list
