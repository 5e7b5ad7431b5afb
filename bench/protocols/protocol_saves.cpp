// Protocol saves through the real program: a fresh data folder with one
// user, project and test case, the server started on a loopback port, and
// parallel clients (each on a kept-alive connection, as browsers do)
// posting the execution wizard's last page for a bounded time. Reports the
// saves per second and the latency of a save, then checks the database:
// every acknowledged save is stored exactly once, and no two protocols share
// a number.
//
//   bench_protocol_saves [seconds (10)] [clients (32)]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/vnx/server_process.h"

namespace {

namespace fs = std::filesystem;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::Client;
using vnx::cmd::testing::ExecutionFixture;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;

// The resident memory of the server now and at its peak, from /proc.
std::string ServerMemory(pid_t pid) {
  // If the process is gone its status file cannot be opened, the loop reads no line and the result
  // is "unknown", so the call has to come while the server still runs.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, out;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:") || line.starts_with("VmHWM:")) {
      // Both labels are six characters long with their colon, so the line is cut there and the
      // blanks after it collapse to one space: "VmRSS:" followed by a tab and "1234 kB" gives
      // "VmRSS: 1234 kB".
      if (!out.empty()) out += ", ";
      out += line.substr(0, 6) + " " + line.substr(line.find_first_not_of(" \t", 6));
    }
  }
  return out.empty() ? "unknown" : out;
}

// Returns the exit status instead of calling exit, so that "return Fail(...)" in main still runs
// the destructors of main's locals.
int Fail(const std::string& why) {
  std::fprintf(stderr, "protocol saves: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 32;
  // atoi gives 0 for text that is no number, so "abc" ends here just as "0" or "-5" does.
  if (seconds <= 0 || clients <= 0) return Fail("usage: bench_protocol_saves [seconds] [clients]");

  // The process id keeps runs at the same time apart; removing the folder first clears what an
  // earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("vnx-protocol-saves-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Declared before the server object, so it is destroyed after it: locals go in reverse order.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const std::string data = (dir / "data").string();
  const std::string log = (dir / "server.log").string();

  const ExecutionFixture fixture;
  // The user, project and test case have to be in the data folder before the server is started on
  // it.
  if (auto r = fixture.Store(data, VNX_SOURCE_DIR); !r) return Fail(r.Err().Message());
  const int port = FreePort();
  ChildProcess server;
  if (!server.Start(VNX_BINARY,
                    {"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir", data, "-host",
                     "127.0.0.1", "-port", std::to_string(port)},
                    log) ||
      !server.WaitUntilListening(port)) {
    return Fail("the server did not start; see " + log);
  }
  std::string cookie;
  {
    // This client lives only for the sign-in. The one cookie it brings back is sent by all the
    // client threads, so they all save as the same user.
    Client client(port);
    cookie = fixture.SignIn(client);
  }
  if (cookie.empty()) return Fail("signing in failed");

  // Guards the three containers below. Each thread takes it once, after its last request, so the
  // clients do not wait for one another while they are measured.
  std::mutex mu;
  std::set<std::string> acknowledged;
  std::vector<double> latencies;    // milliseconds
  std::map<int, int> otherAnswers;  // status → count (0: connection lost)
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // The client's number is captured by value because the loop goes on changing c; the rest is
    // captured by reference, which holds because the threads are joined before those variables
    // end.
    threads.emplace_back([&, c] {
      Client client(port);
      std::vector<std::string> mine;
      std::vector<double> times;
      std::map<int, int> others;
      // The deadline is tested only before a request. One sent just before it is still waited for
      // and counted, which is why the rate is computed from the time elapsed after the joins and
      // not from the seconds asked for.
      for (int n = 0; Clock::now() < until; ++n) {
        // Unique within the run, as in "client 3 save 17", since n also advances after a failed
        // request. It comes back as the comment of the stored protocol, by which the check at the
        // end finds the save.
        const std::string marker = "client " + std::to_string(c) + " save " + std::to_string(n);
        const std::string form = fixture.FinalStepForm(marker);
        const auto sent = Clock::now();
        auto a = client.Send("POST", fixture.ExecutePath(),
                             {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}}, form);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        // Only a 303 counts as an acknowledged save. A 500 is counted under 500, and a request
        // without an answer under 0; neither adds a latency.
        if (a && a->status == 303) {
          mine.push_back(marker);
          times.push_back(ms);
        } else {
          ++others[a ? a->status : 0];
        }
      }
      std::lock_guard lock(mu);
      acknowledged.insert(mine.begin(), mine.end());
      latencies.insert(latencies.end(), times.begin(), times.end());
      for (auto [status, count] : others) otherAnswers[status] += count;
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Read before the kill below, as the memory figures go with the process.
  const std::string memory = ServerMemory(server.Pid());
  // SIGKILL leaves the server no chance to write anything more on its way out, so the check sees
  // only what had been handed over by then. The wait makes sure it has ended before the data are
  // read.
  server.Signal(SIGKILL);
  server.Wait();

  std::sort(latencies.begin(), latencies.end());
  // Needs the sorted latencies. The index is p times the count, rounded down: of 200 latencies 0.5
  // picks index 100. The cap at the last index would matter for a p of 1, which gives 200.
  auto percentile = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * latencies.size()))];
  };
  std::printf("== %zu protocol saves acknowledged in %.1f s by %d clients: %.0f saves/s\n", acknowledged.size(),
              elapsed, clients, double(acknowledged.size()) / elapsed);
  std::printf("   latency of a save: 50%% %.2f ms, 90%% %.2f ms, 99%% %.2f ms, max %.2f ms\n", percentile(0.5),
              percentile(0.9), percentile(0.99), latencies.empty() ? 0.0 : latencies.back());
  for (auto [status, count] : otherAnswers) std::printf("   other answers: %d × %d\n", count, status);
  std::printf("   server memory at the end: %s\n", memory.c_str());

  auto stored = fixture.Stored(data);
  if (!stored) return Fail(stored.Err().Message());
  std::map<std::string, int> saves;
  std::set<int32_t> numbers;
  int duplicates = 0;
  for (const auto& p : *stored) {
    ++saves[p.Comment];
    // Counts each use of a number after its first: 4, 4, 4 makes two duplicates. One set serves
    // for all protocols because they belong to a single test case.
    if (!numbers.insert(p.ProtocolNr).second) ++duplicates;
  }
  int missing = 0, twice = 0;
  // Goes from the acknowledged markers to the stored ones, so a save that was stored without its
  // answer arriving is neither missing nor twice here.
  for (const auto& marker : acknowledged) {
    auto it = saves.find(marker);
    if (it == saves.end())
      ++missing;
    else if (it->second > 1)
      ++twice;
  }
  std::printf("   stored: %zu protocols; acknowledged but missing: %d, stored twice: %d, numbers used twice: %d\n",
              stored->size(), missing, twice, duplicates);
  // A single answer other than 303 fails the run too, even when every acknowledged save is stored.
  if (missing != 0 || twice != 0 || duplicates != 0 || !otherAnswers.empty()) return Fail("the check failed");
  return 0;
}
