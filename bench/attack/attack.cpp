// What one visitor can do to everybody else, through the real program over
// the generated public project (answers/generated_project.h). Each attack
// runs for a bounded time while a probe (the signed-in owner reading a
// case page, and a static file, each on a kept-alive connection of its
// own) measures what the others get, beside the same probe on the idle
// server just before; the server's descriptors, threads and memory are
// sampled from /proc meanwhile.
//
//   reset-loop        one anonymous client asks for the streamed JSON lists
//                     and resets each connection right after sending, as
//                     fast as it can, for 20 s; then how soon the page is
//                     answered as fast as when idle again
//   dropped-lists     64 clients each read 64 KiB of a streamed list and
//                     reset, again and again, for 20 s
//   heavy-clients     96 clients ask for the dashboard back to back for 20 s
//   dropped-answers   32 clients each ask for the dashboard or the export
//                     (signed in), read 64 KiB of it and reset, again and
//                     again, for 20 s: the probes' longest answer shows
//                     whether a network thread stalls on what the dropped
//                     answers leave behind
//   slow-readers      512 clients ask for a streamed list and read nothing
//   small-bodies      6,000 connections each send 65,000 of a declared 65,536
//                     bytes and stall
//   trickle           one body trickled a byte every 2 s: how soon it is cut
//   idle-connections  as many idle connections as the descriptors allow
//                     (20,000 at the most), then a new client
//   forwarded-signin  behind the trusted proxy (the server runs with
//                     -trusted-proxies 127.0.0.1): 25 failed sign-ins of one
//                     forwarded client, then the right password of another
//                     and of the first; then forged X-Forwarded-For headers
//                     from a peer not trusted
//   promised-bodies   64 connections each promise a 4 MiB body and send
//                     none, opened again whenever cut, for 20 s, while
//                     another client posts small bodies
//   refused-uploads   200 clients send 64 MiB uploads that are refused (one
//                     byte over the limit), again and again, for 20 s
//   unfinished-headers 4,000 connections each send 64,000 bytes of a header
//                     and stall
//   slow-download     the project's export read at 100 KiB/s for its first
//                     20 MB (the rest at once) while 512 clients hold
//                     streamed lists unread
//   two-hosts         a request with two Host headers
//
//   bench_attack [scale (4)] [work folder] [attacks]
//
// attacks: a comma-separated list of the names above; all by default. The
// generated project is kept in the work folder (by default
// /tmp/vnx-answers-<scale>, shared with bench_answers). VNX_BENCH_BINARY
// names another build of the program to measure (an earlier one, say).
// VNX_BENCH_SERVER_CPUS, VNX_BENCH_CLIENT_CPUS and VNX_BENCH_PROBE_CPUS pin the server, the
// attacks and the probes to cores of their own (attack/cpus.h), so that
// the figures show the server's cost rather than the attacking clients':
//
//   VNX_BENCH_SERVER_CPUS=0-5 VNX_BENCH_PROBE_CPUS=6-7 VNX_BENCH_CLIENT_CPUS=8-15 bench_attack 16

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
using vnx::bench::generated::fail;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::ConnectLoopback;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kBase = "/bench%20owner/Generated";
const std::string kCasePage = kBase + "/testcases/Case%2000001/";
const std::string kStaticFile = "/static/js/modules/forms.js";
const std::vector<std::string> kStreamedLists = {kBase + "/testcases/json", kBase + "/testsequences/json",
                                                 kBase + "/protocols/testcases/"};

double since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

using vnx::bench::ConnectFrom;
using vnx::bench::ProcessStatus;
using vnx::bench::ResetPeakMemory;

long descriptors(pid_t pid) {
  long n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 2;
}

void setTimeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
bool sendAll(int fd, std::string_view data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}
// Closes with a reset, as a client that gives up does.
void reset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}
std::string request(int port, const std::string& method, const std::string& target, const std::string& extra = "") {
  return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", method, target, port, extra);
}

// A kept-alive connection that answers with a Content-Length, every wait
// bounded: a server that does not answer counts as a failure, not a hang.
class timedClient {
 public:
  timedClient(int port, std::string cookie) : port_(port), cookie_(std::move(cookie)) {}
  ~timedClient() { close(); }

  // The status, 0 when nothing whole came back in time.
  int Get(const std::string& target) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd_ < 0;
      if (fresh) {
        fd_ = ConnectLoopback(port_);
        if (fd_ < 0) return 0;
        setTimeouts(fd_, 10s);
      }
      const std::string extra = cookie_.empty() ? "" : "Cookie: " + cookie_ + "\r\n";
      if (int status = exchange(request(port_, "GET", target, extra)); status > 0) return status;
      close();
      if (fresh) return 0;
    }
    return 0;
  }

 private:
  int exchange(const std::string& req) {
    if (!sendAll(fd_, req)) return 0;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return 0;
    }
    const int status = std::atoi(buffer_.c_str() + 9);
    std::size_t length = 0;
    // An answer without a length (a streamed one) is not read: the
    // connection is closed after its head.
    bool closes = true;
    if (auto at = buffer_.find("\r\nContent-Length: "); at != std::string::npos && at < end) {
      length = std::stoul(buffer_.substr(at + 18));
      closes = buffer_.find("\r\nConnection: close") < end;
    }
    while (buffer_.size() < end + 4 + length) {
      if (!receive()) return 0;
    }
    buffer_.erase(0, end + 4 + length);
    if (closes) close();
    return status;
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

  int port_;
  std::string cookie_;
  int fd_ = -1;
  std::string buffer_;
};

// One answer a probe got: when it was asked (ms since the probe began),
// how long it took, and whether it was a 200.
struct sample {
  double at = 0;
  double ms = 0;
  bool ok = false;
};

// Asks for one target again and again on a connection of its own until
// stopped.
class probe {
 public:
  probe(int port, std::string cookie, std::string target)
      : client_(port, std::move(cookie)), target_(std::move(target)) {
    thread_ = std::thread([this] { run(); });
  }
  ~probe() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double Now() const { return since(began_); }
  // The samples asked for in [from, to).
  std::vector<sample> Between(double from, double to) {
    std::lock_guard lock(mu_);
    std::vector<sample> out;
    for (const sample& s : samples_) {
      if (s.at >= from && s.at < to) out.push_back(s);
    }
    return out;
  }

 private:
  void run() {
    vnx::bench::PinForProbes();
    while (!stop_) {
      const double at = Now();
      const auto start = Clock::now();
      const int status = client_.Get(target_);
      sample s{at, since(start), status == 200};
      {
        std::lock_guard lock(mu_);
        samples_.push_back(s);
      }
      // About a hundred a second: enough for a p99, too few to load the
      // server themselves.
      std::this_thread::sleep_for(10ms);
    }
  }

  timedClient client_;
  std::string target_;
  const Clock::time_point began_ = Clock::now();
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<sample> samples_;
  std::thread thread_;
};

struct figures {
  std::size_t count = 0, failed = 0;
  double p50 = 0, p99 = 0, max = 0;
};
figures figuresOf(const std::vector<sample>& samples) {
  figures f;
  std::vector<double> ms;
  for (const sample& s : samples) {
    if (s.ok) {
      ms.push_back(s.ms);
    } else {
      ++f.failed;
    }
  }
  f.count = samples.size();
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.p50 = ms[ms.size() / 2];
  f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  f.max = ms.back();
  return f;
}
std::string show(const figures& f) {
  return fmt::format("p50 {:7.2f}  p99 {:7.2f}  max {:8.2f} ms  ({} answers, {} failed)", f.p50, f.p99, f.max, f.count,
                     f.failed);
}

// The server's descriptors, threads and resident memory, sampled ten times
// a second while an attack runs; the most seen.
class monitor {
 public:
  explicit monitor(pid_t pid) : pid_(pid) {
    ResetPeakMemory(pid_);
    thread_ = std::thread([this] {
      while (!stop_) {
        fds_ = std::max(fds_.load(), descriptors(pid_));
        threads_ = std::max(threads_.load(), ProcessStatus(pid_, "Threads"));
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~monitor() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string Show() const {
    return fmt::format("server at most: {} descriptors, {} threads, {:.0f} MiB resident (peak)", fds_.load(),
                       threads_.load(), ProcessStatus(pid_, "VmHWM") / 1024.0);
  }

 private:
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<long> fds_{0};
  std::atomic<long> threads_{0};
  std::thread thread_;
};

struct bench {
  int port = 0;
  pid_t pid = 0;
  std::string cookie;

  // The probes of the page and the file idle for `idle`, under the attack
  // for as long as it runs, and for `after` once it has ended; printed side
  // by side. The recovery is how long after the attack the last page
  // answer slower than five times the idle p99 came.
  void underAttack(const std::string& name, std::chrono::milliseconds idle, std::chrono::milliseconds after,
                   const std::function<void()>& attack) {
    std::printf("== %s\n", name.c_str());
    probe page(port, cookie, kCasePage);
    probe file(port, "", kStaticFile);
    std::this_thread::sleep_for(idle);
    const double from = page.Now();
    monitor m(pid);
    attack();
    const double to = page.Now();
    m.Stop();
    std::this_thread::sleep_for(after);
    page.Stop();
    file.Stop();
    const figures pageIdle = figuresOf(page.Between(0, from));
    const figures fileIdle = figuresOf(file.Between(0, from));
    const figures pageAttacked = figuresOf(page.Between(from, to));
    const figures fileAttacked = figuresOf(file.Between(from, to));
    double recovered = 0;
    for (const sample& s : page.Between(to, 1e12)) {
      if (!s.ok || s.ms > 5 * pageIdle.p99) recovered = s.at + s.ms - to;
    }
    std::printf("   case page    idle     %s\n", show(pageIdle).c_str());
    std::printf("   case page    attacked %s   p99 %.1f× idle\n", show(pageAttacked).c_str(),
                pageIdle.p99 > 0 ? pageAttacked.p99 / pageIdle.p99 : 0.0);
    std::printf("   static file  idle     %s\n", show(fileIdle).c_str());
    std::printf("   static file  attacked %s   p99 %.1f× idle\n", show(fileAttacked).c_str(),
                fileIdle.p99 > 0 ? fileAttacked.p99 / fileIdle.p99 : 0.0);
    std::printf("   the page as fast as idle again %.0f ms after the attack; %s\n", recovered, m.Show().c_str());
    std::fflush(stdout);
  }
};

// Runs `clients` threads of `loop` until the time is up; each loop turn
// gives whether it counts.
std::size_t runFor(std::chrono::milliseconds length, int clients, const std::function<bool(int client)>& loop) {
  std::atomic<std::size_t> turns{0};
  const auto until = Clock::now() + length;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (Clock::now() < until) {
        if (loop(c)) ++turns;
      }
    });
  }
  for (auto& t : threads) t.join();
  return turns;
}

void resetLoop(bench& b) {
  std::size_t sent = 0;
  b.underAttack("reset-loop: one anonymous client asks for streamed lists and resets at once, 20 s", 5s, 5s, [&] {
    sent = runFor(20s, 1, [&](int) {
      const int fd = ConnectLoopback(b.port);
      if (fd < 0) return false;
      const bool ok = sendAll(fd, request(b.port, "GET", kStreamedLists[sent % kStreamedLists.size()]));
      reset(fd);
      return ok;
    });
  });
  std::printf("   the loop sent %zu requests (%.0f a second)\n", sent, sent / 20.0);
}

// Reads up to `bytes` of the answer; false when the connection failed first.
bool readSome(int fd, std::size_t bytes) {
  char chunk[65536];
  for (std::size_t got = 0; got < bytes;) {
    const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, bytes - got), 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void droppedLists(bench& b) {
  std::size_t dropped = 0;
  b.underAttack("dropped-lists: 64 clients read 64 KiB of a streamed list and reset, 20 s", 5s, 3s, [&] {
    dropped = runFor(20s, 64, [&](int c) {
      const int fd = ConnectLoopback(b.port);
      if (fd < 0) return false;
      setTimeouts(fd, 10s);
      const bool ok = sendAll(fd, request(b.port, "GET", kStreamedLists[static_cast<std::size_t>(c) % 3])) &&
                      readSome(fd, 64 * 1024);
      reset(fd);
      return ok;
    });
  });
  std::printf("   %zu lists dropped after 64 KiB\n", dropped);
}

void heavyClients(bench& b) {
  std::atomic<std::size_t> ok{0}, busy{0};
  b.underAttack("heavy-clients: 96 clients ask for the dashboard back to back, 20 s", 5s, 3s, [&] {
    runFor(20s, 96, [&](int) {
      timedClient c(b.port, "");
      const int status = c.Get(kBase + "/dashboard/");
      if (status == 200) ++ok;
      if (status == 503) ++busy;
      return status == 200;
    });
  });
  std::printf("   %zu dashboards answered, %zu told to come back (503)\n", ok.load(), busy.load());
}

void slowReaders(bench& b) {
  std::vector<int> readers;
  const long rssBefore = ProcessStatus(b.pid, "VmRSS");
  b.underAttack("slow-readers: 512 clients ask for a streamed list and read nothing", 5s, 1s, [&] {
    for (int i = 0; i < 512; ++i) {
      const int fd = ConnectLoopback(b.port);
      if (fd < 0) break;
      // The smallest receive room, so that the server soon finds it full.
      int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sendAll(fd, request(b.port, "GET", kStreamedLists[static_cast<std::size_t>(i) % 3]));
      readers.push_back(fd);
    }
    std::this_thread::sleep_for(15s);
    std::printf("   with %zu readers waiting: %ld threads, %+.0f MiB resident\n", readers.size(),
                ProcessStatus(b.pid, "Threads"), (ProcessStatus(b.pid, "VmRSS") - rssBefore) / 1024.0);
  });
  // Those whose answers the server cut to bound what answers on their way
  // hold: what they got ends with the connection.
  std::size_t cut = 0;
  for (int fd : readers) {
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ++cut;
    ::close(fd);
  }
  std::printf("   %zu of the %zu answers cut to make room\n", cut, readers.size());
}

void smallBodies(bench& b) {
  constexpr int kConnections = 6000;
  std::vector<int> holding;
  std::atomic<int> refused{0};
  const long rssBefore = ProcessStatus(b.pid, "VmRSS");
  b.underAttack("small-bodies: 6,000 connections send 65,000 of a declared 65,536 bytes and stall", 5s, 1s, [&] {
    const std::string head =
        "POST /signin HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 65536\r\n\r\n";
    const std::string part(65000, 'x');
    std::mutex mu;
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < kConnections / 8; ++i) {
          const int fd = ConnectLoopback(b.port);
          if (fd < 0) return;
          setTimeouts(fd, 2s);
          if (!sendAll(fd, head) || !sendAll(fd, part)) ++refused;
          std::lock_guard lock(mu);
          holding.push_back(fd);
        }
      });
    }
    for (auto& t : senders) t.join();
    std::this_thread::sleep_for(2s);
    std::printf("   with %zu connections holding their bodies: %+.0f MiB resident, at the peak %+.0f MiB\n",
                holding.size(), (ProcessStatus(b.pid, "VmRSS") - rssBefore) / 1024.0,
                (ProcessStatus(b.pid, "VmHWM") - rssBefore) / 1024.0);
  });
  // Those the budget refused were answered 503 at once.
  int answered503 = 0;
  for (int fd : holding) {
    char head[32] = {};
    if (::recv(fd, head, sizeof head - 1, MSG_DONTWAIT) > 12 && std::string_view(head).substr(9, 3) == "503") {
      ++answered503;
    }
    ::close(fd);
  }
  std::printf("   %d of them answered 503 at once (the budget full), %d failed to send\n", answered503, refused.load());
}

void trickle(bench& b) {
  std::printf("== trickle: a body of 65,536 declared bytes, a byte every 2 s\n");
  const int fd = ConnectLoopback(b.port);
  const auto start = Clock::now();
  sendAll(fd, "POST /signin HTTP/1.1\r\nHost: t\r\nContent-Length: 65536\r\n\r\n");
  while (since(start) < 6 * 60 * 1000.0) {
    std::this_thread::sleep_for(2s);
    char c;
    if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0 || !sendAll(fd, "x")) break;
  }
  std::printf("   cut after %.1f s\n", since(start) / 1000);
  ::close(fd);
}

// The status of one request on a connection of its own (0: none in 10 s),
// and how long it took.
std::pair<int, double> once(int fd, const std::string& raw) {
  const auto start = Clock::now();
  if (fd < 0) return {0, 0};
  setTimeouts(fd, 10s);
  int status = 0;
  if (sendAll(fd, raw)) {
    std::string got;
    char chunk[4096];
    ssize_t n;
    while (got.find("\r\n") == std::string::npos && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
    }
    if (got.size() > 12) status = std::atoi(got.c_str() + 9);
  }
  ::close(fd);
  return {status, since(start)};
}

std::string signinRequest(const std::string& identifier, const std::string& password, const std::string& fields) {
  namespace http = vnx::platform::http;
  const std::string body =
      fmt::format("inputIdentifier={}&inputPassword={}", http::QueryEscape(identifier), http::QueryEscape(password));
  return fmt::format(
      "POST /signin HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n{}"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      fields, body.size(), body);
}

void forwardedSignin(bench& b) {
  namespace generated = vnx::bench::generated;
  std::printf("== forwarded-signin: behind -trusted-proxies 127.0.0.1, 25 failed sign-ins of one forwarded client\n");
  std::map<int, int> first;
  for (int i = 0; i < 25; ++i) {
    ++first[once(ConnectLoopback(b.port),
                 signinRequest(fmt::format("nobody {}", i), "guess", "X-Forwarded-For: 203.0.113.1\r\n"))
                .first];
  }
  for (const auto& [status, n] : first) std::printf("   the failing client: %d × %d\n", n, status);
  const auto [other, otherMs] =
      once(ConnectLoopback(b.port),
           signinRequest(generated::kOwner, generated::kOwnerPassword, "X-Forwarded-For: 203.0.113.2\r\n"));
  std::printf("   the owner's right password from another forwarded client: %d in %.1f ms\n", other, otherMs);
  const auto [same, sameMs] = once(ConnectLoopback(b.port), signinRequest(generated::kOwner, generated::kOwnerPassword,
                                                                          "X-Forwarded-For: 203.0.113.1\r\n"));
  std::printf("   the owner's right password from the failing client: %d in %.1f ms\n", same, sameMs);
  std::map<int, int> forged;
  for (int i = 0; i < 20; ++i) {
    ++forged[once(ConnectFrom("127.0.0.2", b.port), signinRequest(fmt::format("nobody {}", i), "guess",
                                                                  fmt::format("X-Forwarded-For: 198.51.100.{}\r\n", i)))
                 .first];
  }
  const auto [after, afterMs] =
      once(ConnectFrom("127.0.0.2", b.port),
           signinRequest(generated::kOwner, generated::kOwnerPassword, "X-Forwarded-For: 198.51.100.99\r\n"));
  std::printf("   20 failures from 127.0.0.2 (not trusted), each with another forged X-Forwarded-For:");
  for (const auto& [status, n] : forged) std::printf(" %d × %d", n, status);
  std::printf("; then its right password, forged again: %d\n", after);
  std::fflush(stdout);
}

// Probes that post a small body (a Markdown preview) on a kept-alive
// connection of its own, about a hundred a second.
class postProbe {
 public:
  explicit postProbe(int port) : port_(port) {
    thread_ = std::thread([this] { run(); });
  }
  ~postProbe() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double Now() const { return since(began_); }
  std::vector<sample> Between(double from, double to) {
    std::lock_guard lock(mu_);
    std::vector<sample> out;
    for (const sample& s : samples_) {
      if (s.at >= from && s.at < to) out.push_back(s);
    }
    return out;
  }
  std::size_t Busy() const { return busy_; }

 private:
  void run() {
    const std::string body = "text=%2A%2Ahello%2A%2A";
    const std::string raw = fmt::format(
        "POST /markdown HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
    while (!stop_) {
      const double at = Now();
      const auto [status, ms] = once(ConnectFrom("127.0.0.3", port_), raw);
      if (status == 503) ++busy_;
      {
        std::lock_guard lock(mu_);
        samples_.push_back({at, ms, status > 0 && status != 503});
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  int port_;
  const Clock::time_point began_ = Clock::now();
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> busy_{0};
  std::mutex mu_;
  std::vector<sample> samples_;
  std::thread thread_;
};

void promisedBodies(bench& b) {
  std::printf("== promised-bodies: 64 connections promise 4 MiB bodies, opened again when cut, 20 s\n");
  postProbe posts(b.port);
  std::this_thread::sleep_for(5s);
  const double from = posts.Now();
  const std::size_t busyBefore = posts.Busy();
  monitor m(b.pid);
  std::atomic<std::size_t> opened{0};
  runFor(20s, 64, [&](int) {
    const int fd = ConnectLoopback(b.port);
    if (fd < 0) return false;
    setTimeouts(fd, 1s);
    ++opened;
    sendAll(fd,
            "POST /signin HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 4194304\r\n\r\n");
    // Until it is cut, or the attack is over.
    char c;
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      const ssize_t n = ::recv(fd, &c, 1, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    ::close(fd);
    return true;
  });
  const double to = posts.Now();
  m.Stop();
  posts.Stop();
  const figures idle = figuresOf(posts.Between(0, from));
  const figures attacked = figuresOf(posts.Between(from, to));
  std::printf("   others' POSTs idle     %s\n", show(idle).c_str());
  std::printf("   others' POSTs attacked %s   p99 %.1f× idle, %zu × 503\n", show(attacked).c_str(),
              idle.p99 > 0 ? attacked.p99 / idle.p99 : 0.0, posts.Busy() - busyBefore);
  std::printf("   %zu promising connections opened; %s\n", opened.load(), m.Show().c_str());
  std::fflush(stdout);
}

void droppedAnswers(bench& b) {
  std::atomic<std::size_t> dropped{0};
  b.underAttack("dropped-answers: 32 clients read 64 KiB of the dashboard or the export and reset, 20 s", 5s, 2s, [&] {
    runFor(20s, 32, [&](int c) {
      const int fd = ConnectLoopback(b.port);
      if (fd < 0) return false;
      setTimeouts(fd, 30s);
      const std::string ask = c % 2 == 0 ? request(b.port, "GET", kBase + "/dashboard/", "Cookie: " + b.cookie + "\r\n")
                                         : fmt::format(
                                               "POST {}/settings/project/export HTTP/1.1\r\nHost: t\r\nCookie: "
                                               "{}\r\nContent-Length: 0\r\n\r\n",
                                               kBase, b.cookie);
      const bool ok = sendAll(fd, ask) && readSome(fd, 64 * 1024);
      reset(fd);
      if (ok) ++dropped;
      return ok;
    });
  });
  std::printf("   %zu answers dropped after 64 KiB\n", dropped.load());
}

void refusedUploads(bench& b) {
  std::atomic<std::size_t> refused{0};
  std::atomic<std::size_t> sentMiB{0};
  b.underAttack("refused-uploads: 200 clients send 64 MiB uploads, refused, again and again, 20 s", 5s, 2s, [&] {
    const std::string target = kBase + "/testcases/Case%2000001/execute/upload";
    const std::string piece(256 * 1024, 'u');
    runFor(20s, 200, [&](int) {
      const int fd = ConnectLoopback(b.port);
      if (fd < 0) return false;
      setTimeouts(fd, 5s);
      std::size_t sent = 0;
      if (sendAll(fd, fmt::format("POST {} HTTP/1.1\r\nHost: t\r\nCookie: {}\r\nContent-Type: "
                                  "application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n",
                                  target, b.cookie, 64 * 1024 * 1024 + 1))) {
        while (sent < 64U * 1024 * 1024 && sendAll(fd, piece)) sent += piece.size();
      }
      sentMiB += sent / (1024 * 1024);
      ++refused;
      ::close(fd);
      return true;
    });
  });
  std::printf("   %zu uploads refused; they sent %zu MiB before their connections ended (%.1f MiB each)\n",
              refused.load(), sentMiB.load(), refused ? static_cast<double>(sentMiB) / refused : 0.0);
}

void unfinishedHeaders(bench& b) {
  constexpr int kConnections = 4000;
  std::vector<int> holding;
  const long rssBefore = ProcessStatus(b.pid, "VmRSS");
  b.underAttack("unfinished-headers: 4,000 connections send 64,000 bytes of a header and stall", 5s, 1s, [&] {
    const std::string part = "GET / HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(64000, 'h');
    std::mutex mu;
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < kConnections / 8; ++i) {
          // A client of its own, not the trusted proxy (whose headers count
          // in the whole alone, its clients not known yet).
          const int fd = ConnectFrom("127.0.0.2", b.port);
          if (fd < 0) return;
          setTimeouts(fd, 2s);
          sendAll(fd, part);
          std::lock_guard lock(mu);
          holding.push_back(fd);
        }
      });
    }
    for (auto& t : senders) t.join();
    std::this_thread::sleep_for(2s);
    std::printf("   with %zu connections holding their headers: %+.0f MiB resident, at the peak %+.0f MiB\n",
                holding.size(), (ProcessStatus(b.pid, "VmRSS") - rssBefore) / 1024.0,
                (ProcessStatus(b.pid, "VmHWM") - rssBefore) / 1024.0);
  });
  int answered503 = 0;
  for (int fd : holding) {
    char head[32] = {};
    if (::recv(fd, head, sizeof head - 1, MSG_DONTWAIT) > 12 && std::string_view(head).substr(9, 3) == "503") {
      ++answered503;
    }
    ::close(fd);
  }
  std::printf("   %d of them answered 503 (the client's part full)\n", answered503);
}

void slowDownload(bench& b) {
  std::printf("== slow-download: the export read at 100 KiB/s for 20 MB, while 512 clients hold lists unread\n");
  // The export on its way first: the unread lists then fill the line of
  // the heavy answers, which the export has left.
  const int fd = ConnectLoopback(b.port);
  int room = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  setTimeouts(fd, 60s);
  const std::string target = kBase + "/settings/project/export";
  sendAll(fd, fmt::format("POST {} HTTP/1.1\r\nHost: t\r\nCookie: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                          target, b.cookie));
  char first[1];
  if (::recv(fd, first, 1, MSG_PEEK) != 1) std::printf("   the export did not begin\n");
  std::vector<int> readers;
  for (int i = 0; i < 512; ++i) {
    // Another client than the download's.
    const int r = ConnectFrom("127.0.0.2", b.port);
    if (r < 0) break;
    int small = 4096;
    ::setsockopt(r, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sendAll(r, request(b.port, "GET", kStreamedLists[static_cast<std::size_t>(i) % 3]));
    readers.push_back(r);
  }
  const auto start = Clock::now();
  std::size_t got = 0;
  std::string head;  // until its end
  std::string tail;  // the last bytes
  char chunk[64 * 1024];
  bool ended = false;
  constexpr std::size_t kSlowBytes = 20 * 1000 * 1000;
  while (true) {
    const std::size_t want = got < kSlowBytes ? 10 * 1024 : sizeof chunk;
    const ssize_t n = ::recv(fd, chunk, want, 0);
    if (n <= 0) {
      ended = n == 0;
      if (n < 0) std::printf("   the download failed: %s\n", std::strerror(errno));
      break;
    }
    got += static_cast<std::size_t>(n);
    if (head.find("\r\n\r\n") == std::string::npos) head.append(chunk, static_cast<std::size_t>(n));
    tail.append(chunk, static_cast<std::size_t>(n));
    if (tail.size() > 16) tail.erase(0, tail.size() - 16);
    // 10 KiB each tenth of a second: 100 KiB a second.
    if (got < kSlowBytes) std::this_thread::sleep_until(start + std::chrono::milliseconds(got / (10 * 1024) * 100));
  }
  if (std::getenv("VNX_BENCH_SHOW_HEAD") != nullptr) {
    std::printf("%s\n[tail %zu bytes:", head.substr(0, head.find("\r\n\r\n")).c_str(), tail.size());
    for (char c : tail) std::printf(" %02x", static_cast<unsigned char>(c));
    std::printf("]\n");
  }
  // Whole: as long as its Content-Length says, or a chunked one with its
  // last chunk before the end of the connection.
  bool whole = false;
  const std::size_t headEnd = head.find("\r\n\r\n");
  if (headEnd != std::string::npos) {
    const std::size_t at = head.find("\r\nContent-Length: ");
    whole = at != std::string::npos && at < headEnd ? got - headEnd - 4 == std::stoul(head.substr(at + 18))
                                                    : ended && tail.ends_with("0\r\n\r\n");
  }
  ::close(fd);
  std::size_t cut = 0;
  for (int r : readers) {
    char c[65536];
    ssize_t n;
    while ((n = ::recv(r, c, sizeof c, MSG_DONTWAIT)) > 0) {
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ++cut;
    ::close(r);
  }
  std::printf("   %s: %.1f MB in %.1f s, %s; %zu of the 512 unread answers cut meanwhile\n",
              head.substr(0, head.find("\r\n")).c_str(), got / 1e6, since(start) / 1000, whole ? "whole" : "CUT SHORT",
              cut);
  std::fflush(stdout);
}

void twoHosts(bench& b) {
  const auto [status, ms] = once(ConnectLoopback(b.port), "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n");
  std::printf("== two-hosts: a request with two Host headers: %d\n", status);
}

void idleConnections(bench& b) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const std::size_t wanted = std::min<std::size_t>(20000, limit.rlim_cur - 200);
  std::printf("== idle-connections: %zu idle connections, then a new client\n", wanted);
  std::vector<int> idle;
  idle.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    const int fd = ConnectLoopback(b.port);
    if (fd < 0) break;
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(2s);  // all accepted, or shed
  std::printf("   opened %zu; the server holds %ld descriptors\n", idle.size(), descriptors(b.pid));
  for (const auto& [name, target] : {std::pair{"static file", kStaticFile}, std::pair{"case page", kCasePage}}) {
    timedClient c(b.port, b.cookie);
    const auto start = Clock::now();
    const int status = c.Get(target);
    std::printf("   a new client's %s: %d in %.1f ms\n", name, status, since(start));
  }
  std::size_t closed = 0;
  for (int fd : idle) {
    char c;
    if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
    ::close(fd);
  }
  std::printf("   %zu of the idle connections were closed to make room\n", closed);
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 4;
  if (scale <= 0) fail("usage: bench_attack [scale] [work folder] [attacks]");
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / fmt::format("vnx-answers-{}", scale);
  const std::string wanted = argc > 3 ? argv[3] : "";
  auto runs = [&](std::string_view name) { return wanted.empty() || wanted.find(name) != std::string::npos; };
  vnx::bench::EnsureGeneratedProject(work, scale, "bench_attack");
  vnx::platform::http::RaiseDescriptorLimit();
  ::signal(SIGPIPE, SIG_IGN);

  bench b;
  b.port = FreePort();
  const char* binary = std::getenv("VNX_BENCH_BINARY");
  const std::string log = (work / "attack-server.log").string();
  vnx::bench::PinForServer();
  ChildProcess server;
  if (!server.Start(binary != nullptr ? binary : VNX_BINARY,
                    {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", (work / "data").string(),
                     "-host", "127.0.0.1", "-port", std::to_string(b.port), "-trusted-proxies", "127.0.0.1"},
                    log) ||
      !server.WaitUntilListening(b.port)) {
    fail("the server did not start; see " + log);
  }
  vnx::bench::PinForClients();
  b.pid = server.Pid();
  {
    vnx::cmd::testing::Client c(b.port);
    namespace http = vnx::platform::http;
    auto a = c.Send("POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
                    fmt::format("inputIdentifier={}&inputPassword={}", http::QueryEscape(vnx::bench::generated::kOwner),
                                http::QueryEscape(vnx::bench::generated::kOwnerPassword)));
    if (!a || a->status != 200) fail("the owner could not sign in");
    const std::string cookie = a->Header("Set-Cookie");
    b.cookie = cookie.substr(0, cookie.find(';'));
  }
  // Warm: every answer the attacks and the probes ask for.
  {
    timedClient warm(b.port, b.cookie);
    for (const std::string& target : {kCasePage, kStaticFile, kBase + "/dashboard/"}) warm.Get(target);
    for (const std::string& target : kStreamedLists) warm.Get(target);
  }
  std::printf("== %d× project; the server %s, %ld threads, %.0f MiB resident\n", scale,
              binary != nullptr ? binary : "of this build", ProcessStatus(b.pid, "Threads"),
              ProcessStatus(b.pid, "VmRSS") / 1024.0);

  if (runs("reset-loop")) resetLoop(b);
  if (runs("dropped-lists")) droppedLists(b);
  if (runs("heavy-clients")) heavyClients(b);
  if (runs("slow-readers")) slowReaders(b);
  if (runs("small-bodies")) smallBodies(b);
  if (runs("trickle")) trickle(b);
  if (runs("idle-connections")) idleConnections(b);
  if (runs("forwarded-signin")) forwardedSignin(b);
  if (runs("promised-bodies")) promisedBodies(b);
  if (runs("dropped-answers")) droppedAnswers(b);
  if (runs("refused-uploads")) refusedUploads(b);
  if (runs("unfinished-headers")) unfinishedHeaders(b);
  if (runs("slow-download")) slowDownload(b);
  if (runs("two-hosts")) twoHosts(b);

  server.Signal(SIGTERM);
  server.Wait();
  return 0;
}
