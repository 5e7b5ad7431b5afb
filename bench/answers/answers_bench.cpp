// The answers that list a project's records, through the real program over
// loopback: the generated public project at a chosen size
// (generated_project.h). Each answer is asked for alone (the median of
// several) and by 16 clients at once; for each the server's resident
// memory is read from /proc before, at its peak during the requests
// (VmHWM, reset before each measurement) and a second after the last
// answer.
//
//   bench_answers [scale (1)] [clients at once (16)] [work folder] [answers]
//
// answers, when given, is a comma-separated list of texts: only the answers
// whose names contain one of them are asked for ("dashboard,list page").
//
// The generated project is kept in the work folder (by default
// /tmp/vnx-answers-<scale>) and used again by later runs.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "answers/generated_project.h"
#include "cmd/vnx/server_process.h"

namespace {

namespace fs = std::filesystem;
using vnx::bench::generated::fail;
using vnx::bench::generated::kHeavyProtocols;
using vnx::bench::generated::kLongHistoryProtocols;
using vnx::bench::generated::kProtocolsPerCase;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::ConnectLoopback;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;

// The server's resident memory now and at its peak since the last reset,
// in MiB.
struct Memory {
  double rss = 0, peak = 0;
};
// Picks two lines out of /proc/<pid>/status. A line that isn't found, as when the process has
// gone, leaves its figure at 0.
Memory memoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  Memory m;
  while (std::getline(status, line)) {
    // The label is six characters long, and atof skips the blanks after it and stops at the unit.
    // The kernel gives kB, so "VmRSS: 204800 kB" becomes 204800 / 1024 = 200 MiB.
    if (line.starts_with("VmRSS:")) m.rss = std::atof(line.c_str() + 6) / 1024;
    if (line.starts_with("VmHWM:")) m.peak = std::atof(line.c_str() + 6) / 1024;
  }
  return m;
}
// Writing 5 to clear_refs sets VmHWM back to the present resident size. The temporary stream is
// closed at the end of the statement, so the write has reached the kernel before the caller sends
// its next request.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// One GET on a connection of its own, read to its end; the status and the
// bytes read, 0 when the connection failed.
struct Got {
  // Stays 0 too when the request could not be sent whole or fewer than 12 bytes came back.
  int status = 0;
  // Everything received counts, the status line and headers included.
  std::size_t bytes = 0;
  // From before the connect to the end of the answer; 0 when the connect or the send failed.
  double ms = 0;
};
// Asks for "Connection: close", so the end of the connection marks the end of the answer and
// neither a length nor chunks need parsing. The path goes into the request line as it is, so
// callers must pass it already escaped.
Got get(int port, const std::string& path) {
  const auto start = Clock::now();
  Got g;
  const int fd = ConnectLoopback(port);
  if (fd < 0) return g;
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  // MSG_NOSIGNAL turns a connection closed by the server into an error here; otherwise SIGPIPE
  // would end the whole bench.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return g;
  }
  std::string head;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    // Only the start of the answer is kept, for the status; the rest is counted and dropped. Short
    // first reads are allowed for: 5 bytes and then a full chunk give 5 + 16 = 21 bytes of head.
    if (head.size() < 16) head.append(chunk, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
    g.bytes += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // In "HTTP/1.1 200 OK" the code starts at offset 9 and ends at 12, hence the least length.
  if (head.size() >= 12) g.status = std::atoi(head.c_str() + 9);
  g.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return g;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 16 times give the ninth smallest, 5 the third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 1;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 16;
  // atoi gives 0 for text that is no number, so that is refused here as well.
  if (scale <= 0 || clients <= 0) fail("usage: bench_answers [scale] [clients at once] [work folder] [answers]");
  const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / fmt::format("vnx-answers-{}", scale);
  const fs::path data = work / "data";
  // Has to come before the server starts, which is pointed at the data folder inside this work
  // folder.
  vnx::bench::EnsureGeneratedProject(work, scale, "bench_answers");

  const int port = FreePort();
  const std::string log = (work / "server.log").string();
  ChildProcess server;
  if (!server.Start(VNX_BINARY,
                    {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", data.string(), "-host",
                     "127.0.0.1", "-port", std::to_string(port)},
                    log) ||
      !server.WaitUntilListening(port)) {
    fail("the server did not start; see " + log);
  }
  const pid_t pid = server.Pid();

  const std::string base = "/bench%20owner/Generated";
  struct Answer {
    std::string name;
    std::string path;
  };
  std::vector<Answer> answers = {
      {"dashboard", base + "/dashboard/"},
      {"test case list page", base + "/testcases/"},
      {"test sequence list page", base + "/testsequences/"},
      {"case list JSON", base + "/testcases/json"},
      {"sequence list JSON", base + "/testsequences/json"},
      {"protocol list page", base + "/protocols/"},
      {fmt::format("one protocol's page ({} of its case)", kProtocolsPerCase + (scale >= 16 ? kHeavyProtocols : 0)),
       base + "/protocols/testcases/Case%2000000/" + (scale >= 16 ? "50000" : "5")},
      {fmt::format("protocol list JSON of one case ({} protocols)",
                   kProtocolsPerCase + (scale >= 16 ? kHeavyProtocols : 0)),
       base + "/protocols/testcases/Case%2000000"},
      {"page of the case of 1,300 versions", base + "/testcases/Case%20history/"},
      {"protocol list JSON of all cases", base + "/protocols/testcases/"},
      {"protocol list JSON of all sequences", base + "/protocols/testsequences/"},
      {"protocol list JSON of one sequence", base + "/protocols/testsequences/Sequence%200000"},
      {"labels JSON", base + "/labels"},
      {"versions JSON", base + "/versions"},
  };

  if (scale >= 16) {
    // Position 8 is right after the other "protocol list JSON of one case" entry. An entry added
    // or removed above it in the list shifts this place.
    answers.insert(answers.begin() + 8,
                   {fmt::format("protocol list JSON of one case ({} protocols)", kLongHistoryProtocols),
                    base + "/protocols/testcases/Case%2000001"});
  }

  if (argc > 4) {
    std::vector<std::string> wanted;
    // Cuts the argument at its commas: "dashboard,list page" gives "dashboard" and "list page",
    // which together keep four answers, the dashboard and the three list pages.
    for (std::string_view rest = argv[4]; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      wanted.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // Empty texts, as between two commas, are passed over, since an empty text is found in every
    // name and would keep the whole list.
    std::erase_if(answers, [&](const Answer& a) {
      return std::none_of(wanted.begin(), wanted.end(),
                          [&](const std::string& w) { return !w.empty() && a.name.find(w) != std::string::npos; });
    });
  }

  std::printf("== %d× project: %d cases, %d sequences, %lld case protocols%s; load average %s\n", scale, 1000 * scale,
              100 * scale, static_cast<long long>(10000) * scale,
              scale >= 16 ? " + 100,000 of Case 00000 + 9,990 of Case 00001" : "", loadAverage().c_str());
  // Warm: every answer twice.
  for (const Answer& a : answers) {
    // Also shows that each path answers 200 before anything is measured, and keeps the cost of
    // first requests out of the figures.
    for (int i = 0; i < 2; ++i) {
      if (Got g = get(port, a.path); g.status != 200) fail(fmt::format("{} answered {}", a.name, g.status));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("   idle after warming: %.0f MiB\n", memoryOf(pid).rss);
  std::printf("%-48s %10s %10s %8s %8s | %10s %10s %8s %8s\n", "answer", "alone ms", "bytes", "peak+", "kept+",
              fmt::format("{} ms", clients).c_str(), "median ms", "peak+", "kept+");
  for (const Answer& a : answers) {
    // Alone: the median of five.
    const Memory before = memoryOf(pid);
    // The baseline is taken anew for each answer, so memory still held from earlier answers is not
    // charged to this one.
    resetPeak(pid);
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
      Got g = get(port, a.path);
      if (g.status != 200) fail(fmt::format("{} answered {}", a.name, g.status));
      times.push_back(g.ms);
      bytes = g.bytes;
    }
    // Read before the pause, so that the peak covers little beyond the five requests.
    const double peakAlone = memoryOf(pid).peak - before.rss;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double keptAlone = memoryOf(pid).rss - before.rss;

    // At once.
    const Memory beforeMany = memoryOf(pid);
    // Without a second reset the peak of the requests made alone could show up in the figure for
    // many clients.
    resetPeak(pid);
    // Sized before the threads start, and each thread writes only its own slot, so no lock is
    // needed.
    std::vector<double> each(static_cast<std::size_t>(clients));
    // Its count must equal the number of threads started below, or they would wait for ever.
    std::barrier start(clients);
    // Taken before the threads are created, so the wall time includes starting them; the time of
    // each request begins inside get, after the barrier.
    const auto from = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        start.arrive_and_wait();
        Got g = get(port, a.path);
        // A failure is only marked with -1 here and reported by the main thread after the joins.
        each[static_cast<std::size_t>(c)] = g.status == 200 ? g.ms : -1;
      });
    }
    for (auto& t : threads) t.join();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    if (std::any_of(each.begin(), each.end(), [](double ms) { return ms < 0; })) fail(fmt::format("{} failed", a.name));
    const double peakMany = memoryOf(pid).peak - beforeMany.rss;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double keptMany = memoryOf(pid).rss - beforeMany.rss;
    // The column headed with the number of clients is the wall time until the last of them was
    // done; "median ms" beside it is the middle time of a single request.
    std::printf("%-48s %10.1f %10zu %8.1f %8.1f | %10.1f %10.1f %8.1f %8.1f\n", a.name.c_str(), median(times), bytes,
                peakAlone, keptAlone, wall, median(each), peakMany, keptMany);
    // Lets each row appear as soon as it is measured, even when the output goes to a pipe or a
    // file.
    std::fflush(stdout);
  }
  std::printf("   memory in MiB: peak+ over the resident memory before, kept+ a second after; load average %s\n",
              loadAverage().c_str());
  std::printf("   server at the end: %.0f MiB resident\n", memoryOf(pid).rss);
  server.Signal(SIGTERM);
  server.Wait();
  return 0;
}
