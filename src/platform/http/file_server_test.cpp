/*
 * Runs the file server against real files in a temporary folder and checks the recorded status,
 * headers and body. The fixture builds a small tree with a secret file just outside the served
 * root, so that any escape shows up in a body. Its Serve helper makes a new handler for each
 * request and so starts with an empty cache, while the tests of kept files hold one handler over
 * many requests. Those tests also set file times back, because the server keeps a file only after
 * it has been unchanged for a short while.
 */
#include "platform/http/file_server.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/http/testing.h"

namespace vnx::platform::http {
namespace {

namespace fs = std::filesystem;
using testing::MakeRequest;
using testing::RecordingResponse;

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders;
    // remove_all then clears whatever an earlier run with the same name left behind.
    base_ = fs::temp_directory_path() / ("vnx-files-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "static";
    fs::create_directories(root_ / "img" / "sub");
    Write(root_ / "app.css", "body{}");
    // Not a real image: the server picks the type from the extension and does not look at the
    // bytes.
    Write(root_ / "img" / "logo.png", "\x89PNG....");
    Write(root_ / "page.html", "<p>hi</p>");
    Write(base_ / "secret.txt", "secret");
    // The link has an allowed name inside the root but resolves to the secret outside it, so
    // checking the name alone would not stop it.
    fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }

  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step reads it.
  static void Write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

  RecordingResponse Serve(std::string target, FileServerOptions options = {},
                          std::initializer_list<std::pair<std::string, std::string>> headers = {},
                          std::string method = "GET") {
    Request r = MakeRequest(std::move(method), std::move(target), headers);
    RecordingResponse w;
    // The handler and its cache live for this one call, so each response comes from a fresh read
    // of the disk.
    StripPrefixFileServer("/static/", root_, options)(w, r);
    return w;
  }

  fs::path base_, root_;
};

TEST_F(FileServerTest, ServesARegularFileWithTypeAndDates) {
  auto w = Serve("/static/app.css");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "body{}");
  EXPECT_EQ(w.HeaderValue("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(w.HeaderValue("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.HeaderValue("Last-Modified").empty());
  EXPECT_EQ(Serve("/static/img/logo.png").HeaderValue("Content-Type"), "image/png");
}

TEST_F(FileServerTest, AnswersNotModifiedForAnUnchangedFile) {
  // Copied into a string of its own because the response is a temporary that ends with this
  // statement.
  std::string lastModified(Serve("/static/app.css").HeaderValue("Last-Modified"));
  // The header holds whole seconds and the server compares whole seconds too, so its own value
  // sent back counts as unchanged.
  auto w = Serve("/static/app.css", {}, {{"If-Modified-Since", lastModified}});
  EXPECT_EQ(w.Status(), 304);
  EXPECT_TRUE(w.Body().empty());
  auto old = Serve("/static/app.css", {}, {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}});
  EXPECT_EQ(old.Status(), 200);
}

TEST_F(FileServerTest, NeverLeavesTheFolderNorListsOne) {
  // These names fail at different steps: some are empty or name a folder, some hold "..", a
  // backslash or a NUL once decoded, and link.txt passes the name check but resolves outside the
  // root.
  for (const char* target :
       {"/static/", "/static/img", "/static/img/", "/static/../secret.txt", "/static/%2e%2e/secret.txt",
        "/static/img/%2E%2E/%2e%2e/secret.txt", "/static/..%2fsecret.txt", "/static/..%5csecret.txt",
        "/static/img\\..\\..\\secret.txt", "/static/app.css%00.png", "/static/link.txt", "/static/missing.css"}) {
    auto w = Serve(target);
    EXPECT_EQ(w.Status(), 404) << target;
    EXPECT_EQ(w.Body().find("secret"), std::string::npos) << target;
  }
}

// One handler keeps the files it served; each answer still shows the file as
// the disk holds it now.
TEST_F(FileServerTest, AKeptFileIsAnsweredAsItIsNow) {
  Handler files = StripPrefixFileServer("/static/", root_);
  auto serve = [&](const std::string& target) {
    Request r = MakeRequest("GET", target);
    RecordingResponse w;
    files(w, r);
    return w;
  };
  // Files that have been still for an hour, as deployed ones are.
  auto settle = [](const fs::path& p) {
    // One hour is well past the two seconds the server waits before keeping a file; with a fresh
    // time nothing would be cached and the changes below would not test the cache.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  for (const char* name : {"app.css", "page.html"}) settle(root_ / name);
  ASSERT_EQ(serve("/static/app.css").Body(), "body{}");
  ASSERT_EQ(serve("/static/page.html").Body(), "<p>hi</p>");

  // The cases run in order and build on each other: the third needs the 15-byte text that the
  // second wrote, and the last removes app.css for good.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"rewritten with another size", [&] { Write(root_ / "app.css", "body{color:red}"); }, "/static/app.css", 200,
       "body{color:red}"},
      {"same size, another time",
       [&] {
         // Both this text and the one before it are 15 bytes long, and writing in place keeps the
         // inode, so the modification time is what gives the change away.
         Write(root_ / "app.css", "body{color:tan}");
         fs::last_write_time(root_ / "app.css", fs::file_time_type::clock::now() - std::chrono::hours(3));
       },
       "/static/app.css", 200, "body{color:tan}"},
      {"replaced by another file of equal size and time",
       [&] {
         // The time is read before the swap and given to the new file, which leaves the inode as
         // the only difference the server can notice.
         auto time = fs::last_write_time(root_ / "app.css");
         Write(root_ / "new.css", "body{color:red}");
         fs::last_write_time(root_ / "new.css", time);
         fs::rename(root_ / "new.css", root_ / "app.css");
       },
       "/static/app.css", 200, "body{color:red}"},
      {"replaced by a link out of the folder",
       [&] {
         fs::remove(root_ / "page.html");
         // stat follows the link and finds the secret's inode and size, so the kept page no longer
         // matches and the name is resolved again, which refuses it.
         fs::create_symlink(base_ / "secret.txt", root_ / "page.html");
       },
       "/static/page.html", 404, nullptr},
      {"removed", [&] { fs::remove(root_ / "app.css"); }, "/static/app.css", 404, nullptr},
  };
  for (const auto& c : cases) {
    // Keep what is there now, then change it.
    serve("/static/app.css");
    serve("/static/page.html");
    c.change();
    auto w = serve(c.target);
    EXPECT_EQ(w.Status(), c.status) << c.what;
    if (c.body != nullptr) {
      EXPECT_EQ(w.Body(), c.body) << c.what;
    }
    EXPECT_EQ(w.Body().find("secret"), std::string::npos) << c.what;
    // A rewrite leaves a fresh time, so the file is aged again or the next round would not keep
    // it; the check skips this once app.css has been removed.
    if (fs::exists(root_ / "app.css")) settle(root_ / "app.css");
  }
}

// The bytes of a gzip stream, inflated; "" for anything that is not one.
std::string Gunzip(std::string_view gz) {
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib accept only the gzip wrapper, so a bare zlib stream
  // fails here too.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
  std::string out;
  char buffer[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int r = Z_OK;
  // Each pass refills the 4096-byte buffer and appends only the part that was written. The loop
  // ends at the end of the stream or on an error, and input that is cut short also ends it, since
  // inflate then reports that it can make no progress.
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  // Leftover input means bytes after the end of the stream, which counts as a failure as well.
  return r == Z_STREAM_END && z.avail_in == 0 ? out : "";
}

// A kept style sheet comes gzip-compressed to a client that accepts it, and
// as it is to any other; both answers say that they vary by the header.
TEST_F(FileServerTest, CompressesKeptTextFilesForClientsThatAcceptGzip) {
  std::string css;
  // 200 nearly equal lines compress well and stay far below the 512 KiB limit for a kept file.
  for (int i = 0; i < 200; ++i) css += ".rule-" + std::to_string(i) + " { margin: 0 auto; padding: 1rem; }\n";
  Write(root_ / "site.css", css);
  for (const char* name : {"site.css", "img/logo.png"})
    fs::last_write_time(root_ / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  Handler files = StripPrefixFileServer("/static/", root_);
  // The shared handler was built with default options, so a request for attachments gets a new
  // handler of its own. A null `accepted` sends no header at all, which is a different case from
  // an empty value.
  auto serve = [&](const std::string& target, const char* accepted, FileServerOptions options = {}) {
    Request r =
        accepted == nullptr ? MakeRequest("GET", target) : MakeRequest("GET", target, {{"Accept-Encoding", accepted}});
    RecordingResponse w;
    (options.attachmentUnlessImage ? StripPrefixFileServer("/static/", root_, options) : files)(w, r);
    return w;
  };
  // A weight above zero accepts and the coding's case does not matter. In "gzip; q=0.000, *" the
  // refusal that names gzip wins over the star.
  const struct {
    const char* accepted;
    bool compressed;
  } cases[] = {
      {nullptr, false},
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000, *", false},
      {"identity", false},
      {"deflate, br", false},
      {"*;q=0", false},
      {"", false},
  };
  // The second round repeats every case once both the file and its compressed form are kept, so a
  // plain answer must still be plain after a gzip one was made.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const std::string what = c.accepted == nullptr ? "(no header)" : c.accepted;
      auto w = serve("/static/site.css", c.accepted);
      EXPECT_EQ(w.Status(), 200) << what;
      EXPECT_EQ(w.HeaderValue("Vary"), "Accept-Encoding") << what;
      EXPECT_EQ(w.HeaderValue("Content-Type"), "text/css; charset=utf-8") << what;
      if (c.compressed) {
        EXPECT_EQ(w.HeaderValue("Content-Encoding"), "gzip") << what;
        EXPECT_LT(w.Body().size(), css.size()) << what;
        EXPECT_EQ(Gunzip(w.Body()), css) << what;
      } else {
        EXPECT_EQ(w.HeaderValue("Content-Encoding"), "") << what;
        EXPECT_EQ(w.Body(), css) << what;
      }
    }
  }
  // Images are compressed already, and the files of an upload folder are
  // answered as they are.
  auto image = serve("/static/img/logo.png", "gzip");
  EXPECT_EQ(image.HeaderValue("Content-Encoding"), "");
  EXPECT_EQ(image.HeaderValue("Vary"), "");
  // The file has settled, so even this new handler's first answer could be compressed; only the
  // option prevents it.
  auto upload = serve("/static/site.css", "gzip", {.attachmentUnlessImage = true});
  EXPECT_EQ(upload.HeaderValue("Content-Encoding"), "");
  EXPECT_EQ(upload.Body(), css);
  // A file too short to gain is answered as it is, but still varies.
  fs::last_write_time(root_ / "app.css", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The first request reads and keeps the file, and the second is answered from the cache. A gzip
  // header and trailer alone take 18 bytes, more than the 6 of "body{}", so no compressed form is
  // stored.
  serve("/static/app.css", "gzip");
  auto small = serve("/static/app.css", "gzip");
  EXPECT_EQ(small.HeaderValue("Content-Encoding"), "");
  EXPECT_EQ(small.HeaderValue("Vary"), "Accept-Encoding");
  EXPECT_EQ(small.Body(), "body{}");
}

TEST_F(FileServerTest, ServesNonImagesAsAttachmentsWhenAsked) {
  FileServerOptions options{.attachmentUnlessImage = true};
  // The page is no raster image and so becomes a download, while the logo keeps its own type;
  // without the option neither rule applies to the page.
  EXPECT_EQ(Serve("/static/page.html", options).HeaderValue("Content-Disposition"), "attachment");
  EXPECT_EQ(Serve("/static/img/logo.png", options).HeaderValue("Content-Disposition"), "");
  EXPECT_EQ(Serve("/static/page.html").HeaderValue("Content-Disposition"), "");
}

TEST_F(FileServerTest, RefusesOtherMethods) { EXPECT_EQ(Serve("/static/app.css", {}, {}, "POST").Status(), 405); }

TEST(ContentTypeByExtension, KnowsCommonTypesCaseInsensitively) {
  EXPECT_EQ(ContentTypeByExtension("a/b.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeByExtension("x.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeByExtension("noext"), "application/octet-stream");
  // The dot belongs to the folder; only the part after the last slash is searched for an
  // extension.
  EXPECT_EQ(ContentTypeByExtension("dir.d/file"), "application/octet-stream");
}

}  // namespace
}  // namespace vnx::platform::http
