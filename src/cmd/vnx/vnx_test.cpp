// The server program itself, run as a child process on temporary data
// folders: what it refuses at start-up, and that a killed process has lost
// no protocol whose save it acknowledged.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/vnx/server_process.h"

namespace vnx::cmd::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vnx-program-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Data() const { return (dir_ / "data").string(); }
  std::string Log() const { return (dir_ / "server.log").string(); }
  std::string LogText() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Starts the program with the source tree as base folder and the test's
  // data folder, beside `options`.
  void Start(ChildProcess& server, std::vector<std::string> options) {
    std::vector<std::string> args{"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", Data()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(server.Start(VNX_BINARY, args, Log()));
  }

  fs::path dir_;
};

TEST_F(ProgramTest, RefusesAPortOutsideTheRangeLikeAnyListenFailure) {
  const std::vector<std::vector<std::string>> options = {
      {"-host", "127.0.0.1", "-port", "70000"},
      {"-host", "127.0.0.1", "-port", "65536"},
      {"-port", "-1"},
      {"-port=2147483647"},
  };
  for (const auto& o : options) {
    SCOPED_TRACE(::testing::PrintToString(o));
    fs::remove(Log());
    ChildProcess server;
    Start(server, o);
    const int status = server.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << LogText();
    EXPECT_EQ(WEXITSTATUS(status), 1) << LogText();
    EXPECT_THAT(LogText(), HasSubstr("ListenAndServe error: "));
    EXPECT_THAT(LogText(), HasSubstr("the port must be from 0 to 65535"));
    // Refused before anything is written.
    EXPECT_FALSE(fs::exists(Data()));
  }
}

// Several clients save protocols until the server is killed with SIGKILL
// in the middle of their saves. After a restart every save that was
// acknowledged (303) is stored, exactly once, and no two protocols share a
// number; numbering goes on above the stored protocols.
// The operator's tool resets a password in a process of its own while the
// server runs on the same data folder: the sessions started before are
// over at the server's next request.
TEST_F(ProgramTest, APasswordResetByTheOperatorsToolEndsTheRunningSessions) {
  auto admin = [&](const std::string& password) {
    const std::string cmd = fmt::format(
        "env VNX_ADMIN_PASSWORD='{}' '{}' -config-path /nonexistent -basepath '{}' -data-dir '{}' -name operator "
        "-email operator@example.org > '{}' 2>&1",
        password, VNX_ADMIN_BINARY, VNX_SOURCE_DIR, Data(), (dir_ / "admin.log").string());
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(admin("first password"), 0);
  const int port = FreePort();
  ChildProcess server;
  Start(server, {"-host", "127.0.0.1", "-port", std::to_string(port)});
  ASSERT_TRUE(server.WaitUntilListening(port)) << LogText();

  Client client(port);
  auto signIn = [&](const std::string& password) {
    auto a = client.Send("POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                         "inputIdentifier=operator&inputPassword=" + password);
    if (!a || a->status != 200) return std::string();
    const std::string cookie = a->Header("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  };
  auto tasks = [&](const std::string& cookie) {
    auto a = client.Send("GET", "/dashboard/tasks/opened", {{"Cookie", cookie}});
    return a ? a->status : 0;
  };
  const std::string before = signIn("first+password");
  ASSERT_FALSE(before.empty()) << LogText();
  ASSERT_EQ(tasks(before), 200);

  ASSERT_EQ(admin("second password"), 0);
  const int anonymous = tasks("");
  EXPECT_NE(anonymous, 200);
  EXPECT_EQ(tasks(before), anonymous);
  EXPECT_TRUE(signIn("first+password").empty());
  const std::string after = signIn("second+password");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(tasks(after), 200);
  server.Signal(SIGTERM);
  server.Wait();
}

TEST_F(ProgramTest, AKilledServerHasLostNoAcknowledgedSave) {
  const ExecutionFixture fixture;
  {
    auto stored = fixture.Store(Data(), VNX_SOURCE_DIR);
    ASSERT_TRUE(stored.Ok()) << stored.Err().Message();
  }
  const int port = FreePort();
  ChildProcess server;
  Start(server, {"-host", "127.0.0.1", "-port", std::to_string(port)});
  ASSERT_TRUE(server.WaitUntilListening(port)) << LogText();

  std::string cookie;
  {
    Client client(port);
    cookie = fixture.SignIn(client);
  }
  ASSERT_FALSE(cookie.empty()) << LogText();

  constexpr int kClients = 6;
  constexpr std::size_t kBeforeKill = 60;
  std::mutex mu;
  std::condition_variable progressed;
  std::set<std::string> acknowledged;
  std::vector<std::string> refusals;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Client client(port);
      for (int n = 0;; ++n) {
        const std::string marker = fmt::format("client {} save {}", c, n);
        auto a = client.Send("POST", fixture.ExecutePath(),
                             {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}},
                             fixture.FinalStepForm(marker));
        if (!a) return;  // the server is gone
        std::lock_guard lock(mu);
        if (a->status != 303) {
          refusals.push_back(fmt::format("{}: {} {}", marker, a->status, a->body.substr(0, 200)));
          progressed.notify_all();
          return;
        }
        acknowledged.insert(marker);
        progressed.notify_all();
      }
    });
  }
  {
    std::unique_lock lock(mu);
    progressed.wait(lock, [&] { return acknowledged.size() >= kBeforeKill || !refusals.empty(); });
  }
  server.Signal(SIGKILL);
  for (auto& t : clients) t.join();
  const int status = server.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(refusals.empty()) << refusals.front();
  ASSERT_GE(acknowledged.size(), kBeforeKill);

  // Started again on the same data folder, the server numbers on.
  const int again = FreePort();
  ChildProcess restarted;
  Start(restarted, {"-host", "127.0.0.1", "-port", std::to_string(again)});
  ASSERT_TRUE(restarted.WaitUntilListening(again)) << LogText();
  {
    Client client(again);
    const std::string newCookie = fixture.SignIn(client);
    auto a = client.Send("POST", fixture.ExecutePath(),
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", newCookie}},
                         fixture.FinalStepForm("after the restart"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->status, 303) << a->body;
  }
  restarted.Signal(SIGKILL);
  restarted.Wait();

  auto stored = fixture.Stored(Data());
  ASSERT_TRUE(stored.Ok()) << stored.Err().Message();
  std::map<std::string, int> saves;  // comment → how often stored
  std::set<int32_t> numbers;
  int32_t highest = 0;
  int32_t afterRestart = 0;
  for (const auto& p : *stored) {
    ++saves[p.Comment];
    EXPECT_TRUE(numbers.insert(p.ProtocolNr).second) << "protocol number " << p.ProtocolNr << " twice";
    EXPECT_EQ(p.StepProtocols.size(), static_cast<std::size_t>(fixture.steps)) << p.Comment;
    if (p.Comment == "after the restart") {
      afterRestart = p.ProtocolNr;
    } else {
      highest = std::max(highest, p.ProtocolNr);
    }
  }
  for (const auto& marker : acknowledged) EXPECT_EQ(saves[marker], 1) << marker;
  for (const auto& [marker, count] : saves) EXPECT_EQ(count, 1) << marker;
  // Saves in flight when the process died may or may not have been stored.
  EXPECT_LE(stored->size(), acknowledged.size() + kClients + 1);
  EXPECT_EQ(afterRestart, highest + 1);
}

// A needed time below zero or beyond 64-bit nanoseconds is bad input: the
// 400 answer "Invalid Test Duration", and nothing is stored.
TEST_F(ProgramTest, RefusesNeededTimesOutOfRange) {
  const ExecutionFixture fixture;
  {
    auto stored = fixture.Store(Data(), VNX_SOURCE_DIR);
    ASSERT_TRUE(stored.Ok()) << stored.Err().Message();
  }
  const int port = FreePort();
  ChildProcess server;
  Start(server, {"-host", "127.0.0.1", "-port", std::to_string(port)});
  ASSERT_TRUE(server.WaitUntilListening(port)) << LogText();
  Client client(port);
  const std::string cookie = fixture.SignIn(client);
  ASSERT_FALSE(cookie.empty()) << LogText();
  const std::vector<std::pair<base::Json, int>> cases = {
      {{{"hours", 0}, {"minutes", 2}, {"seconds", 0}}, 303},
      {{{"hours", -1}, {"minutes", 0}, {"seconds", 0}}, 400},
      {{{"hours", 0}, {"minutes", 0}, {"seconds", -30}}, 400},
      {{{"hours", 3'000'000}, {"minutes", 0}, {"seconds", 0}}, 400},
      {{{"hours", 2'562'047}, {"minutes", 47}, {"seconds", 17}}, 400},
  };
  for (const auto& [time, status] : cases) {
    SCOPED_TRACE(base::ToJsonText(time));
    auto a = client.Send("POST", fixture.ExecutePath(),
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}},
                         fixture.FinalStepForm(base::ToJsonText(time), time));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->status, status) << a->body.substr(0, 300);
    if (status == 400) {
      EXPECT_THAT(a->body, HasSubstr("Invalid Test Duration"));
    }
  }
  auto stored = fixture.Stored(Data());
  ASSERT_TRUE(stored.Ok()) << stored.Err().Message();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front().Comment, base::ToJsonText(cases.front().first));
}

}  // namespace
}  // namespace vnx::cmd::testing
