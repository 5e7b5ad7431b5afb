// The records' side of the project files: the folders of row ids and of
// names, what a deletion removes, and what start-up settles after a crash.

#include "store/project_files_sql.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "config/config.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/records_test_support.h"
#include "store/storeuploads/storeuploads.h"

namespace vnx::store {
namespace {

namespace fs = std::filesystem;
using domain::id::ActorID;
using domain::id::NewProjectID;
using domain::project::Project;
using storeuploads::ProjectFolderKey;
using ::testing::ElementsAre;

// Runs the stores against real files: the configured data folder is pointed at the fixture's own,
// so what the stores remove and what File and Has touch lie under the same "projects" folder.
// Alice and bob are added because a project needs an owner.
class ProjectFilesTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // The configuration is global to the process, so the old one is kept here and put back in
    // TearDown for the tests that follow.
    before_ = config::GetConfiguration();
    config::Configuration c = before_;
    c.DataDir = DataDir();
    config::SetConfigurationForTesting(c);
    AddUser("alice");
    AddUser("bob");
  }
  void TearDown() override {
    config::SetConfigurationForTesting(before_);
    RecordsTest::TearDown();
  }

  Project Saved(const std::string& owner, const std::string& name) {
    // The project is read back after adding because the tests need its row id, which names its
    // folder. On failure an empty project with the default id is returned and the test is marked
    // as failed.
    EXPECT_TRUE(projects().Add(ProjectRecord(owner, name)).Ok());
    auto got = projects().Get(NewProjectID(ActorID(owner), name));
    EXPECT_TRUE(got.Ok() && got->has_value());
    return got.Ok() && got->has_value() ? **got : Project{};
  }
  // A project as the stores kept it before folders were keyed by row id,
  // with its files in the folder of its names.
  void StoredBeforeFolderKeys(const Project& p) {
    // Both folder columns are left NULL, so the code under test has to fill them in.
    Exec("INSERT INTO project_name_folders (project_id) VALUES (?)", {platform::orm::Value(p.Id)});
  }
  fs::path Projects() const { return fs::path(DataDir()) / "projects"; }
  void File(const fs::path& relative, const std::string& content = "x") {
    fs::create_directories((Projects() / relative).parent_path());
    std::ofstream(Projects() / relative) << content;
  }
  bool Has(const fs::path& relative) const { return fs::exists(Projects() / relative); }
  static std::vector<std::string> Names(const base::Result<std::vector<Project>>& projects) {
    EXPECT_TRUE(projects.Ok());
    std::vector<std::string> names;
    if (projects) {
      for (const auto& p : *projects) names.push_back(p.Owner.Actor() + "/" + p.Name);
    }
    return names;
  }

  projectsSQL projects() const { return projectsSQL(engine_); }
  projectFilesSQL files() const { return projectFilesSQL(engine_); }

  config::Configuration before_;
};

TEST_F(ProjectFilesTest, AFolderKeyFindsItsOneProject) {
  // Two names that give the same folder name; only the row id tells the two projects apart.
  const Project p = Saved("alice", "Rel.2.0");
  const Project q = Saved("alice", "Rel-2-0");
  EXPECT_NE(p.Id, q.Id);
  auto got = files().GetByRowID(q.Id);
  ASSERT_TRUE(got.Ok() && got->has_value());
  EXPECT_EQ((*got)->Name, "Rel-2-0");
  EXPECT_EQ((*got)->Owner, ActorID("alice"));
  EXPECT_EQ((*got)->Id, q.Id);
  // An id that no project has must give an empty result, not an error.
  auto none = files().GetByRowID(q.Id + 100);
  ASSERT_TRUE(none.Ok());
  EXPECT_FALSE(none->has_value());
  // New projects have no folder of names.
  EXPECT_TRUE(Names(files().InNameFolder("alice", "Rel-2-0")).empty());
}

TEST_F(ProjectFilesTest, AFolderOfNamesGoesWithTheLastProjectThatSharesIt) {
  const Project p = Saved("alice", "Rel.2.0");
  const Project q = Saved("alice", "Rel-2-0");
  const Project r = Saved("bob", "Rel.2.0");
  for (const auto& x : {p, q, r}) StoredBeforeFolderKeys(x);
  // Recovery serves here to fill in the folders: p and q end up in one folder, r in another
  // because its owner differs.
  ASSERT_TRUE(RecoverProjectFiles(*engine_).Ok());
  EXPECT_EQ(Scalar("SELECT group_concat(owner_folder || '/' || project_folder, ' ') FROM "
                   "(SELECT * FROM project_name_folders ORDER BY project_id)"),
            "alice/Rel-2-0 alice/Rel-2-0 bob/Rel-2-0");
  // The order is that of the row ids, so p comes before q.
  EXPECT_THAT(Names(files().InNameFolder("alice", "Rel-2-0")), ElementsAre("alice/Rel.2.0", "alice/Rel-2-0"));
  EXPECT_THAT(Names(files().InNameFolder("bob", "Rel-2-0")), ElementsAre("bob/Rel.2.0"));

  File("alice/Rel-2-0/uploads/1_a.txt");
  File("bob/Rel-2-0/uploads/1_a.txt");
  File(ProjectFolderKey(p.Id) + "/uploads/1_a.txt");
  File(ProjectFolderKey(q.Id) + "/uploads/1_a.txt");

  // One other project still shares the folder of names, so only p's own folder may go.
  ASSERT_TRUE(projects().Delete(p).Ok());
  EXPECT_FALSE(Has(ProjectFolderKey(p.Id)));
  EXPECT_TRUE(Has("alice/Rel-2-0/uploads/1_a.txt")) << "shared with Rel-2-0";
  EXPECT_TRUE(Has(ProjectFolderKey(q.Id) + "/uploads/1_a.txt"));
  EXPECT_THAT(Names(files().InNameFolder("alice", "Rel-2-0")), ElementsAre("alice/Rel-2-0"));

  // Now q is the last one there, so both the shared folder and its own go. Bob's folder has the
  // same project part but another owner part and must stay.
  ASSERT_TRUE(projects().Delete(q).Ok());
  EXPECT_FALSE(Has("alice/Rel-2-0"));
  EXPECT_FALSE(Has(ProjectFolderKey(q.Id)));
  EXPECT_TRUE(Has("bob/Rel-2-0/uploads/1_a.txt"));
  // Both deletions removed their files, so no note may be left for the next start.
  EXPECT_EQ(Scalar("SELECT count(*) FROM removed_project_folders"), "0");
}

TEST_F(ProjectFilesTest, StartUpFinishesDeletionsThatHeldAndUndoesThoseThatDidNot) {
  const Project kept = Saved("alice", "kept");
  const Project old = Saved("alice", "Old.1");
  StoredBeforeFolderKeys(old);
  File(ProjectFolderKey(kept.Id) + "/projectimage/image.png", "whole");
  // The leftover of a write that was cut short, beside the whole file that has to survive.
  File(ProjectFolderKey(kept.Id) + "/projectimage/.image.png.4711.0.tmp", "half");
  File(ProjectFolderKey(kept.Id) + "/uploads/1_a.txt");
  // A deletion that held before its files were removed.
  File("id.9001/uploads/1_a.txt");
  File("bob/Gone/uploads/1_a.txt");
  // The notes are written by hand to give the state after a committed deletion whose files were
  // not yet removed, once for each kind of folder.
  Exec("INSERT INTO removed_project_folders (folder) VALUES ('id.9001'), ('bob/Gone')");
  // A folder of a row id that no project has.
  File("id.9002/projectimage/image.png");
  // Folders set aside by deletions of the earlier kind: one whose project
  // still exists, one whose project is gone.
  File("alice/.deleted.4711.0.Old-1/uploads/1_a.txt", "old upload");
  // No project has the folder "alice/Other", so this one is to be removed.
  File("alice/.deleted.4711.1.Other/uploads/1_a.txt");

  ASSERT_TRUE(RecoverProjectFiles(*engine_).Ok());
  EXPECT_TRUE(Has(ProjectFolderKey(kept.Id) + "/projectimage/image.png"));
  EXPECT_TRUE(Has(ProjectFolderKey(kept.Id) + "/uploads/1_a.txt"));
  // The project exists, so its folder is only tidied: the half-written file goes, the others stay.
  EXPECT_FALSE(Has(ProjectFolderKey(kept.Id) + "/projectimage/.image.png.4711.0.tmp"));
  EXPECT_FALSE(Has("id.9001"));
  EXPECT_FALSE(Has("bob/Gone"));
  EXPECT_FALSE(Has("id.9002"));
  // This depends on the order within recovery: "Old.1" first gets its folder "Old-1" filled in,
  // and only then can the set-aside folder be matched to it.
  EXPECT_TRUE(Has("alice/Old-1/uploads/1_a.txt"));
  EXPECT_FALSE(Has("alice/.deleted.4711.0.Old-1"));
  EXPECT_FALSE(Has("alice/.deleted.4711.1.Other"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM removed_project_folders"), "0");

  // Running it again finds nothing more to do.
  ASSERT_TRUE(RecoverProjectFiles(*engine_).Ok());
  // By now the restored folder is an ordinary one, and a second run must not touch it.
  EXPECT_TRUE(Has("alice/Old-1/uploads/1_a.txt"));
  EXPECT_TRUE(Has(ProjectFolderKey(kept.Id) + "/uploads/1_a.txt"));
}

}  // namespace
}  // namespace vnx::store
