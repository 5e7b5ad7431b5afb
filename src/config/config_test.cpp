/*
 * Tests how the settings are put together and which base folders are accepted, at three levels.
 * CheckBasePath is called directly on folders made in a TempDir. LoadFrom then runs inside the
 * test process through the LoadTest fixture, which matters because a successful load replaces the
 * process-wide configuration and changes the working folder. Cases where loading ends the process
 * run in a death test's child, and RunServer starts the built program to check its exit status and
 * printed text.
 */
#include "config/config.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"

namespace vnx::config {
namespace {

namespace fs = std::filesystem;
namespace flag = quindle::sources::flag;
using testing::HasSubstr;

// A folder of its own for one test, removed with all its content when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and path_ is set from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "vnx-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal there instead of throwing, which
    // would end the process from inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // A folder with the given sub-folders.
  std::string MakeBase(const std::string& name, std::initializer_list<const char*> folders) const {
    // create_directory makes one level at a time, so a nested folder must come after its parent in
    // the list: "migrations" before "migrations/sqlite3".
    fs::path base = path_ / name;
    fs::create_directories(base);
    for (const char* f : folders) fs::create_directory(base / f);
    return base.string();
  }
  std::string Write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when its path is returned. The folder part of the name must exist already.
    std::ofstream(path_ / name) << content;
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

// ---- the base folder ----------------------------------------------------------

TEST(CheckBasePath, NeedsTemplatesAndStaticAsRealFolders) {
  // Each refused folder differs from the good one in a single respect: static is absent, is a link
  // to a real static folder, or is a plain file. The link in "linked" leads to a usable folder, so
  // its refusal shows that links are not followed for the required folders.
  TempDir tmp;
  std::string good = tmp.MakeBase("good", {"templates", "static", "migrations"});
  std::string noStatic = tmp.MakeBase("no-static", {"templates"});
  std::string linked = tmp.MakeBase("linked", {"templates"});
  fs::create_directory_symlink(fs::path(good) / "static", fs::path(linked) / "static");
  std::string fileStatic = tmp.MakeBase("file-static", {"templates"});
  tmp.Write("file-static/static", "");
  fs::create_directory_symlink(good, tmp / "link-to-good");
  std::string file = tmp.Write("plain-file", "");
  const std::string required = "basepath doesn't contain required folders [templates static]";

  struct Case {
    std::string path;
    std::optional<std::string> error;  // nullopt: accepted
    // Whether the error must also carry a RequiredFolderError, as opposed to a plain message about
    // the path itself.
    bool requiredFolders;
  };
  const Case cases[] = {
      {good, std::nullopt, false},
      {tmp / "link-to-good", std::nullopt, false},  // the base folder itself may be a link
      {noStatic, required, true},
      {linked, required, true},
      {fileStatic, required, true},
      {tmp.MakeBase("empty", {}), required, true},
      {file, "basepath '" + file + "' isn't a folder", false},
      {tmp / "missing", "stat " + (tmp / "missing") + ": No such file or directory", false},
      {"", "stat : No such file or directory", false},
  };
  for (const auto& c : cases) {
    auto r = CheckBasePath(c.path);
    EXPECT_EQ(r.Ok(), !c.error.has_value()) << c.path;
    // EXPECT_EQ does not stop the loop, so after a mismatch this keeps Err() from being asked of a
    // success and c.error from being read while empty.
    if (r.Ok() || !c.error) continue;
    EXPECT_EQ(r.Err().Message(), *c.error) << c.path;
    EXPECT_EQ(r.Err().As<RequiredFolderError>() != nullptr, c.requiredFolders) << c.path;
  }

  // The error lists the whole set of required folders and not the ones at fault: "linked" has a
  // real templates folder, yet both names are expected.
  auto r = CheckBasePath(linked);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().As<RequiredFolderError>()->RequiredFolders, testing::UnorderedElementsAre("templates", "static"));
}

// ---- loading --------------------------------------------------------------------

TEST(Configuration, DefaultsComeFromTheStartFolder) {
  // The defaults are derived from the working folder at the time of the call: started in /x, the
  // base folder is /x and the data folder /x/data.
  Configuration c = DefaultConfiguration();
  std::string start = fs::current_path().string();
  EXPECT_EQ(c.BasePath, start);
  EXPECT_EQ(c.DataDir, start + "/data");
  EXPECT_EQ(c.Port, 8080);
  EXPECT_EQ(c.Host, "");
  EXPECT_FALSE(c.Debug);
  EXPECT_EQ(GetProductVersion(), "1.6.0-1");
}

// Loads in this process; the working folder is put back afterwards.
class LoadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before any load, since a successful LoadFrom leaves the process inside the base
    // folder.
    start_ = fs::current_path();
    base_ = tmp_.MakeBase("base", {"templates", "static"});
  }
  // Runs also after a failed ASSERT, and before tmp_ is destroyed, so the process has left the
  // temporary folder by the time it is removed.
  void TearDown() override { fs::current_path(start_); }

  platform::base::Result<void> LoadArgs(std::vector<std::string> args) {
    // A new flag set for each load keeps options of an earlier call out of the next one. With
    // kContinueOnError a parse error comes back as a Result, which the tests then inspect.
    flag::FlagSet set("vnx", flag::ErrorHandling::kContinueOnError);
    set.SetOutput(nullptr);
    return LoadFrom(set, std::move(args));
  }

  TempDir tmp_;
  fs::path start_;
  std::string base_;
};

TEST_F(LoadTest, TrustedProxiesComeFromTheIniFileOrTheCommandLine) {
  std::string ini = tmp_.Write("proxies.ini", "trusted-proxies = 127.0.0.1, fd00::/8\n");
  ASSERT_TRUE(LoadArgs({"-config-path=" + ini, "-basepath=" + base_}).Ok());
  EXPECT_EQ(GetConfiguration().TrustedProxies, "127.0.0.1, fd00::/8");
  // No config-path this time, so the value can come from the option alone and not from the file of
  // the load before.
  ASSERT_TRUE(LoadArgs({"-basepath=" + base_, "-trusted-proxies=10.0.0.0/8"}).Ok());
  EXPECT_EQ(GetConfiguration().TrustedProxies, "10.0.0.0/8");
  auto bad = LoadArgs({"-basepath=" + base_, "-trusted-proxies=10.0.0.1/8x"});
  ASSERT_FALSE(bad.Ok());
  EXPECT_THAT(bad.Err().Message(), HasSubstr("invalid trusted proxy \"10.0.0.1/8x\""));
}

// The order is defaults, then the ini file, then the command line. With port 9000 and host
// from-ini in the file, -port=9001 changes the port and leaves the host as the file set it.
TEST_F(LoadTest, LaterSourcesOverrideEarlierOnes) {
  std::string ini = tmp_.Write("x.ini", "port = 9000\nhost = from-ini\n");
  std::string b = "-basepath=" + base_;
  struct Case {
    std::vector<std::string> args;
    int32_t port;
    std::string host;
    bool debug;
  };
  // Both spellings of an option are covered, "-name=value" and "--name value", and a bare -debug
  // means true. In the last case 0x1F90 is 8080 in hexadecimal, and the plain word "rest" ends the
  // options, so the -port=1 after it has no effect.
  const Case cases[] = {
      {{"-config-path=" + ini, b, "-port=9001"}, 9001, "from-ini", false},
      {{"-config-path=" + ini, b}, 9000, "from-ini", false},
      {{"--config-path", ini, b, "-host", "cli"}, 9000, "cli", false},
      // Only before every other option does config-path choose the file.
      {{"-port=1", "-config-path=" + ini, b}, 1, "", false},
      {{b}, 8080, "", false},
      {{b, "-debug"}, 8080, "", true},
      {{b, "-debug=true"}, 8080, "", true},
      {{b, "-debug=false"}, 8080, "", false},
      {{b, "-port", "0x1F90", "rest", "-port=1"}, 8080, "", false},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so that the ElementsAre below sees the lines of this load alone and
    // fails on any extra one.
    platform::base::ScopedLogCapture capture;
    auto r = LoadArgs(c.args);
    ASSERT_TRUE(r.Ok()) << testing::PrintToString(c.args) << ": " << r.Err().Message();
    Configuration got = GetConfiguration();
    EXPECT_EQ(got.Port, c.port) << testing::PrintToString(c.args);
    EXPECT_EQ(got.Host, c.host) << testing::PrintToString(c.args);
    EXPECT_EQ(got.Debug, c.debug) << testing::PrintToString(c.args);
    EXPECT_EQ(GetBasePath(), base_);
    EXPECT_EQ(fs::current_path(), fs::path(base_));
    EXPECT_THAT(capture.Lines(), testing::ElementsAre(HasSubstr("Using '" + base_ + "' as base path.")));
    // The load has entered the base folder; each case is to begin from the same place.
    fs::current_path(start_);
  }
}

// A config file that isn't there is no failure: the load goes on with the defaults and logs the
// fact. ElementsAre also fixes the order, with the notice before the line about the base path.
TEST_F(LoadTest, AMissingConfigPathIsLoggedAndTheDefaultsApply) {
  platform::base::ScopedLogCapture capture;
  auto r = LoadArgs({"-config-path=" + (tmp_ / "missing.ini"), "-basepath=" + base_});
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  EXPECT_EQ(GetConfiguration().Port, 8080);
  EXPECT_THAT(capture.Lines(),
              testing::ElementsAre(HasSubstr(" The configuration file specified by the config-path argument doesn't "
                                             "exist. VNX will use the defaults instead."),
                                   HasSubstr("Using '" + base_ + "' as base path.")));
}

TEST_F(LoadTest, ARelativeBasePathBecomesAbsoluteAndDataDirStaysInIt) {
  // Makes "./base/" name the fixture's base folder, since a relative path is resolved against the
  // working folder.
  fs::current_path(tmp_.Path());
  platform::base::ScopedLogCapture capture;
  auto r = LoadArgs({"-basepath=./base/", "-data-dir=data"});
  ASSERT_TRUE(r.Ok()) << r.Err().Message();
  // The leading "./" and the trailing slash are both gone from the stored path.
  EXPECT_EQ(GetBasePath(), base_);
  EXPECT_EQ(GetConfiguration().BasePath, base_);
  EXPECT_EQ(GetConfiguration().DataDir, "data");
  // The data folder stays relative in the record, but fs::absolute resolves it against the working
  // folder, which the load has changed to the base folder. "data" therefore means base/data and
  // not the data folder of the place the load was started from.
  EXPECT_EQ(fs::absolute(GetConfiguration().DataDir), fs::path(base_) / "data");
}

TEST_F(LoadTest, IniErrorsAreReturned) {
  struct Case {
    std::string content;  // empty: a folder
    std::string error;
  };
  // Expected texts are beginnings, compared with StartsWith, because the last two go on with
  // details such as the path. "yes" is refused for debug: a boolean has to be in a form the parser
  // knows.
  const Case cases[] = {
      {"port = abc\n",
       "ini-source: couldn't read setting \"port\" in section \"\": strconv.ParseInt: parsing "
       "\"abc\": invalid syntax"},
      {"debug = yes\n",
       "ini-source: couldn't read setting \"debug\" in section \"\": strconv.ParseBool: parsing "
       "\"yes\": invalid syntax"},
      {"no value here\n", "ini-source: couldn't load the ini-file because: "},
      {"", "ini-source: couldn't load the ini-file because: read "},
  };
  for (const auto& c : cases) {
    std::string path = tmp_ / "bad.ini";
    // The cases share one name, which may be a file or a folder from the round before. remove_all
    // takes either, and a path that doesn't exist is no error for it.
    fs::remove_all(path);
    if (c.content.empty()) {
      fs::create_directory(path);
    } else {
      tmp_.Write("bad.ini", c.content);
    }
    auto r = LoadArgs({"-config-path=" + path, "-basepath=" + base_});
    ASSERT_FALSE(r.Ok()) << c.content;
    EXPECT_THAT(r.Err().Message(), testing::StartsWith(c.error));
    // An ini error is returned before the working folder changes, so a failed load leaves the
    // process where it was and no reset is needed in this loop.
    EXPECT_EQ(fs::current_path(), start_);  // the base folder is not entered
  }
}

TEST_F(LoadTest, ThePublicURLComesFromTheIniFileOrTheCommandLine) {
  std::string ini = tmp_.Write("url.ini", "public-url = https://tests.example.net/vnx/\n");
  std::string b = "-basepath=" + base_;
  struct Case {
    std::vector<std::string> args;
    std::string url;
  };
  // Without a source the address is empty, and an accepted address is kept as written, with or
  // without its final slash.
  const Case cases[] = {
      {{b}, ""},
      {{"-config-path=" + ini, b}, "https://tests.example.net/vnx/"},
      {{"-config-path=" + ini, b, "-public-url=http://127.0.0.1:8080/"}, "http://127.0.0.1:8080/"},
      {{b, "-public-url", "https://qa.example.org"}, "https://qa.example.org"},
  };
  for (const auto& c : cases) {
    platform::base::ScopedLogCapture capture;
    auto r = LoadArgs(c.args);
    ASSERT_TRUE(r.Ok()) << testing::PrintToString(c.args) << ": " << r.Err().Message();
    EXPECT_EQ(GetConfiguration().PublicURL, c.url) << testing::PrintToString(c.args);
    fs::current_path(start_);
  }
}

TEST_F(LoadTest, APublicURLThatIsNoWebAddressIsRefused) {
  // One reason for refusal each: no scheme, a scheme other than http or https, no host after the
  // slashes, no host before the path, a space in the path, and a script address.
  for (const char* url : {"vorantis.example.org", "ftp://example.org/", "https://", "https:///path",
                          "https://example.org/a b", "javascript:alert(1)"}) {
    auto r = LoadArgs({"-basepath=" + base_, std::string("-public-url=") + url});
    ASSERT_FALSE(r.Ok()) << url;
    EXPECT_THAT(r.Err().Message(), testing::StartsWith("public-url must be an http:// or https:// address")) << url;
    EXPECT_EQ(fs::current_path(), start_) << url;
  }
}

// The parser's message has to come first, with no prefix added by LoadFrom; the program's output
// for the same mistake is checked in ExitStatusesFollowTheFailure.
TEST_F(LoadTest, CommandLineErrorsAreTheParsers) {
  auto r = LoadArgs({"-basepath=" + base_, "-port=abc"});
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Err().Message(), testing::StartsWith("invalid value \"abc\" for option -port"));
}

// These failures end the process inside LoadFrom, so EXPECT_EXIT runs each load in a child process
// and checks its status and standard error.
TEST(LoadDeathTest, AnUnusableBaseFolderEndsWithStatus1) {
  TempDir tmp;
  std::string noStatic = tmp.MakeBase("no-static", {"templates"});
  auto load = [](std::string basepath) {
    flag::FlagSet set("vnx", flag::ErrorHandling::kContinueOnError);
    std::ignore = LoadFrom(set, {"-basepath=" + basepath});
    // Reached only if LoadFrom returns. Status 0 then fails the expectation of 1, so a load that
    // merely reports an error isn't taken for one that exits. std::exit doesn't unwind the stack,
    // so the child leaves the folder of tmp in place.
    std::exit(0);
  };
  // The text is a regular expression, hence the escaped brackets and dots. The four backslashes
  // before the n match one backslash followed by the letter n: the line break appears in the log
  // as those two characters.
  EXPECT_EXIT(load(noStatic), testing::ExitedWithCode(1),
              "The given basepath \\(" + noStatic +
                  "\\) doesn't contain the required folders \\(\\[templates static\\]\\)\\.\\\\n"
                  "Please make sure to place the required folders you got when downloading vnx "
                  "into the basepath or change it to a different folder using the "
                  "--basepath=<basepath> arguement\\.");
  EXPECT_EXIT(load(tmp / "missing"), testing::ExitedWithCode(1),
              "Unable to access given basePath '" + (tmp / "missing") + "': stat " + (tmp / "missing") +
                  ": No such file or directory");
}

// The record is installed as given, without going through LoadFrom or its checks, and GetBasePath
// follows its BasePath.
TEST(SetConfigurationForTesting, InstallsTheRecordAndBaseFolder) {
  Configuration c = DefaultConfiguration();
  c.BasePath = "/srv/vnx";
  c.DataDir = "/tmp/data";
  SetConfigurationForTesting(c);
  EXPECT_EQ(GetBasePath(), "/srv/vnx");
  EXPECT_EQ(GetConfiguration().DataDir, "/tmp/data");
}

// ---- the program ------------------------------------------------------------------

struct ServerRun {
  // The exit status, or -1 when the command couldn't be started or didn't end by exiting.
  int status;
  std::string output;  // standard output and error
};

// Runs the built program through the shell and waits for its end. The arguments go into the
// command line as they are, so callers put single quotes around paths, and a program that kept
// running would block the test.
ServerRun RunServer(const std::string& args) {
  std::string command = std::string("'") + VNX_BINARY + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  // Output is read to its end before pclose waits for the process; a program with more output than
  // the pipe holds would otherwise block on writing and never finish.
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code: WIFEXITED tells whether there is a code at all,
  // and WEXITSTATUS takes it out.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Program, HelpListsTheEightOptions) {
  ServerRun run = RunServer("-h");
  EXPECT_EQ(run.status, 2);
  for (const char* option :
       {"basepath", "config-path", "data-dir", "debug", "host", "port", "public-url", "trusted-proxies"}) {
    // The line break and two spaces tie the match to the start of an entry in the list, so a
    // mention of the option inside another one's description doesn't count.
    EXPECT_THAT(run.output, HasSubstr(std::string("\n  -") + option)) << option;
  }
  EXPECT_THAT(run.output, testing::StartsWith("Usage of vnx:\n"));
}

// Mistakes in the options or the ini file end with status 2. An unusable base folder and a failed
// listen end with status 1.
TEST(Program, ExitStatusesFollowTheFailure) {
  TempDir tmp;
  std::string base = tmp.MakeBase("base", {"templates", "static"});
  std::string noStatic = tmp.MakeBase("no-static", {"templates"});
  std::string badIni = tmp.Write("bad.ini", "port = abc\n");

  ServerRun badPort = RunServer("-basepath '" + base + "' -port=abc");
  EXPECT_EQ(badPort.status, 2);
  EXPECT_THAT(badPort.output, testing::StartsWith("invalid value \"abc\" for option -port"));
  EXPECT_THAT(badPort.output, HasSubstr("\nUsage of vnx:\n"));

  ServerRun undefined = RunServer("-basepath '" + base + "' -nope");
  EXPECT_EQ(undefined.status, 2);
  EXPECT_THAT(undefined.output, HasSubstr("-nope"));

  ServerRun missing = RunServer("-basepath='" + noStatic + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.output, HasSubstr("doesn't contain the required folders ([templates static])"));

  // A prefix longer than the 32 bits of an IPv4 address, a host name in place of an address, and
  // an empty entry between two commas.
  for (const char* proxies : {"10.0.0.0/33", "proxy.example.org", "127.0.0.1,,::1"}) {
    ServerRun badProxies = RunServer("-basepath '" + base + "' -trusted-proxies '" + proxies + "'");
    EXPECT_EQ(badProxies.status, 2) << proxies;
    EXPECT_THAT(badProxies.output,
                testing::StartsWith(
                    fmt::format("invalid value \"{}\" for option -trusted-proxies: invalid trusted proxy", proxies)));
  }

  ServerRun ini = RunServer("-config-path '" + badIni + "' -basepath '" + base + "'");
  EXPECT_EQ(ini.status, 2);
  EXPECT_THAT(ini.output, HasSubstr("ini-source: couldn't read setting \"port\" in section \"\""));

  // A good configuration gets as far as the listener's port, which is
  // refused like a failed listen before anything is written.
  std::string served = tmp.MakeBase("served", {"templates", "static", "migrations", "migrations/sqlite3"});
  // Ports end at 65535, so 70000 passes the option parser as a number but cannot be listened on.
  // The program therefore ends by itself, which RunServer needs in order to return.
  ServerRun ok = RunServer("-basepath '" + served + "' -data-dir '" + served + "/data' -port 70000");
  EXPECT_EQ(ok.status, 1) << ok.output;
  EXPECT_THAT(ok.output, HasSubstr("Using '" + served + "' as base path."));
  EXPECT_THAT(ok.output, HasSubstr("ListenAndServe error: listen tcp :70000: invalid port 70000"));
  EXPECT_THAT(ok.output, testing::Not(HasSubstr("Listening on")));
}

}  // namespace
}  // namespace vnx::config
