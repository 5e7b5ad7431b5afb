/*
 * Runs the built command-line tool as a separate process against a throwaway data folder, then
 * opens the same database in-process to check what the tool stored. Each test builds an option
 * string, gets back the exit status and the merged output, and compares them with the expected
 * status and message. Where stored accounts matter, the test goes on to open the store and sign in
 * with the passwords it gave. The runs within one test share the data folder, so their order
 * matters: an account made by one call is what the next one resets or collides with.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "store/database.h"
#include "store/group_sql.h"
#include "store/user_sql.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vnx::domain::id::ActorID;

struct Outcome {
  // Stays -1 unless the command exits normally, so it can't be mistaken for the tool's own 0, 1 or
  // 2.
  int status = -1;
  std::string out;  // standard output and standard error
};

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("vnx-admin-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder under a reused process id; its
    // accounts would turn a creation into a reset.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Data() const { return (dir_ / "data").string(); }

  // Runs the tool with the options, the environment assignment `env` and
  // `input` on standard input.
  Outcome Admin(const std::string& options, const std::string& env = "", const std::string& input = "") {
    const fs::path in = dir_ / "stdin";
    FILE* f = std::fopen(in.c_str(), "w");
    std::fputs(input.c_str(), f);
    std::fclose(f);
    // A shell parses this line, so `options` must carry its own quotes around values with spaces.
    // `env -u` drops a password inherited from the developer's environment, which would otherwise
    // win over standard input; an assignment in `env` comes after it and takes effect. The config
    // path doesn't exist, which keeps a local configuration out of the run.
    const std::string cmd = "env -u VNX_ADMIN_PASSWORD " + env + " '" VNX_ADMIN_BINARY "' -config-path /nonexistent " +
                            "-basepath '" VNX_SOURCE_DIR "' -data-dir '" + Data() + "' " + options + " < '" +
                            in.string() + "' 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    // Called only after the output is read to its end, since a tool blocked on a full pipe would
    // never exit. The result is a wait status, not an exit code, hence the macros below.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  // Returns null after recording a failure, so callers must assert the pointer before using it.
  std::shared_ptr<vnx::platform::orm::Engine> Open() {
    vnx::platform::base::ScopedLogCapture quiet;
    auto e = vnx::store::openDatabase(Data(), VNX_SOURCE_DIR);
    EXPECT_TRUE(e.Ok()) << (e.Ok() ? "" : e.Err().Message());
    return e.Ok() ? *e : nullptr;
  }

  fs::path dir_;
};

TEST_F(AdminTest, CreatesAnAdministratorWhosePasswordValidates) {
  auto before = Admin("-has-admin");
  ASSERT_EQ(before.status, 0) << before.out;
  EXPECT_THAT(before.out, HasSubstr("no\n"));

  auto r = Admin("-name admin -email admin@example.org", "VNX_ADMIN_PASSWORD=s3cret-pw");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Created the administrator account \"admin\"."));
  // The output holds standard error as well, so this covers messages on both streams.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("s3cret-pw")));

  auto e = Open();
  ASSERT_TRUE(e);
  vnx::store::usersSQL users(e);
  auto v = users.Validate("admin", "s3cret-pw");
  ASSERT_TRUE(v.Ok());
  ASSERT_TRUE(v->has_value());
  EXPECT_TRUE((*v)->IsAdmin);
  EXPECT_EQ((*v)->DisplayName, "admin");
  EXPECT_EQ((*v)->Email, "admin@example.org");

  auto after = Admin("-has-admin");
  EXPECT_THAT(after.out, HasSubstr("yes\n"));
}

TEST_F(AdminTest, ReadsThePasswordFromStandardInputAndResetsIt) {
  // Only the first line becomes the password; signing in with "second-pw" below relies on the same
  // rule.
  auto r = Admin("-name root -email r@example.org -display-name 'The Root'", "", "first-pw\nignored\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Leaves out the display name, so the reset has to keep "The Root", checked at the end.
  auto reset = Admin("-name root -email r@example.org", "", "second-pw\n");
  ASSERT_EQ(reset.status, 0) << reset.out;
  EXPECT_THAT(reset.out, HasSubstr("Reset the administrator account \"root\"."));
  auto e = Open();
  ASSERT_TRUE(e);
  vnx::store::usersSQL users(e);
  auto old = users.Validate("root", "first-pw");
  ASSERT_TRUE(old.Ok());
  EXPECT_FALSE(old->has_value());
  auto v = users.Validate("root", "second-pw");
  ASSERT_TRUE(v.Ok());
  ASSERT_TRUE(v->has_value());
  EXPECT_EQ((*v)->DisplayName, "The Root");
}

TEST_F(AdminTest, RefusesWhatItCannotDoWithAClearMessage) {
  auto noPassword = Admin("-name admin -email a@example.org", "", "");
  EXPECT_EQ(noPassword.status, 1);
  EXPECT_THAT(noPassword.out, HasSubstr("no password given"));

  auto noName = Admin("-email a@example.org", "VNX_ADMIN_PASSWORD=x");
  EXPECT_EQ(noName.status, 1);
  EXPECT_THAT(noName.out, HasSubstr("no user name given"));

  {
    // The block releases the test's engine before the tool opens the database again.
    auto e = Open();
    ASSERT_TRUE(e);
    vnx::domain::group::Group g;
    g.Name = "staff";
    ASSERT_TRUE(vnx::store::groupsSQL(e).Add(g).Ok());
    vnx::domain::user::PasswordUser u;
    // The administrator flag is left unset, which is what makes the later call for "plain" a
    // refusal instead of a reset.
    u.User.Name = "plain";
    u.Password = "pw";
    ASSERT_TRUE(vnx::store::usersSQL(e).Add(u).Ok());
  }
  auto group = Admin("-name staff -email s@example.org", "VNX_ADMIN_PASSWORD=x");
  EXPECT_EQ(group.status, 1);
  EXPECT_THAT(group.out, HasSubstr("the name \"staff\" belongs to a group"));
  auto plain = Admin("-name plain -email p@example.org", "VNX_ADMIN_PASSWORD=x");
  EXPECT_EQ(plain.status, 1);
  EXPECT_THAT(plain.out, HasSubstr("is no administrator"));
  auto bad = Admin("-name 'a/b' -email p@example.org", "VNX_ADMIN_PASSWORD=x");
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, HasSubstr("the name \"a/b\" cannot be used: The name should contain at least four characters."));
  // The first path segments of the site's own pages, from its route table.
  for (const char* reserved : {"explore", "static", "data", "settings"}) {
    auto r = Admin(std::string("-name ") + reserved + " -email r@example.org", "VNX_ADMIN_PASSWORD=x");
    EXPECT_EQ(r.status, 1) << reserved;
    EXPECT_THAT(r.out, HasSubstr("is used by the pages of this site")) << reserved;
  }
  // The name holds a zero-width space and would look like "admin" on a page, so the message has to
  // spell out the code point.
  auto invisible = Admin("-name 'ad\u200bmin' -email i@example.org", "VNX_ADMIN_PASSWORD=x");
  EXPECT_EQ(invisible.status, 1);
  EXPECT_THAT(invisible.out, HasSubstr("U+200B"));

  auto unknownOption = Admin("-password x");
  EXPECT_EQ(unknownOption.status, 2);
}

// Sign-in takes a name or an address, the name first: the tool makes no
// account named like another's address, nor gives an account another's
// name as its address.
TEST_F(AdminTest, RefusesANameThatIsAnotherAccountsAddressAndTheReverse) {
  ASSERT_EQ(Admin("-name admin -email admin@example.org", "VNX_ADMIN_PASSWORD=admins").status, 0);
  ASSERT_EQ(Admin("-name root@example.org -email root@example.net", "VNX_ADMIN_PASSWORD=roots").status, 0);
  struct Case {
    const char* options;
    const char* message;
  };
  // The first three cases name no existing account and take the creation path; the last names
  // "admin" and goes through the reset.
  for (const Case& c : {
           Case{"-name admin@example.org -email captor@example.org",
                "the name \"admin@example.org\" is already taken as the e-mail address of another account"},
           Case{"-name later -email root@example.org",
                "the e-mail address \"root@example.org\" is already in use as the name of another account"},
           Case{"-name later -email admin@example.org", "the e-mail address \"admin@example.org\" is already in use"},
           // A reset does not move an account to another's name either.
           Case{"-name admin -email root@example.org",
                "the e-mail address \"root@example.org\" is already in use as the name of another account"},
       }) {
    auto r = Admin(c.options, "VNX_ADMIN_PASSWORD=captors");
    EXPECT_EQ(r.status, 1) << c.options << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.options;
  }
  auto e = Open();
  ASSERT_TRUE(e);
  vnx::store::usersSQL users(e);
  // Signing in by address with the first password shows that the refused reset to "captors"
  // changed nothing.
  auto admin = users.Validate("admin@example.org", "admins");
  ASSERT_TRUE(admin.Ok() && admin->has_value());
  EXPECT_EQ((*admin)->Name, "admin");
  EXPECT_EQ((*admin)->Email, "admin@example.org");
  auto all = users.List();
  ASSERT_TRUE(all.Ok());
  // Two accounts were created, so a third would mean that a refused call had still stored a row.
  EXPECT_EQ(all->size(), 2u);
}

TEST_F(AdminTest, ADatabaseThatCannotBeOpenedEndsWithStatusTwo) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "data" / "vnx.db");  // a folder where the file should be
  auto r = Admin("-has-admin");
  EXPECT_EQ(r.status, 2) << r.out;
}

}  // namespace
