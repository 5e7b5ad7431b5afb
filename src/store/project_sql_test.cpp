// The project store: whole projects saved and loaded, the lists and their
// orders, memberships and the cascading delete.

#include "store/project_rows.h"
#include "store/project_sql.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "config/config.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/records_test_support.h"
#include "store/storeuploads/storeuploads.h"

namespace vnx::store {
namespace {

using domain::id::ActorID;
using domain::id::NewProjectID;
using domain::project::Label;
using domain::project::Project;
using domain::visibility::Visibility;
using ::testing::ElementsAre;

// Gives each test the accounts alice, bob and carol, because a project is refused when its owner
// or one of its members has no account. Tests write through the store and then look at the tables
// with plain SQL, so that a mistake shared by saving and loading can still show.
class ProjectStoreTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    AddUser("alice");
    AddUser("bob");
    AddUser("carol");
  }

  // Saves the project and reads it back by owner and name, so the result is what the store holds
  // and not what was passed in. A failure is recorded without ending the test, and an empty
  // project comes back in its place.
  Project Saved(const Project& p) {
    auto r = store().Add(p);
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    auto got = store().Get(p.ID());
    EXPECT_TRUE(got.Ok()) << got.Err().Message();
    EXPECT_TRUE(got.Ok() && got->has_value());
    // The first star unwraps the result and the second the optional, so both are tested before
    // either is used.
    return got.Ok() && got->has_value() ? **got : Project{};
  }

  // Reduces a list to "owner/name" texts in the order of the list, so that one ElementsAre checks
  // content and order together. A failed list is recorded as a failure and gives no names.
  static std::vector<std::string> Names(const base::Result<std::vector<Project>>& projects) {
    EXPECT_TRUE(projects.Ok()) << projects.Err().Message();
    std::vector<std::string> names;
    if (projects) {
      for (const auto& p : *projects) names.push_back(p.Owner.Actor() + "/" + p.Name);
    }
    return names;
  }

  // A record of the project made by hand, without a row id: the store
  // finds it by owner and name.
  static Project Named(const domain::id::ProjectID& id) {
    Project p;
    p.Name = id.Project();
    p.Owner = id.GetActorID();
    return p;
  }

  // Builds the store on the first call and reuses it for the rest of the test. The assignment
  // yields the unique_ptr itself, which the outer star then dereferences.
  projectsSQL& store() { return store_ ? *store_ : *(store_ = std::make_unique<projectsSQL>(engine_)); }
  std::unique_ptr<projectsSQL> store_;
};

TEST_F(ProjectStoreTest, SavesAndLoadsAWholeProject) {
  Project p = ProjectRecord("alice", "demo");
  p.Versions["1.0"] = SUT("1.0", {"linux", "windows"});
  p.Versions["2.0"] = SUT("2.0", {"arm"});
  p.Labels = {{"bug", "a fault", "ff0000"}, {"ui", "the surface", "00ff00"}};
  p.AddMember(ActorID("bob"), "Tester");

  const Project got = Saved(p);
  Project want = p;
  // The loaded project differs from the saved one in its image, its row id and the times its
  // members joined. The expected value takes these over, so that the comparison of whole projects
  // below covers everything else.
  want.Image = storeuploads::kPlaceholderImage;
  EXPECT_GT(got.Id, 0);
  want.Id = got.Id;
  for (auto& [name, m] : want.UserMembers) {
    // Ends the test on a missing member, because the at() calls below would throw. A member too
    // many is caught by the comparison of whole projects.
    ASSERT_TRUE(got.UserMembers.contains(name));
    EXPECT_FALSE(got.UserMembers.at(name).MemberSince.IsZero());
    m.MemberSince = got.UserMembers.at(name).MemberSince;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), "1");

  // Saving again changes nothing and keeps the row.
  const std::string id = Scalar("SELECT id FROM projects");
  EXPECT_EQ(Saved(got).Versions, want.Versions);
  // The second save finds the row by owner and name and updates it. Deleting and inserting it
  // again could leave the count at 1 but would show here as another id.
  EXPECT_EQ(Scalar("SELECT id FROM projects"), id);
  EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), "1");
}

TEST_F(ProjectStoreTest, AnUpdateWritesEmptiedTexts) {
  Project p = ProjectRecord("alice", "demo");
  p.Image = "data/projects/alice/demo/projectimage/image.png";
  p.Labels = {{"bug", "a fault", "ff0000"}};
  Saved(p);

  p.Description = "";
  p.Image = "";
  // The label keeps its name, by which the store matches it with the stored one, so this is an
  // update of its two other texts and not a new label.
  p.Labels = {{"bug", "", ""}};
  Saved(p);
  EXPECT_EQ(Scalar("SELECT description FROM projects"), "");
  EXPECT_EQ(Scalar("SELECT image FROM projects"), "");
  // Two empty texts around the bar give exactly "|". In SQL a NULL in either column would make the
  // whole expression NULL, so this also shows that the texts are stored as empty and not as NULL.
  EXPECT_EQ(Scalar("SELECT description || '|' || color FROM project_labels"), "|");

  p.Description = "new words";
  p.Visibility = Visibility::Private;
  EXPECT_EQ(Saved(p).Description, "new words");
  // The column holds the visibility as a number, 3 for Private. Giving the values other numbers
  // would change the meaning of rows already stored.
  EXPECT_EQ(Scalar("SELECT visibility FROM projects"), "3");
}

TEST_F(ProjectStoreTest, AMissingImageFileLoadsAsThePlaceholder) {
  Project p = ProjectRecord("alice", "demo");
  p.Image = "data/projects/alice/demo/projectimage/gone.png";
  // The test creates no file at this path, so loading has to notice that it is absent and hand
  // back the placeholder.
  EXPECT_EQ(Saved(p).Image, storeuploads::kPlaceholderImage);
}

TEST_F(ProjectStoreTest, ANewNameIsANewProject) {
  Project p = ProjectRecord("alice", "demo");
  Saved(p);
  // Add looks for a row by owner and name, so a record with another name matches none and is
  // inserted. The first project stays as it was: Add cannot rename.
  p.Name = "renamed";
  Saved(p);
  EXPECT_THAT(Names(store().ListForOwner(ActorID("alice"))), ElementsAre("alice/demo", "alice/renamed"));
}

TEST_F(ProjectStoreTest, UnknownOwnersAndProjects) {
  const std::string ownerError = "no owner with name \"nobody\"";
  const auto missing = NewProjectID(ActorID("nobody"), "demo");
  auto added = store().Add(ProjectRecord("nobody", "demo"));
  ASSERT_FALSE(added.Ok());
  // Pins the whole text, with its count line, tab, bullet and closing blank line, so a change of
  // the error format fails here too.
  EXPECT_EQ(added.Err().Message(), "1 error occurred:\n\t* " + ownerError + "\n\n");
  EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), "0");

  auto got = store().Get(missing);
  ASSERT_FALSE(got.Ok());
  EXPECT_THAT(got.Err().Message(), ::testing::HasSubstr(ownerError));
  EXPECT_FALSE(store().Exists(missing).Ok());
  EXPECT_FALSE(store().Delete(Named(missing)).Ok());
  EXPECT_FALSE(store().ListForActor(ActorID("nobody")).Ok());

  // From here the owner exists and only the project does not. Get and Exists treat that as a plain
  // answer, while an unknown owner above was an error for them.
  const auto unknown = NewProjectID(ActorID("alice"), "nothing");
  auto none = store().Get(unknown);
  ASSERT_TRUE(none.Ok());
  EXPECT_FALSE(none->has_value());
  auto exists = store().Exists(unknown);
  ASSERT_TRUE(exists.Ok());
  EXPECT_FALSE(*exists);
  // Delete is stricter than Get and Exists: having nothing to delete is an error.
  auto deleted = store().Delete(Named(unknown));
  ASSERT_FALSE(deleted.Ok());
  EXPECT_EQ(deleted.Err().Message(), "1 error occurred:\n\t* no project with name \"nothing\"\n\n");
}

TEST_F(ProjectStoreTest, DeletingAProjectTakesEverythingThatHangsFromIt) {
  Project p = ProjectRecord("alice", "demo");
  p.Versions["1.0"] = SUT("1.0", {"linux"});
  p.Labels = {{"bug", "", "ff0000"}};
  p.AddMember(ActorID("bob"), "Tester");
  Saved(p);
  Saved(ProjectRecord("alice", "other"));
  auto c = CaseRecord(p.ID(), "login", 2);
  // The case takes over the project's label and variants, so that the tables linking cases to
  // labels and to variants are part of the deletion as well.
  c.Labels = p.Labels;
  c.TestCaseVersions.front().Versions["1.0"] = p.Versions["1.0"];
  ASSERT_TRUE(casesSQL(engine_).Add(c).Ok());

  // Shows that the project was there before, so that the false below is the work of the deletion.
  auto exists = store().Exists(p.ID());
  ASSERT_TRUE(exists.Ok() && *exists);
  ASSERT_TRUE(store().Delete(p).Ok());
  exists = store().Exists(p.ID());
  ASSERT_TRUE(exists.Ok());
  EXPECT_FALSE(*exists);
  for (const char* table :
       {"project_versions", "project_variants", "project_labels", "test_cases", "test_case_versions", "test_steps",
        "test_case_preconditions", "test_case_version_project_variants", "test_case_labels"}) {
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // The other project keeps its roles and its owner's membership.
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_roles"), "4");
  // Three memberships were stored: alice and bob in demo, and alice in other. Only the last may
  // remain.
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_membership_user"), "1");
}

TEST_F(ProjectStoreTest, DeletingAProjectTakesItsCommentsAndFilesButNoOtherProjects) {
  namespace fs = std::filesystem;
  // The configuration is shared by the whole process, so the old one is kept here and put back at
  // the end. In between, the data directory is the test's own, where the deletion looks for
  // folders.
  const config::Configuration before = config::GetConfiguration();
  config::Configuration c = before;
  c.DataDir = DataDir();
  config::SetConfigurationForTesting(c);
  const fs::path projects = fs::path(DataDir()) / "projects";
  Project p = Saved(ProjectRecord("alice", "demo"));
  const Project o = Saved(ProjectRecord("alice", "other"));
  const Project b = Saved(ProjectRecord("bob", "demo"));
  // Makes one folder by row id for each of the three projects and one by owner and name. Bob's
  // project is also called demo, so a deletion that went by the name alone would be noticed.
  for (const std::string& folder : {storeuploads::ProjectFolderKey(p.Id), storeuploads::ProjectFolderKey(o.Id),
                                    storeuploads::ProjectFolderKey(b.Id), std::string("alice/demo")}) {
    fs::create_directories(projects / folder / "uploads");
    std::ofstream(projects / folder / "uploads" / "1_notes.txt") << "kept?";
  }
  auto cs = CaseRecord(p.ID(), "login", 1);
  ASSERT_TRUE(casesSQL(engine_).Add(cs).Ok());
  ASSERT_TRUE(sequencesSQL(engine_).Add(domain::test::NewTestSequence("smoke", {.Cases = {cs}}, {}, p.ID())).Ok());
  auto other = CaseRecord(NewProjectID(ActorID("alice"), "other"), "login", 1);
  ASSERT_TRUE(casesSQL(engine_).Add(other).Ok());
  // Comments of the project's case and sequence, and of the other
  // project's case, which shares no row id with them.
  Exec(
      "INSERT INTO comment (test_id, author_id, text, is_case, is_edit) "
      "SELECT id, 'bob', 'on ' || name, 1, 0 FROM test_cases UNION ALL "
      "SELECT id, 'bob', 'on ' || name, 0, 0 FROM test_sequences");
  // The other project's case was added last and so has the highest row id. It is read before the
  // deletion, to compare with what is left afterwards.
  const std::string otherCaseID = Scalar("SELECT max(id) FROM test_cases");

  ASSERT_TRUE(store().Delete(p).Ok());
  // Three comments were made, on two cases and a sequence. All that remain are joined into one
  // text, so a second survivor would show. The is_case flag is part of it because cases and
  // sequences are numbered in separate tables, and a test_id alone does not tell which is meant.
  EXPECT_EQ(Scalar("SELECT group_concat(test_id || ' ' || is_case) FROM comment"), otherCaseID + " 1");
  EXPECT_FALSE(fs::exists(projects / storeuploads::ProjectFolderKey(p.Id)));
  EXPECT_TRUE(fs::exists(projects / storeuploads::ProjectFolderKey(o.Id) / "uploads" / "1_notes.txt"));
  EXPECT_TRUE(fs::exists(projects / storeuploads::ProjectFolderKey(b.Id) / "uploads" / "1_notes.txt"));
  // The folder of its names was never a folder of this project's.
  EXPECT_TRUE(fs::exists(projects / "alice" / "demo" / "uploads" / "1_notes.txt"));
  // Nothing is left to remove at the next start.
  EXPECT_EQ(Scalar("SELECT count(*) FROM removed_project_folders"), "0");

  // A failed deletion touches no file.
  auto missing = store().Delete(p);
  EXPECT_FALSE(missing.Ok());
  EXPECT_TRUE(fs::exists(projects / storeuploads::ProjectFolderKey(b.Id) / "uploads" / "1_notes.txt"));
  config::SetConfigurationForTesting(before);
}

TEST_F(ProjectStoreTest, ListsAreInByteOrderOfNames) {
  Saved(ProjectRecord("alice", "beta"));
  Saved(ProjectRecord("bob", "alpha"));
  Saved(ProjectRecord("carol", "Alpha"));
  // In byte order "A" (0x41) comes before "a" (0x61), so Alpha precedes alpha and beta follows
  // both. The owners play no part: sorting by them would put alice/beta first.
  EXPECT_THAT(Names(store().ListAll()), ElementsAre("carol/Alpha", "bob/alpha", "alice/beta"));
  EXPECT_THAT(Names(store().ListPublic()), ElementsAre("carol/Alpha", "bob/alpha", "alice/beta"));
}

TEST_F(ProjectStoreTest, ListsByVisibilityOwnerAndMembership) {
  AddGroup("team");
  Saved(ProjectRecord("alice", "pub", Visibility::Public));
  Saved(ProjectRecord("alice", "int", Visibility::Internal));
  Project mine = ProjectRecord("alice", "mine", Visibility::Private);
  // Ownership alone does not make a member: this project is missing from the lists for actor and
  // member below, but is in those that go by owner.
  mine.UserMembers.clear();  // owned, not a member
  Saved(mine);
  Project shared = ProjectRecord("bob", "shared", Visibility::Private);
  shared.AddMember(ActorID("alice"), "Tester");
  Saved(shared);
  Project pubMember = ProjectRecord("bob", "pubmember", Visibility::Public);
  pubMember.AddMember(ActorID("alice"), "Manager");
  Saved(pubMember);
  Saved(ProjectRecord("carol", "secret", Visibility::Private));

  // Alice sees int, pub and pubmember for their visibility and shared as its member. The project
  // pubmember qualifies on both grounds and is still listed once.
  EXPECT_THAT(Names(store().ListForActor(ActorID("alice"))),
              ElementsAre("alice/int", "alice/pub", "bob/pubmember", "bob/shared"));
  // A group is an actor too. It has no membership here, so only the public and internal projects
  // are left.
  EXPECT_THAT(Names(store().ListForActor(ActorID("team"))), ElementsAre("alice/int", "alice/pub", "bob/pubmember"));
  // The same four projects as for the actor, but on other grounds: alice is a member of each, and
  // visibility does not count.
  EXPECT_THAT(Names(store().ListForMember(ActorID("alice"))),
              ElementsAre("alice/int", "alice/pub", "bob/pubmember", "bob/shared"));
  EXPECT_THAT(Names(store().ListForOwner(ActorID("alice"))), ElementsAre("alice/int", "alice/mine", "alice/pub"));
  // The project shared is private too and has alice as a member, but bob owns it, so it is left
  // out.
  EXPECT_THAT(Names(store().ListPrivate(ActorID("alice"))), ElementsAre("alice/mine"));
  EXPECT_THAT(Names(store().ListPublic()), ElementsAre("alice/pub", "bob/pubmember"));
  EXPECT_THAT(Names(store().ListInternal()), ElementsAre("alice/int"));
  EXPECT_THAT(Names(store().ListAll()),
              ElementsAre("alice/int", "alice/mine", "alice/pub", "bob/pubmember", "carol/secret", "bob/shared"));

  auto unknown = store().ListForMember(ActorID("nobody"));
  ASSERT_FALSE(unknown.Ok());
  EXPECT_THAT(unknown.Err().Message(), ::testing::HasSubstr("no owner with name \"nobody\""));
}

TEST_F(ProjectStoreTest, MembershipsAreWrittenAnewOnEverySave) {
  Project p = ProjectRecord("alice", "demo");
  p.AddMember(ActorID("bob"), "Tester");
  p.AddMember(ActorID("carol"), "Manager");
  // Makes the user inside the membership disagree with its key in the map. The key decides: carol
  // is stored, and the other name is never looked up as an account.
  p.UserMembers[ActorID("carol")].User = ActorID("someone else");
  Project got = Saved(p);
  ASSERT_TRUE(got.UserMembers.contains(ActorID("carol")));
  EXPECT_EQ(got.UserMembers.at(ActorID("carol")).User, ActorID("carol"));
  EXPECT_EQ(got.UserMembers.at(ActorID("carol")).Role, "Manager");

  // Moves all stored times far into the past, so that a membership the next save left untouched
  // would still show the year 2000.
  Exec("UPDATE project_membership_user SET member_since = '2000-01-01 00:00:00'");
  p.UserMembers.erase(ActorID("bob"));
  got = Saved(p);
  // Alice and carol remain. Bob's membership is gone because the saved record no longer has it.
  EXPECT_EQ(got.UserMembers.size(), 2u);
  EXPECT_FALSE(got.UserMembers.contains(ActorID("bob")));
  for (const auto& [name, m] : got.UserMembers) {
    EXPECT_TRUE(m.MemberSince.After(platform::base::Time::Date(2000, 1, 1, 0, 0, 0))) << name.Actor();
  }
}

TEST_F(ProjectStoreTest, AMembershipGivenARoleTheProjectLacksOrOfNoAccountFailsTheWholeSave) {
  Project p = ProjectRecord("alice", "demo");
  p.AddMember(ActorID("bob"), "Tester");
  Saved(p);

  Project changed = p;
  changed.Description = "changed";
  // Bob's stored membership is given another role here, and the store accepts only the name of a
  // role the project has.
  changed.UserMembers.at(ActorID("bob")).Role = "No such role";
  auto r = store().Add(changed);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "1 error occurred:\n\t* no role with the name No such role\n\n");

  // Starts again from the good record, so that the unknown account is the only thing wrong with
  // this save.
  changed = p;
  changed.Description = "changed";
  changed.AddMember(ActorID("ghost"), "Tester");
  r = store().Add(changed);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), ::testing::HasSubstr("no user with name \"ghost\""));

  const Project stored = Saved(p);
  EXPECT_EQ(stored.Description, p.Description);
  EXPECT_TRUE(stored.Roles.contains("Tester"));
  EXPECT_EQ(stored.UserMembers.size(), 2u);
}

TEST_F(ProjectStoreTest, ARemovedRoleKeepsItsMembershipsAsTheyWere) {
  Project p = ProjectRecord("alice", "demo");
  p.AddMember(ActorID("bob"), "Tester");
  const Project before = Saved(p);

  Project changed = before;
  // Bob's membership still names the role that goes. This save succeeds, unlike one that gives a
  // member a role the project lacks, because his membership was stored with that role before.
  changed.Roles.erase("Tester");
  const Project stored = Saved(changed);
  EXPECT_FALSE(stored.Roles.contains("Tester"));
  // Compares whole memberships, role name and joining time included.
  EXPECT_EQ(stored.UserMembers, before.UserMembers);
  // Listed for nobody while the role is gone; back with a role of its name.
  auto listed = store().ListForMember(ActorID("bob"));
  ASSERT_TRUE(listed.Ok());
  EXPECT_TRUE(listed->empty());
  // The role returns without the record's membership being touched: the two are tied by the role's
  // name alone, so bob is listed again.
  changed.Roles["Tester"] = domain::project::Role{"Tester", {}};
  Saved(changed);
  listed = store().ListForMember(ActorID("bob"));
  ASSERT_TRUE(listed.Ok());
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(ProjectStoreTest, AChangeOfAProjectThatIsGoneWritesNothing) {
  Project p = ProjectRecord("alice", "demo");
  Saved(p);
  ASSERT_TRUE(store().Delete(p).Ok());
  // Set by the change when it runs. On a project that is gone it must not run at all, since there
  // is no stored project to hand it.
  bool called = false;
  auto r = store().Change(p, [&](Project& q) -> base::Result<void> {
    called = true;
    q.Description = "back again";
    return {};
  });
  ASSERT_FALSE(r.Ok());
  // Callers tell this case by the detail the error carries and need not compare its text.
  EXPECT_TRUE(IsProjectMissing(r.Err()));
  EXPECT_FALSE(called);
  auto got = store().Get(p.ID());
  ASSERT_TRUE(got.Ok());
  EXPECT_FALSE(got->has_value());

  // A change that fails is handed back as it is, and nothing is written.
  Saved(p);
  // Alters the project before it fails, so the store has to drop an edit already made to its copy.
  r = store().Change(p, [](Project& q) -> base::Result<void> {
    q.Description = "half done";
    return base::Error("refused");
  });
  ASSERT_FALSE(r.Ok());
  // The text is exactly the one the change returned, without the "1 error occurred" frame that
  // other failures of the store have.
  EXPECT_EQ(r.Err().Message(), "refused");
  EXPECT_EQ(Saved(p).Description, p.Description);
}

// A change applies to the project the record was loaded from, by its row:
// once that one is deleted, a project made since under the same owner and
// name is another project, and the change leaves it alone.
TEST_F(ProjectStoreTest, AChangeOfADeletedProjectNeverLandsInOneMadeUnderItsName) {
  // Keeps the loaded record and not the one made by hand, because only the loaded one is sure to
  // carry the row id that the change goes by.
  const Project loaded = Saved(ProjectRecord("alice", "demo"));
  ASSERT_TRUE(store().Delete(loaded).Ok());
  Project again = ProjectRecord("alice", "demo");
  again.Description = "made again";
  const Project made = Saved(again);
  // The rest of the test depends on this. SQLite by default gives a new row the highest id plus
  // one, so after the only project is deleted its id could come up again, and the old record would
  // then address the new project.
  ASSERT_NE(made.Id, loaded.Id);

  auto r = store().Change(loaded, [](Project& q) -> base::Result<void> {
    q.Description = "late change";
    // Touches a label as well as the project's own row, so that a stray write to either table
    // would be seen below.
    q.Labels.push_back({"late", "", ""});
    return {};
  });
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(IsProjectMissing(r.Err())) << r.Err().Message();
  // Delete goes by the row as well, so the old record cannot remove the new project.
  auto deleted = store().Delete(loaded);
  ASSERT_FALSE(deleted.Ok());
  EXPECT_TRUE(IsProjectMissing(deleted.Err())) << deleted.Err().Message();
  // Reads by owner and name, which now lead to the new project. It must have kept its own id,
  // description and labels.
  auto stored = store().Get(made.ID());
  ASSERT_TRUE(stored.Ok() && stored->has_value());
  EXPECT_EQ((*stored)->Id, made.Id);
  EXPECT_EQ((*stored)->Description, "made again");
  EXPECT_EQ((*stored)->Labels, made.Labels);
}

}  // namespace
}  // namespace vnx::store
