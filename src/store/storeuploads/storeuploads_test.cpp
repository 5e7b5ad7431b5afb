/*
 * Runs the store's public functions against real folders under the system's temp directory and
 * checks what they return, which error detail they carry and what lies on disk afterwards. The
 * fixture points the process-wide configuration at a fresh folder before each of its tests and
 * removes it afterwards, so those tests share no files. Most of them write through
 * WriteProjectImageToFile or WriteUploadToFile, turn the served path into a disk path and read the
 * file back. Others lay out folders by hand to stand for older data, a process that ended midway
 * or a deletion. The plain TEST cases cover the pure name functions and need no folder.
 */
#include "store/storeuploads/storeuploads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/crypto/base64.h"

namespace vnx::store::storeuploads {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The data folder is named "store-data" and lies beside "base", not in it. A served path such as
// "data/projects/id.7/..." is therefore no path on disk here, and code that took one for the other
// would miss its file.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders. The name alone would collide when the same test runs twice in parallel.
    dir_ = fs::temp_directory_path() / ("vnx-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left when it ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "base");
    config::Configuration c = config::DefaultConfiguration();
    c.BasePath = (dir_ / "base").string();
    // The data folder is configured but not made, so a test that refuses its input can show that
    // nothing at all was created.
    c.DataDir = (dir_ / "store-data").string();
    config::SetConfigurationForTesting(c);
    project_.Name = "my.project";
    project_.Owner = domain::id::ActorID("ann");
    project_.Id = 7;
    // Only a recorded path: no file is written for it. Tests that expect the present image back
    // compare with this string.
    project_.Image = "data/projects/id.7/projectimage/image.png";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Maps a served path to its file by cutting the 14 characters of "data/projects/":
  // "data/projects/id.7/uploads/1_a.txt" becomes "store-data/projects/id.7/uploads/1_a.txt" below
  // dir_. The prefix itself is not checked, and a shorter string, the empty one included, makes
  // substr throw std::out_of_range.
  fs::path Disk(const std::string& served) {
    return dir_ / "store-data" / "projects" / served.substr(std::string("data/projects/").size());
  }
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, so a comparison with non-empty content also shows that the file exists.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Gives the permission bits without the file type. When stat fails, the expectation marks the
  // test as failed and the zeroed struct gives 0, so the test goes on.
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
  // Lists regular files only, relative to the data folder; an empty folder does not show up.
  // Directory order is unspecified, hence the sort, which lets tests compare whole lists.
  // Temporary files are listed too, so an exact match also proves that no half-written file stayed
  // behind.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    if (!fs::exists(dir_ / "store-data")) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "store-data")) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir_ / "store-data").string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  domain::project::Project project_;
};

// The signature is followed by bytes that are no real picture: the store judges an image by how it
// begins and does not decode the rest.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg";

TEST_F(FilesTest, AnImageGoesIntoTheFolderOfTheProjectsRowID) {
  auto path = WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng), project_);
  ASSERT_TRUE(path.Ok()) << path.Err().Message();
  EXPECT_EQ(*path, "data/projects/id.7/projectimage/image.png");
  EXPECT_EQ(Read(Disk(*path)), kPng);
  // No bits beyond 0640 for the file and 0750 for its folders (the file
  // creation mask may take more away).
  EXPECT_EQ(Mode(Disk(*path)) & ~0640u, 0u);
  EXPECT_EQ(Mode(Disk(*path).parent_path()) & ~0750u, 0u);
  EXPECT_EQ(Mode(dir_ / "store-data" / "projects" / "id.7") & ~0750u, 0u);

  // Names that give one folder of names ("my.project" and "my-project" of
  // one owner, "x" of "ann.lee" and of "ann-lee") have folders of their own.
  for (auto [owner, name, id] :
       {std::tuple{"ann", "my-project", 8}, std::tuple{"ann.lee", "x", 9}, std::tuple{"ann-lee", "x", 10}}) {
    auto other = project_;
    other.Owner = domain::id::ActorID(owner);
    other.Name = name;
    other.Id = id;
    auto second = WriteProjectImageToFile("data:image/jpeg;base64," + platform::crypto::Base64Encode(kJpeg), other);
    ASSERT_TRUE(second.Ok());
    EXPECT_EQ(*second, fmt::format("data/projects/id.{}/projectimage/image.jpeg", id));
  }
  EXPECT_EQ(Read(Disk(*path)), kPng);

  // A new image of the same type replaces the old one whole.
  auto again =
      WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng + "new"), project_);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(Read(Disk(*again)), kPng + "new");
  // One PNG for id.7, written twice under the same name, and one JPEG each for id.8, id.9 and
  // id.10.
  EXPECT_EQ(Files().size(), 4u);
}

TEST_F(FilesTest, AProjectThatIsNotStoredHasNoFolder) {
  // Row ids start at 1, so 0 stands for a project without a record.
  project_.Id = 0;
  EXPECT_FALSE(WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng), project_).Ok());
  EXPECT_FALSE(WriteUploadToFile("a.txt", "data:text/plain;base64,eA==", project_).Ok());
  // Without data to write, the present image is the answer as always.
  EXPECT_EQ(*WriteProjectImageToFile("data/projects/id.7/projectimage/image.png", project_), project_.Image);
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, ASourceThatIsNoDataURLGivesThePresentImage) {
  for (const char* source : {"data/projects/id.7/projectimage/image.png", "", "/static/img/placeholder.svg"}) {
    auto path = WriteProjectImageToFile(source, project_);
    ASSERT_TRUE(path.Ok()) << source;
    EXPECT_EQ(*path, project_.Image);
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, HostileImageSourcesAreErrorsAndWriteNothing) {
  // Each source is paired with a part of its message. In "not base64!" the space is the first bad
  // byte, at offset 3 counted from 0. "GIF88a" and "WEBX" each miss a valid signature by one
  // character. The RIFF literal needs its length of 12, since a string built without it would end
  // at the first zero byte and be refused for being too short instead.
  const std::pair<std::string, std::string> cases[] = {
      {"data:image", "no comma"},
      {"data:image/png;base64", "no comma"},
      {"data:image/svg+xml;base64,PHN2Zz4=", "(declared as \"image/svg+xml\") is no PNG, JPEG, GIF or WebP image"},
      {"data:image/../../../etc/passwd;base64,eA==", "is no PNG, JPEG, GIF or WebP image"},
      {"data:image/png;base64,not base64!", "illegal base64 data at input byte 3"},
      {"data:image/png;base64,eA==,eA==", "more than one comma"},
      {"data:image,", "is no PNG"},
      {"data:text/plain;base64,eA==", "(declared as \"text/plain\") is no PNG"},
      {"DATA:IMAGE/PNG;BASE64,eA==", "(declared as \"image/png\") is no PNG"},
      // Bytes of another kind under an image type.
      {"data:image/png;base64," + platform::crypto::Base64Encode("<html><script>alert(1)</script></html>"),
       "is no PNG"},
      {"data:image/png;base64,", "is no PNG"},
      {"data:image/gif;base64," + platform::crypto::Base64Encode("GIF88a"), "is no PNG"},
      {"data:image/webp;base64," + platform::crypto::Base64Encode(std::string("RIFF\x04\0\0\0WEBX", 12)), "is no PNG"},
  };
  for (const auto& [source, want] : cases) {
    auto path = WriteProjectImageToFile(source, project_);
    ASSERT_FALSE(path.Ok()) << source;
    EXPECT_THAT(path.Err().Message(), HasSubstr(want)) << source;
    EXPECT_NE(path.Err().As<RefusedImage>(), nullptr) << source;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, AnImageIsTakenByItsBytesWhateverTypeItIsDeclaredAs) {
  const std::pair<std::string, std::string> cases[] = {
      {"data:text/html;base64," + platform::crypto::Base64Encode(kPng), "image.png"},
      {"data:IMAGE/PNG;base64," + platform::crypto::Base64Encode(kPng), "image.png"},
      {"Data:image/png;base64," + platform::crypto::Base64Encode(kJpeg), "image.jpeg"},
      {"data:;base64," + platform::crypto::Base64Encode("GIF89a"), "image.gif"},
  };
  for (const auto& [source, file] : cases) {
    auto path = WriteProjectImageToFile(source, project_);
    ASSERT_TRUE(path.Ok()) << source << ": " << path.Err().Message();
    EXPECT_EQ(*path, "data/projects/id.7/projectimage/" + file) << source;
  }
  // The GIF was written after this JPEG, so an image of another type leaves the earlier file in
  // place.
  EXPECT_EQ(Read(Disk("data/projects/id.7/projectimage/image.jpeg")), kJpeg);
}

TEST_F(FilesTest, UploadsAreNumberedAndKeptInsideTheUploadsFolder) {
  const std::string src = "data:application/pdf;base64," + platform::crypto::Base64Encode("%PDF");
  auto first = WriteUploadToFile("report.pdf", src, project_);
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  EXPECT_EQ(*first, "data/projects/id.7/uploads/1_report.pdf");
  EXPECT_EQ(Read(Disk(*first)), "%PDF");
  EXPECT_EQ(Mode(Disk(*first)) & ~0640u, 0u);

  // Only the last path element counts, with "/" and "\" both as separators. "..hidden.txt" then
  // loses its leading dots, and the ".." left of "../.." loses everything and becomes "upload".
  // The number grows by one with each file already there.
  auto climbing = WriteUploadToFile("../../../../etc/passwd", src, project_);
  ASSERT_TRUE(climbing.Ok());
  EXPECT_EQ(*climbing, "data/projects/id.7/uploads/2_passwd");
  auto windows = WriteUploadToFile("C:\\Users\\x\\..hidden.txt", src, project_);
  ASSERT_TRUE(windows.Ok());
  EXPECT_EQ(*windows, "data/projects/id.7/uploads/3_hidden.txt");
  auto nothing = WriteUploadToFile("../..", src, project_);
  ASSERT_TRUE(nothing.Ok());
  EXPECT_EQ(*nothing, "data/projects/id.7/uploads/4_upload");
  for (const auto& f : Files()) EXPECT_THAT(f, ::testing::StartsWith("projects/id.7/uploads/"));
}

TEST_F(FilesTest, AnUploadNeverReplacesAnExistingFile) {
  const std::string src = "data:text/plain;base64," + platform::crypto::Base64Encode("new");
  fs::create_directories(dir_ / "store-data/projects/id.7/uploads");
  // One entry makes 2 the first number to try. "2_a.txt" is taken, so the upload moves on to 3.
  std::ofstream(dir_ / "store-data/projects/id.7/uploads/2_a.txt") << "old";
  auto path = WriteUploadToFile("a.txt", src, project_);
  ASSERT_TRUE(path.Ok());
  EXPECT_EQ(*path, "data/projects/id.7/uploads/3_a.txt");
  EXPECT_EQ(Read(dir_ / "store-data/projects/id.7/uploads/2_a.txt"), "old");
}

TEST_F(FilesTest, ConcurrentUploadsEachGetTheirOwnFile) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread assigns its own element and no lock is needed.
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto p = WriteUploadToFile(
          "same.txt", "data:text/plain;base64," + platform::crypto::Base64Encode(std::to_string(t)), project_);
      if (p) paths[t] = *p;
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  // Each thread uploads its own number as content, so eight distinct contents show that no upload
  // overwrote another, which distinct paths alone would not.
  std::set<std::string> contents;
  for (const auto& p : paths) contents.insert(Read(Disk(p)));
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(FilesTest, MalformedUploadsAreErrorsAndWriteNothing) {
  // The last source lacks only its padding: "YQ" is refused where "YQ==" would be complete Base64.
  for (const char* source : {"", "no data url", "data:text/plain;base64", "data:,***", "data:x;base64,YQ"}) {
    auto written = WriteUploadToFile("a.txt", source, project_);
    ASSERT_FALSE(written.Ok()) << source;
    EXPECT_NE(written.Err().As<RefusedUpload>(), nullptr) << source;
  }
  EXPECT_TRUE(Files().empty());
}

TEST(SafeFileName, ReducesToASafeLastElement) {
  // The limit counts bytes but does not split a character: 119 "x" and a two-byte "ä" make 121
  // bytes, and a cut at 120 would leave half of it, so the whole character goes and 119 remain.
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b/c.txt", "c.txt"},
      {"..\\..\\x.txt", "x.txt"},
      {".htaccess", "htaccess"},
      {"...", "upload"},
      {"", "upload"},
      {"new\nline\t.txt", "newline.txt"},
      {"50%?#.txt", "50.txt"},
      {"  spaced  ", "spaced"},
      {std::string(200, 'x'), std::string(120, 'x')},
      {std::string(119, 'x') + "\xc3\xa4", std::string(119, 'x')},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeFileName(in), want) << in;
}

// ".." turns into "--" and so cannot climb out of a folder, and an empty name gives "_", which
// keeps a path of owner and project from having an empty element.
TEST(FolderName, ReplacesDotsAndSeparators) {
  EXPECT_EQ(FolderName("my.project"), "my-project");
  EXPECT_EQ(FolderName(".."), "--");
  EXPECT_EQ(FolderName("a/b\\c"), "a_b_c");
  EXPECT_EQ(FolderName(""), "_");
}

TEST_F(FilesTest, AMissingImageFileShowsThePlaceholder) {
  auto path = WriteProjectImageToFile("data:image/gif;base64," + platform::crypto::Base64Encode("GIF89a"), project_);
  ASSERT_TRUE(path.Ok());
  EXPECT_EQ(GetProjectImagePath(*path), *path);
  // The path stays the same and only the file goes, so the changed answer shows that existence is
  // looked up at each call.
  fs::remove(Disk(*path));
  EXPECT_EQ(GetProjectImagePath(*path), "static/img/placeholder.svg");
  EXPECT_EQ(GetProjectImagePath(""), "static/img/placeholder.svg");
  fs::create_directories(dir_ / "base/static/img");
  std::ofstream(dir_ / "base/static/img/placeholder.svg") << "<svg/>";
  EXPECT_EQ(GetProjectImagePath("static/img/placeholder.svg"), "static/img/placeholder.svg");
}

TEST(ProjectFolderKey, IsTheRowIDAndReadsBackOnlyAsWritten) {
  EXPECT_EQ(ProjectFolderKey(1), "id.1");
  EXPECT_EQ(ProjectRowIDOfFolderKey("id.1"), 1);
  EXPECT_EQ(ProjectRowIDOfFolderKey(ProjectFolderKey(9223372036854775807)), 9223372036854775807);
  // A key has one spelling only. "id.01" or "id.+1" would be a second name for row 1, 0 is no row
  // id, and the number of twenty digits exceeds int64_t.
  for (const char* other : {"", "id", "id.", "id.0", "id.01", "id.-1", "id.+1", "id.1a", "id.1 ", "ID.1", "x.1",
                            "id.99999999999999999999", "ann", "my-project", ".deleted.1.0.x"}) {
    EXPECT_FALSE(ProjectRowIDOfFolderKey(other).has_value()) << other;
  }
  // No folder of names is a folder key: they never hold a ".".
  EXPECT_FALSE(ProjectRowIDOfFolderKey(FolderName("id.1")).has_value());
}

TEST_F(FilesTest, TheFilesOfADeletedProjectGoAndNoWriteBringsThemBack) {
  const std::string src = "data:text/plain;base64," + platform::crypto::Base64Encode("x");
  ASSERT_TRUE(WriteUploadToFile("a.txt", src, project_).Ok());
  ASSERT_TRUE(WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng), project_).Ok());
  auto neighbour = project_;
  neighbour.Id = 8;
  ASSERT_TRUE(WriteUploadToFile("a.txt", src, neighbour).Ok());
  fs::create_directories(dir_ / "store-data/projects/ann/my-project/uploads");
  std::ofstream(dir_ / "store-data/projects/ann/my-project/uploads/1_old.txt") << "old";

  ASSERT_TRUE(RemoveFilesOfDeletedProject(7, {"id.7", "ann/my-project"}).Ok());
  EXPECT_THAT(Files(), ::testing::ElementsAre("projects/id.8/uploads/1_a.txt"));
  // The owner's folder stays, as other projects of that owner may have their folders in it.
  EXPECT_TRUE(fs::exists(dir_ / "store-data/projects/ann"));

  auto upload = WriteUploadToFile("b.txt", src, project_);
  ASSERT_FALSE(upload.Ok());
  EXPECT_NE(upload.Err().As<ProjectGone>(), nullptr);
  auto image = WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng), project_);
  ASSERT_FALSE(image.Ok());
  EXPECT_NE(image.Err().As<ProjectGone>(), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "store-data/projects/id.7"));
  // Removing again, or what is not there, is no error.
  EXPECT_TRUE(RemoveFilesOfDeletedProject(7, {"id.7", "id.99"}).Ok());
}

TEST_F(FilesTest, UploadsRacingTheDeletionLeaveNoFolder) {
  const std::string src = "data:text/plain;base64," + platform::crypto::Base64Encode("x");
  for (int round = 0; round < 20; ++round) {
    auto p = project_;
    // A new id for each round, because the writes of a deleted one stay refused.
    p.Id = 100 + round;
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    std::atomic<int> written = 0;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&] {
        while (!stop) {
          auto w = WriteUploadToFile("a.txt", src, p);
          if (!w) {
            EXPECT_NE(w.Err().As<ProjectGone>(), nullptr) << w.Err().Message();
            return;
          }
          ++written;
        }
      });
    }
    while (written < round) std::this_thread::yield();
    // At least `round` uploads have finished by now, so the deletion strikes at a different point
    // each time, from an empty start up to 19 files, while the four writers are still at work.
    EXPECT_TRUE(RemoveFilesOfDeletedProject(p.Id, {ProjectFolderKey(p.Id)}).Ok());
    // Set only after the removal, so that writes keep coming during it. Writers normally end on
    // ProjectGone; without this flag a write that still succeeded would keep its loop, and the
    // join below, running for good.
    stop = true;
    for (auto& w : writers) w.join();
    EXPECT_FALSE(fs::exists(dir_ / "store-data/projects" / ProjectFolderKey(p.Id))) << round;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, FoldersOutsideTheProjectsFolderAreNeverRemoved) {
  fs::create_directories(dir_ / "store-data/keep");
  // An empty path would name the projects' folder itself. "id.7/../../keep" starts with a proper
  // key and still ends at "store-data/keep", so looking at the first element is not enough.
  for (const char* bad : {"", "/", "..", "../keep", "id.7/../../keep", "a//b/", "./x", "a\\b"}) {
    EXPECT_FALSE(RemoveProjectFolder(bad).Ok()) << bad;
    EXPECT_FALSE(RemoveFilesOfDeletedProject(7, {bad}).Ok()) << bad;
  }
  EXPECT_TRUE(fs::exists(dir_ / "store-data/keep"));
}

TEST_F(FilesTest, StartUpFindsFolderKeysHalfWrittenFilesAndSetAsideFolders) {
  const fs::path projects = dir_ / "store-data/projects";
  // "id.012" is no key because of its zero. Of the set-aside names, "ann/.deleted.41.0.my-project"
  // splits into pid 41, number 0 and the project folder; ".deleted.x" has no numbers, and "bob.x"
  // holds a ".", which no owner's folder made by FolderName does.
  for (const char* folder :
       {"id.3/uploads", "id.12/projectimage", "id.012", "ann/x", "ann/.deleted.41.0.my-project/uploads",
        "ann/.deleted.41.1.a-b", "ann/.deleted.x", "bob.x/.deleted.1.0.y"}) {
    fs::create_directories(projects / folder);
  }
  std::ofstream(projects / "id.12/projectimage/.image.png.41.0.tmp") << "half";
  std::ofstream(projects / "id.12/projectimage/image.png") << "whole";
  // Ends in ".tmp" like a half-written file but lacks the leading dot, so the clean-up must keep
  // it.
  std::ofstream(projects / "id.3/uploads/1_.tmp") << "an upload named so";

  auto keys = ListProjectFolderKeys();
  ASSERT_TRUE(keys.Ok());
  std::sort(keys->begin(), keys->end());
  EXPECT_THAT(*keys, ::testing::ElementsAre(3, 12));

  ASSERT_TRUE(RemoveUnfinishedWrites(12).Ok());
  ASSERT_TRUE(RemoveUnfinishedWrites(3).Ok());
  EXPECT_THAT(Files(), ::testing::ElementsAre("projects/id.12/projectimage/image.png", "projects/id.3/uploads/1_.tmp"));

  auto aside = ListSetAsideFolders();
  ASSERT_TRUE(aside.Ok());
  std::vector<std::string> found;
  for (const auto& a : *aside) found.push_back(a.ownerFolder + " " + a.projectFolder + " " + a.aside);
  std::sort(found.begin(), found.end());
  EXPECT_THAT(found,
              ::testing::ElementsAre("ann a-b ann/.deleted.41.1.a-b", "ann my-project ann/.deleted.41.0.my-project"));
}

TEST_F(FilesTest, ASetAsideFolderComesBackBesideNewerFiles) {
  const fs::path projects = dir_ / "store-data/projects";
  fs::create_directories(projects / "ann/.deleted.41.0.my-project/uploads");
  fs::create_directories(projects / "ann/.deleted.41.0.my-project/projectimage");
  std::ofstream(projects / "ann/.deleted.41.0.my-project/uploads/1_a.txt") << "aside";
  std::ofstream(projects / "ann/.deleted.41.0.my-project/projectimage/image.png") << "aside";
  const SetAsideFolder folder{"ann", "my-project", "ann/.deleted.41.0.my-project"};

  // Nothing in its place: it moves back whole.
  ASSERT_TRUE(RestoreSetAsideFolder(folder).Ok());
  EXPECT_THAT(Files(), ::testing::ElementsAre("projects/ann/my-project/projectimage/image.png",
                                              "projects/ann/my-project/uploads/1_a.txt"));

  // Written to again meanwhile: the set-aside files join the newer ones,
  // and a newer file keeps its name.
  fs::rename(projects / "ann/my-project", projects / "ann/.deleted.41.0.my-project");
  fs::create_directories(projects / "ann/my-project/uploads");
  std::ofstream(projects / "ann/my-project/uploads/1_a.txt") << "newer";
  auto merged = RestoreSetAsideFolder(folder);
  // An error although part of the work was done: the image found its name free and moved, while
  // "1_a.txt" was taken and stays aside. Neither version of that file is lost.
  EXPECT_FALSE(merged.Ok());
  EXPECT_EQ(Read(projects / "ann/my-project/uploads/1_a.txt"), "newer");
  EXPECT_EQ(Read(projects / "ann/my-project/projectimage/image.png"), "aside");
  EXPECT_EQ(Read(projects / "ann/.deleted.41.0.my-project/uploads/1_a.txt"), "aside");
  EXPECT_FALSE(fs::exists(projects / "ann/.deleted.41.0.my-project/projectimage/image.png"));
}

}  // namespace
}  // namespace vnx::store::storeuploads
