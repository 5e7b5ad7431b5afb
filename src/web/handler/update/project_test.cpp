// Saving a project's settings over the real server, route table and stores.

#include "web/handler/update/project.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/base/log.h"
#include "platform/crypto/base64.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
namespace fs = std::filesystem;
using domain::visibility::Visibility;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for saving the settings form. Save sends the form as a given user, and FileOf leads from
// the stored image path to the file on disk, so that tests can compare the project record with the
// bytes that were written.
class ProjectPostTest : public routing::testing::AppTest {
 protected:
  // An empty image stands for no new one. The user defaults to ann, the owner; a null user sends
  // the request as a visitor who is not signed in.
  static routing::testing::Answer Save(const std::string& project, const std::string& description,
                                       const std::string& visibility, const std::string& image = "",
                                       const char* user = kAnn) {
    return SendForm(
        "POST", Path(project, "settings/project"),
        {{"inputProjectDesc", description}, {"optionsProjectVisibility", visibility}, {kProjectLogoKey, image}}, user);
  }
  // The file of a served path ("data/projects/…") below the data folder.
  static fs::path FileOf(const std::string& served) {
    // Replaces the leading "data/" by the configured data folder: "data/projects/x" becomes
    // "projects/x" below DataDir. The path must begin with that prefix, as its length is cut off
    // without a check.
    return fs::path(config::GetConfiguration().DataDir) / served.substr(std::string("data/").size());
  }
};

TEST_F(ProjectPostTest, TheOwnerSavesEvenWithoutEditProject) {
  domain::project::Project p = AddProject("Settings of ann", Visibility::Public);
  // Takes the right from the owner's own role, so that the save below can succeed through
  // ownership alone.
  p.Roles.at("Owner").Permissions.EditProject = false;
  // Stores the changed role under the name that already exists, ahead of the request that depends
  // on it.
  ASSERT_TRUE(projects_->Add(p).Ok());

  auto a = Save("Settings of ann", "  Keeps its blanks  ", "private");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.empty());
  // The name as it is, blanks included, not URL-encoded.
  EXPECT_EQ(a.header.Get("newName"), "Settings of ann");
  const domain::project::Project after = StoredProject("Settings of ann");
  EXPECT_EQ(after.Description, "  Keeps its blanks  ");
  EXPECT_EQ(after.Visibility, Visibility::Private);
  // What the form does not carry stays.
  EXPECT_EQ(after.Labels, p.Labels);
  EXPECT_EQ(after.Versions, p.Versions);
  EXPECT_EQ(after.Roles, p.Roles);
  EXPECT_EQ(after.UserMembers.size(), p.UserMembers.size());
  // A private project shows no page to a visitor any more.
  base::ScopedLogCapture log;
  EXPECT_EQ(Get(Path("Settings of ann", "dashboard/")).status, 403);
}

TEST_F(ProjectPostTest, OthersNeedEditProject) {
  domain::project::Project p = AddProject("Settings access", Visibility::Public);
  // Eve gets a role that includes EditProject, as the counterpart to mia, bob and the visitor, who
  // are refused.
  p.AddMember(domain::id::ActorID(kEve), "Supervisor");
  ASSERT_TRUE(projects_->Add(p).Ok());
  base::ScopedLogCapture log;
  // The cast gives the null entry the same type as the names; a bare nullptr would keep the list
  // from having one element type. Null stands for a visitor who is not signed in.
  for (const char* user : {kMia, kBob, static_cast<const char*>(nullptr)}) {
    // The visibility is not looked at before the access check.
    auto a = Save("Settings access", "Changed", "Public", "", user);
    // "Public" with a capital is no valid visibility and would be a 400 for someone with access.
    // The 403 therefore shows which check comes first.
    EXPECT_EQ(a.status, 403) << (user ? user : "anonymous");
  }
  // Still the text that AddProject gave the project, so none of the three refused requests was
  // saved.
  EXPECT_EQ(StoredProject("Settings access").Description, "About Settings access");
  auto a = Save("Settings access", "By the supervisor", "internal", "", kEve);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(StoredProject("Settings access").Visibility, Visibility::Internal);
}

TEST_F(ProjectPostTest, AVisibilityOtherThanTheThreeWordsSavesNothing) {
  AddProject("Visibility words", Visibility::Public);
  base::ScopedLogCapture log;
  // The words must match exactly: a capital letter, a trailing blank or an empty value is enough
  // for a refusal.
  for (const char* word : {"Public", "", "private ", "PRIVATE", "1", "secret"}) {
    auto a = Save("Visibility words", "Changed", word);
    EXPECT_EQ(a.status, 400) << word;
    EXPECT_THAT(a.body, HasSubstr("Invalid visibility")) << word;
  }
  // The description was valid in each request, so finding the old one shows that the form is not
  // saved in part.
  const domain::project::Project after = StoredProject("Visibility words");
  EXPECT_EQ(after.Description, "About Visibility words");
  EXPECT_EQ(after.Visibility, Visibility::Public);
}

TEST_F(ProjectPostTest, ANewImageIsWrittenAndARefusedOneKeepsTheOld) {
  AddProject("Image project", Visibility::Public);
  // The eight bytes of the PNG signature followed by filler. That is no complete picture, but it
  // is enough for the upload to be accepted as a PNG.
  const std::string png = "\x89PNG\r\n\x1a\nfake";
  auto a =
      Save("Image project", "With image", "public", "data:image/png;base64," + platform::crypto::Base64Encode(png));
  ASSERT_EQ(a.status, 200) << a.body;
  // The path under which the image is served; the checks below compare it and the file behind it
  // with later saves.
  const std::string image = StoredProject("Image project").Image;
  EXPECT_THAT(image, HasSubstr("projectimage/image.png"));
  EXPECT_TRUE(fs::exists(FileOf(image))) << image;

  // No new image: an empty value or the stored path sent back.
  for (const std::string& keep : {std::string(), image, std::string("/static/img/placeholder.svg")}) {
    // None of the three values is a data URL, so they count as no new image, and the save goes
    // through with the stored path unchanged.
    ASSERT_EQ(Save("Image project", "Kept", "public", keep).status, 200) << keep;
    EXPECT_EQ(StoredProject("Image project").Image, image) << keep;
  }

  base::ScopedLogCapture log;
  // A page's bytes under the type of an image would replace the image with
  // one that no browser shows.
  const std::string page = "<!DOCTYPE html><html><body><script>alert(1)</script></body></html>";
  // In order: an SVG, a body that is not base64, a URL without a comma and data, an HTML page
  // declared as PNG, and plain text.
  for (const std::string& refused :
       {std::string("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4="), std::string("data:image/png;base64,not base64!"),
        std::string("data:image/png;base64"), "data:image/png;base64," + platform::crypto::Base64Encode(page),
        std::string("data:text/plain;base64,eA==")}) {
    auto r = Save("Image project", "Refused", "private", refused);
    EXPECT_EQ(r.status, 400) << refused;
    EXPECT_THAT(r.body, HasSubstr("Invalid image")) << refused;
    // The refused request also carried a new description and visibility. Both still have the
    // values of the last good save, so an unusable image stops the whole save.
    const domain::project::Project after = StoredProject("Image project");
    EXPECT_EQ(after.Image, image);
    EXPECT_EQ(after.Description, "Kept");
    EXPECT_EQ(after.Visibility, Visibility::Public);
  }
  EXPECT_TRUE(fs::exists(FileOf(image)));
  // Reads the file itself, because a refused upload could have overwritten it while the stored
  // path stayed the same.
  std::ifstream file(FileOf(image), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), png);
}

TEST_F(ProjectPostTest, AnImageIsSavedByItsBytesWhateverItsURLDeclares) {
  AddProject("Declared image", Visibility::Public);
  const std::string png = "\x89PNG\r\n\x1a\ndeclared";
  // A wrong type and a type in capitals, both in front of the bytes of a PNG. What counts is the
  // content, so both are saved as image.png.
  for (const std::string& prefix : {std::string("data:text/html;base64,"), std::string("data:IMAGE/PNG;base64,")}) {
    // The prefix is appended to the image bytes, so the two uploads differ. Otherwise the file
    // left by the first would satisfy the check of the second.
    auto a = Save("Declared image", "With " + prefix, "public", prefix + platform::crypto::Base64Encode(png + prefix));
    ASSERT_EQ(a.status, 200) << prefix << ": " << a.body;
    const std::string image = StoredProject("Declared image").Image;
    EXPECT_THAT(image, HasSubstr("projectimage/image.png")) << prefix;
    std::ifstream file(FileOf(image), std::ios::binary);
    // The stored bytes equal the decoded upload, including the part that differs from one pass to
    // the next.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), png + prefix);
  }
}

}  // namespace
}  // namespace vnx::web::handler::update
