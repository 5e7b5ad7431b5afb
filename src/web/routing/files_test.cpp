/*
 * Exercises the page asset checks, the parser of project file paths and the handler that serves
 * project files, against real files in temporary folders and an in-memory project store. The
 * fixture fills a folder per project and keeps the store in a shared pointer, so a test can change
 * a project and the next request sees it. Each request goes straight to the handler with its path
 * value and user set by hand, without a router or session step. The expected status codes
 * therefore show the handler's own decision about who may read a file.
 */
#include "web/routing/files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "domain/project/project.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::routing {
namespace {

namespace fs = std::filesystem;
namespace testing = vnx::platform::http::testing;
using domain::project::Project;
using domain::visibility::Visibility;
using ::testing::HasSubstr;

// Answers from plain containers and never returns an error, so these tests cover found and not
// found but no failing store.
class fakeProjects final : public projectSource {
 public:
  // A position here is what `named` refers to. The fixture gives each project the id position + 1,
  // so position 2 is folder "id.3".
  std::vector<Project> projects;
  // The projects of folders of names, by "<owner folder>/<project folder>".
  std::map<std::string, std::vector<std::size_t>> named;
  base::Result<std::optional<Project>> GetByRowID(int64_t id) const override {
    for (const Project& p : projects) {
      if (p.Id == id) return std::optional<Project>(p);
    }
    // An unknown id is a successful result without a project, which the handler must turn into a
    // 404.
    return std::optional<Project>();
  }
  base::Result<std::vector<Project>> InNameFolder(const std::string& ownerFolder,
                                                  const std::string& projectFolder) const override {
    std::vector<Project> found;
    auto it = named.find(ownerFolder + "/" + projectFolder);
    if (it != named.end()) {
      for (std::size_t i : it->second) found.push_back(projects[i]);
    }
    // An unknown folder gives an empty list, not an error. The handler has to refuse it, although
    // no project in the list denies access.
    return found;
  }
};

// A fresh checkout has static/ without static/vendor, which scripts/setup
// fills: the server says so at start-up instead of serving broken pages
// without a word.
TEST(PageAssets, MissingOnesAreNamedAndLogged) {
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/vnx-assets-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder(tmpl);
  // In an empty folder every asset is missing, and the result keeps the order of PageAssets.
  EXPECT_EQ(MissingPageAssets(folder), PageAssets());
  {
    vnx::platform::base::ScopedLogCapture log;
    EXPECT_TRUE(WarnAboutMissingPageAssets(folder));
    EXPECT_THAT(log.Text(), HasSubstr("vendor/bootstrap/css/bootstrap.min.css"));
    EXPECT_THAT(log.Text(), HasSubstr("scripts/setup"));
  }
  for (const std::string& asset : PageAssets()) {
    // An ofstream creates no folders, so the parents of each nested asset must exist first.
    fs::create_directories((folder / asset).parent_path());
    std::ofstream(folder / asset) << "/* */";
  }
  EXPECT_TRUE(MissingPageAssets(folder).empty());
  {
    vnx::platform::base::ScopedLogCapture log;
    EXPECT_FALSE(WarnAboutMissingPageAssets(folder));
    EXPECT_EQ(log.Text(), "");
  }
  // With a single file gone, only that one is reported, so the check looks at each asset and not
  // just at the vendor folder.
  fs::remove(folder / PageAssets().front());
  EXPECT_EQ(MissingPageAssets(folder), std::vector<std::string>{PageAssets().front()});
  fs::remove_all(folder);
}

TEST(ProjectFolderOfFile, TakesTheFolderKeyOrTheFolderOfNamesAndRefusesOddSegments) {
  auto keyed = projectFolderOfFile("id.12/uploads/1_a.txt");
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(keyed->rowID, 12);
  auto named = projectFolderOfFile("ann/demo/uploads/1_a.txt");
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE(named->rowID.has_value());
  EXPECT_EQ(named->ownerFolder, "ann");
  EXPECT_EQ(named->projectFolder, "demo");
  // The refused paths fall into groups: too few segments or no file name, empty or dot segments, a
  // backslash, and malformed keys. "id.012" is refused although its digits read as 12, so a key
  // has one spelling only. "a.b/c/d" has enough segments for a folder of names but is refused for
  // its first one.
  for (const char* bad : {"", "ann", "ann/demo", "ann/demo/", "ann//demo/x", "../demo/x", "ann/../x/y",
                          "ann/demo/../../bob/priv/x", "ann/./demo/x", "ann/demo/a\\b", "ann/demo/x/", "id.12",
                          "id.12/", "id.12/../id.13/x", "id.012/uploads/x", "id.x/uploads/x", "a.b/c/d"}) {
    EXPECT_FALSE(projectFolderOfFile(bad).has_value()) << bad;
  }
}

class ProjectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 404 page comes from the repository's templates.
    config::UseSourceTree();
    // The process id keeps test processes running at the same time apart; the removal clears what
    // an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("vnx-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The order of these calls fixes the ids: "public" is 1, "private" 2, "a.b" 3 and "a-b" 4. The
    // tests and the positions below rely on it.
    add("ann", "public", Visibility::Public);
    add("ann", "private", Visibility::Private);
    add("ann", "a.b", Visibility::Private);
    add("ann", "a-b", Visibility::Public);
    // The reference stays valid only while no project is added, since growing the vector may move
    // its elements.
    Project& priv = projects_->projects[1];
    priv.AddMember(domain::id::ActorID("bob"), "Tester");
    // Stored before folders were keyed: "a.b" and "a-b" share the folder
    // of names "ann/a-b", "public" has "ann/public" to itself.
    projects_->named["ann/a-b"] = {2, 3};
    projects_->named["ann/public"] = {0};
    write(dir_ / "ann" / "a-b");
    write(dir_ / "ann" / "public");
    write(dir_ / "ann" / "private");  // no project's: "private" was made with a folder key
  }
  void TearDown() override { fs::remove_all(dir_); }

  void add(const std::string& owner, const std::string& name, Visibility v) {
    Project p = domain::project::NewProject(name, domain::id::ActorID(owner), "", v);
    // Taken before the push, so the first project gets id 1.
    p.Id = static_cast<int64_t>(projects_->projects.size()) + 1;
    projects_->projects.push_back(p);
    write(dir_ / ("id." + std::to_string(p.Id)));
  }
  static void write(const fs::path& folder) {
    fs::create_directories(folder / "uploads");
    fs::create_directories(folder / "projectimage");
    std::ofstream(folder / "uploads" / "1_notes.html") << "<script>alert(1)</script>";
    std::ofstream(folder / "projectimage" / "image.png") << "\x89PNG\r\n\x1a\n";
  }

  // A null user stands for a visitor who is not signed in; otherwise the string serves as the
  // user's name.
  testing::RecordingResponse get(const std::string& file, const char* user) {
    auto r = testing::MakeRequest("GET", "/data/projects/" + file);
    r.SetPathValue("filepath", file);
    middleware::AttachUser(
        r, user ? std::optional<domain::user::User>(domain::user::User{user, user, "", {}, false}) : std::nullopt);
    testing::RecordingResponse w;
    projectFiles(projects_, dir_)(w, r);
    return w;
  }

  fs::path dir_;
  std::shared_ptr<fakeProjects> projects_ = std::make_shared<fakeProjects>();
};

TEST_F(ProjectFilesTest, ImagesWithTheirTypeOtherFilesAsAttachment) {
  // Project 1 is reachable by its key and by its folder of names, and both must answer with the
  // same headers.
  for (const char* folder : {"id.1", "ann/public"}) {
    SCOPED_TRACE(folder);
    auto image = get(std::string(folder) + "/projectimage/image.png", nullptr);
    EXPECT_EQ(image.Status(), 200);
    EXPECT_EQ(image.HeaderValue("Content-Type"), "image/png");
    EXPECT_FALSE(image.Header().Has("Content-Disposition"));
    EXPECT_EQ(image.HeaderValue("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(image.HeaderValue("X-Content-Type-Options"), "nosniff");

    auto upload = get(std::string(folder) + "/uploads/1_notes.html", nullptr);
    EXPECT_EQ(upload.Status(), 200);
    // The stored file is HTML with a script, so it must be offered as a download and not shown as
    // a page.
    EXPECT_THAT(std::string(upload.HeaderValue("Content-Disposition")), HasSubstr("attachment"));
    EXPECT_EQ(upload.HeaderValue("Content-Security-Policy"), "sandbox");
  }
}

TEST_F(ProjectFilesTest, PrivateProjectsFilesOnlyForTheirMembers) {
  EXPECT_EQ(get("id.2/uploads/1_notes.html", nullptr).Status(), 404);
  EXPECT_EQ(get("id.2/uploads/1_notes.html", "carol").Status(), 404);
  EXPECT_EQ(get("id.2/uploads/1_notes.html", "bob").Status(), 200);
  // No project has id 9, and the answer is the same 404 as for a private project.
  EXPECT_EQ(get("id.9/uploads/1_notes.html", "bob").Status(), 404);
  // Both paths start at the public project and would end in the private one if the dots were
  // resolved after the access check.
  EXPECT_EQ(get("id.1/../id.2/uploads/1_notes.html", nullptr).Status(), 404);
  EXPECT_EQ(get("id.1/uploads/../../id.2/uploads/1_notes.html", nullptr).Status(), 404);
}

TEST_F(ProjectFilesTest, EachFolderKeyIsOpenAsItsOwnProjectIs) {
  // "a.b" (private) and "a-b" (public) share no folder.
  EXPECT_EQ(get("id.3/uploads/1_notes.html", nullptr).Status(), 404);
  EXPECT_EQ(get("id.4/uploads/1_notes.html", nullptr).Status(), 200);
}

TEST_F(ProjectFilesTest, AFolderOfNamesNeedsEveryProjectThatSharesItOpen) {
  EXPECT_EQ(get("ann/a-b/uploads/1_notes.html", nullptr).Status(), 404);
  // Position 2 is "a.b", the one private project of the shared folder. Once it is public, both
  // projects are open and the same request succeeds.
  projects_->projects[2].Visibility = Visibility::Public;
  EXPECT_EQ(get("ann/a-b/uploads/1_notes.html", nullptr).Status(), 200);
  EXPECT_EQ(get("ann/public/uploads/1_notes.html", nullptr).Status(), 200);
  // A folder of names that no project stored before folder keys has is
  // no project's, whatever project has those names now.
  EXPECT_EQ(get("ann/private/uploads/1_notes.html", "bob").Status(), 404);
  EXPECT_EQ(get("ann/unknown/uploads/1_notes.html", "bob").Status(), 404);
}

}  // namespace
}  // namespace vnx::web::routing
