// The answers that list a project's records, through the real program over
// loopback: a generated public project at a chosen size (at 1×, 1,000 test
// cases of 3 versions and 5 steps, 100 sequences of 10 cases and 10,000
// case protocols, as the dashboard bench has them; at N×, N times as
// many), plus a case of 1,300 versions and, from 16× on, 100,000 protocols
// of one case. Each answer is asked for alone (the median of several) and
// by 16 clients at once; for each the server's resident memory is read
// from /proc before, at its peak during the requests (VmHWM, reset before
// each measurement) and a second after the last answer.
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

#include "cmd/vnx/server_process.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/orm/query.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/user_sql.h"

namespace {

namespace fs = std::filesystem;
namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;
namespace domain = vnx::domain;
namespace store = vnx::store;
using vnx::cmd::testing::ChildProcess;
using vnx::cmd::testing::ConnectLoopback;
using vnx::cmd::testing::FreePort;
using Clock = std::chrono::steady_clock;

constexpr const char* kOwner = "bench owner";
constexpr const char* kProject = "Generated";
constexpr int kVersions = 3;
constexpr int kSteps = 5;
constexpr int kHistoryVersions = 1300;
constexpr int kHeavyProtocols = 100000;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_answers: %s\n", why.c_str());
  std::exit(1);
}

void must(const base::Result<void>& r, const char* what) {
  if (!r) fail(fmt::format("{}: {}", what, r.Err().Message()));
}

domain::test::Case makeCase(const std::string& name, int versions, const domain::project::Project& project,
                            const domain::project::Label& label) {
  domain::test::Case tc = domain::test::NewTestCase(name, "Checks **part** of " + name, {}, {label}, project.Versions,
                                                    domain::duration::Duration(), project.ID());
  for (int s = 1; s <= kSteps; ++s) {
    tc.TestCaseVersions.front().Steps.push_back(
        {fmt::format("Do step {} of the case", s), fmt::format("Step {} works as described", s), s});
  }
  tc.TestCaseVersions.front().Duration = domain::duration::Duration(int64_t{600} * 1000000000);
  for (int v = 2; v <= versions; ++v) {
    domain::test::CaseVersion next = tc.TestCaseVersions.front();
    next.VersionNr = v;
    next.Message = fmt::format("Version {}", v);
    next.Description = fmt::format("Checks **part** of {}, as of version {}", name, v);
    tc.TestCaseVersions.insert(tc.TestCaseVersions.begin(), std::move(next));
  }
  return tc;
}

// The generated project in a fresh data folder.
void generate(const fs::path& data, int scale) {
  base::ScopedLogCapture quiet;
  auto engine = store::openDatabase(data.string(), VNX_SOURCE_DIR);
  if (!engine) fail("database: " + engine.Err().Message());
  store::usersSQL users(*engine);
  store::projectsSQL projects(*engine);
  store::casesSQL caseStore(*engine);
  store::sequencesSQL sequenceStore(*engine);

  domain::user::PasswordUser owner;
  owner.User = domain::user::New("Bench Owner", kOwner, "bench@example.org", false);
  owner.Password = "a password for the bench";
  must(users.Add(owner), "user");
  auto project = domain::project::NewProject(kProject, owner.User.ID(), "A generated project.",
                                             domain::visibility::Visibility::Public);
  for (const char* v : {"1.0", "1.1", "2.0"}) {
    project.Versions[v] = domain::project::Version{v, {{"Linux"}, {"Windows"}}};
  }
  const domain::project::Label labels[] = {{"smoke", "Run first", "aa3311"}, {"slow", "Takes long", "1133aa"}};
  project.Labels = {labels[0], labels[1]};
  project.AddMember(owner.User.ID(), "Owner");
  must(projects.Add(project), "project");

  const int cases = 1000 * scale;
  std::vector<domain::test::Case> stored;
  stored.reserve(cases);
  for (int i = 0; i < cases; ++i) {
    auto tc = makeCase(fmt::format("Case {:05d}", i), kVersions, project, labels[i % 2]);
    must(caseStore.Add(tc), "case");
    tc.TestCaseVersions.resize(1);  // the newest serves the sequences
    stored.push_back(std::move(tc));
    if (i % 4000 == 3999) std::fprintf(stderr, "  %d cases\n", i + 1);
  }
  must(caseStore.Add(makeCase("Case history", kHistoryVersions, project, labels[0])), "case history");
  for (int i = 0; i < 100 * scale; ++i) {
    std::vector<domain::test::Case> members;
    for (int k = 0; k < 10; ++k) members.push_back(stored[(i * 10 + k) % stored.size()]);
    auto seq = domain::test::NewTestSequence(fmt::format("Sequence {:04d}", i), "A generated sequence.", {},
                                             {labels[i % 2]}, members, project.ID());
    must(sequenceStore.Add(seq), "sequence");
  }
  std::fprintf(stderr, "  cases and sequences stored\n");

  // The protocols straight into their tables, in one transaction: through
  // the store, each would be a transaction of its own.
  auto tx = (*engine)->Begin(orm::TxKind::kWrite);
  if (!tx) fail(tx.Err().Message());
  auto projectRowID = store::lookupProjectRowID(*tx, project.ID());
  if (!projectRowID) fail(projectRowID.Err().Message());
  std::vector<int64_t> caseRowIDs, sequenceRowIDs;
  must(tx->Scan("SELECT id FROM test_cases WHERE project_id = ? AND name LIKE 'Case 0%' ORDER BY name", {*projectRowID},
                [&](const orm::Cursor& c) -> base::Result<void> {
                  caseRowIDs.push_back(c.Integer(0));
                  return {};
                }),
       "case rows");
  must(tx->Scan("SELECT id FROM test_sequences WHERE project_id = ? ORDER BY name", {*projectRowID},
                [&](const orm::Cursor& c) -> base::Result<void> {
                  sequenceRowIDs.push_back(c.Integer(0));
                  return {};
                }),
       "sequence rows");
  const char* variants[] = {"Linux", "Windows"};
  const char* versions[] = {"1.0", "1.1", "2.0"};
  const char* results[] = {"Pass", "PartiallySuccessful", "Fail"};
  std::vector<int> nextNr(caseRowIDs.size(), 1);
  auto addCaseProtocol = [&](std::size_t at, int64_t p) {
    store::caseProtocolRow row;
    row.ProtocolNr = nextNr[at]++;
    row.TestCase = caseRowIDs[at];
    row.TestVersion = kVersions;
    row.ProjectRowID = *projectRowID;
    row.Tester = "Bench Owner";
    row.SUTVersion = versions[p % 3];
    row.SUTVariant = variants[(p / 3) % 2];
    row.ExecutionDate = base::Time::FromUnix(1700000000 + p);
    row.Result = results[p % 3];
    row.Comment = "Went as expected.";
    must(orm::Insert(*tx, store::caseProtocolTable(), row), "case protocol");
    std::vector<store::stepProtocolRow> steps;
    for (int s = 0; s < kSteps; ++s) {
      steps.push_back({0, row.ID, row.ProtocolNr, int64_t{60} * 1000000000, "As expected", "Pass", "", true});
    }
    must(orm::InsertMany(*tx, store::stepProtocolTable(), steps), "step protocols");
  };
  const int64_t protocols = int64_t{10000} * scale;
  for (int64_t p = 0; p < protocols; ++p) addCaseProtocol(static_cast<std::size_t>(p % caseRowIDs.size()), p);
  if (scale >= 16) {
    for (int64_t p = 0; p < kHeavyProtocols; ++p) addCaseProtocol(0, protocols + p);
  }
  for (std::size_t i = 0; i < sequenceRowIDs.size(); ++i) {
    for (int n = 1; n <= 2; ++n) {
      store::sequenceProtocolRow row;
      row.ProtocolNr = n;
      row.TestSequence = sequenceRowIDs[i];
      row.TestVersion = 1;
      row.ProjectRowID = *projectRowID;
      row.Result = results[(i + n) % 3];
      row.Tester = "Bench Owner";
      row.SUTVersion = versions[(i + n) % 3];
      row.SUTVariant = variants[n % 2];
      row.ExecutionDate = base::Time::FromUnix(1700000000 + static_cast<int64_t>(i) * 2 + n);
      must(orm::Insert(*tx, store::sequenceProtocolTable(), row), "sequence protocol");
    }
  }
  must(tx->Commit(), "protocols");
}

// The server's resident memory now and at its peak since the last reset,
// in MiB.
struct Memory {
  double rss = 0, peak = 0;
};
Memory memoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  Memory m;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) m.rss = std::atof(line.c_str() + 6) / 1024;
    if (line.starts_with("VmHWM:")) m.peak = std::atof(line.c_str() + 6) / 1024;
  }
  return m;
}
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
  int status = 0;
  std::size_t bytes = 0;
  double ms = 0;
};
Got get(int port, const std::string& path) {
  const auto start = Clock::now();
  Got g;
  const int fd = ConnectLoopback(port);
  if (fd < 0) return g;
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return g;
  }
  std::string head;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    if (head.size() < 16) head.append(chunk, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
    g.bytes += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (head.size() >= 12) g.status = std::atoi(head.c_str() + 9);
  g.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return g;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 1;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 16;
  if (scale <= 0 || clients <= 0) fail("usage: bench_answers [scale] [clients at once] [work folder] [answers]");
  const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / fmt::format("vnx-answers-{}", scale);
  const fs::path data = work / "data";
  if (!fs::exists(work / "generated")) {
    fs::remove_all(work);
    fs::create_directories(work);
    std::fprintf(stderr, "generating the %d× project in %s\n", scale, work.c_str());
    const auto start = Clock::now();
    generate(data, scale);
    std::ofstream(work / "generated") << scale << "\n";
    std::fprintf(stderr, "  generated in %.0f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  }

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
      {fmt::format("one protocol's page ({} of its case)", scale >= 16 ? 10 * scale + kHeavyProtocols : 10 * scale),
       base + "/protocols/testcases/Case%2000000/" + (scale >= 16 ? "50000" : "5")},
      {"protocol list JSON of one case", base + "/protocols/testcases/Case%2000000"},
      {"page of the case of 1,300 versions", base + "/testcases/Case%20history/"},
      {"protocol list JSON of all cases", base + "/protocols/testcases/"},
      {"protocol list JSON of all sequences", base + "/protocols/testsequences/"},
      {"protocol list JSON of one sequence", base + "/protocols/testsequences/Sequence%200000"},
      {"labels JSON", base + "/labels"},
      {"versions JSON", base + "/versions"},
  };

  if (argc > 4) {
    std::vector<std::string> wanted;
    for (std::string_view rest = argv[4]; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      wanted.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    std::erase_if(answers, [&](const Answer& a) {
      return std::none_of(wanted.begin(), wanted.end(),
                          [&](const std::string& w) { return !w.empty() && a.name.find(w) != std::string::npos; });
    });
  }

  std::printf("== %d× project: %d cases, %d sequences, %lld case protocols%s; load average %s\n", scale, 1000 * scale,
              100 * scale, static_cast<long long>(10000) * scale, scale >= 16 ? " + 100,000 of Case 00000" : "",
              loadAverage().c_str());
  // Warm: every answer twice.
  for (const Answer& a : answers) {
    for (int i = 0; i < 2; ++i) {
      if (Got g = get(port, a.path); g.status != 200) fail(fmt::format("{} answered {}", a.name, g.status));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("   idle after warming: %.0f MiB\n", memoryOf(pid).rss);
  std::printf("%-40s %10s %10s %8s %8s | %10s %10s %8s %8s\n", "answer", "alone ms", "bytes", "peak+", "kept+",
              fmt::format("{} ms", clients).c_str(), "median ms", "peak+", "kept+");
  for (const Answer& a : answers) {
    // Alone: the median of five.
    const Memory before = memoryOf(pid);
    resetPeak(pid);
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
      Got g = get(port, a.path);
      if (g.status != 200) fail(fmt::format("{} answered {}", a.name, g.status));
      times.push_back(g.ms);
      bytes = g.bytes;
    }
    const double peakAlone = memoryOf(pid).peak - before.rss;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double keptAlone = memoryOf(pid).rss - before.rss;

    // At once.
    const Memory beforeMany = memoryOf(pid);
    resetPeak(pid);
    std::vector<double> each(static_cast<std::size_t>(clients));
    std::barrier start(clients);
    const auto from = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        start.arrive_and_wait();
        Got g = get(port, a.path);
        each[static_cast<std::size_t>(c)] = g.status == 200 ? g.ms : -1;
      });
    }
    for (auto& t : threads) t.join();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    if (std::any_of(each.begin(), each.end(), [](double ms) { return ms < 0; })) fail(fmt::format("{} failed", a.name));
    const double peakMany = memoryOf(pid).peak - beforeMany.rss;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double keptMany = memoryOf(pid).rss - beforeMany.rss;
    std::printf("%-40s %10.1f %10zu %8.1f %8.1f | %10.1f %10.1f %8.1f %8.1f\n", a.name.c_str(), median(times), bytes,
                peakAlone, keptAlone, wall, median(each), peakMany, keptMany);
    std::fflush(stdout);
  }
  std::printf("   memory in MiB: peak+ over the resident memory before, kept+ a second after; load average %s\n",
              loadAverage().c_str());
  std::printf("   server at the end: %.0f MiB resident\n", memoryOf(pid).rss);
  server.Signal(SIGTERM);
  server.Wait();
  return 0;
}
