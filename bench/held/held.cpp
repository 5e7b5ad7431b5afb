// What clients can make the real program hold, on a fresh data folder with
// one user, a private project with a test case (for protocol saves and
// PDFs) and a public project of 1,000 cases of 16 KB (an export of 17 MB):
//
// 1. Visitors on the three routes that take a file, each declaring 60 MiB
//    and sending what the server takes of it.
// 2. Visitors each sending all but 1 KiB of the 4 MiB that every route
//    takes, then waiting.
// 3. Downloads whose clients read the first 4 KiB and stop, half of them
//    exports and half protocol PDFs, while 8 clients save protocols for
//    10 s (each protocol with a comment of 32 KiB, so that the WAL grows);
//    then the downloads are dropped and the savers go on for 2 s.
//
// Reports the server's resident memory (VmRSS, and its peak VmHWM, from
// /proc) before and while the visitors hold their bodies, how they were
// answered and how long the longest waited; and the WAL's size while the
// downloads wait and after they are gone.
//
//   bench_held [visitors (200)] [stalled downloads (40)]
//
// VNX_BENCH_BINARY names another build of the program to measure (an
// earlier one, say).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd/vnx/server_process.h"
#include "platform/orm/engine.h"

namespace {

namespace fs = std::filesystem;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::Client;
using vnx::cmd::testing::ConnectLoopback;
using vnx::cmd::testing::ExecutionFixture;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kExportCases = 1000;
constexpr std::size_t kCaseBytes = 16 * 1024;
constexpr const char* kExportProject = "Exported";

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

std::string Memory(pid_t pid) {
  return fmt::format("VmRSS {:.1f} MiB, VmHWM {:.1f} MiB", StatusKiB(pid, "VmRSS") / 1024.0,
                     StatusKiB(pid, "VmHWM") / 1024.0);
}

double MiB(std::uintmax_t bytes) { return static_cast<double>(bytes) / kMiB; }

std::uintmax_t WalBytes(const std::string& data) {
  std::error_code ec;
  const auto size = fs::file_size(fs::path(data) / (std::string(vnx::store::kDatabaseFileName) + "-wal"), ec);
  return ec ? 0 : size;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "held: %s\n", why.c_str());
  return 1;
}

// One client that sends a head and up to `send` bytes of its body, then
// waits for the answer or the end of the connection; its status (0: cut
// without an answer, -1: no connection) and how long it waited.
struct Visit {
  int status = -1;
  double waitedSeconds = 0;
};

Visit SendAndWait(int port, const std::string& head, std::size_t send, std::atomic<int>& sent) {
  Visit v;
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    ++sent;
    return v;
  }
  std::string data = head;
  const std::string piece(64 * 1024, 'x');
  bool open = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  for (std::size_t done = 0; open && done < send;) {
    const std::size_t n = std::min(piece.size(), send - done);
    const ssize_t w = ::send(fd, piece.data(), n, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ++sent;
  const auto began = Clock::now();
  std::string answer;
  char buffer[4096];
  for (ssize_t n; answer.size() < 12 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  v.waitedSeconds = std::chrono::duration<double>(Clock::now() - began).count();
  v.status = answer.size() >= 12 ? std::atoi(answer.c_str() + 9) : 0;
  ::close(fd);
  return v;
}

// `count` visitors at once, each given its head and body size; prints the
// memory once all have sent what they could, and how they were answered.
void Visitors(const ChildProcess& server, int port, int count, const std::string& what,
              const std::function<std::pair<std::string, std::size_t>(int)>& request) {
  std::atomic<int> sent{0};
  std::vector<Visit> visits(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  const auto began = Clock::now();
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      auto [head, bytes] = request(i);
      visits[static_cast<std::size_t>(i)] = SendAndWait(port, head, bytes, sent);
    });
  }
  while (sent < count && Clock::now() - began < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // What the server reads of the bodies arrives a moment after the client
  // sent it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("  %s, %d sent what they could: server %s\n", what.c_str(), count, Memory(server.Pid()).c_str());
  for (auto& t : threads) t.join();
  std::map<int, int> statuses;
  double longest = 0;
  for (const Visit& v : visits) {
    ++statuses[v.status];
    longest = std::max(longest, v.waitedSeconds);
  }
  std::string answered;
  for (const auto& [status, n] : statuses) {
    answered += fmt::format("{}{} x {}", answered.empty() ? "" : ", ", n,
                            status == 0  ? std::string("cut")
                            : status < 0 ? std::string("no connection")
                                         : std::to_string(status));
  }
  std::printf("  answered: %s; the longest waited %.1f s; server now %s\n", answered.c_str(), longest,
              Memory(server.Pid()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is made: a run cut short still shows its figures.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int visitors = argc > 1 ? std::atoi(argv[1]) : 200;
  const int downloads = argc > 2 ? std::atoi(argv[2]) : 40;
  if (visitors <= 0 || downloads <= 0) return Fail("usage: bench_held [visitors] [stalled downloads]");

  const fs::path dir = fs::temp_directory_path() / ("vnx-held-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const std::string data = (dir / "data").string();
  const std::string log = (dir / "server.log").string();

  const ExecutionFixture fixture;
  if (auto r = fixture.Store(data, VNX_SOURCE_DIR); !r) return Fail(r.Err().Message());
  {
    auto e = vnx::platform::orm::Engine::Open(data + "/" + vnx::store::kDatabaseFileName);
    if (!e) return Fail(e.Err().Message());
    namespace domain = vnx::domain;
    auto p = domain::project::NewProject(kExportProject, domain::id::ActorID(fixture.user), "Exported whole",
                                         domain::visibility::Visibility::Public);
    p.AddMember(domain::id::ActorID(fixture.user), "Owner");
    if (auto r = vnx::store::projectsSQL(*e).Add(p); !r) return Fail(r.Err().Message());
    vnx::store::casesSQL cases(*e);
    for (int i = 0; i < kExportCases; ++i) {
      auto c = domain::test::NewTestCase(fmt::format("Case {:04}", i),
                                         {.Description = std::string(kCaseBytes, static_cast<char>('a' + i % 26))}, {},
                                         p.ID());
      if (auto r = cases.Add(c); !r) return Fail(r.Err().Message());
    }
  }

  const int port = FreePort();
  ChildProcess server;
  const char* binary = std::getenv("VNX_BENCH_BINARY") ? std::getenv("VNX_BENCH_BINARY") : VNX_BINARY;
  if (!server.Start(binary,
                    {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", data, "-host",
                     "127.0.0.1", "-port", std::to_string(port)},
                    log) ||
      !server.WaitUntilListening(port)) {
    return Fail("the server did not start; see " + log);
  }
  std::string cookie;
  {
    Client client(port);
    cookie = fixture.SignIn(client);
    if (cookie.empty()) return Fail("signing in failed");
    auto saved = client.Send("POST", fixture.ExecutePath(),
                             {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}},
                             fixture.FinalStepForm("first"));
    if (!saved || saved->status != 303) return Fail("the first protocol was not saved");
  }
  std::printf("server started: %s; WAL %.1f MiB\n", Memory(server.Pid()).c_str(), MiB(WalBytes(data)));

  auto head = [&](const std::string& target, std::size_t declared) {
    return fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: {}\r\n\r\n",
        target, port, declared);
  };
  const std::string fileRoutes[] = {"/projects/save",
                                    fmt::format("/{}/{}/settings/project", fixture.user, fixture.project),
                                    fixture.ExecutePath() + "/upload"};
  std::printf("1. visitors declaring 60 MiB on the routes that take a file:\n");
  Visitors(server, port, visitors, "visitors",
           [&](int i) { return std::make_pair(head(fileRoutes[i % 3], 60 * kMiB), std::size_t{60 * kMiB}); });
  std::printf("2. visitors sending 4 MiB less 1 KiB of 4 MiB to /signin, then waiting:\n");
  Visitors(server, port, visitors, "visitors",
           [&](int) { return std::make_pair(head("/signin", 4 * kMiB), 4 * kMiB - 1024); });

  std::printf("3. %d downloads that stop reading (half exports, half PDFs) while 8 clients save protocols:\n",
              downloads);
  std::vector<int> stalled;
  for (int i = 0; i < downloads; ++i) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) continue;
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = i % 2 == 0
                                    ? fmt::format(
                                          "POST /{}/{}/settings/project/export HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                          "Content-Length: 0\r\n\r\n",
                                          fixture.user, kExportProject, port)
                                    : fmt::format(
                                          "POST /{}/{}/protocols/testcases/{}/1/pdf HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                          "Cookie: {}\r\nContent-Length: 0\r\n\r\n",
                                          fixture.user, fixture.project, fixture.testcase, port, cookie);
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    (void)::recv(fd, buffer, sizeof buffer, 0);
    stalled.push_back(fd);
  }
  std::atomic<long> saves{0};
  const std::string padding(32 * 1024, 'p');
  auto saveFor = [&](std::chrono::seconds span) {
    const auto until = Clock::now() + span;
    std::vector<std::thread> savers;
    for (int c = 0; c < 8; ++c) {
      savers.emplace_back([&, c] {
        Client client(port);
        for (int n = 0; Clock::now() < until; ++n) {
          auto a = client.Send("POST", fixture.ExecutePath(),
                               {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}},
                               fixture.FinalStepForm(fmt::format("saver {} save {} {}", c, n, padding)));
          if (a && a->status == 303) ++saves;
        }
      });
    }
    std::uintmax_t largest = 0;
    while (Clock::now() < until) {
      largest = std::max(largest, WalBytes(data));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& t : savers) t.join();
    return std::max(largest, WalBytes(data));
  };
  const std::uintmax_t during = saveFor(std::chrono::seconds(10));
  std::printf("  %ld protocols saved; the WAL reached %.1f MiB while the downloads waited; server %s\n", saves.load(),
              MiB(during), Memory(server.Pid()).c_str());
  for (int fd : stalled) ::close(fd);
  saves = 0;
  const std::uintmax_t later = saveFor(std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  {
    // A request that reads the database gives the server its next look at
    // the WAL.
    Client client(port);
    (void)client.Send("GET", fmt::format("/{}/{}/testcases/", fixture.user, fixture.project), {{"Cookie", cookie}});
  }
  std::printf("  downloads dropped, %ld more saves: the WAL reached %.1f MiB, and is %.1f MiB after\n", saves.load(),
              MiB(later), MiB(WalBytes(data)));

  server.Signal(SIGTERM);
  server.Wait();
  return 0;
}
