#include "platform/http/server.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "platform/base/cpus.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/http/handler_pool.h"
#include "platform/http/sniff.h"

namespace vnx::platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Each network thread runs an I/O context of its own, and a connection lives
// on one of them: no two threads ever touch a connection at once, so it needs
// no strand, and the threads share no queue or timer lock. The executor is
// named by its concrete type: a type-erased one would be copied at every
// step of every request.
using ConnectionExecutor = asio::io_context::executor_type;
using ConnectionSocket = asio::basic_stream_socket<tcp, ConnectionExecutor>;
using ConnectionStream = beast::basic_stream<tcp, ConnectionExecutor>;

void Log(std::string_view message) { base::LogPrint(message); }

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ValidHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); });
}

bool ValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string FormatEndpoint(const tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

// System error texts as Go-style log texts ("address already in use").
std::string ErrorText(const boost::system::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The Date header's value. Formatting it is dear beside a small answer, and
// it changes once a second, so each thread keeps the text of the present
// second.
std::string_view HTTPDate() {
  thread_local int64_t second = -1;
  thread_local std::string text;
  base::Time now = base::Time::Now();
  if (now.Unix() != second) {
    second = now.Unix();
    text = base::Time::FromUnix(second).Format("Mon, 02 Jan 2006 15:04:05 GMT");
  }
  return text;
}

// A request's body as a string that grows as its bytes arrive, up to its
// declared length: the library's own string body reserves a declared
// length whole before a byte of it has arrived, so that a promise would
// hold memory.
struct ArrivingBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      if (length && *length > body_.max_size()) {
        ec = bhttp::error::buffer_overflow;
        return;
      }
      if (length) declared_ = static_cast<std::size_t>(*length);
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      const std::size_t extra = beast::buffer_bytes(buffers);
      const std::size_t size = body_.size();
      if (extra > body_.max_size() - size) {
        ec = bhttp::error::buffer_overflow;
        return 0;
      }
      if (size + extra > body_.capacity()) {
        // Doubling, as a string grows, but never past the declared length.
        std::size_t room = std::max(size + extra, 2 * body_.capacity());
        if (declared_) room = std::max(size + extra, std::min(room, *declared_));
        body_.reserve(room);
      }
      body_.resize(size + extra);
      asio::buffer_copy(asio::buffer(body_.data() + size, extra), buffers);
      return extra;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
    std::optional<std::size_t> declared_;
  };
};

bool StatusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// An answer on the wire: the status line with the header fields, and the
// body. Written by the server itself instead of a library message, so that
// no field is copied or allocated twice.
struct Answer {
  std::string head;
  std::string body;
  std::shared_ptr<const std::string> shared;  // the body instead, when shared
  std::unique_ptr<BodyStream> stream;         // the body after the head, when streamed
  bool chunked = false;                       // the stream's pieces go out as chunks
  bool close = false;

  std::string_view Body() const { return shared ? std::string_view(*shared) : std::string_view(body); }
};

void AppendField(std::string& head, std::string_view name, std::string_view value) {
  head.append(name);
  head.append(": ");
  head.append(value);
  head.append("\r\n");
}

void AppendStatusLine(std::string& head, int status, unsigned version) {
  head.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  char digits[3] = {char('0' + status / 100 % 10), char('0' + status / 10 % 10), char('0' + status % 10)};
  head.append(digits, 3);
  head.push_back(' ');
  head.append(std::string_view(bhttp::obsolete_reason(static_cast<bhttp::status>(status))));
  head.append("\r\n");
}

// The fields that end every head: the connection's fate and the length,
// or, for a body of unknown length, chunks (HTTP/1.1; an HTTP/1.0 body of
// unknown length ends with the connection).
void AppendTrailer(std::string& head, unsigned version, bool keepAlive, std::optional<std::size_t> length) {
  // HTTP/1.1 keeps connections open unless told, HTTP/1.0 closes them.
  if (version == 10 && keepAlive) AppendField(head, "Connection", "keep-alive");
  if (version != 10 && !keepAlive) AppendField(head, "Connection", "close");
  if (length) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *length);
    AppendField(head, "Content-Length", std::string_view(digits, std::size_t(end - digits)));
  } else if (version != 10) {
    AppendField(head, "Transfer-Encoding", "chunked");
  }
  head.append("\r\n");
}

// A plain answer of the server itself (malformed requests, limits). It
// closes the connection unless told to keep it.
Answer PlainAnswer(int status, unsigned version, std::string_view retryAfter = {}, bool keepAlive = false) {
  Answer a;
  a.body = fmt::format("{} {}", status, StatusText(status));
  a.head.reserve(192);
  AppendStatusLine(a.head, status, version);
  AppendField(a.head, "Content-Type", "text/plain; charset=utf-8");
  AppendField(a.head, "Date", HTTPDate());
  if (!retryAfter.empty()) AppendField(a.head, "Retry-After", retryAfter);
  AppendTrailer(a.head, version, keepAlive, a.body.size());
  a.close = !keepAlive;
  return a;
}

}  // namespace

// How often what the clients have taken of their answers is looked at:
// many times an answer window, at least twice a second, so that the
// answers held know which clients take theirs steadily.
static std::chrono::steady_clock::duration RateSpan(const ServerOptions& options) {
  return std::clamp<std::chrono::steady_clock::duration>(options.answerWindow / 40, std::chrono::milliseconds(1),
                                                         std::chrono::milliseconds(500));
}

// The clients among which the body budget is shared, when they all hold
// their part.
static constexpr std::size_t kClientShares = 8;

struct Server::Impl {
  // The bytes of bodies and headers that requests hold at once (see
  // ServerOptions::pendingBodyBytes), shared by every connection, and each
  // client's part of them (ServerOptions::clientHeldBytes).
  class BodyBudget {
   public:
    BodyBudget(std::size_t limit, std::size_t perClient) : limit_(limit), perClient_(perClient) {}

    // Takes the bytes for the client when there is room for them in the
    // whole and in the client's part, which is at least `clientRoom` (the
    // request's own limit: one body a route takes is always let in). An
    // empty client counts in the whole alone.
    bool Take(const std::string& client, std::size_t bytes, std::size_t clientRoom = 0) {
      std::lock_guard lock(mu_);
      if (bytes > limit_ - used_) return false;  // used_ never exceeds limit_
      if (!client.empty()) {
        std::size_t& mine = clients_[client];
        if (bytes > std::max(perClient_, clientRoom) - std::min(mine, std::max(perClient_, clientRoom))) {
          if (mine == 0) clients_.erase(client);
          return false;
        }
        mine += bytes;
      }
      used_ += bytes;
      return true;
    }
    void Give(const std::string& client, std::size_t bytes) {
      std::lock_guard lock(mu_);
      assert(used_ >= bytes);
      used_ -= bytes;
      if (client.empty()) return;
      auto it = clients_.find(client);
      assert(it != clients_.end() && it->second >= bytes);
      if (it == clients_.end()) return;
      it->second -= bytes;
      if (it->second == 0) clients_.erase(it);
    }

   private:
    const std::size_t limit_;
    const std::size_t perClient_;
    std::mutex mu_;
    std::size_t used_ = 0;
    std::unordered_map<std::string, std::size_t> clients_;
  };

  // An answer on its way to its client, which may be cut to make room for
  // others.
  class Sending {
   public:
    // From any thread: the answer ends where it is, and its connection
    // with it.
    virtual void Cut() = 0;

   protected:
    ~Sending() = default;
  };

  // The bytes that the answers on their way hold (see
  // ServerOptions::answerBytes), shared by every connection: each answer
  // counts from its first byte written until its last, with its client and
  // what its client has taken of it.
  class AnswersHeld {
    using Clock = std::chrono::steady_clock;
    struct entry {
      std::weak_ptr<Sending> answer;
      std::string client;
      std::size_t bytes = 0;
      Clock::time_point since;
      std::size_t taken = 0;      // by the client so far
      Clock::time_point takenAt;  // when it last took some
      bool cut = false;           // being cut: no longer counted
    };

   public:
    using Place = std::list<entry>::iterator;

    struct Bounds {
      std::size_t bytes = 0;
      std::chrono::milliseconds cutAfter{0};
      // How often what the clients have taken is looked at: an answer is
      // steady no sooner than one look after its start.
      std::chrono::steady_clock::duration span{0};
      std::chrono::milliseconds window{0};
      std::size_t steadyRate = 0;
    };
    explicit AnswersHeld(Bounds bounds) : bounds_(bounds) {}

    Place Add(std::weak_ptr<Sending> answer, std::string client, std::size_t bytes) {
      std::unique_lock lock(mu_);
      held_ += bytes;
      const auto now = Clock::now();
      entry e;
      e.answer = std::move(answer);
      e.client = std::move(client);
      e.bytes = bytes;
      e.since = e.takenAt = now;
      Place at = answers_.insert(answers_.end(), std::move(e));
      makeRoom(lock, now);
      return at;
    }
    // What the answer holds now, and what its client has taken of it.
    void Update(Place at, std::size_t bytes, std::size_t taken) {
      std::unique_lock lock(mu_);
      if (at->cut) return;
      const auto now = Clock::now();
      held_ = held_ - at->bytes + bytes;
      at->bytes = bytes;
      if (taken != at->taken) {
        at->taken = taken;
        at->takenAt = now;
      }
      // Not at every write while the answers too young to be cut hold more
      // than the bound: a look a few times a second is enough.
      if (held_ > bounds_.bytes && now - lastLook_ >= std::chrono::milliseconds(20)) makeRoom(lock, now);
    }
    void Remove(Place at) {
      std::lock_guard lock(mu_);
      if (!at->cut) {
        assert(held_ >= at->bytes);
        held_ -= at->bytes;
      }
      answers_.erase(at);
    }
    // Cuts what may be cut now.
    void MakeRoom() {
      std::unique_lock lock(mu_);
      makeRoom(lock, Clock::now());
    }
    // Whether more than the bound was left held the last time room was
    // made: the answers on their way too short a time to be cut may be cut
    // once it has passed.
    bool StillOver() const { return over_.load(std::memory_order_relaxed); }
    std::chrono::milliseconds CutAfter() const { return bounds_.cutAfter; }

   private:
    // Whether its client takes it steadily: at steadyRate on average since
    // it began, and something within the last answer window. What a client
    // has taken is known only as coarsely as its side acknowledges it (a
    // slow reader's side acknowledges in steps, a second or more apart), so
    // a rate over the last moments would not do; a client that stops
    // taking its answer altogether loses it for its rate within a window
    // or two.
    bool Steady(const entry& e, Clock::time_point now) const {
      const double seconds = std::chrono::duration<double>(now - e.since).count();
      return now - e.since >= bounds_.span && now - e.takenAt < bounds_.window &&
             static_cast<double>(e.taken) >= static_cast<double>(bounds_.steadyRate) * seconds;
    }

    // Cuts answers on their way past cutAfter until the rest fits: first
    // those of the clients that hold the most and have taken the least for
    // the longest, never one whose client takes it steadily; releases the
    // lock.
    void makeRoom(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
      lastLook_ = now;
      std::vector<std::shared_ptr<Sending>> cut;
      if (held_ > bounds_.bytes) {
        std::unordered_map<std::string_view, std::size_t> byClient;
        for (const entry& e : answers_) {
          if (!e.cut) byClient[e.client] += e.bytes;
        }
        std::vector<std::pair<double, Place>> candidates;
        const auto before = now - bounds_.cutAfter;
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
          if (it->cut || it->since > before || Steady(*it, now)) continue;
          const double idle = std::chrono::duration<double>(now - it->takenAt).count();
          const double score = static_cast<double>(byClient[it->client]) * idle;
          candidates.emplace_back(score, it);
        }
        // The longest on its way first among equals.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& [score, it] : candidates) {
          if (held_ <= bounds_.bytes) break;
          it->cut = true;
          held_ -= it->bytes;
          if (auto answer = it->answer.lock()) cut.push_back(std::move(answer));
        }
      }
      over_.store(held_ > bounds_.bytes, std::memory_order_relaxed);
      lock.unlock();
      for (auto& answer : cut) answer->Cut();
    }

    const Bounds bounds_;
    std::mutex mu_;
    std::list<entry> answers_;  // the longest on its way first
    std::size_t held_ = 0;      // of the answers not being cut
    Clock::time_point lastLook_;
    std::atomic<bool> over_{false};
  };

  // Closes the descriptors of refused connections whose clients still
  // send, on a thread of its own that runs only when the cores have
  // nothing else to do. Closing a socket with bytes unread resets it, and
  // the reset frees what has arrived and, on this machine, what its client
  // had queued to send (megabytes, for a refused upload): work that would
  // otherwise hold a network thread at each refusal. Beyond a bound of
  // descriptors waiting, they are closed at once.
  class Closer {
   public:
    Closer() {
      thread_ = std::thread([this] { Run(); });
      sched_param none{};
      ::pthread_setschedparam(thread_.native_handle(), SCHED_IDLE, &none);
    }
    ~Closer() { Stop(); }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

    void Close(int fd) {
      {
        std::lock_guard lock(mu_);
        if (!stopped_ && waiting_.size() < kMostWaiting) {
          waiting_.push_back(fd);
          wake_.notify_one();
          return;
        }
      }
      ::close(fd);
    }
    void Stop() {
      {
        std::lock_guard lock(mu_);
        if (stopped_) return;
        stopped_ = true;
      }
      wake_.notify_one();
      if (thread_.joinable()) thread_.join();
    }

   private:
    static constexpr std::size_t kMostWaiting = 1024;

    void Run() {
      std::vector<int> closing;
      std::unique_lock lock(mu_);
      for (;;) {
        wake_.wait(lock, [&] { return stopped_ || !waiting_.empty(); });
        closing.swap(waiting_);
        const bool last = stopped_;
        lock.unlock();
        for (int fd : closing) ::close(fd);
        closing.clear();
        lock.lock();
        if (last && waiting_.empty()) return;
      }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::vector<int> waiting_;
    bool stopped_ = false;
    std::thread thread_;
  };

  // A connection that waits for a request and may be closed to make room
  // for a new one.
  class Waiting {
   public:
    virtual void Shed() = 0;

   protected:
    ~Waiting() = default;
  };

  // One network thread's I/O context with the connections on it that wait
  // for a request, touched by that thread alone (but for the count).
  struct Context {
    std::list<Waiting*> keptAlive;  // between two requests, the longest waiting first
    std::list<Waiting*> fresh;      // for their first request, the longest waiting first
    std::atomic<std::size_t> waiting{0};
    // Last: the connections it still holds leave the lists when it ends.
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);

    // Closes the connection that has waited longest, a kept-alive one
    // before one that never sent a request; on this context's thread.
    void ShedOne() {
      std::list<Waiting*>& from = keptAlive.empty() ? fresh : keptAlive;
      if (!from.empty()) from.front()->Shed();
    }
  };

  Handler handler;
  ServerOptions options;
  // Before the contexts: the connections give their share back when they
  // end, which may be when the contexts go.
  BodyBudget budget;
  AnswersHeld answersHeld;
  Closer closer;
  std::atomic<bool> answersRecheck{false};      // a later look at the answers held is due
  std::atomic<bool> forwardedUntrusted{false};  // logged that a peer not trusted forwarded
  std::atomic<std::size_t> connections{0};      // open now
  std::string retryAfter;                       // the "Retry-After" value of a 503

  // One per network thread; the first also holds the listeners.
  std::vector<std::unique_ptr<Context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> works;
  std::size_t nextContext = 0;  // used by the accepting thread only
  std::unique_ptr<HandlerPool> workers;
  std::unique_ptr<HandlerPool> heavyWorkers;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> ioThreads;
  std::mutex runMu;
  bool running = false;
  bool stopped = false;
  int port = 0;

  Impl(Handler h, ServerOptions o)
      : handler(std::move(h)),
        options(std::move(o)),
        budget(options.pendingBodyBytes,
               options.clientHeldBytes ? options.clientHeldBytes : options.pendingBodyBytes / kClientShares),
        answersHeld({.bytes = options.answerBytes,
                     .cutAfter = options.answerCutAfter,
                     .span = RateSpan(options),
                     .window = options.answerWindow,
                     .steadyRate = options.steadyAnswerRate}),
        retryAfter(std::to_string(std::max<std::int64_t>(1, options.retryAfter.count()))) {
    const auto cores = static_cast<unsigned>(base::UsableCPUs());
    if (options.handlerThreads == 0) options.handlerThreads = std::max<std::size_t>(16, 4 * cores);
    if (options.ioThreads == 0) options.ioThreads = std::min<std::size_t>(8, cores);
    if (options.runningHandlers == 0) options.runningHandlers = cores;
    if (options.heavyThreads == 0) options.heavyThreads = std::max(2u, cores);
    if (options.maxConnections == 0) options.maxConnections = ConnectionsForDescriptors();
    workers = std::make_unique<HandlerPool>(HandlerPool::Options{.threads = options.handlerThreads,
                                                                 .running = options.runningHandlers,
                                                                 .heldAfter = options.handlerHeldAfter,
                                                                 .queued = options.queuedRequests});
    // Every heavy thread awake: each spends its time on one answer, which
    // mostly waits for its turn or its next batch.
    heavyWorkers = std::make_unique<HandlerPool>(HandlerPool::Options{.threads = options.heavyThreads,
                                                                      .running = options.heavyThreads,
                                                                      .heldAfter = options.handlerHeldAfter,
                                                                      .queued = options.queuedHeavyRequests,
                                                                      .perClientRunning = options.heavyPerClientRunning,
                                                                      .perClientQueued = options.heavyPerClientQueued});
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options.ioThreads); ++i) {
      contexts.push_back(std::make_unique<Context>());
      works.push_back(asio::make_work_guard(*contexts.back()->io));
    }
  }

  asio::io_context& Listeners() { return *contexts.front()->io; }

  // The connections the descriptor limit leaves room for.
  static std::size_t ConnectionsForDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 2;
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    if (descriptors < 2 * kDescriptorHeadroom) return std::max<std::size_t>(1, descriptors / 2);
    return descriptors - kDescriptorHeadroom;
  }

  // Has the connection that has waited longest on the network thread with
  // the most waiting closed; false when none waits.
  bool ShedOne() {
    Context* most = nullptr;
    std::size_t waiting = 0;
    for (auto& c : contexts) {
      const std::size_t n = c->waiting.load(std::memory_order_relaxed);
      if (n > waiting) {
        waiting = n;
        most = c.get();
      }
    }
    if (most == nullptr) return false;
    asio::post(*most->io, [most] { most->ShedOne(); });
    return true;
  }

  // With more held than the bound by answers too young to be cut, has
  // room made again once they may be, even if no other answer comes to
  // make it.
  void MakeRoomLater() {
    if (!answersHeld.StillOver() || answersRecheck.exchange(true)) return;
    auto timer = std::make_shared<asio::steady_timer>(Listeners(), answersHeld.CutAfter());
    timer->async_wait([this, timer](beast::error_code ec) {
      answersRecheck = false;
      if (ec) return;
      answersHeld.MakeRoom();
      MakeRoomLater();
    });
  }

  void Accept(tcp::acceptor& acceptor);
  void StopAll();
};

namespace {

// How long, and how much, a connection closed on an error still reads (and
// drops) what its client sends, so that the client sees the answer instead
// of a reset: closing a socket with unread data resets it. Short and
// small: the rest of a refused body is not read, a refusal costs about
// what a small request costs, and a client that goes on sending after it
// has its connection reset.
constexpr auto kLingerTime = std::chrono::milliseconds(250);
constexpr std::size_t kLingerBytes = 64 * 1024;

// The room a connection reads into: enough for a usual header at once, and
// larger while it reads a large body.
constexpr std::size_t kHeaderReadBytes = 4 * 1024;
constexpr std::size_t kBodyReadBytes = 64 * 1024;
// The bodies of answers freed on a handler thread rather than on the
// network thread: those the allocator gives back to the system at once.
constexpr std::size_t kFreedAsideBytes = 1024 * 1024;

// How far ahead of what has arrived a body takes its share of the budget:
// as much again as it holds, from kBodyBudgetFirst up to kBodyBudgetStep,
// so that it asks a few times only, and a small body does not take a
// large share.
constexpr std::size_t kBodyBudgetFirst = 16 * 1024;
constexpr std::size_t kBodyBudgetStep = 1024 * 1024;

class Session final : public std::enable_shared_from_this<Session>,
                      private Server::Impl::Waiting,
                      private Server::Impl::Sending {
 public:
  Session(ConnectionSocket socket, Server::Impl& server, Server::Impl::Context& context)
      : stream_(std::move(socket)), server_(server), context_(context), rateTimer_(stream_.get_executor()) {
    ++server_.connections;
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      remote_ = FormatEndpoint(ep);
      const auto address = ep.address();
      if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        peer_.bytes[10] = peer_.bytes[11] = 0xff;
        std::copy(v4.begin(), v4.end(), peer_.bytes.begin() + 12);
      } else {
        const auto v6 = address.to_v6().to_bytes();
        std::copy(v6.begin(), v6.end(), peer_.bytes.begin());
      }
    }
    // A trusted proxy's header counts in the whole alone: whose it is is
    // known once it has arrived.
    if (!server_.options.trustedProxies.Trusts(peer_)) headerClient_ = peer_.ClientKey();
    bodyClient_ = peer_.ClientKey();
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }
  ~Session() {
    Close();
    ReleaseBody();
    ReleaseHeader();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start() {
    buffer_.reserve(kHeaderReadBytes);
    ReadHeader();
  }

  // Every connection is open, and none waits for a request that could be
  // closed instead: this one is told to come back, and closed.
  void StartBusy() {
    linger_ = true;
    Send(PlainAnswer(kStatusServiceUnavailable, 11, server_.retryAfter));
  }

 private:
  const ServerOptions& Options() const { return server_.options; }
  // The threads this request's handler runs on.
  HandlerPool& Pool() { return heavy_ ? *server_.heavyWorkers : *server_.workers; }
  // The client whose share of the pool the request's tasks take.
  std::string_view Client() const { return ClientOf(request_->RemoteAddress()); }
  // A next step of the request's work, in its client's share of the pool.
  void PostStep(std::function<void()> task) { Pool().PostAlways(std::move(task), Client()); }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(Options().maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(Options().maxBodyBytes);
    request_.reset();
    stream_.expires_after(first_ ? Options().readHeaderTimeout : Options().idleTimeout);
    Wait();
    ReadSomeHeader();
  }

  // A read at a time, so that what an unfinished header holds counts in
  // the body budget, as bodies do. What the buffer holds already (the next
  // request, sent before this answer) is parsed first.
  void ReadSomeHeader() {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      buffer_.consume(parser_->put(buffer_.data(), ec));
      if (ec != bhttp::error::need_more) {
        ReleaseHeader();
        return OnHeader(ec, 0);
      }
      // What has arrived of it.
      if (!HoldHeader(buffer_.size())) {
        ReleaseHeader();
        StopWaiting();
        return SendBusy();
      }
    }
    // The room grows in steps of an eighth of what it holds, not twice
    // over as the buffer itself would grow it: what an unfinished header
    // holds is about the bytes that have arrived of it, which the budget
    // counts.
    std::size_t room = buffer_.capacity() - buffer_.size();
    if (room < 512) {
      const std::size_t size = buffer_.size();
      room = std::max(kHeaderReadBytes, size / 8 / kHeaderReadBytes * kHeaderReadBytes);
      const std::size_t bound = buffer_.max_size();
      buffer_.max_size(size + room);
      buffer_.prepare(room);
      buffer_.max_size(bound);
    }
    room = std::min<std::size_t>(room, 64 * 1024);
    stream_.async_read_some(buffer_.prepare(room),
                            beast::bind_front_handler(&Session::OnSomeHeader, shared_from_this()));
  }
  void OnSomeHeader(beast::error_code ec, std::size_t n) {
    if (ec == asio::error::eof) {
      // The end before a whole header: cut short, or nothing sent at all.
      ec = bhttp::error::end_of_stream;
      if (parser_->got_some()) {
        ec = {};
        parser_->put_eof(ec);
      }
    }
    if (ec) {
      ReleaseHeader();
      return OnHeader(ec, 0);
    }
    buffer_.commit(n);
    ReadSomeHeader();
  }
  bool HoldHeader(std::size_t bytes) {
    if (bytes <= heldHeader_) return true;
    if (!server_.budget.Take(headerClient_, bytes - heldHeader_)) return false;
    heldHeader_ = bytes;
    return true;
  }
  void ReleaseHeader() {
    if (heldHeader_ == 0) return;
    server_.budget.Give(headerClient_, heldHeader_);
    heldHeader_ = 0;
  }

  // Among the connections that may make room for a new one while this one
  // waits for a request.
  void Wait() {
    StopWaiting();
    waitingIn_ = first_ ? &context_.fresh : &context_.keptAlive;
    waitingAt_ = waitingIn_->insert(waitingIn_->end(), this);
    context_.waiting.fetch_add(1, std::memory_order_relaxed);
  }
  void StopWaiting() {
    if (waitingIn_ == nullptr) return;
    waitingIn_->erase(waitingAt_);
    waitingIn_ = nullptr;
    context_.waiting.fetch_sub(1, std::memory_order_relaxed);
  }
  // The pending read ends with the socket.
  void Shed() override { Close(); }

  void OnHeader(beast::error_code ec, std::size_t) {
    StopWaiting();
    if (ec) return OnReadError(ec, /*inHeader=*/true);
    if (!MakeRequest()) return SendAndClose(kStatusBadRequest);
    if (parser_->is_done()) return Dispatch();  // no body

    // The limits hold before any of the body is read: a declared length
    // above them is refused at once, a chunked body once it grows past.
    BodyLimits limits;
    if (Options().bodyLimits) limits = Options().bodyLimits(*request_);
    const std::size_t open = std::min(limits.bytes, Options().maxBodyBytes);
    const std::size_t admitted = std::min(limits.admittedBytes, Options().maxBodyBytes);
    const auto length = parser_->content_length();
    const bool mayNeedMore = admitted > open && Options().admitsLargeBody && (!length || *length > open);
    if (!mayNeedMore) return ReadBodyUpTo(open);
    if (length && *length > admitted) return SendAndClose(kStatusPayloadTooLarge);
    // Whether this client may send more may take a wait (for the session
    // store, say), which no network thread may do: it is asked on the
    // handler pool, and the connection reads nothing meanwhile.
    stream_.expires_never();
    const bool queued = server_.workers->Post([self = shared_from_this(), open, admitted]() mutable {
      bool admit = false;
      try {
        admit = self->Options().admitsLargeBody(*self->request_);
      } catch (const std::exception& e) {
        Log(fmt::format("http: panic admitting the body of {}: {}", self->remote_, e.what()));
      } catch (...) {
        Log(fmt::format("http: panic admitting the body of {}: unknown exception", self->remote_));
      }
      auto executor = self->stream_.get_executor();
      asio::dispatch(executor,
                     [self = std::move(self), limit = admit ? admitted : open]() { self->ReadBodyUpTo(limit); });
    });
    if (!queued) SendBusy();
  }

  void ReadBodyUpTo(std::size_t limit) {
    const auto length = parser_->content_length();
    if (length && *length > limit) return SendAndClose(kStatusPayloadTooLarge);
    parser_->body_limit(limit);
    bodyLimit_ = std::min<std::size_t>(limit, length ? static_cast<std::size_t>(*length) : limit);
    // A first share before any of it is read, which grows with what
    // arrives: a declared length is a promise, not bytes held.
    if (!HoldBody(std::min(bodyLimit_, kBodyBudgetFirst))) return SendBusy();

    const auto& req = parser_->get();
    if (req.version() == 11 && req.count(bhttp::field::expect) > 0 &&
        EqualFold(req[bhttp::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(Options().answerWindow);
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code wec, std::size_t) {
                          if (wec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  // Makes the request's share of the body budget at least `bytes`; false
  // when the budget has no room for it.
  bool HoldBody(std::size_t bytes) {
    if (bytes <= heldBody_) return true;
    if (!server_.budget.Take(bodyClient_, bytes - heldBody_, bodyLimit_)) return false;
    heldBody_ = bytes;
    return true;
  }
  void ReleaseBody() {
    if (heldBody_ == 0) return;
    server_.budget.Give(bodyClient_, heldBody_);
    heldBody_ = 0;
  }
  // Not logged, as no refusal of a limit is: a client could fill the log.
  void SendBusy() { SendAndClose(kStatusServiceUnavailable, server_.retryAfter); }

  // The request as the handlers see it, from the parsed header; false for a
  // target or header that no handler may see.
  bool MakeRequest() {
    const auto& req = parser_->get();
    // A target must be in origin form ("/path?query") or absolute form.
    std::string_view target(req.target().data(), req.target().size());
    bool originForm = !target.empty() && target.front() == '/';
    bool absoluteForm = target.starts_with("http://") || target.starts_with("https://");
    bool asterisk = target == "*" && req.method() == bhttp::verb::options;
    if (!originForm && !absoluteForm && !asterisk) return false;
    if (req.version() == 11 && req.count(bhttp::field::host) == 0) return false;
    // One Host, or which host is meant is anybody's guess.
    if (req.count(bhttp::field::host) > 1) return false;

    request_.emplace(std::string(req.method_string()), std::string(target));
    if (request_->Path().empty() && !asterisk) return false;
    request_->SetProto(req.version() == 10 ? "HTTP/1.0" : "HTTP/1.1");
    for (const auto& field : req) request_->Header().Add(std::string(field.name_string()), std::string(field.value()));
    ResolveClient();
    return true;
  }

  // The client's address: the peer's, or for a trusted proxy the client it
  // names in X-Forwarded-For.
  void ResolveClient() {
    const auto& req = parser_->get();
    std::vector<std::string_view> forwardedFor;
    for (auto [at, end] = req.equal_range("X-Forwarded-For"); at != end; ++at) {
      forwardedFor.emplace_back(at->value().data(), at->value().size());
    }
    const TrustedProxies& proxies = Options().trustedProxies;
    IPAddress client = peer_;
    if (!forwardedFor.empty()) {
      if (proxies.Trusts(peer_)) {
        client = proxies.Client(peer_, forwardedFor);
      } else if (!server_.forwardedUntrusted.exchange(true, std::memory_order_relaxed)) {
        Log(fmt::format(
            "http: requests from {} carry X-Forwarded-For, which is ignored: {} is not among the trusted proxies "
            "(-trusted-proxies{}), so every client behind it counts as one in the per-client limits and the "
            "sign-in throttle",
            peer_.String(), peer_.String(), proxies.Empty() ? " is not set" : ""));
      }
    }
    // Its body's share counts for this client; none is held between two
    // requests.
    assert(heldBody_ == 0);
    bodyClient_ = client.ClientKey();
    request_->SetRemoteAddress(client == peer_ ? remote_ : client.String());
  }

  void ReadBody() {
    if (parser_->is_done()) return Dispatch();
    // The parser reads as much as the buffer has room for; a small one
    // would take a large body in hundreds of thousands of small reads. A
    // small body is read in the header's room, so that what it holds is
    // its own bytes, which the budget counts. The room is given back once
    // the body is read.
    const auto length = parser_->content_length();
    if (!length || *length > kBodyReadBytes) buffer_.reserve(kBodyReadBytes);
    bodyStart_ = std::chrono::steady_clock::now();
    bodyDeadline_ = bodyStart_ + Options().readBodyTimeout;
    ReadSomeBody();
  }

  // One read at a time, each with the stall time-out: a body that stops
  // arriving is cut then, one that keeps arriving has its whole time, as
  // long as it keeps up the minimum rate once the stall time-out is over.
  void ReadSomeBody() {
    const auto now = std::chrono::steady_clock::now();
    auto expiry = std::min(bodyDeadline_, now + Options().bodyStallTimeout);
    if (Options().minBodyRate > 0) {
      // When the bytes that have arrived are all the rate asks for: the
      // next must have arrived by then.
      const double seconds =
          static_cast<double>(parser_->get().body().size()) / static_cast<double>(Options().minBodyRate);
      const auto due = bodyStart_ + Options().bodyStallTimeout +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::min(seconds, 1e9)));
      expiry = std::min(expiry, due);
    }
    stream_.expires_at(expiry);
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&Session::OnSomeBody, shared_from_this()));
  }

  void OnSomeBody(beast::error_code ec, std::size_t) {
    if (ec) return OnReadError(ec, /*inHeader=*/false);
    {
      // A body takes its share as it grows, a step ahead.
      const std::size_t got = parser_->get().body().capacity();
      if (got >= heldBody_ &&
          !HoldBody(std::min(bodyLimit_, got + std::clamp(got, kBodyBudgetFirst, kBodyBudgetStep)))) {
        return SendBusy();
      }
    }
    if (parser_->is_done()) return Dispatch();
    ReadSomeBody();
  }

  void OnReadError(beast::error_code ec, bool inHeader) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
      // The client went away, or was too slow; nothing to answer. A partial
      // request that timed out gets no answer either: the socket is closed.
      if (ec == bhttp::error::end_of_stream && !inHeader) return SendAndClose(kStatusBadRequest);
      return Close();
    }
    if (ec == bhttp::error::header_limit) return SendAndClose(kStatusHeaderFieldsTooLarge);
    if (ec == bhttp::error::body_limit) return SendAndClose(kStatusPayloadTooLarge);
    if (ec == bhttp::error::partial_message && inHeader) return Close();
    SendAndClose(kStatusBadRequest);
  }

  void SendAndClose(int status, std::string_view retryAfter = {}) {
    unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : version_;
    linger_ = true;
    Send(PlainAnswer(status, version == 10 ? 10 : 11, retryAfter));
  }

  void Dispatch() {
    if (buffer_.capacity() > kHeaderReadBytes) {
      buffer_.shrink_to_fit();
      buffer_.reserve(kHeaderReadBytes);
    }
    auto& req = parser_->get();
    request_->SetBody(std::move(req.body()));
    keepAlive_ = req.keep_alive();
    version_ = req.version() == 10 ? 10 : 11;
    parser_.reset();

    stream_.expires_never();
    if (Options().runsInline && Options().runsInline(*request_)) return Send(RunHandler(*request_));
    heavy_ = Options().heavy && Options().heavy(*request_);
    gone_.emplace();
    request_->SetClientGone(gone_->get_token());
    // The session, and with it the request, lives on in the closure; the
    // connection reads nothing of its next request until the answer is back
    // on its thread, but watches whether its client is still there.
    const auto admission =
        Pool().Admit([self = shared_from_this()]() mutable { Handle(std::move(self)); }, gone_->get_token(), Client());
    // A client that has filled its own part of the heavy line is told to
    // come back on the connection it has: its request is read whole, and
    // opening and closing a connection for each of its tries would cost
    // the others more than the answer does.
    if (admission == HandlerPool::Admission::kClientFull) {
      return Send(PlainAnswer(kStatusServiceUnavailable, version_, server_.retryAfter, keepAlive_));
    }
    if (admission != HandlerPool::Admission::kQueued) return SendBusy();
    WatchClient();
  }

  // On the handler pool.
  static void Handle(std::shared_ptr<Session> self) {
    auto executor = self->stream_.get_executor();
    if (self->gone_->stop_requested()) {
      // Gone while it waited: nobody to answer, nothing to do. The session
      // ends on its own thread.
      asio::dispatch(executor, [self = std::move(self)] {});
      return;
    }
    Answer answer = self->RunHandler(*self->request_);
    asio::dispatch(executor,
                   [self = std::move(self), answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
  }

  // Watches, while the request is handled or a piece of its answer made,
  // for the client's leaving: a reset makes the socket readable with an
  // error. A close of the client's sending side alone (an end of stream)
  // tells nothing more: a client may half-close once its request is sent
  // and still read the answer, so it is answered, and once it has closed
  // whole, the answer's first bytes bring its reset. Anything else it
  // sends is the next request, which is read in its time.
  void WatchClient() {
    if (!gone_) gone_.emplace();
    watching_ = true;
    stream_.socket().async_wait(
        tcp::socket::wait_read,
        [self = shared_from_this(), watch = ++watch_](beast::error_code ec) { self->OnClientReadable(ec, watch); });
  }
  void StopWatching() {
    if (!watching_) return;
    watching_ = false;
    ++watch_;  // the wait, done or cancelled, is not heard any more
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }
  void OnClientReadable(beast::error_code ec, std::uint64_t watch) {
    if (watch != watch_ || !watching_) return;
    watching_ = false;
    if (ec) return ClientLeft();
    char next = 0;
    const ssize_t n = ::recv(stream_.socket().native_handle(), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    // Its next request, already, or the end of what it sends: nothing more
    // can be known now.
    if (n >= 0) return;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return WatchClient();
    ClientLeft();
  }
  // The client has gone: its work stops where it can, and its descriptor
  // is freed now; the answer, when it comes, goes nowhere.
  void ClientLeft() {
    gone_->request_stop();
    Close();
  }
  bool ClientGone() const { return gone_ && gone_->stop_requested(); }

  // Never throws.
  Answer RunHandler(Request& request) {
    try {
      // A body that cannot be decoded is the client's fault, whichever
      // handler would read it.
      if (request.FormMalformed()) return PlainAnswer(kStatusBadRequest, version_);
      ResponseWriter w;
      try {
        server_.handler(w, request);
      } catch (const std::exception& e) {
        Log(fmt::format("http: panic serving {}: {}", remote_, e.what()));
        return PlainAnswer(kStatusInternalServerError, version_);
      } catch (...) {
        Log(fmt::format("http: panic serving {}: unknown exception", remote_));
        return PlainAnswer(kStatusInternalServerError, version_);
      }
      return Build(request, w);
    } catch (...) {
      return PlainAnswer(kStatusInternalServerError, version_);
    }
  }
  Answer Build(const Request& request, ResponseWriter& w) {
    int status = w.Status();
    if (status < 100 || status > 999) {
      Log(fmt::format("http: invalid status code {} answering {} {}", status, request.Method(), request.Target()));
      return PlainAnswer(kStatusInternalServerError, version_);
    }
    std::size_t headBytes = 64;
    for (const auto& [name, value] : w.Header().All()) {
      if (!ValidHeaderName(name) || !ValidHeaderValue(value)) {
        Log(fmt::format("http: refused to send an invalid header field {:?} answering {} {}", name, request.Method(),
                        request.Target()));
        return PlainAnswer(kStatusInternalServerError, version_);
      }
      headBytes += name.size() + value.size() + 4;
    }
    Answer a;
    a.head.reserve(headBytes + 128);
    AppendStatusLine(a.head, status, version_);
    bool hasDate = false, hasType = false;
    for (const auto& [name, value] : w.Header().All()) {
      // The server alone decides how the body is framed and whether the
      // connection stays.
      if (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") || EqualFold(name, "Connection"))
        continue;
      hasDate = hasDate || EqualFold(name, "Date");
      hasType = hasType || EqualFold(name, "Content-Type");
      AppendField(a.head, name, value);
    }
    if (!hasDate) AppendField(a.head, "Date", HTTPDate());
    bool noBody = StatusHasNoBody(status);
    if (!noBody && w.Streamed()) {
      // Nothing of the body is there to sniff its type from.
      if (!hasType) AppendField(a.head, "Content-Type", "application/octet-stream");
      if (version_ == 10 && request.Method() != "HEAD") keepAlive_ = false;
      AppendTrailer(a.head, version_, keepAlive_, std::nullopt);
      if (request.Method() != "HEAD") {
        a.stream = w.TakeStream();
        a.chunked = version_ != 10;
      }
      a.close = !keepAlive_;
      return a;
    }
    if (!noBody && !hasType && !w.Body().empty()) AppendField(a.head, "Content-Type", DetectContentType(w.Body()));
    std::size_t length = noBody ? 0 : w.Body().size();
    AppendTrailer(a.head, version_, keepAlive_, length);
    if (!noBody && request.Method() != "HEAD") {
      if (w.SharedBody()) {
        a.shared = w.SharedBody();
      } else {
        a.body = std::move(w.MutableBody());
      }
    }
    a.close = !keepAlive_;
    return a;
  }

  void Send(Answer answer) {
    StopWatching();
    // What the handlers attached to the request (records, pages) goes now,
    // not when the connection's next request comes; and so does its body.
    request_.reset();
    ReleaseBody();
    if (ClientGone()) {
      LetGo(std::move(answer.stream));
      return FreeAside(std::move(answer));
    }
    if (answer.close) keepAlive_ = false;
    answer_ = std::move(answer);
    std::string_view body = answer_.Body();
    // The stream has not made a piece yet: nothing else touches it.
    streamHeld_ = answer_.stream ? answer_.stream->HeldBytes() : 0;
    heldNow_ = answer_.head.size() + body.size() + streamHeld_;
    written_ = 0;
    onItsWay_ = server_.answersHeld.Add(std::shared_ptr<Sending>(shared_from_this(), static_cast<Sending*>(this)),
                                        bodyClient_, heldNow_);
    server_.MakeRoomLater();
    WatchRate();
    Write({asio::buffer(answer_.head), asio::buffer(body.data(), body.size()), asio::const_buffer()});
  }

  // Writes the buffers a part at a time, then goes on in OnWrite; what is
  // written counts among the answer's bytes.
  void Write(std::array<asio::const_buffer, 3> buffers) {
    out_.emplace(buffers);
    WriteSome();
  }
  void WriteSome() {
    // The client's rate decides when it is cut (WatchRate), not a time.
    stream_.expires_never();
    stream_.async_write_some(*out_, beast::bind_front_handler(&Session::OnSomeWritten, shared_from_this()));
  }
  void OnSomeWritten(beast::error_code ec, std::size_t n) {
    if (ec) return OnWrite(ec, 0);
    out_->consume(n);
    written_ += n;
    if (onItsWay_) server_.answersHeld.Update(*onItsWay_, heldNow_, Taken());
    if (beast::buffer_bytes(*out_) == 0) {
      out_.reset();
      return OnWrite({}, 0);
    }
    WriteSome();
  }

  // What the client has taken of the answer: what was written less what
  // its side has not acknowledged yet. Taken from the socket, as the
  // writes alone tell it late: the system takes a write again only once a
  // good part of its send room is free, which a slow client takes long to
  // free.
  std::size_t Taken() {
    int queued = 0;
    if (::ioctl(stream_.socket().native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    return written_ - std::min(written_, static_cast<std::size_t>(queued));
  }
  std::size_t WindowMinimum() const {
    const auto seconds = std::chrono::duration<double>(Options().answerWindow).count();
    return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(Options().minAnswerRate) * seconds));
  }
  // From the answer's start until its end: every answer window, its client
  // must have taken minAnswerRate bytes a second of it, unless it has
  // taken all that was written (a streamed answer's next piece being
  // made); otherwise the answer is cut. What it has taken is looked at a
  // few times a window, for the answers held to know.
  void WatchRate() {
    windowEnd_ = std::chrono::steady_clock::now() + Options().answerWindow;
    windowTaken_ = 0;
    ++rateWatch_;
    ArmRateTimer();
  }
  void ArmRateTimer() {
    rateTimer_.expires_after(RateSpan(Options()));
    rateTimer_.async_wait([self = shared_from_this(), watch = rateWatch_](beast::error_code ec) {
      if (ec || watch != self->rateWatch_ || !self->onItsWay_) return;
      self->OnRateLook();
    });
  }
  void OnRateLook() {
    const std::size_t taken = Taken();
    server_.answersHeld.Update(*onItsWay_, heldNow_, taken);
    if (std::chrono::steady_clock::now() >= windowEnd_) {
      if (taken - windowTaken_ < WindowMinimum() && taken < written_) {
        // Not logged: a client could fill the log.
        if (!gone_) gone_.emplace();
        return ClientLeft();
      }
      windowTaken_ = taken;
      windowEnd_ += Options().answerWindow;
    }
    ArmRateTimer();
  }
  void StopRateWatch() {
    ++rateWatch_;
    rateTimer_.cancel();
  }

  void OnWrite(beast::error_code ec, std::size_t) {
    if (!ec && answer_.stream) return NextPiece();
    if (ec) {
      // Its work ends where it can, and what the answer holds goes on a
      // handler thread.
      if (gone_) gone_->request_stop();
      LetGo(std::move(answer_.stream));
      FreeAside(std::exchange(answer_, Answer()));
      // A client that has gone, or an answer cut, is no fault of writing.
      if (!ClientGone()) Log(fmt::format("http: unable to write the answer to {}: {}", remote_, ec.message()));
      return Close();
    }
    FreeAside(std::exchange(answer_, Answer()));
    Finished();
  }

  // A large body is freed on a handler thread: giving tens of megabytes
  // back to the system would hold the network thread.
  void FreeAside(Answer answer) {
    if (answer.body.capacity() < kFreedAsideBytes) return;
    server_.workers->PostAlways([body = std::move(answer.body)] {});
  }

  // A stream given up: it ends on the handler pool, where its piece in the
  // making (a read of the database) may still be done, never here.
  void LetGo(std::unique_ptr<BodyStream> stream) {
    if (stream == nullptr) return;
    Pool().PostAlways([stream = std::shared_ptr<BodyStream>(std::move(stream))] {});
  }

  // The next piece of a streamed body is made on the handler pool (it may
  // read the database) and written here; one piece is in the making or on
  // its way at any time, so the body never waits in memory for a slow
  // client. The piece's room is kept from one piece to the next.
  void NextPiece() {
    PostStep([self = shared_from_this()]() mutable {
      Session& s = *self;
      s.piece_.clear();
      StreamStep step = StreamStep::kFailed;
      try {
        step = s.answer_.stream->Next(s.piece_);
      } catch (const std::exception& e) {
        Log(fmt::format("http: panic streaming to {}: {}", s.remote_, e.what()));
      } catch (...) {
        Log(fmt::format("http: panic streaming to {}: unknown exception", s.remote_));
      }
      // What the stream holds (a read of the database) ends here, on the
      // handler pool, not on a network thread.
      if (step != StreamStep::kMore) s.answer_.stream.reset();
      s.streamHeld_ = s.answer_.stream ? s.answer_.stream->HeldBytes() : 0;
      auto executor = s.stream_.get_executor();
      asio::dispatch(executor, [self = std::move(self), step]() { self->WritePiece(step); });
    });
    WatchClient();
  }

  void WritePiece(StreamStep step) {
    StopWatching();
    if (ClientGone()) {
      LetGo(std::move(answer_.stream));
      answer_ = Answer();
      return;
    }
    if (step == StreamStep::kFailed) {
      // Without the body's end: the client sees a cut answer, not a whole.
      Log(fmt::format("http: the streamed answer to {} ends before its end", remote_));
      answer_ = Answer();
      return Close();
    }
    if (piece_.empty() && step == StreamStep::kMore) return NextPiece();  // an empty chunk would end the body
    frame_.clear();
    std::string_view ending;
    if (answer_.chunked) {
      if (!piece_.empty()) {
        char digits[20];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, piece_.size(), 16);
        frame_.append(digits, end);
        frame_.append("\r\n");
      }
      ending = step == StreamStep::kDone ? (piece_.empty() ? "0\r\n\r\n" : "\r\n0\r\n\r\n") : "\r\n";
    }
    heldNow_ = piece_.capacity() + frame_.size() + streamHeld_;
    if (onItsWay_) {
      server_.answersHeld.Update(*onItsWay_, heldNow_, Taken());
      server_.MakeRoomLater();
    }
    Write({asio::buffer(frame_), asio::buffer(piece_), asio::buffer(ending.data(), ending.size())});
  }

  // The answer is on the wire: the connection reads the next request or ends.
  void Finished() {
    Unhold();
    if (piece_.capacity() > kHeaderReadBytes) {
      piece_ = std::string();
      frame_ = std::string();
    }
    gone_.reset();
    heavy_ = false;
    if (!keepAlive_) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      if (linger_) return Linger();
      return Close();
    }
    first_ = false;
    ReadHeader();
  }

  // Reads and drops what the client still sends until it is done, for a
  // bounded time and amount. It holds no buffer meanwhile: what arrives is
  // read into the thread's stack once the socket is readable, and dropped.
  void Linger() {
    buffer_ = beast::flat_buffer();
    rateTimer_.expires_after(kLingerTime);
    rateTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->CloseAside();
    });
    LingerWait();
  }
  void LingerWait() {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) { self->OnLingerReadable(ec); });
  }
  void OnLingerReadable(beast::error_code ec) {
    if (!ec) {
      std::array<char, 16 * 1024> dropped;
      while (lingered_ <= kLingerBytes) {
        const ssize_t n = ::recv(stream_.socket().native_handle(), dropped.data(), dropped.size(), MSG_DONTWAIT);
        if (n > 0) {
          lingered_ += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return LingerWait();
        if (n < 0 && errno == EINTR) continue;
        break;  // the client is done, or gone
      }
    }
    rateTimer_.cancel();
    CloseAside();
  }
  // Closes the connection, its reset (when its client still sends) on the
  // server's closer.
  void CloseAside() {
    int unread = 0;
    if (stream_.socket().is_open() &&
        (::ioctl(stream_.socket().native_handle(), FIONREAD, &unread) != 0 || unread > 0)) {
      beast::error_code ec;
      const int fd = stream_.socket().release(ec);
      if (!ec) server_.closer.Close(fd);
    }
    Close();
  }

  // The answer no longer counts among those on their way.
  void Unhold() {
    StopRateWatch();
    if (!onItsWay_) return;
    server_.answersHeld.Remove(*onItsWay_);
    onItsWay_.reset();
  }
  // Others need what the answer holds: it ends as for a client that has
  // gone, on the connection's own thread.
  void Cut() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->onItsWay_) return;  // written whole meanwhile
      if (!self->gone_) self->gone_.emplace();
      self->ClientLeft();
    });
  }

  // Idempotent; the connection stops counting among those open.
  void Close() {
    StopWaiting();
    Unhold();
    beast::error_code ignored;
    stream_.socket().close(ignored);
    if (open_) {
      open_ = false;
      server_.connections.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  ConnectionStream stream_;
  Server::Impl& server_;
  Server::Impl::Context& context_;  // the network thread's, whose lists hold it while it waits
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<ArrivingBody>> parser_;
  std::optional<Request> request_;
  Answer answer_;
  std::string piece_;           // the streamed body's piece in the making or on its way
  std::string frame_;           // the chunk's size line before it
  std::size_t streamHeld_ = 0;  // what the stream holds between pieces, as it said last
  // Among the answers on their way while one is written.
  std::optional<Server::Impl::AnswersHeld::Place> onItsWay_;
  // What is left to write of the answer's present part, and the window
  // its client's rate is measured over.
  std::optional<beast::buffers_suffix<std::array<asio::const_buffer, 3>>> out_;
  asio::steady_timer rateTimer_;
  std::uint64_t rateWatch_ = 0;  // the number of the rate's watch that counts
  std::chrono::steady_clock::time_point windowEnd_;
  std::size_t windowTaken_ = 0;  // taken when the present window began
  std::size_t written_ = 0;      // of the answer
  std::size_t heldNow_ = 0;      // what the answer holds, as counted
  std::chrono::steady_clock::time_point bodyStart_;
  std::chrono::steady_clock::time_point bodyDeadline_;
  std::size_t bodyLimit_ = 0;   // the limit of the body being read
  std::size_t heldBody_ = 0;    // the request's share of the body budget
  std::size_t heldHeader_ = 0;  // the unfinished header's share of it
  IPAddress peer_;              // of the connection
  std::string headerClient_;    // whose part of the budget a header takes; empty: none's
  std::string bodyClient_;      // whose part a body takes: its request's client
  std::string remote_;
  // Asked to stop once the client of the request being handled has gone;
  // one for each request handled on the pool.
  std::optional<std::stop_source> gone_;
  std::uint64_t watch_ = 0;  // the number of the client's watch that counts
  bool watching_ = false;
  bool heavy_ = false;                                      // the request runs on the heavy threads
  bool open_ = true;                                        // counted among the connections open
  std::list<Server::Impl::Waiting*>* waitingIn_ = nullptr;  // while it waits for a request
  std::list<Server::Impl::Waiting*>::iterator waitingAt_;
  bool first_ = true;
  bool keepAlive_ = true;
  bool linger_ = false;
  unsigned version_ = 11;
  std::size_t lingered_ = 0;
};

struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> SplitHostPort(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (port.empty()) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

}  // namespace

void Server::Impl::Accept(tcp::acceptor& acceptor) {
  Context& context = *contexts[nextContext];
  nextContext = (nextContext + 1) % contexts.size();
  acceptor.async_accept(*context.io, [this, &acceptor, &context](beast::error_code ec, ConnectionSocket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, for instance: a waiting connection makes room,
      // and the listener waits a little instead of spinning.
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE) ShedOne();
      Log(fmt::format("http: accept error: {}; retrying in 100ms", ec.message()));
      auto timer = std::make_shared<asio::steady_timer>(Listeners(), std::chrono::milliseconds(100));
      timer->async_wait([this, &acceptor, timer](beast::error_code) { Accept(acceptor); });
      return;
    }
    // With every connection open, the one that has waited longest for a
    // request makes room; with none waiting, the new one is told to come
    // back.
    const bool room = connections.load(std::memory_order_relaxed) < options.maxConnections || ShedOne();
    // The connection starts on its own thread.
    auto executor = socket.get_executor();
    asio::dispatch(executor, [session = std::make_shared<Session>(std::move(socket), *this, context), room] {
      if (room) {
        session->Start();
      } else {
        session->StartBusy();
      }
    });
    Accept(acceptor);
  });
}

void Server::Impl::StopAll() {
  {
    std::lock_guard lock(runMu);
    if (stopped) return;
    stopped = true;
  }
  asio::post(Listeners(), [this] {
    for (auto& a : acceptors) {
      beast::error_code ignored;
      a->close(ignored);
    }
  });
  works.clear();
  for (auto& context : contexts) context->io->stop();
  for (auto& t : ioThreads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  ioThreads.clear();
  workers->Join();
  heavyWorkers->Join();
  closer.Stop();
}

Server::Server(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() {
  impl_->StopAll();
  // Pending operations (and with them the connections) go with the context.
}

base::Result<void> Server::Listen(std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return base::Errorf("listen tcp {}: missing port in address", address);
  beast::error_code ec;
  std::vector<tcp::endpoint> endpoints;
  if (hp->host.empty()) {
    unsigned short port = 0;
    auto [p, perr] = std::from_chars(hp->port.data(), hp->port.data() + hp->port.size(), port);
    if (perr != std::errc() || p != hp->port.data() + hp->port.size()) {
      return base::Errorf("listen tcp {}: unknown port", address);
    }
    endpoints.emplace_back(tcp::v6(), port);
  } else {
    tcp::resolver resolver(impl_->Listeners());
    auto results = resolver.resolve(hp->host, hp->port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return base::Errorf("listen tcp {}: {}", address, ErrorText(ec));
    if (results.empty()) return base::Errorf("listen tcp {}: no address", address);
    endpoints.push_back(results.begin()->endpoint());
  }

  auto open = [&](const tcp::endpoint& ep) -> beast::error_code {
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->Listeners());
    beast::error_code e;
    acceptor->open(ep.protocol(), e);
    if (e) return e;
    acceptor->set_option(asio::socket_base::reuse_address(true), e);
    if (ep.protocol() == tcp::v6() && hp->host.empty()) acceptor->set_option(asio::ip::v6_only(false), e);
    acceptor->bind(ep, e);
    if (e) return e;
    acceptor->listen(asio::socket_base::max_listen_connections, e);
    if (e) return e;
    impl_->port = acceptor->local_endpoint().port();
    impl_->acceptors.push_back(std::move(acceptor));
    return {};
  };

  ec = open(endpoints.front());
  if (ec && hp->host.empty() && ec != asio::error::address_in_use) {
    // No IPv6 on this machine: all IPv4 interfaces then.
    ec = open(tcp::endpoint(tcp::v4(), endpoints.front().port()));
  }
  if (ec) return base::Errorf("listen tcp {}: bind: {}", address, ErrorText(ec));
  return base::Success();
}

int Server::Port() const { return impl_->port; }

std::size_t Server::OpenConnections() const { return impl_->connections.load(std::memory_order_relaxed); }

void Server::Run() {
  {
    std::lock_guard lock(impl_->runMu);
    if (impl_->running || impl_->stopped) return;
    impl_->running = true;
    for (auto& a : impl_->acceptors) impl_->Accept(*a);
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i) {
      impl_->ioThreads.emplace_back([io = impl_->contexts[i]->io.get()] { io->run(); });
    }
  }
  impl_->Listeners().run();
}

void Server::Start() {
  std::lock_guard lock(impl_->runMu);
  if (impl_->running || impl_->stopped) return;
  impl_->running = true;
  for (auto& a : impl_->acceptors) impl_->Accept(*a);
  for (auto& context : impl_->contexts) {
    impl_->ioThreads.emplace_back([io = context->io.get()] { io->run(); });
  }
}

void Server::Stop() { impl_->StopAll(); }

std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A hard limit beyond what the kernel gives a process (nr_open, often
    // with an unlimited hard limit) is refused: the kernel's bound then.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      std::ifstream nrOpen("/proc/sys/fs/nr_open");
      rlim_t most = 0;
      if (nrOpen >> most && most > limit.rlim_cur) {
        raised.rlim_cur = std::min(most, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
      }
    } else {
      limit = raised;
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

base::Result<void> ListenAndServe(std::string_view address, Handler handler, ServerOptions options) {
  Server server(std::move(handler), options);
  if (auto r = server.Listen(address); !r) return r;
  server.Run();
  return base::Errorf("listen tcp {}: server stopped", address);
}

}  // namespace vnx::platform::http
