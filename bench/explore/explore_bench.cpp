// /explore/projects, where "/" sends every visitor, through the real
// program over loopback: 50 public projects with descriptions of a few
// lines, once as they are and once with one more whose description is a
// Markdown table of 12,000 columns (about 530 KiB). For each, the first
// answer after the start (every description rendered then) and the median
// of 50 answers after it; then the dashboard of the project of the long
// description, which shows it whole, the first time and again.
//
//   bench_explore [work folder]
//
// Aim: with the long description the list answers within 3× its time
// without it.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/vnx/server_process.h"
#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/user_sql.h"

namespace {

namespace fs = std::filesystem;
namespace base = vnx::platform::base;
namespace domain = vnx::domain;
namespace store = vnx::store;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::ConnectLoopback;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;

// main asks for the dashboard under "/bench%20owner/", so the two must agree.
constexpr const char* kOwner = "bench owner";
constexpr int kProjects = 50;

// Exits without reaching the clean-up at the end of main, so the work folder stays and the server
// log named in a message can be read. The next run with the same folder removes it.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_explore: %s\n", why.c_str());
  std::exit(1);
}

void must(const base::Result<void>& r, const char* what) {
  if (!r) fail(fmt::format("{}: {}", what, r.Err().Message()));
}

// A table of one header row, the delimiter row and ten body rows. The body rows repeat the header
// text, so each is 12,000 × 4 + 2 = 48,002 bytes long. The blank line after the first sentence
// keeps it out of the table.
std::string LongDescription() {
  std::string header;
  std::string delimiter;
  // One pass extends both rows, since a Markdown table is recognised only when header and
  // delimiter have the same number of cells.
  for (int i = 0; i < 12000; ++i) header += "| h ", delimiter += "|---";
  std::string text = "A project whose description is one wide table.\n\n" + header + "|\n" + delimiter + "|\n";
  for (int row = 0; row < 10; ++row) text += header + "|\n";
  return text;
}

// Fills a new database in this process. Engine and stores are locals, released on return, and main
// starts the server on the folder only after that.
void generate(const fs::path& data, bool withLong) {
  base::ScopedLogCapture quiet;
  auto engine = store::openDatabase(data.string(), VNX_SOURCE_DIR);
  if (!engine) fail("database: " + engine.Err().Message());
  store::usersSQL users(*engine);
  store::projectsSQL projects(*engine);
  domain::user::PasswordUser owner;
  owner.User = domain::user::New("Bench Owner", kOwner, "bench@example.org", false);
  owner.Password = "a password for the bench";
  must(users.Add(owner), "user");
  for (int i = 0; i < kProjects; ++i) {
    auto p = domain::project::NewProject(
        fmt::format("Project {:02d}", i), owner.User.ID(),
        fmt::format("The **tests** of product {}: sign-in, search and the [reports](https://example.org/{}).", i, i),
        domain::visibility::Visibility::Public);
    // Membership is set before Add, so that it is part of the project handed to the store.
    p.AddMember(owner.User.ID(), "Owner");
    must(projects.Add(p), "project");
  }
  if (withLong) {
    auto p = domain::project::NewProject("Wide table", owner.User.ID(), LongDescription(),
                                         domain::visibility::Visibility::Public);
    p.AddMember(owner.User.ID(), "Owner");
    must(projects.Add(p), "long project");
  }
}

// A status of 0 means that no readable answer came. The bytes count the whole answer, headers
// included.
struct Got {
  int status = 0;
  std::size_t bytes = 0;
  double ms = 0;
};
// Times one request on its own connection, from before the connect until the server has closed and
// the socket is released here. A failed connect or send returns early with status 0 and no time.
Got get(int port, const std::string& path) {
  const auto start = Clock::now();
  Got g;
  const int fd = ConnectLoopback(port);
  if (fd < 0) return g;
  // "Connection: close" makes the end of the stream the end of the answer, so the loop below needs
  // no Content-Length or chunk parsing.
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a SIGPIPE
  // that would end the benchmark. A partial send counts as a failure.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return g;
  }
  std::string head;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    // Only the start is kept, for the status line; the rest is just counted. If the first read
    // brings 5 bytes, the next adds up to 16 more, enough for the 12 needed below.
    if (head.size() < 16) head.append(chunk, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
    g.bytes += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // In "HTTP/1.1 200 OK" the code begins at offset 9 and ends at 12; atoi stops at the space after
  // it.
  if (head.size() >= 12) g.status = std::atoi(head.c_str() + 9);
  g.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return g;
}

// Ends the run on any status but 200, so that no error answer enters the figures.
Got mustGet(int port, const std::string& path) {
  Got g = get(port, path);
  if (g.status != 200) fail(fmt::format("{} answered {}", path, g.status));
  return g;
}

struct Figures {
  double first = 0;
  double median = 0;
  std::size_t bytes = 0;
};

// The first request is kept apart from the 50 after it, as it bears the work done once per server.
// For that to hold, the path must not have been asked for since the server started.
Figures measure(int port, const std::string& path) {
  Figures f;
  f.first = mustGet(port, path).ms;
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    Got g = mustGet(port, path);
    times.push_back(g.ms);
    f.bytes = g.bytes;
  }
  std::sort(times.begin(), times.end());
  // Of 50 sorted times this is index 25, the upper of the two in the middle.
  f.median = times[times.size() / 2];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vnx-explore";
  // The folder is removed with all it holds, here and again at the end, so one given as argument
  // must contain nothing worth keeping.
  fs::remove_all(work);
  // Index 0 is the run without the long description and 1 the run with it. Only dashboard[1] is
  // ever filled and printed.
  Figures lists[2];
  Figures dashboard[2];
  for (int withLong = 0; withLong < 2; ++withLong) {
    const fs::path data = work / (withLong ? "long" : "short");
    fs::create_directories(data);
    generate(data, withLong == 1);
    const int port = FreePort();
    const std::string log = (work / fmt::format("server-{}.log", withLong)).string();
    ChildProcess server;
    // The data folder is the one generate has just filled. Each round starts a new process, so
    // nothing rendered for the first database is still in memory for the second.
    if (!server.Start(VNX_BINARY,
                      {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", data.string(), "-host",
                       "127.0.0.1", "-port", std::to_string(port)},
                      log) ||
        !server.WaitUntilListening(port)) {
      fail("the server did not start; see " + log);
    }
    lists[withLong] = measure(port, "/explore/projects");
    // Asked after the list on the same server, so its first time is that of a process that has
    // already given 51 answers.
    if (withLong) dashboard[1] = measure(port, "/bench%20owner/Wide%20table/dashboard/");
    // The server is stopped and waited for before the next round, so that two never run side by
    // side and disturb the times.
    server.Signal(SIGTERM);
    server.Wait();
  }
  std::printf("%-52s %10s %10s %10s\n", "answer", "first ms", "median ms", "bytes");
  // In the order of lists: entry 0 without the long description, entry 1 with it.
  const char* names[] = {"/explore/projects, 50 short descriptions", "/explore/projects, and one of 530 KiB"};
  for (int i = 0; i < 2; ++i) {
    std::printf("%-52s %10.1f %10.2f %10zu\n", names[i], lists[i].first, lists[i].median, lists[i].bytes);
  }
  std::printf("%-52s %10.1f %10.2f %10zu\n", "dashboard showing the 530 KiB description", dashboard[1].first,
              dashboard[1].median, dashboard[1].bytes);
  std::printf("with the long description / without: %.2f× (median), %.2f× (first answer); aim: at most 3×\n",
              lists[1].median / lists[0].median, lists[1].first / lists[0].first);
  fs::remove_all(work);
  return 0;
}
