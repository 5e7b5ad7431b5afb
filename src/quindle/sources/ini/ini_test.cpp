/*
 * Tests the INI source through quindle itself, on real files in a temporary folder: a source is
 * opened with FromFile, narrowed to a section where a test needs one, and handed to LoadFrom,
 * which registers three settings and runs Init before Load. The tests then compare the loaded
 * variables and the exact error texts, so a change of wording in the source or in the parsers
 * under it shows up here. The last test goes the other way, from registered defaults to a written
 * document and back through the reader.
 */
#include "quindle/sources/ini/ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quindle/quindle.h"

namespace vnx::quindle::sources::ini {
namespace {

namespace fs = std::filesystem;

class IniSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vnx-ini-XXXXXX").string();
    // mkdtemp replaces the six X's in the string it is given, so it needs a writable buffer, and
    // pattern names the real folder only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overloads keep a failed cleanup from throwing. Removing a file needs rights
    // on its folder and not on the file, so even a file stripped of all its permissions goes away
    // here.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Opening truncates, so writing the same name again replaces the
    // content, and binary mode keeps every byte as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

// The settings of the server, loaded from one INI source.
struct Loaded {
  std::shared_ptr<int32_t> port;
  std::shared_ptr<std::string> host;
  std::shared_ptr<bool> debug;
  platform::base::Result<void> result;
};

Loaded LoadFrom(std::shared_ptr<Source> source) {
  auto q = quindle::New("main", {source});
  // The registrations return shared pointers, so the variables can still be read after q is
  // destroyed at the end of this function.
  Loaded l{q.Int("port", 8080, "the port"), q.String("host", "", "the host"), q.Bool("debug", false, ""),
           platform::base::Success()};
  l.result = q.Init();
  // A failed Init is what the caller gets to see; Load runs only after Init succeeded, and its
  // outcome then takes the place of Init's.
  if (l.result.Ok()) l.result = q.Load();
  return l;
}

TEST_F(IniSourceTest, ReadsTheKeysOfTheChosenSection) {
  std::string path = Write("config.ini",
                           "; the server\n"
                           "port = 9000\n"
                           "Host = upper\n"  // keys are case-sensitive
                           "unknown = ignored\n"
                           "[DEFAULT]\n"
                           "debug = true\n"
                           "[web]\n"
                           "port = 7000\n"
                           "host = web.example\n");
  struct Case {
    std::string section;
    int32_t port;
    std::string host;
    bool debug;
  };
  // The top level merges two places: port 9000 stands before any header and debug comes from
  // [DEFAULT]. "Host" does not set host, which stays empty. The web section does not inherit from
  // the top level, so its debug keeps the registered false.
  const Case cases[] = {
      {"", 9000, "", true},       {"DEFAULT", 9000, "", true}, {"web", 7000, "web.example", false},
      {"Web", 8080, "", false},  // section names are case-sensitive, and absent means nothing
      {"other", 8080, "", false},
  };
  for (const auto& c : cases) {
    auto source = c.section.empty() ? FromFile(path) : FromFile(path)->Section(c.section);
    Loaded l = LoadFrom(source);
    ASSERT_TRUE(l.result.Ok()) << c.section << ": " << l.result.Err().Message();
    EXPECT_EQ(*l.port, c.port) << c.section;
    EXPECT_EQ(*l.host, c.host) << c.section;
    EXPECT_EQ(*l.debug, c.debug) << c.section;
  }
}

// A source from FromFile starts out loose, so loading the missing file succeeds and port keeps its
// registered 8080. With loose mode off, the same path has to give the open error.
TEST_F(IniSourceTest, AMissingFileIsEmptyOnlyInLooseMode) {
  std::string path = (dir_ / "missing.ini").string();
  Loaded loose = LoadFrom(FromFile(path));
  ASSERT_TRUE(loose.result.Ok());
  EXPECT_EQ(*loose.port, 8080);

  auto strict = FromFile(path);
  strict->SetLooseLoad(false);
  Loaded l = LoadFrom(strict);
  ASSERT_FALSE(l.result.Ok());
  EXPECT_EQ(l.result.Err().Message(),
            "ini-source: couldn't load the ini-file because: open " + path + ": No such file or directory");
}

TEST_F(IniSourceTest, UnusableFilesAreLoadErrors) {
  struct Case {
    std::string name;
    std::string content;  // empty: a folder
    std::string reason;
  };
  // The NUL case passes its length, 11, because a string built from the bare literal would end at
  // the NUL: nine characters up to the first line break, then the NUL and another line break. The
  // numbers after {path} are line numbers counted from 1.
  const Case cases[] = {
      {"folder.ini", "", "read {path}: is a directory"},
      {"malformed.ini", "port = 1\nthis line has no value\n", "{path}:2: malformed line"},
      {"header.ini", "[unclosed\nport = 1\n", "{path}:1: malformed line"},
      {"nul.ini", std::string("port = 1\n\0\n", 11), "{path}: holds a NUL byte"},
  };
  for (const auto& c : cases) {
    std::string path = (dir_ / c.name).string();
    if (c.content.empty()) {
      fs::create_directory(path);
    } else {
      Write(c.name, c.content);
    }
    Loaded l = LoadFrom(FromFile(path));
    ASSERT_FALSE(l.result.Ok()) << c.name;
    std::string reason = c.reason;
    // Puts the real path in place of the six characters of "{path}". Each reason has to contain
    // the placeholder, since replace throws when find returns npos.
    reason.replace(reason.find("{path}"), 6, path);
    EXPECT_EQ(l.result.Err().Message(), "ini-source: couldn't load the ini-file because: " + reason);
  }
}

TEST_F(IniSourceTest, AnUnreadableFileIsALoadError) {
  if (::geteuid() == 0) GTEST_SKIP() << "skipped on this machine: the superuser reads every file";
  std::string path = Write("secret.ini", "port = 1\n");
  fs::permissions(path, fs::perms::none);
  Loaded l = LoadFrom(FromFile(path));
  ASSERT_FALSE(l.result.Ok());
  EXPECT_EQ(l.result.Err().Message(),
            "ini-source: couldn't load the ini-file because: open " + path + ": Permission denied");
}

TEST_F(IniSourceTest, ARejectedValueNamesTheSettingAndSection) {
  struct Case {
    std::string content;
    std::string section;
    std::string error;
  };
  // An integer setting takes no exponent, so "1e3" is rejected and not read as 1000. The quote in
  // the section name must come out escaped in the message.
  const Case cases[] = {
      {"port = abc\n", "",
       "ini-source: couldn't read setting \"port\" in section \"\": strconv.ParseInt: parsing "
       "\"abc\": invalid syntax"},
      {"debug = yes\n", "",
       "ini-source: couldn't read setting \"debug\" in section \"\": strconv.ParseBool: parsing "
       "\"yes\": invalid syntax"},
      {"[we\"b]\nport = 1e3\n", "we\"b",
       "ini-source: couldn't read setting \"port\" in section \"we\\\"b\": strconv.ParseInt: "
       "parsing \"1e3\": invalid syntax"},
  };
  for (const auto& c : cases) {
    std::string path = Write("bad.ini", c.content);
    auto source = c.section.empty() ? FromFile(path) : FromFile(path)->Section(c.section);
    Loaded l = LoadFrom(source);
    ASSERT_FALSE(l.result.Ok()) << c.content;
    EXPECT_EQ(l.result.Err().Message(), c.error);
  }
}

TEST_F(IniSourceTest, ValuesFollowTheReadersSyntax) {
  std::string longHost(5000, 'h');
  // Covers a leading UTF-8 byte order mark, a key without spaces around "=", a comment after a
  // value, an indented key and blanks around a value, none of which may end up in the key or
  // value. The value 0x10 is read as hexadecimal, giving 16, and the host of 5000 characters must
  // arrive uncut.
  std::string path = Write("syntax.ini",
                           "\xEF\xBB\xBFport=0x10 ; a comment\n"
                           "# another comment\n"
                           "  host =   " +
                               longHost + "  \n");
  Loaded l = LoadFrom(FromFile(path));
  ASSERT_TRUE(l.result.Ok()) << l.result.Err().Message();
  EXPECT_EQ(*l.port, 16);
  EXPECT_EQ(*l.host, longHost);
}

TEST_F(IniSourceTest, WriteDefaultsWritesAReadableDocument) {
  auto source = FromFile(Write("empty.ini", ""));
  auto q = quindle::New("main", {source});
  auto port = q.Int("port", 8080, "the port\nto listen on");
  auto host = q.String("host", "localhost", "");
  ASSERT_TRUE(q.Init().Ok());
  *port = 1;  // later values do not change the defaults

  std::ostringstream top;
  ASSERT_TRUE(source->WriteDefaults(top).Ok());
  // The keys come out as host, then port, although port was registered first. A usage of two lines
  // becomes two comment lines, and an empty usage writes none.
  EXPECT_EQ(top.str(),
            "host = localhost\n"
            "; the port\n"
            "; to listen on\n"
            "port = 8080\n");

  std::ostringstream section;
  // Section is called after Init, so the new source takes over the defaults Init has kept and
  // needs no Init of its own before writing.
  ASSERT_TRUE(source->Section("web")->WriteDefaults(section).Ok());
  EXPECT_EQ(section.str().substr(0, 6), "[web]\n");

  // What it writes reads back.
  std::string path = Write("defaults.ini", section.str());
  Loaded l = LoadFrom(FromFile(path)->Section("web"));
  ASSERT_TRUE(l.result.Ok());
  EXPECT_EQ(*l.port, 8080);
  EXPECT_EQ(*l.host, "localhost");

  std::ostringstream broken;
  // With badbit set, output to the stream fails, and WriteDefaults has to report that as an error.
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(source->WriteDefaults(broken).Ok());
}

}  // namespace
}  // namespace vnx::quindle::sources::ini
