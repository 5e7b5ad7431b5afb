// How the heavy answers are shared between clients, through the real
// program over the generated public project (answers/generated_project.h)
// and a second project of one case beside it:
//
//   flood   320 loops of one client (127.0.0.1) on the generated project's
//           dashboard; meanwhile another client (127.0.0.2) reads the
//           dashboard and the case list of the one-case project, each on a
//           kept-alive connection of its own, beside the same probes on the
//           idle server just before; every probe answer must be a 200
//   member  one member's 64 parallel loops of heavy answers (the export,
//           the JSON lists, the dashboard, the case list) on the generated
//           project: how many are answered, how many told to come back
//           (503), and the server's resident memory at its peak
//
//   bench_heavy_share [scale (16)] [work folder] [seconds (10)] [runs]
//
// runs: a comma-separated list of the names above; both by default. The
// generated project is kept in the work folder (by default
// /tmp/vnx-answers-<scale>, shared with bench_answers); the server reads a
// copy of its data with the small project added. VNX_BENCH_BINARY names
// another build of the program to measure (an earlier one, say);
// VNX_BENCH_FLOOD_PAUSE_MS how long a loop of the flood pauses after a 503
// (5 ms by default; 1000 for clients that heed "Retry-After" in part). The
// loops of the flood run in this process, on the same machine: where its
// cores are few or shared, their own load counts in the other client's
// times, unless VNX_BENCH_SERVER_CPUS and VNX_BENCH_CLIENT_CPUS pin the
// server, the loops and the probes to cores of their own (attack/cpus.h).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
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
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "answers/generated_project.h"
#include "attack/cpus.h"
#include "attack/peers.h"
#include "cmd/vnx/server_process.h"
#include "platform/http/server.h"
#include "platform/http/values.h"

namespace {

namespace fs = std::filesystem;
namespace base = vnx::platform::base;
using vnx::bench::generated::fail;
using vnx::bench::generated::must;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kBase = "/bench%20owner/Generated";
const std::string kSmall = "/bench%20owner/Small";
const char* kSmallProject = "Small";

double since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

using vnx::bench::ProcessStatus;
using vnx::bench::ResetPeakMemory;

// A connection from the given loopback address, its waits bounded.
int connectFrom(const char* from, int port) {
  const int fd = vnx::bench::ConnectFrom(from, port);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// A kept-alive connection from one address; reads whole answers, with a
// Content-Length or chunked. Every wait is bounded: a server that does not
// answer counts as a failure (status 0), not a hang.
class client {
 public:
  client(const char* from, int port, std::string cookie) : from_(from), port_(port), cookie_(std::move(cookie)) {}
  ~client() { close(); }

  int Get(const std::string& target) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd_ < 0;
      if (fresh && (fd_ = connectFrom(from_, port_)) < 0) return 0;
      std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", target, port_);
      if (!cookie_.empty()) req += "Cookie: " + cookie_ + "\r\n";
      req += "\r\n";
      if (int s = exchange(req); s > 0) return s;
      close();
      if (!fresh) continue;
      return 0;
    }
    return 0;
  }

 private:
  int exchange(const std::string& req) {
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return 0;
    }
    const int code = std::atoi(buffer_.c_str() + 9);
    const std::string head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    const bool closes = head.find("\r\nConnection: close") != std::string::npos;
    if (auto at = head.find("\r\nContent-Length: "); at != std::string::npos) {
      const std::size_t length = std::stoul(head.substr(at + 18));
      while (buffer_.size() < length) {
        if (!receive()) return 0;
      }
      buffer_.erase(0, length);
    } else if (head.find("\r\nTransfer-Encoding: chunked") != std::string::npos) {
      for (;;) {
        std::size_t line;
        while ((line = buffer_.find("\r\n")) == std::string::npos) {
          if (!receive()) return 0;
        }
        const std::size_t size = std::stoul(buffer_.substr(0, line), nullptr, 16);
        while (buffer_.size() < line + 2 + size + 2) {
          if (!receive()) return 0;
        }
        buffer_.erase(0, line + 2 + size + 2);
        if (size == 0) break;
      }
    }
    if (closes) close();
    return code;
  }
  bool receive() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  const char* from_;
  int port_;
  std::string cookie_;
  int fd_ = -1;
  std::string buffer_;
};

struct figures {
  std::size_t count = 0, failed = 0;
  double p50 = 0, p99 = 0, max = 0;
};
figures figuresOf(std::vector<double> ms, std::size_t failed) {
  figures f;
  f.count = ms.size() + failed;
  f.failed = failed;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.p50 = ms[ms.size() / 2];
  f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  f.max = ms.back();
  return f;
}
std::string show(const figures& f) {
  return fmt::format("p50 {:7.2f}  p99 {:7.2f}  max {:8.2f} ms  ({} answers, {} not 200)", f.p50, f.p99, f.max, f.count,
                     f.failed);
}

// Asks for the target again and again from one address for the time, a
// pause between; the times of the 200s and the count of the others.
figures probeFor(const char* from, int port, const std::string& cookie, const std::string& target,
                 std::chrono::milliseconds length) {
  vnx::bench::PinForProbes();
  client c(from, port, cookie);
  std::vector<double> ms;
  std::size_t failed = 0;
  const auto until = Clock::now() + length;
  while (Clock::now() < until) {
    const auto start = Clock::now();
    const int s = c.Get(target);
    if (s == 200) {
      ms.push_back(since(start));
    } else {
      ++failed;
    }
    std::this_thread::sleep_for(20ms);
  }
  return figuresOf(std::move(ms), failed);
}

// The two probes of the other client at once, for the time.
std::pair<figures, figures> otherClient(int port, std::chrono::milliseconds length) {
  std::pair<figures, figures> out;
  std::thread dashboard([&] { out.first = probeFor("127.0.0.2", port, "", kSmall + "/dashboard/", length); });
  std::thread cases([&] { out.second = probeFor("127.0.0.2", port, "", kSmall + "/testcases/", length); });
  dashboard.join();
  cases.join();
  return out;
}

void flood(int port, pid_t pid, std::chrono::milliseconds length, std::chrono::milliseconds pause) {
  std::printf(
      "== flood: 320 loops of 127.0.0.1 on %s/dashboard/, each pausing %lld ms after a 503; 127.0.0.2 "
      "reads the one-case project\n",
      kBase.c_str(), static_cast<long long>(pause.count()));
  auto idle = otherClient(port, std::min<std::chrono::milliseconds>(length, 5s));
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> answered{0}, busy{0}, other{0};
  std::vector<std::thread> loops;
  for (int i = 0; i < 320; ++i) {
    loops.emplace_back([&] {
      client c("127.0.0.1", port, "");
      while (!stop) {
        const int s = c.Get(kBase + "/dashboard/");
        if (s == 200) {
          ++answered;
        } else if (s == 503) {
          ++busy;
          std::this_thread::sleep_for(pause);
        } else {
          ++other;
        }
      }
    });
  }
  std::this_thread::sleep_for(1s);  // the flood under way
  ResetPeakMemory(pid);
  auto attacked = otherClient(port, length);
  stop = true;
  for (auto& t : loops) t.join();
  std::printf("   dashboard  idle     %s\n", show(idle.first).c_str());
  std::printf("   dashboard  flooded  %s   p99 %.1f× idle\n", show(attacked.first).c_str(),
              idle.first.p99 > 0 ? attacked.first.p99 / idle.first.p99 : 0.0);
  std::printf("   case list  idle     %s\n", show(idle.second).c_str());
  std::printf("   case list  flooded  %s   p99 %.1f× idle\n", show(attacked.second).c_str(),
              idle.second.p99 > 0 ? attacked.second.p99 / idle.second.p99 : 0.0);
  std::printf("   the flood: %zu answered, %zu told to come back (503), %zu other; server peak %.0f MiB\n",
              answered.load(), busy.load(), other.load(), ProcessStatus(pid, "VmHWM") / 1024.0);
  std::fflush(stdout);
}

void member(int port, pid_t pid, const std::string& cookie, std::chrono::milliseconds length) {
  std::printf("== member: one member's 64 parallel loops of heavy answers on %s\n", kBase.c_str());
  const std::vector<std::string> heavy = {kBase + "/dashboard/", kBase + "/testcases/", kBase + "/testcases/json",
                                          kBase + "/testsequences/json", kBase + "/protocols/testcases/"};
  ResetPeakMemory(pid);
  const long before = ProcessStatus(pid, "VmRSS");
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> answered{0}, busy{0}, other{0};
  std::atomic<long> most{0};
  std::thread sampler([&] {
    while (!stop) {
      most = std::max(most.load(), ProcessStatus(pid, "VmRSS"));
      std::this_thread::sleep_for(50ms);
    }
  });
  std::vector<std::thread> loops;
  for (int i = 0; i < 64; ++i) {
    loops.emplace_back([&, i] {
      client c("127.0.0.3", port, cookie);
      for (std::size_t n = static_cast<std::size_t>(i); !stop; ++n) {
        const int s = c.Get(heavy[n % heavy.size()]);
        if (s == 200) {
          ++answered;
        } else if (s == 503) {
          ++busy;
          std::this_thread::sleep_for(5ms);
        } else {
          ++other;
        }
      }
    });
  }
  std::this_thread::sleep_for(length);
  stop = true;
  for (auto& t : loops) t.join();
  sampler.join();
  std::printf("   %zu answered, %zu told to come back (503), %zu other\n", answered.load(), busy.load(), other.load());
  std::printf("   resident: %.0f MiB before, %.0f MiB at the most sampled, %.0f MiB peak\n", before / 1024.0,
              most.load() / 1024.0, ProcessStatus(pid, "VmHWM") / 1024.0);
  std::fflush(stdout);
}

// The generated data with a public project of one case beside it.
void addSmallProject(const fs::path& data) {
  namespace store = vnx::store;
  base::ScopedLogCapture quiet;
  auto engine = store::openDatabase(data.string(), VNX_SOURCE_DIR);
  if (!engine) fail("database: " + engine.Err().Message());
  store::usersSQL users(*engine);
  store::projectsSQL projects(*engine);
  store::casesSQL cases(*engine);
  auto owner = users.Get(vnx::domain::id::ActorID(vnx::bench::generated::kOwner));
  if (!owner.Ok() || !owner->has_value()) fail("the bench owner is missing");
  const vnx::domain::id::ActorID ownerID = (*owner)->ID();
  auto project = vnx::domain::project::NewProject(kSmallProject, ownerID, "One case.",
                                                  vnx::domain::visibility::Visibility::Public);
  project.AddMember(ownerID, "Owner");
  must(projects.Add(project), "small project");
  must(cases.Add(vnx::bench::generated::makeCase("Only case", 1, project, {"smoke", "Run first", "aa3311"})),
       "small case");
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 16;
  if (scale <= 0) fail("usage: bench_heavy_share [scale] [work folder] [seconds] [runs]");
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / fmt::format("vnx-answers-{}", scale);
  const auto length = std::chrono::milliseconds(1000 * (argc > 3 ? std::max(1, std::atoi(argv[3])) : 10));
  const std::string wanted = argc > 4 ? argv[4] : "";
  auto runs = [&](std::string_view name) { return wanted.empty() || wanted.find(name) != std::string::npos; };
  vnx::bench::EnsureGeneratedProject(work, scale, "bench_heavy_share");
  vnx::platform::http::RaiseDescriptorLimit();
  ::signal(SIGPIPE, SIG_IGN);

  const fs::path data = work / "heavy-share-data";
  fs::remove_all(data);
  fs::copy(work / "data", data, fs::copy_options::recursive);
  addSmallProject(data);

  const int port = FreePort();
  const char* binary = std::getenv("VNX_BENCH_BINARY");
  const std::string log = (work / "heavy-share-server.log").string();
  vnx::bench::PinForServer();
  ChildProcess server;
  if (!server.Start(binary != nullptr ? binary : VNX_BINARY,
                    {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", data.string(), "-host",
                     "127.0.0.1", "-port", std::to_string(port)},
                    log) ||
      !server.WaitUntilListening(port)) {
    fail("the server did not start; see " + log);
  }
  vnx::bench::PinForClients();
  std::string cookie;
  {
    vnx::cmd::testing::Client c(port);
    namespace http = vnx::platform::http;
    auto a = c.Send("POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                    fmt::format("inputIdentifier={}&inputPassword={}", http::QueryEscape(vnx::bench::generated::kOwner),
                                http::QueryEscape(vnx::bench::generated::kOwnerPassword)));
    if (!a || a->status != 200) fail("the owner could not sign in");
    const std::string set = a->Header("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
  }
  {
    client warm("127.0.0.1", port, cookie);
    for (const std::string& target : {kBase + "/dashboard/", kSmall + "/dashboard/", kSmall + "/testcases/"}) {
      if (warm.Get(target) != 200) fail("no 200 for " + target);
    }
  }
  std::printf("== %d× project; the server %s, %ld threads, %.0f MiB resident\n", scale,
              binary != nullptr ? binary : "of this build", ProcessStatus(server.Pid(), "Threads"),
              ProcessStatus(server.Pid(), "VmRSS") / 1024.0);
  const char* pauseAfterBusy = std::getenv("VNX_BENCH_FLOOD_PAUSE_MS");
  const auto pause = std::chrono::milliseconds(pauseAfterBusy != nullptr ? std::atoi(pauseAfterBusy) : 5);
  if (runs("flood")) flood(port, server.Pid(), length, pause);
  if (runs("member")) member(port, server.Pid(), cookie, length);
  server.Signal(SIGTERM);
  server.Wait();
  fs::remove_all(data);
  return 0;
}
