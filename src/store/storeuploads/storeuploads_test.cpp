#include "store/storeuploads/storeuploads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/crypto/base64.h"

namespace vnx::store::storeuploads {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vnx-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "base");
    config::Configuration c = config::DefaultConfiguration();
    c.BasePath = (dir_ / "base").string();
    c.DataDir = (dir_ / "store-data").string();
    config::SetConfigurationForTesting(c);
    project_.Name = "my.project";
    project_.Owner = domain::id::ActorID("ann");
    project_.Image = "data/projects/ann/my-project/projectimage/image.png";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Disk(const std::string& served) {
    return dir_ / "store-data" / "projects" / served.substr(std::string("data/projects/").size());
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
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

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST_F(FilesTest, AnImageGoesIntoTheFolderOfOwnerAndProject) {
  auto path = WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode(kPng), project_);
  ASSERT_TRUE(path.Ok()) << path.Err().Message();
  EXPECT_EQ(*path, "data/projects/ann/my-project/projectimage/image.png");
  EXPECT_EQ(Read(Disk(*path)), kPng);
  // No bits beyond 0640 for the file and 0750 for its folders (the file
  // creation mask may take more away).
  EXPECT_EQ(Mode(Disk(*path)) & ~0640u, 0u);
  EXPECT_EQ(Mode(Disk(*path).parent_path()) & ~0750u, 0u);
  EXPECT_EQ(Mode(dir_ / "store-data" / "projects" / "ann") & ~0750u, 0u);

  // The same project name of another owner has a folder of its own.
  auto other = project_;
  other.Owner = domain::id::ActorID("bob");
  auto second = WriteProjectImageToFile("data:image/jpeg;base64," + platform::crypto::Base64Encode("jpeg"), other);
  ASSERT_TRUE(second.Ok());
  EXPECT_EQ(*second, "data/projects/bob/my-project/projectimage/image.jpeg");
  EXPECT_EQ(Read(Disk(*path)), kPng);

  // A new image of the same type replaces the old one whole.
  auto again = WriteProjectImageToFile("data:image/png;base64," + platform::crypto::Base64Encode("new"), project_);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(Read(Disk(*again)), "new");
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(FilesTest, ASourceThatIsNoImageDataURLGivesThePresentImage) {
  for (const char* source : {"data/projects/ann/my-project/projectimage/image.png", "", "data:text/plain;base64,eA=="}) {
    auto path = WriteProjectImageToFile(source, project_);
    ASSERT_TRUE(path.Ok()) << source;
    EXPECT_EQ(*path, project_.Image);
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, HostileImageSourcesAreErrorsAndWriteNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"data:image", "no comma"},
      {"data:image/png;base64", "no comma"},
      {"data:image/svg+xml;base64,PHN2Zz4=", "unsupported image type \"image/svg+xml\""},
      {"data:image/../../../etc/passwd;base64,eA==", "unsupported image type"},
      {"data:image/png;base64,not base64!", "illegal base64 data at input byte 3"},
      {"data:image/png;base64,eA==,eA==", "more than one comma"},
      {"data:image,", "unsupported image type"},
  };
  for (const auto& [source, want] : cases) {
    auto path = WriteProjectImageToFile(source, project_);
    ASSERT_FALSE(path.Ok()) << source;
    EXPECT_THAT(path.Err().Message(), HasSubstr(want)) << source;
    EXPECT_NE(path.Err().As<RefusedImage>(), nullptr) << source;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, UploadsAreNumberedAndKeptInsideTheUploadsFolder) {
  const std::string src = "data:application/pdf;base64," + platform::crypto::Base64Encode("%PDF");
  auto first = WriteUploadToFile("report.pdf", src, project_);
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  EXPECT_EQ(*first, "data/projects/ann/my-project/uploads/1_report.pdf");
  EXPECT_EQ(Read(Disk(*first)), "%PDF");
  EXPECT_EQ(Mode(Disk(*first)) & ~0640u, 0u);

  auto climbing = WriteUploadToFile("../../../../etc/passwd", src, project_);
  ASSERT_TRUE(climbing.Ok());
  EXPECT_EQ(*climbing, "data/projects/ann/my-project/uploads/2_passwd");
  auto windows = WriteUploadToFile("C:\\Users\\x\\..hidden.txt", src, project_);
  ASSERT_TRUE(windows.Ok());
  EXPECT_EQ(*windows, "data/projects/ann/my-project/uploads/3_hidden.txt");
  auto nothing = WriteUploadToFile("../..", src, project_);
  ASSERT_TRUE(nothing.Ok());
  EXPECT_EQ(*nothing, "data/projects/ann/my-project/uploads/4_upload");
  for (const auto& f : Files()) EXPECT_THAT(f, ::testing::StartsWith("projects/ann/my-project/uploads/"));
}

TEST_F(FilesTest, AnUploadNeverReplacesAnExistingFile) {
  const std::string src = "data:text/plain;base64," + platform::crypto::Base64Encode("new");
  fs::create_directories(dir_ / "store-data/projects/ann/my-project/uploads");
  std::ofstream(dir_ / "store-data/projects/ann/my-project/uploads/2_a.txt") << "old";
  auto path = WriteUploadToFile("a.txt", src, project_);
  ASSERT_TRUE(path.Ok());
  EXPECT_EQ(*path, "data/projects/ann/my-project/uploads/3_a.txt");
  EXPECT_EQ(Read(dir_ / "store-data/projects/ann/my-project/uploads/2_a.txt"), "old");
}

TEST_F(FilesTest, ConcurrentUploadsEachGetTheirOwnFile) {
  constexpr int kThreads = 8;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto p = WriteUploadToFile("same.txt", "data:text/plain;base64," + platform::crypto::Base64Encode(std::to_string(t)),
                                 project_);
      if (p) paths[t] = *p;
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  std::set<std::string> contents;
  for (const auto& p : paths) contents.insert(Read(Disk(p)));
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(FilesTest, MalformedUploadsAreErrorsAndWriteNothing) {
  for (const char* source : {"", "no data url", "data:text/plain;base64", "data:,***", "data:x;base64,YQ"}) {
    EXPECT_FALSE(WriteUploadToFile("a.txt", source, project_).Ok()) << source;
  }
  EXPECT_TRUE(Files().empty());
}

TEST(SafeFileName, ReducesToASafeLastElement) {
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
  fs::remove(Disk(*path));
  EXPECT_EQ(GetProjectImagePath(*path), "static/img/placeholder.svg");
  EXPECT_EQ(GetProjectImagePath(""), "static/img/placeholder.svg");
  fs::create_directories(dir_ / "base/static/img");
  std::ofstream(dir_ / "base/static/img/placeholder.svg") << "<svg/>";
  EXPECT_EQ(GetProjectImagePath("static/img/placeholder.svg"), "static/img/placeholder.svg");
}

}  // namespace
}  // namespace vnx::store::storeuploads
