#pragma once

// The server program as a child process on a loopback port, over a data
// folder prepared through the stores beforehand, and a keep-alive HTTP
// client: for the tests and benchmarks that need the real program (its
// start-up checks, a process killed in the middle of its work).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/user/user.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/http/values.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/user_sql.h"

namespace vnx::cmd::testing {

namespace base = vnx::platform::base;

// A port of 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One run of a program, its standard output and error going to a file.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Start(const std::string& binary, const std::vector<std::string>& args, const std::string& outputFile) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      ::execv(binary.c_str(), raw.data());
      ::_exit(127);
    }
    return true;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    status_ = status;
    return false;
  }

  // Polls until the port takes connections; false when the program ended
  // first or did not listen within the time.
  bool WaitUntilListening(int port, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (!Running()) return false;
      int fd = ConnectLoopback(port);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t Pid() const { return pid_; }

  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // The raw wait status of the ended program.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      status_ = status;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// HTTP/1.1 over one kept-alive loopback connection, made again when the
// server closes it. Answers must carry a Content-Length (the server's do).
class Client {
 public:
  struct Answer {
    int status = 0;
    std::string head;  // the status line and the header fields
    std::string body;

    // The value of the first header field of that name (exact case), "".
    std::string Header(std::string_view name) const {
      const std::string key = fmt::format("\r\n{}: ", name);
      const auto at = head.find(key);
      if (at == std::string::npos) return {};
      const auto from = at + key.size();
      return head.substr(from, head.find("\r\n", from) - from);
    }
  };

  explicit Client(int port) : port_(port) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { Close(); }

  // Nothing when the connection failed before an answer was read whole.
  std::optional<Answer> Send(const std::string& method, const std::string& target,
                             const std::vector<std::pair<std::string, std::string>>& headers = {},
                             const std::string& body = "") {
    std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", method, target, port_);
    for (const auto& [k, v] : headers) request += fmt::format("{}: {}\r\n", k, v);
    if (!body.empty() || method == "POST") request += fmt::format("Content-Length: {}\r\n", body.size());
    request += "\r\n";
    request += body;
    // A kept connection that the server has closed meanwhile fails at once:
    // one new connection is tried then.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd_ < 0;
      if (fresh && (fd_ = ConnectLoopback(port_)) < 0) return std::nullopt;
      if (auto a = exchange(request)) return a;
      Close();
      if (fresh) return std::nullopt;
    }
    return std::nullopt;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

 private:
  std::optional<Answer> exchange(const std::string& request) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return std::nullopt;
      sent += static_cast<std::size_t>(n);
    }
    std::size_t end = std::string::npos;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return std::nullopt;
    }
    Answer a;
    a.head = buffer_.substr(0, end);
    if (a.head.size() < 12) return std::nullopt;
    a.status = std::atoi(a.head.c_str() + 9);
    const std::string length = a.Header("Content-Length");
    const std::size_t size = length.empty() ? 0 : std::stoul(length);
    while (buffer_.size() < end + 4 + size) {
      if (!receive()) return std::nullopt;
    }
    a.body = buffer_.substr(end + 4, size);
    buffer_.erase(0, end + 4 + size);
    if (a.Header("Connection") == "close") Close();
    return a;
  }

  bool receive() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int port_;
  int fd_ = -1;
  std::string buffer_;
};

// A user who owns a project with one test case of `steps` steps: what a
// run of the execution wizard needs.
struct ExecutionFixture {
  std::string user = "tester";
  std::string password = "a long enough password";
  std::string project = "Durable";
  std::string testcase = "Save-protocols";
  int steps = 3;

  domain::id::TestID CaseID() const {
    return domain::id::NewTestID(domain::id::NewProjectID(domain::id::ActorID(user), project), testcase,
                                 domain::id::TestKind::Case);
  }

  // Migrates the database of the data folder and stores the user, the
  // project and the case through the stores.
  base::Result<void> Store(const std::string& dataDir, const std::string& sourceDir) const {
    base::ScopedLogCapture quiet;
    auto e = store::openDatabase(dataDir, sourceDir);
    if (!e) return std::move(e).Err();
    domain::user::PasswordUser account;
    account.User = domain::user::New("The Tester", user, user + "@example.org", false);
    account.Password = password;
    if (auto r = store::usersSQL(*e).Add(account); !r) return r;
    auto p = domain::project::NewProject(project, domain::id::ActorID(user), "Saved protocols",
                                         domain::visibility::Visibility::Private);
    p.AddMember(domain::id::ActorID(user), "Owner");
    if (auto r = store::projectsSQL(*e).Add(p); !r) return r;
    auto c = domain::test::NewTestCase(testcase, {.Description = "Saved over and over"}, {}, p.ID());
    for (int i = 1; i <= steps; ++i) {
      c.TestCaseVersions.front().Steps.push_back({fmt::format("Action {}", i), fmt::format("Expected {}", i), i});
    }
    return store::casesSQL(*e).Add(c);
  }

  std::string ExecutePath() const { return fmt::format("/{}/{}/testcases/{}/execute", user, project, testcase); }

  // The form of the wizard's last page: the protocol with a result for
  // every step, which the server stores and numbers. `marker` (the
  // protocol's comment) tells the saves apart; `neededTime`, when given,
  // is the time of every step.
  std::string FinalStepForm(const std::string& marker, const base::Json& neededTime = nullptr) const {
    using base::Json;
    Json steplist = Json::array();
    for (int i = 0; i < steps; ++i) {
      const Json time = neededTime.is_null() ? Json{{"hours", 0}, {"minutes", 1}, {"seconds", i}} : neededTime;
      steplist.push_back({{"NeededTime", time},
                          {"ObservedBehavior", fmt::format("Saw {}", i + 1)},
                          {"Result", 1},
                          {"Comment", ""},
                          {"Visited", true}});
    }
    const Json protocol = {
        {"TestVersion",
         {{"Owner", user}, {"Project", project}, {"Test", testcase}, {"isCase", "true"}, {"TestVersion", "1"}}},
        {"ProtocolNr", 0},
        {"SUTVersion", ""},
        {"SUTVariant", ""},
        {"ExecutionDate", "0001-01-01T00:00:00Z"},
        {"UserName", ""},
        {"IsAnonymous", false},
        {"PreconditionResults", Json::array()},
        {"StepProtocols", steplist},
        {"Result", 1},
        {"Comment", marker},
        {"OtherNeededTime", {{"hours", 0}, {"minutes", 0}, {"seconds", 30}}}};
    namespace http = vnx::platform::http;
    return fmt::format("fragment=true&step={}&duration={}&caseProtocol={}", steps + 1,
                       http::QueryEscape(R"({"hours":0,"minutes":3,"seconds":0})"),
                       http::QueryEscape(base::ToJsonText(protocol)));
  }

  // Signs in; gives the session cookie ("name=value"), "" on failure.
  std::string SignIn(Client& client) const {
    namespace http = vnx::platform::http;
    auto a = client.Send(
        "POST", "/signin", {{"Content-Type", "application/x-www-form-urlencoded"}},
        fmt::format("inputIdentifier={}&inputPassword={}", http::QueryEscape(user), http::QueryEscape(password)));
    if (!a) return {};
    const std::string cookie = a->Header("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  // The stored protocols of the case, read through the store.
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> Stored(const std::string& dataDir) const {
    auto e = platform::orm::Engine::Open(dataDir + "/" + store::kDatabaseFileName);
    if (!e) return std::move(e).Err();
    return store::protocolsSQL(*e).GetCaseExecutionProtocols(CaseID());
  }
};

}  // namespace vnx::cmd::testing
