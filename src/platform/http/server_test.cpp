#include "platform/http/server.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/http/file_server.h"

namespace vnx::platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// A blocking client connection speaking raw HTTP/1.1.
class Conn {
 public:
  explicit Conn(int port, const std::string& host = "127.0.0.1") : socket_(ioc_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)));
  }
  // A client whose receive room is small, so that the server soon finds
  // it full while the client reads nothing.
  Conn(int port, int receiveBytes) : socket_(ioc_) {
    socket_.open(tcp::v4());
    socket_.set_option(asio::socket_base::receive_buffer_size(receiveBytes));
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }

  // A client at another loopback address (127.0.0.2, say).
  struct From {
    std::string address;
  };
  Conn(int port, const From& from) : socket_(ioc_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address(from.address), 0));
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }

  void Send(std::string_view raw) { asio::write(socket_, asio::buffer(raw.data(), raw.size())); }
  // Sends until the connection fails or `most` bytes are sent; the bytes
  // sent.
  std::size_t SendUntilRefused(std::size_t most) {
    std::size_t sent = 0;
    const std::string piece(64 * 1024, 'u');
    beast::error_code ec;
    while (!ec && sent < most) sent += asio::write(socket_, asio::buffer(piece), ec);
    return sent;
  }

  bhttp::response<bhttp::string_body> Read(bool head = false) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    bhttp::read(socket_, buffer_, parser);
    return parser.release();
  }

  bhttp::response<bhttp::string_body> Get(std::string_view target, std::string_view extra = "") {
    Send(std::string("GET ") + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n");
    return Read();
  }

  // Ends the connection with a reset, as a client does that gives up.
  void Reset() {
    socket_.set_option(asio::socket_base::linger(true, 0));
    socket_.close();
  }

  // Closes the sending side alone: the client sends nothing more but reads.
  void CloseSending() { socket_.shutdown(tcp::socket::shutdown_send); }

  // The bytes that arrive until the server closes the connection, those
  // held in the buffer included; it stops reading at `most`.
  std::size_t ReadToEnd(std::size_t most) {
    std::size_t got = buffer_.size();
    beast::error_code ec;
    std::vector<char> room(64 * 1024);
    while (!ec && got < most) got += socket_.read_some(asio::buffer(room), ec);
    return got;
  }

  // Reads up to `most` bytes of what arrives, those in the buffer first.
  std::size_t ReadSome(std::size_t most) {
    if (buffer_.size() > 0) {
      const std::size_t n = std::min(most, buffer_.size());
      buffer_.consume(n);
      return n;
    }
    std::vector<char> room(most);
    beast::error_code ec;
    return socket_.read_some(asio::buffer(room), ec);
  }

  // True once the server has closed the connection (reads until EOF).
  bool ClosedByServer() {
    beast::error_code ec;
    char c;
    for (;;) {
      std::size_t n = socket_.read_some(asio::buffer(&c, 1), ec);
      if (ec) return ec == asio::error::eof || ec == asio::error::connection_reset;
      if (n == 0) return false;
    }
  }

 private:
  asio::io_context ioc_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

class ServerTest : public ::testing::Test {
 protected:
  void StartServer(Handler handler, ServerOptions options = {}) {
    options.handlerThreads = options.handlerThreads ? options.handlerThreads : 8;
    options.ioThreads = options.ioThreads ? options.ioThreads : 2;
    server_ = std::make_unique<Server>(std::move(handler), options);
    auto r = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(r.Ok()) << r.Err().Message();
    server_->Start();
  }
  int Port() const { return server_->Port(); }
  // Until the server counts this many connections open.
  void WaitForConnections(std::size_t n) const {
    while (server_->OpenConnections() != n) std::this_thread::yield();
  }

  std::unique_ptr<Server> server_;
};

Handler Echo() {
  return [](ResponseWriter& w, Request& r) {
    w.Header().Set("Content-Type", "text/plain");
    w.Write(r.Method() + " " + r.Path() + " q=" + r.QueryValue("q") + " f=" + r.FormValue("f") + " body=" + r.Body());
  };
}

TEST_F(ServerTest, ServesSeveralRequestsOnOneKeptAliveConnection) {
  StartServer(Echo());
  Conn c(Port());
  auto a = c.Get("/a%20b?q=x+y");
  EXPECT_EQ(a.result_int(), 200);
  EXPECT_EQ(a.body(), "GET /a b q=x y f= body=");
  EXPECT_TRUE(a.keep_alive());
  EXPECT_FALSE(a[bhttp::field::date].empty());
  c.Send(
      "POST /p HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nf=1&g=2");
  auto b = c.Read();
  EXPECT_EQ(b.body(), "POST /p q= f=1 body=f=1&g=2");
}

TEST_F(ServerTest, MultipartFormFieldsReachTheHandler) {
  StartServer(Echo());
  Conn c(Port());
  std::string body = "--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nfrom a form\r\n--zz--\r\n";
  c.Send("POST /p HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=zz\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
  auto res = c.Read();
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), "POST /p q= f=from a form body=" + body);
}

TEST_F(ServerTest, EveryMethodReachesTheHandler) {
  StartServer(Echo());
  Conn c(Port());
  for (std::string method : {"BREW", "OPTIONS", "PROPFIND", "DELETE"}) {
    c.Send(method + " /m HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(c.Read().body(), method + " /m q= f= body=");
  }
}

TEST_F(ServerTest, HeadIsAnsweredWithoutBodyButWithItsLength) {
  StartServer([](ResponseWriter& w, Request&) { w.Write("<p>0123456789</p>"); });
  Conn c(Port());
  c.Send("HEAD / HTTP/1.1\r\nHost: t\r\n\r\n");
  auto head = c.Read(/*head=*/true);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[bhttp::field::content_length], "17");
  EXPECT_EQ(head[bhttp::field::content_type], "text/html; charset=utf-8");
  // The connection is still in step: the next answer parses.
  EXPECT_EQ(c.Get("/").body(), "<p>0123456789</p>");
}

// A body of given pieces; after `failAt` pieces it fails (or throws). It
// counts its calls and tells when it is gone.
class piecesStream final : public BodyStream {
 public:
  enum class End { kDone, kFail, kThrow };
  piecesStream(std::vector<std::string> pieces, End end, std::atomic<int>& calls, std::atomic<bool>& gone)
      : pieces_(std::move(pieces)), end_(end), calls_(calls), gone_(gone) {}
  ~piecesStream() override { gone_ = true; }

  StreamStep Next(std::string& out) override {
    ++calls_;
    if (at_ == pieces_.size()) {
      if (end_ == End::kThrow) throw std::runtime_error("the disk went away");
      return end_ == End::kFail ? StreamStep::kFailed : StreamStep::kDone;
    }
    out += pieces_[at_++];
    if (end_ == End::kDone && at_ == pieces_.size()) return StreamStep::kDone;
    return StreamStep::kMore;
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t at_ = 0;
  End end_;
  std::atomic<int>& calls_;
  std::atomic<bool>& gone_;
};

class StreamingTest : public ServerTest {
 protected:
  void Serve(std::vector<std::string> pieces, piecesStream::End end) {
    StartServer([this, pieces, end](ResponseWriter& w, Request& r) {
      if (r.Path() != "/stream") return w.Write("plain");
      w.Header().Set("Content-Type", "text/plain");
      w.Write("dropped once streamed");
      w.Stream(std::make_unique<piecesStream>(pieces, end, calls_, gone_));
    });
  }
  void WaitUntilGone() {
    while (!gone_) std::this_thread::yield();
  }

  std::atomic<int> calls_ = 0;
  std::atomic<bool> gone_ = false;
};

TEST_F(StreamingTest, SendsTheBodyInChunksAndKeepsTheConnection) {
  // An empty piece in the middle must not end the body early.
  Serve({"first ", "", std::string(100000, 'x'), " last"}, piecesStream::End::kDone);
  Conn c(Port());
  auto a = c.Get("/stream");
  EXPECT_EQ(a.result_int(), 200);
  EXPECT_EQ(a[bhttp::field::transfer_encoding], "chunked");
  EXPECT_EQ(a.count(bhttp::field::content_length), 0u);
  EXPECT_EQ(a.body(), "first " + std::string(100000, 'x') + " last");
  EXPECT_TRUE(a.keep_alive());
  EXPECT_EQ(c.Get("/").body(), "plain");
  WaitUntilGone();
  EXPECT_EQ(calls_, 4);
}

TEST_F(StreamingTest, AnHTTP10ClientGetsTheBodyUntilTheConnectionCloses) {
  Serve({"one ", "two"}, piecesStream::End::kDone);
  Conn c(Port());
  c.Send("GET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto a = c.Read();
  EXPECT_EQ(a.body(), "one two");
  EXPECT_EQ(a.count(bhttp::field::transfer_encoding), 0u);
  EXPECT_FALSE(a.keep_alive());
  EXPECT_TRUE(c.ClosedByServer());
}

TEST_F(StreamingTest, HeadGetsTheHeadAndTheStreamIsNeverAsked) {
  Serve({"body"}, piecesStream::End::kDone);
  Conn c(Port());
  c.Send("HEAD /stream HTTP/1.1\r\nHost: t\r\n\r\n");
  auto head = c.Read(/*head=*/true);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[bhttp::field::transfer_encoding], "chunked");
  EXPECT_EQ(c.Get("/").body(), "plain");
  WaitUntilGone();
  EXPECT_EQ(calls_, 0);
}

TEST_F(StreamingTest, AStreamThatFailsOrThrowsCutsTheAnswerShortAndTheServerGoesOn) {
  for (auto end : {piecesStream::End::kFail, piecesStream::End::kThrow}) {
    SCOPED_TRACE(end == piecesStream::End::kFail ? "fails" : "throws");
    base::ScopedLogCapture log;
    gone_ = false;
    Serve({"part of ", "the body"}, end);
    Conn c(Port());
    c.Send("GET /stream HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_THROW(c.Read(), boost::system::system_error);  // no last chunk: the body is incomplete
    WaitUntilGone();
    Conn next(Port());
    EXPECT_EQ(next.Get("/").body(), "plain");
    server_.reset();
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_NE(log.Lines().back().find("ends before its end"), std::string::npos) << log.Lines().back();
  }
}

// A handler that holds its thread on /block until released; every other
// path is echoed and counted.
struct blocker {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  std::atomic<int> served{0};

  Handler handler() {
    return [this](ResponseWriter& w, Request& r) {
      if (r.Path().starts_with("/block")) {
        ++blocked;
        released.wait();
      } else {
        ++served;
      }
      w.Write("done " + r.Path());
    };
  }
  void WaitForBlocked(int n) const {
    while (blocked < n) std::this_thread::yield();
  }
};

// A request whose client resets while it waits for a handler thread is
// never handled, and its descriptor is freed at once.
TEST_F(ServerTest, ARequestWhoseClientGoesWhileItWaitsIsNeverHandled) {
  blocker b;
  ServerOptions options;
  options.handlerThreads = 1;
  options.runningHandlers = 1;
  StartServer(b.handler(), options);
  std::thread holding([&] {
    Conn c(Port());
    EXPECT_EQ(c.Get("/block").body(), "done /block");
  });
  b.WaitForBlocked(1);
  {
    Conn leaving(Port());
    leaving.Send("GET /left HTTP/1.1\r\nHost: t\r\n\r\n");
    WaitForConnections(2);
    leaving.Reset();
  }
  WaitForConnections(1);  // noticed while it waited
  b.release.set_value();
  holding.join();
  Conn after(Port());
  EXPECT_EQ(after.Get("/after").body(), "done /after");
  EXPECT_EQ(b.served, 1);  // /after alone: /left never ran
}

// A client that closes its sending side once its request is sent has not
// gone: it still reads, and is answered.
TEST_F(ServerTest, AClientThatHalfClosesAfterItsRequestIsStillAnswered) {
  blocker b;
  ServerOptions options;
  options.ioThreads = 1;  // the end of its sending is seen before the next request
  StartServer(b.handler(), options);
  Conn closing(Port());
  closing.Send("GET /block HTTP/1.1\r\nHost: t\r\n\r\n");
  b.WaitForBlocked(1);
  closing.CloseSending();
  Conn other(Port());
  EXPECT_EQ(other.Get("/other").body(), "done /other");
  b.release.set_value();
  auto a = closing.Read();
  EXPECT_EQ(a.result_int(), 200);
  EXPECT_EQ(a.body(), "done /block");
  EXPECT_TRUE(closing.ClosedByServer());
}

// A handler under way learns that its client has gone (ClientGone), so
// that it can stop its work there; its answer goes nowhere.
TEST_F(ServerTest, AHandlerLearnsThatItsClientHasGone) {
  std::atomic<bool> waiting{false};
  std::atomic<bool> heard{false};
  StartServer([&](ResponseWriter& w, Request& r) {
    if (r.Path() == "/wait") {
      waiting = true;
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      // Bounded, so that a fault shows as a failed expectation, not a hang.
      heard = cv.wait_for(lock, r.ClientGone(), std::chrono::seconds(30), [] { return false; }) ||
              r.ClientGone().stop_requested();
    }
    w.Write("answer");
  });
  Conn leaving(Port());
  leaving.Send("GET /wait HTTP/1.1\r\nHost: t\r\n\r\n");
  while (!waiting) std::this_thread::yield();
  leaving.Reset();
  WaitForConnections(0);
  server_.reset();  // waits for the handler
  EXPECT_TRUE(heard);
}

// Requests beyond the bound of those that wait for a handler thread are
// answered 503 with Retry-After at once; those in line are served later.
TEST_F(ServerTest, RequestsBeyondTheLineAreAnswered503WithRetryAfter) {
  blocker b;
  ServerOptions options;
  options.handlerThreads = 1;
  options.runningHandlers = 1;
  options.queuedRequests = 1;
  options.retryAfter = std::chrono::seconds(3);
  StartServer(b.handler(), options);
  std::thread holding([&] {
    Conn c(Port());
    EXPECT_EQ(c.Get("/block").body(), "done /block");
  });
  b.WaitForBlocked(1);
  // Two more: whichever comes second finds the line full.
  std::atomic<int> busy{0};
  std::vector<std::thread> waiting;
  for (const char* target : {"/first", "/second"}) {
    waiting.emplace_back([&, target] {
      Conn c(Port());
      auto a = c.Get(target);
      if (a.result_int() == 503) {
        EXPECT_EQ(a[bhttp::field::retry_after], "3");
        EXPECT_TRUE(c.ClosedByServer());
        ++busy;
      } else {
        EXPECT_EQ(a.body(), std::string("done ") + target);
      }
    });
  }
  while (busy == 0) std::this_thread::yield();
  b.release.set_value();
  holding.join();
  for (auto& t : waiting) t.join();
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(b.served, 1);
}

// Heavy answers run on threads of their own and wait in a line of their
// own: however many there are, the other requests are served meanwhile.
TEST_F(ServerTest, HeavyRequestsNeverTakeTheThreadsOfTheOthers) {
  blocker b;
  ServerOptions options;
  options.handlerThreads = 2;
  options.runningHandlers = 1;
  options.heavyThreads = 2;
  options.queuedHeavyRequests = 3;
  options.heavy = [](const Request& r) { return r.Path().starts_with("/block"); };
  StartServer(b.handler(), options);
  std::vector<std::thread> heavy;
  std::atomic<int> heavyAnswered{0};
  std::atomic<int> busy{0};
  auto ask = [&](int i) {
    heavy.emplace_back([&, i] {
      Conn c(Port());
      const int status = c.Get("/block/" + std::to_string(i)).result_int();
      if (status == 200) ++heavyAnswered;
      if (status == 503) ++busy;
    });
  };
  // Two running first: until they are, a heavy thread may still take a
  // request from the line, and how many are told to come back would
  // depend on when it does. Then three in line and one told to come back.
  for (int i = 0; i < 2; ++i) ask(i);
  b.WaitForBlocked(2);
  for (int i = 2; i < 6; ++i) ask(i);
  while (busy == 0) std::this_thread::yield();
  Conn light(Port());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(light.Get("/page").body(), "done /page");
  EXPECT_EQ(b.blocked, 2);
  b.release.set_value();
  for (auto& t : heavy) t.join();
  EXPECT_EQ(heavyAnswered, 5);
  EXPECT_EQ(busy, 1);
}

// A stream dropped by its client is let go on a handler thread: its end
// may wait (for a read under way), and the one network thread serves on.
TEST_F(ServerTest, AStreamDroppedByItsClientEndsOffTheNetworkThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ending{false};
  class slowToEnd final : public BodyStream {
   public:
    slowToEnd(std::atomic<bool>& ending, std::shared_future<void> released)
        : ending_(ending), released_(std::move(released)) {}
    ~slowToEnd() override {
      ending_ = true;
      released_.wait();
    }
    StreamStep Next(std::string& out) override {
      out.assign(1 << 20, 'x');  // more than the socket takes at once
      return StreamStep::kMore;
    }

   private:
    std::atomic<bool>& ending_;
    std::shared_future<void> released_;
  };
  ServerOptions options;
  options.ioThreads = 1;
  options.runsInline = [](const Request& r) { return r.Path() == "/quick"; };
  StartServer(
      [&](ResponseWriter& w, Request& r) {
        if (r.Path() == "/stream") return w.Stream(std::make_unique<slowToEnd>(ending, released));
        w.Write("quick");
      },
      options);
  Conn dropping(Port());
  dropping.Send("GET /stream HTTP/1.1\r\nHost: t\r\n\r\n");
  dropping.Read(/*head=*/true);
  dropping.Reset();
  while (!ending) std::this_thread::yield();
  Conn next(Port());
  EXPECT_EQ(next.Get("/quick").body(), "quick");  // on the network thread
  release.set_value();
}

// Once the answers on their way hold more than answerBytes, those whose
// clients take nothing are cut, the longest on its way first, whole or
// streamed (with what the stream says it holds); the others go whole.
TEST_F(ServerTest, AnswersHeldForClientsThatReadNothingAreCutToMakeRoom) {
  // Far more than the sockets take, so that the answer waits for its
  // client.
  const std::string big(8 * 1024 * 1024, 'x');
  class endless final : public BodyStream {
   public:
    StreamStep Next(std::string& out) override {
      out.assign(64 * 1024, 'x');
      return StreamStep::kMore;
    }
    std::size_t HeldBytes() const override { return 8 * 1024 * 1024; }  // its list's keys, say
  };
  ServerOptions options;
  options.answerBytes = 12 * 1024 * 1024;
  options.answerCutAfter = std::chrono::milliseconds(0);
  StartServer(
      [&](ResponseWriter& w, Request& r) {
        if (r.Path() == "/stream") return w.Stream(std::make_unique<endless>());
        w.Write(big);
      },
      options);
  for (const char* target : {"/whole", "/stream"}) {
    SCOPED_TRACE(target);
    Conn idle(Port(), 4096);
    idle.Send(fmt::format("GET {} HTTP/1.1\r\nHost: t\r\n\r\n", target));
    idle.Read(/*head=*/true);  // on its way
    Conn reading(Port());
    auto a = reading.Get("/whole");
    EXPECT_EQ(a.body().size(), big.size());
    // Cut before its end: an endless stream ends, the whole answer comes
    // short.
    EXPECT_LT(idle.ReadToEnd(big.size()), big.size());
  }
}

// An answer past the bound, too young to be cut when it began, is cut once
// it may be, even when no other answer comes.
TEST_F(ServerTest, AnAnswerHeldPastTheBoundIsCutOnceItMayBe) {
  const std::string big(8 * 1024 * 1024, 'x');
  ServerOptions options;
  options.answerBytes = 4 * 1024 * 1024;
  options.answerCutAfter = std::chrono::milliseconds(100);
  StartServer([&](ResponseWriter& w, Request&) { w.Write(big); }, options);
  Conn idle(Port(), 4096);
  idle.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  idle.Read(/*head=*/true);
  // Bounded, so that a fault shows as a failed expectation, not a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server_->OpenConnections() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(server_->OpenConnections(), 0U);
  EXPECT_LT(idle.ReadToEnd(big.size()), big.size());
}

// A streamed answer whose client goes while its next piece is made hears
// of it then, not only when that piece is written.
TEST_F(ServerTest, AStreamHearsOfItsClientLeavingWhileAPieceIsMade) {
  std::atomic<bool> making{false};
  std::atomic<bool> heard{false};
  class waitsForItsClient final : public BodyStream {
   public:
    waitsForItsClient(std::stop_token gone, std::atomic<bool>& making, std::atomic<bool>& heard)
        : gone_(std::move(gone)), making_(making), heard_(heard) {}
    StreamStep Next(std::string& out) override {
      if (calls_++ == 0) {
        out = "first";
        return StreamStep::kMore;
      }
      making_ = true;
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      cv.wait_for(lock, gone_, std::chrono::seconds(30), [] { return false; });
      heard_ = gone_.stop_requested();
      return StreamStep::kFailed;
    }

   private:
    std::stop_token gone_;
    std::atomic<bool>& making_;
    std::atomic<bool>& heard_;
    int calls_ = 0;
  };
  StartServer([&](ResponseWriter& w, Request& r) {
    w.Stream(std::make_unique<waitsForItsClient>(r.ClientGone(), making, heard));
  });
  Conn leaving(Port());
  leaving.Send("GET /stream HTTP/1.1\r\nHost: t\r\n\r\n");
  while (!making) std::this_thread::yield();
  leaving.Reset();
  while (!heard) std::this_thread::yield();
  WaitForConnections(0);
}

TEST_F(ServerTest, SendsSeveralSetCookieHeaders) {
  StartServer([](ResponseWriter& w, Request&) {
    w.SetCookie({.name = "a", .value = "1"});
    w.SetCookie({.name = "b", .value = "2"});
  });
  Conn c(Port());
  auto res = c.Get("/");
  int cookies = 0;
  for (const auto& f : res) cookies += f.name() == bhttp::field::set_cookie;
  EXPECT_EQ(cookies, 2);
}

TEST_F(ServerTest, RefusesHeaderValuesWithLineBreaksOrNul) {
  StartServer([](ResponseWriter& w, Request& r) {
    if (r.Path() == "/crlf") w.Header().Set("Location", "/x\r\nSet-Cookie: evil=1");
    if (r.Path() == "/nul") w.Header().Set("X-A", std::string("a\0b", 3));
    if (r.Path() == "/name") w.Header().Set("Bad Name", "v");
    w.Write("page");
  });
  base::ScopedLogCapture log;
  for (const char* path : {"/crlf", "/nul", "/name"}) {
    Conn c(Port());
    auto res = c.Get(path);
    EXPECT_EQ(res.result_int(), 500) << path;
    EXPECT_TRUE(res[bhttp::field::set_cookie].empty());
    EXPECT_EQ(res.body().find("page"), std::string::npos);
  }
  EXPECT_FALSE(log.Lines().empty());
}

TEST_F(ServerTest, AHandlerExceptionIsAnswered500AndTheServerGoesOn) {
  StartServer([](ResponseWriter& w, Request& r) {
    if (r.Path() == "/throw") throw std::runtime_error("boom");
    if (r.Path() == "/int") throw 42;
    w.Write("fine");
  });
  base::ScopedLogCapture log;
  Conn c(Port());
  EXPECT_EQ(c.Get("/throw").result_int(), 500);
  Conn d(Port());
  EXPECT_EQ(d.Get("/int").result_int(), 500);
  Conn e(Port());
  EXPECT_EQ(e.Get("/").body(), "fine");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[0].find("boom"), std::string::npos);
}

// Even with a single handler thread awake at once: the waiting one stops
// counting, and another is woken for the next request.
TEST_F(ServerTest, ASlowHandlerDoesNotStallOtherConnections) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slowEntered{false};
  ServerOptions options;
  options.runningHandlers = 1;
  StartServer(
      [&](ResponseWriter& w, Request& r) {
        if (r.Path() == "/slow") {
          slowEntered = true;
          released.wait();
        }
        w.Write("done " + r.Path());
      },
      options);
  std::thread slow([&] {
    Conn c(Port());
    EXPECT_EQ(c.Get("/slow").body(), "done /slow");
  });
  while (!slowEntered) std::this_thread::yield();
  Conn fast(Port());
  EXPECT_EQ(fast.Get("/fast").body(), "done /fast");  // answered while /slow is held
  release.set_value();
  slow.join();
}

// With a single network thread, handlers that wait (a POST hashing a
// password or queueing for the write lock) must run elsewhere; a quick one
// runs on the network thread meanwhile.
TEST_F(ServerTest, AWaitingPostStallsNeitherGetsNorOtherPosts) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slowEntered{false};
  ServerOptions options;
  options.ioThreads = 1;
  options.runsInline = [](const Request& r) { return r.Path() == "/fast"; };
  StartServer(
      [&](ResponseWriter& w, Request& r) {
        if (r.Path() == "/slow") {
          slowEntered = true;
          released.wait();
        }
        w.Write(r.Method() + " " + r.Path());
      },
      options);
  std::thread slow([&] {
    Conn c(Port());
    c.Send("POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(c.Read().body(), "POST /slow");
  });
  while (!slowEntered) std::this_thread::yield();
  Conn fast(Port());
  EXPECT_EQ(fast.Get("/fast").body(), "GET /fast");
  fast.Send("POST /other HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(fast.Read().body(), "POST /other");
  release.set_value();
  slow.join();
}

TEST_F(ServerTest, ServesConcurrentClients) {
  StartServer(Echo());
  constexpr int kClients = 16, kRequests = 25;
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Conn c(Port());
      for (int j = 0; j < kRequests; ++j) {
        std::string q = std::to_string(i) + "-" + std::to_string(j);
        auto res = c.Get("/c?q=" + q);
        if (res.body() == "GET /c q=" + q + " f= body=") ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok, kClients * kRequests);
}

TEST_F(ServerTest, MalformedRequestsAre400AndTheServerSurvives) {
  StartServer(Echo());
  for (std::string raw :
       {std::string("GARBAGE\r\n\r\n"), std::string("GET /x HTTP/1.1\r\nHost: t\r\nBad Header\r\n\r\n"),
        std::string("GET noslash HTTP/1.1\r\nHost: t\r\n\r\n"), std::string("GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n"),
        std::string("GET / HTTP/1.1\r\n\r\n"),                        // no Host
        std::string("GET / HTTP/1.1\r\nHost: t\r\nHost: u\r\n\r\n"),  // which one?
        std::string("GET / HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n"),
        std::string("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n"),
        // A multipart body that breaks its format.
        std::string("POST / HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                    "Content-Length: 5\r\n\r\nnope!"),
        std::string("POST / HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data\r\n"
                    "Content-Length: 0\r\n\r\n")}) {
    Conn c(Port());
    c.Send(raw);
    auto res = c.Read();
    EXPECT_EQ(res.result_int(), 400) << raw;
    EXPECT_TRUE(c.ClosedByServer()) << raw;
  }
  Conn c(Port());
  EXPECT_EQ(c.Get("/ok").result_int(), 200);
}

TEST_F(ServerTest, OversizedHeaderIs431AndOversizedBodyIs413) {
  ServerOptions options;
  options.maxHeaderBytes = 4096;
  options.maxBodyBytes = 1000;
  StartServer(Echo(), options);
  {
    Conn c(Port());
    c.Send("GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 431);
    EXPECT_TRUE(c.ClosedByServer());
  }
  {
    Conn c(Port());
    c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1001\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 413);
  }
  {
    Conn c(Port());  // chunked: the limit is found while reading
    c.Send("POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + std::string(1000, 'b') +
           "\r\n1\r\nb\r\n0\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 413);
  }
  {
    Conn c(Port());
    c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'c'));
    EXPECT_EQ(c.Read().result_int(), 200);
  }
}

TEST_F(ServerTest, ARequestsOwnBodyLimitHoldsBeforeTheBodyIsRead) {
  ServerOptions options;
  options.maxBodyBytes = 1000;
  options.bodyLimits = [](const Request& r) { return BodyLimits{.bytes = r.Path() == "/big" ? 100u : 10u}; };
  StartServer(Echo(), options);
  auto chunked = [](std::size_t n) {
    return "Transfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}", n) + "\r\n" + std::string(n, 'b') +
           "\r\n0\r\n\r\n";
  };
  auto sized = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'c'); };
  // Refused lengths are sent without their body: the answer must not wait
  // for it.
  auto headerOnly = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n\r\n"; };
  const struct {
    const char* path;
    std::string rest;
    int status;
  } cases[] = {
      {"/small", sized(10), 200},
      {"/small", headerOnly(11), 413},
      {"/small", chunked(11), 413},
      {"/small", "Expect: 100-continue\r\n" + headerOnly(11), 413},  // no 100 Continue first
      {"/big", sized(100), 200},
      {"/big", chunked(100), 200},
      {"/big", headerOnly(101), 413},
      {"/big", chunked(101), 413},
      {"/big", headerOnly(1001), 413},
      {"/big", headerOnly(std::numeric_limits<std::size_t>::max()), 413},
  };
  for (const auto& c : cases) {
    Conn conn(Port());
    conn.Send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: t\r\n" + c.rest);
    auto res = conn.Read();
    EXPECT_EQ(res.result_int(), c.status) << c.path << " " << c.rest.substr(0, 40);
    if (c.status == 413) {
      EXPECT_TRUE(conn.ClosedByServer());
    }
  }
}

// The larger limit is asked for before any of the body is read, only when
// the body may need it, and holds only for the clients it admits.
TEST_F(ServerTest, ALargeBodyOnlyFromAnAdmittedClient) {
  ServerOptions options;
  options.maxBodyBytes = 10000;
  options.bodyLimits = [](const Request& r) {
    return BodyLimits{.bytes = 100, .admittedBytes = r.Path() == "/file" ? 5000u : 0u};
  };
  std::atomic<int> asked{0};
  std::atomic<bool> bodyBeforeAsked{false};
  options.admitsLargeBody = [&](const Request& r) {
    ++asked;
    if (!r.Body().empty()) bodyBeforeAsked = true;
    return r.Header().Get("X-Member") == "yes";
  };
  StartServer(Echo(), options);
  auto chunked = [](std::size_t n) {
    return "Transfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}", n) + "\r\n" + std::string(n, 'b') +
           "\r\n0\r\n\r\n";
  };
  auto sized = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'c'); };
  auto headerOnly = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n\r\n"; };
  const std::string member = "X-Member: yes\r\n";
  const struct {
    const char* path;
    std::string rest;
    int status;
    bool asks;
  } cases[] = {
      {"/file", sized(100), 200, false},
      {"/file", headerOnly(101), 413, true},  // half-sent: refused before the rest
      {"/file", headerOnly(4000), 413, true},
      {"/file", chunked(101), 413, true},
      {"/file", member + sized(4000), 200, true},
      {"/file", member + chunked(4000), 200, true},
      {"/file", member + "Expect: 100-continue\r\n" + headerOnly(5000), 100, true},
      {"/file", member + headerOnly(5001), 413, false},
      {"/file", member + headerOnly(20000), 413, false},
      {"/other", member + headerOnly(101), 413, false},
      {"/other", member + chunked(101), 413, false},
  };
  for (const auto& c : cases) {
    const int before = asked;
    Conn conn(Port());
    conn.Send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: t\r\n" + c.rest);
    auto res = conn.Read();
    SCOPED_TRACE(std::string(c.path) + " " + c.rest.substr(0, 50));
    EXPECT_EQ(res.result_int(), c.status);
    // The whole body reached the handler.
    if (c.status == 200) {
      EXPECT_EQ(res.body().size() - res.body().find("body=") - 5, c.rest.size() > 1000 ? 4000u : 100u);
    }
    if (c.status == 413) {
      EXPECT_TRUE(conn.ClosedByServer());
    }
    EXPECT_EQ(asked - before, c.asks ? 1 : 0);
  }
  EXPECT_FALSE(bodyBeforeAsked);
}

// Bodies held at once share one budget: one that would pass it is 503 with
// Retry-After at once; small ones do not count, and a body's share comes
// back once its answer is on its way.
TEST_F(ServerTest, BodiesBeyondTheBudgetAreRefusedWithRetryAfter) {
  ServerOptions options;
  options.pendingBodyBytes = 1000;
  options.clientHeldBytes = 1000;  // one client may hold all of it
  options.retryAfter = std::chrono::seconds(7);
  StartServer(Echo(), options);
  // The 100 Continue comes once the body's share is taken.
  Conn holding(Port());
  holding.Send("POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 800\r\n\r\n");
  ASSERT_EQ(holding.Read().result_int(), 100);
  holding.Send(std::string(400, 'h'));  // half of it, for now

  auto post = [&](const std::string& rest) {
    Conn c(Port());
    c.Send("POST / HTTP/1.1\r\nHost: t\r\n" + rest);
    auto res = c.Read();
    return std::make_pair(res, res.result_int() == 503 ? c.ClosedByServer() : false);
  };
  {
    auto [res, closed] = post("Content-Length: 300\r\n\r\n");
    EXPECT_EQ(res.result_int(), 503);
    EXPECT_EQ(res[bhttp::field::retry_after], "7");
    EXPECT_TRUE(closed);
  }
  {
    // A chunked body is refused once it grows past what is left.
    auto [res, closed] = post("Transfer-Encoding: chunked\r\n\r\n12c\r\n" + std::string(300, 'k') + "\r\n0\r\n\r\n");
    EXPECT_EQ(res.result_int(), 503);
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(post("Content-Length: 100\r\n\r\n" + std::string(100, 's')).first.result_int(), 200);

  holding.Send(std::string(400, 'h'));
  EXPECT_EQ(holding.Read().result_int(), 200);
  EXPECT_EQ(post("Content-Length: 300\r\n\r\n" + std::string(300, 'a')).first.result_int(), 200);
  EXPECT_EQ(post("Content-Length: 1000\r\n\r\n" + std::string(1000, 'a')).first.result_int(), 200);
}

// A body that stops arriving is cut after the stall time-out, long before
// its whole time is up, and gives its share of the budget back; one that
// keeps arriving, however slowly, has its whole time.
TEST_F(ServerTest, ABodyThatStopsArrivingIsCutWithinTheStallTimeOut) {
  ServerOptions options;
  options.bodyStallTimeout = std::chrono::milliseconds(500);
  options.readBodyTimeout = std::chrono::minutes(2);
  options.pendingBodyBytes = 1000;
  StartServer(Echo(), options);
  const auto began = std::chrono::steady_clock::now();
  Conn stalled(Port());
  stalled.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 900\r\n\r\n" + std::string(300, 'x'));
  EXPECT_TRUE(stalled.ClosedByServer());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(1));

  Conn after(Port());
  after.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 900\r\n\r\n");
  for (int i = 0; i < 9; ++i) {
    // Pieces well inside the stall time-out, for longer than it in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after.Send(std::string(100, 'y'));
  }
  auto res = after.Read();
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), "POST / q= f= body=" + std::string(900, 'y'));
}

// Every body counts in the budget, the smallest too.
TEST_F(ServerTest, SmallBodiesCountInTheBudgetToo) {
  ServerOptions options;
  options.pendingBodyBytes = 1000;
  options.clientHeldBytes = 1000;  // one client may hold all of it
  StartServer(Echo(), options);
  Conn holding(Port());
  // Its share is taken before the server asks for its body.
  holding.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 600\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(holding.Read().result_int(), 100);
  holding.Send(std::string(300, 'h'));
  {
    Conn c(Port());
    c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 500\r\n\r\n");
    auto res = c.Read();
    EXPECT_EQ(res.result_int(), 503);
    EXPECT_FALSE(res[bhttp::field::retry_after].empty());
  }
  {
    Conn c(Port());
    c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 400\r\n\r\n" + std::string(400, 's'));
    EXPECT_EQ(c.Read().result_int(), 200);
  }
  holding.Send(std::string(300, 'h'));
  EXPECT_EQ(holding.Read().result_int(), 200);
}

// A body that keeps arriving, but slower than the minimum rate, loses its
// connection soon after the stall time-out, long before its whole time.
TEST_F(ServerTest, ABodySlowerThanTheMinimumRateIsCut) {
  ServerOptions options;
  options.bodyStallTimeout = std::chrono::milliseconds(300);
  options.readBodyTimeout = std::chrono::minutes(2);
  options.minBodyRate = 1000;
  StartServer(Echo(), options);
  const auto began = std::chrono::steady_clock::now();
  Conn trickling(Port());
  trickling.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n");
  std::atomic<bool> cut{false};
  std::thread trickle([&] {
    // A byte well inside the stall time-out each time: 20 bytes a second.
    boost::system::error_code ec;
    while (!cut) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      try {
        trickling.Send("t");
      } catch (const boost::system::system_error&) {
        return;
      }
    }
  });
  EXPECT_TRUE(trickling.ClosedByServer());
  cut = true;
  trickle.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(1));
}

TEST_F(ServerTest, AnswersExpectContinue) {
  StartServer(Echo());
  Conn c(Port());
  c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  auto interim = c.Read();
  EXPECT_EQ(interim.result_int(), 100);
  c.Send("abc");
  EXPECT_EQ(c.Read().body(), "POST / q= f= body=abc");
}

TEST_F(ServerTest, ClosesConnectionsOfSlowClientsAndIdleOnes) {
  ServerOptions options;
  options.readHeaderTimeout = std::chrono::milliseconds(200);
  options.idleTimeout = std::chrono::milliseconds(200);
  StartServer(Echo(), options);
  Conn slow(Port());
  slow.Send("GET / HTTP/1.1\r\nHo");  // and never more
  EXPECT_TRUE(slow.ClosedByServer());
  Conn idle(Port());
  EXPECT_EQ(idle.Get("/").result_int(), 200);
  EXPECT_TRUE(idle.ClosedByServer());
}

// With every connection open, a new client is still answered: the one that
// has waited longest for a request is closed for it, a kept-alive one
// before one that never sent any; when none waits, the new one is told to
// come back.
TEST_F(ServerTest, ANewClientIsAnsweredWhenTheConnectionsRunShort) {
  blocker b;
  ServerOptions options;
  options.ioThreads = 1;
  options.maxConnections = 3;
  StartServer(b.handler(), options);
  Conn fresh(Port());  // never sends a request
  WaitForConnections(1);
  Conn kept(Port());
  EXPECT_EQ(kept.Get("/kept").body(), "done /kept");  // and waits for its next
  Conn fresher(Port());
  WaitForConnections(3);

  Conn first(Port());
  EXPECT_EQ(first.Get("/first", "Connection: close\r\n").body(), "done /first");
  EXPECT_TRUE(kept.ClosedByServer());
  EXPECT_TRUE(first.ClosedByServer());
  WaitForConnections(2);
  Conn waiting(Port());  // the third, never sending
  WaitForConnections(3);
  Conn second(Port());
  EXPECT_EQ(second.Get("/second").body(), "done /second");
  EXPECT_TRUE(fresh.ClosedByServer());  // the longest waiting of those left
  EXPECT_EQ(fresher.Get("/fresher").body(), "done /fresher");
}

TEST_F(ServerTest, WithNoConnectionWaitingANewClientIsAnswered503) {
  blocker b;
  ServerOptions options;
  options.maxConnections = 1;
  StartServer(b.handler(), options);
  std::thread holding([&] {
    Conn c(Port());
    EXPECT_EQ(c.Get("/block").body(), "done /block");
  });
  b.WaitForBlocked(1);
  Conn turnedAway(Port());
  auto res = turnedAway.Get("/late");
  EXPECT_EQ(res.result_int(), 503);
  EXPECT_FALSE(res[bhttp::field::retry_after].empty());
  b.release.set_value();
  holding.join();
  WaitForConnections(0);
  Conn after(Port());
  EXPECT_EQ(after.Get("/after").body(), "done /after");
}

TEST_F(ServerTest, HonoursConnectionClose) {
  StartServer(Echo());
  Conn c(Port());
  auto res = c.Get("/", "Connection: close\r\n");
  EXPECT_FALSE(res.keep_alive());
  EXPECT_TRUE(c.ClosedByServer());
}

Handler Address() {
  return [](ResponseWriter& w, Request& r) { w.Write(r.RemoteAddress()); };
}

// A trusted proxy's X-Forwarded-For names the client: the rightmost
// address in it not itself trusted; any other peer's is ignored, and said
// once in the log.
TEST_F(ServerTest, TheClientBehindATrustedProxyIsNamedByXForwardedFor) {
  ServerOptions options;
  options.trustedProxies = TrustedProxies::Parse("127.0.0.1, 10.0.0.0/8").Value();
  StartServer(Address(), options);
  Conn proxy(Port());
  const struct {
    std::string fields;
    std::string client;
  } cases[] = {
      {"X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 198.51.100.1, 203.0.113.7, 10.0.0.9\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 2001:db8::7\r\n", "2001:db8::7"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy.Get("/", c.fields).body(), c.client) << c.fields;
  EXPECT_TRUE(proxy.Get("/").body().starts_with("127.0.0.1:"));

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    Conn other(Port(), Conn::From{"127.0.0.2"});
    EXPECT_TRUE(other.Get("/", "X-Forwarded-For: 203.0.113.7\r\n").body().starts_with("127.0.0.2:"));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string said = "requests from 127.0.0.2 carry X-Forwarded-For, which is ignored";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << log;
}

// A declared length is a promise: bodies count in the budget as their
// bytes arrive, so that headers promising large bodies hold no room.
TEST_F(ServerTest, PromisedBodiesHoldNoBudget) {
  ServerOptions options;
  options.pendingBodyBytes = 1024 * 1024;
  options.maxBodyBytes = 1024 * 1024;
  options.clientHeldBytes = 1024 * 1024;
  StartServer(Echo(), options);
  std::vector<std::unique_ptr<Conn>> promising;
  for (int i = 0; i < 8; ++i) {
    promising.push_back(std::make_unique<Conn>(Port()));
    promising.back()->Send("POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 1048576\r\n\r\n");
    ASSERT_EQ(promising.back()->Read().result_int(), 100) << i;
  }
  Conn other(Port());
  other.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'o'));
  EXPECT_EQ(other.Read().result_int(), 200);
}

// One client holds at most its part of the budget, however it spreads its
// bodies over connections; the other clients' bodies go on. Behind a
// trusted proxy, each forwarded client has its own part.
TEST_F(ServerTest, OneClientHoldsAtMostItsPartOfTheBodyBudget) {
  ServerOptions options;
  options.pendingBodyBytes = 1024 * 1024;
  options.clientHeldBytes = 20000;
  options.trustedProxies = TrustedProxies::Parse("127.0.0.1").Value();
  StartServer(Echo(), options);
  // A small body's share is taken whole before it is asked for.
  auto asked = [&](Conn& c, const std::string& fields = "") {
    c.Send("POST / HTTP/1.1\r\nHost: t\r\n" + fields + "Expect: 100-continue\r\nContent-Length: 16000\r\n\r\n");
    return c.Read().result_int();
  };
  Conn first(Port(), Conn::From{"127.0.0.2"});
  ASSERT_EQ(asked(first), 100);
  Conn second(Port(), Conn::From{"127.0.0.2"});
  EXPECT_EQ(asked(second), 503);
  EXPECT_TRUE(second.ClosedByServer());
  // Another client, and clients behind the proxy: each one's own part.
  for (const std::string& fields : {std::string(), std::string("X-Forwarded-For: 203.0.113.1\r\n"),
                                    std::string("X-Forwarded-For: 203.0.113.2\r\n")}) {
    auto c = fields.empty() ? std::make_unique<Conn>(Port(), Conn::From{"127.0.0.3"}) : std::make_unique<Conn>(Port());
    ASSERT_EQ(asked(*c, fields), 100) << fields;
    c->Send(std::string(16000, 'o'));
    EXPECT_EQ(c->Read().result_int(), 200) << fields;
  }
  first.Send(std::string(16000, 'f'));
  EXPECT_EQ(first.Read().result_int(), 200);
  // Its part is back.
  Conn again(Port(), Conn::From{"127.0.0.2"});
  EXPECT_EQ(asked(again), 100);
}

// Headers being received count like bodies: one client's unfinished
// headers take its part, and another client is answered meanwhile.
TEST_F(ServerTest, UnfinishedHeadersCountInTheBudgetPerClient) {
  ServerOptions options;
  options.pendingBodyBytes = 1024 * 1024;
  options.clientHeldBytes = 48 * 1024;
  // One network thread: a request of another client answered after the
  // first header's bytes arrived comes after they were read.
  options.ioThreads = 1;
  StartServer(Echo(), options);
  const std::string unfinished = "GET / HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(30000, 'a');
  Conn first(Port(), Conn::From{"127.0.0.2"});
  first.Send(unfinished);
  Conn other(Port(), Conn::From{"127.0.0.3"});
  EXPECT_EQ(other.Get("/").result_int(), 200);
  Conn second(Port(), Conn::From{"127.0.0.2"});
  second.Send(unfinished);
  auto refused = second.Read();
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_FALSE(refused[bhttp::field::retry_after].empty());
  other.Send(unfinished);
  other.Send("\r\n\r\n");
  EXPECT_EQ(other.Read().result_int(), 200);
  first.Send("\r\n\r\n");
  EXPECT_EQ(first.Read().result_int(), 200);
}

// A refused body is not read: the answer goes out, and the connection is
// closed after a short linger, long before the client has sent it.
TEST_F(ServerTest, ARefusedBodyIsNotRead) {
  ServerOptions options;
  options.maxBodyBytes = 1000;
  StartServer(Echo(), options);
  Conn c(Port());
  c.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 67108864\r\n\r\n");
  // What the sockets take on the way is far below what the server used to
  // read and drop (8 MiB).
  EXPECT_LT(c.SendUntilRefused(64 * 1024 * 1024), 8U * 1024 * 1024);
}

// An answer is cut for its client's rate alone: a client that takes it
// slowly but steadily gets it whole, however long it takes, while one that
// stops taking it loses its connection within a few windows.
TEST_F(ServerTest, AnAnswerIsCutForItsClientsRateNotItsTime) {
  // Far more than the sockets take, so that the answer waits for its
  // client.
  const std::string big(8 * 1024 * 1024, 'x');
  ServerOptions options;
  options.answerWindow = std::chrono::milliseconds(100);
  options.minAnswerRate = 10 * 1000;
  StartServer([&](ResponseWriter& w, Request&) { w.Write(big); }, options);
  {
    Conn steady(Port(), 4096);
    steady.Send("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    steady.Read(/*head=*/true);
    // Several windows' time at some 200 KB a second, then the rest at once.
    std::size_t got = 0;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      got += steady.ReadSome(10 * 1000);
    }
    EXPECT_EQ(got + steady.ReadToEnd(big.size() - got), big.size());
  }
  Conn stopping(Port(), 4096);
  stopping.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  stopping.Read(/*head=*/true);
  // Bounded, so that a fault shows as a failed expectation, not a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server_->OpenConnections() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(server_->OpenConnections(), 0U);
  EXPECT_LT(stopping.ReadToEnd(big.size()), big.size());
}

// When the answers on their way hold too much, a client that takes its
// answer steadily keeps it; the one that takes nothing loses its own.
TEST_F(ServerTest, AnswersTakenSteadilyAreNeverCutToMakeRoom) {
  const std::string big(8 * 1024 * 1024, 'x');
  ServerOptions options;
  options.answerBytes = 12 * 1024 * 1024;
  options.answerCutAfter = std::chrono::milliseconds(0);
  // Its rate known over 10 ms; long enough that a reader whose side
  // acknowledges in steps of a segment still takes something every window.
  options.answerWindow = std::chrono::milliseconds(400);
  options.steadyAnswerRate = 1000;
  StartServer([&](ResponseWriter& w, Request&) { w.Write(big); }, options);
  Conn steady(Port(), Conn::From{"127.0.0.2"});
  steady.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  steady.Read(/*head=*/true);
  std::atomic<bool> begun{false};
  std::atomic<bool> idleEnded{false};
  std::size_t got = 0;
  std::thread reading([&] {
    // Some 8 MB a second, a little at a time; once the idle client is on
    // its way, a megabyte or two a second, still steady, so that the two
    // answers cannot both fit however late the idle one comes; the rest at
    // once when the idle client's answer has ended.
    for (int i = 0; !idleEnded && got < big.size(); ++i) {
      got += steady.ReadSome(16 * 1024);
      if (i == 50) begun = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(begun ? 10 : 2));
    }
    begun = true;
    got += steady.ReadToEnd(big.size() - got);
  });
  while (!begun) std::this_thread::yield();
  Conn idle(Port(), 4096);
  idle.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  idle.Read(/*head=*/true);
  const std::size_t idleGot = idle.ReadToEnd(big.size());
  idleEnded = true;
  reading.join();
  EXPECT_EQ(got, big.size());
  EXPECT_LT(idleGot, big.size());
}

TEST_F(ServerTest, FileServingStaysInsideItsFolderOverTheWire) {
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("vnx-wire-files-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "static" / "img");
  std::ofstream(base / "static" / "app.js") << "let a;";
  std::ofstream(base / "secret.txt") << "secret";
  StartServer(StripPrefixFileServer("/static/", base / "static"));
  Conn c(Port());
  auto ok = c.Get("/static/app.js");
  EXPECT_EQ(ok.result_int(), 200);
  EXPECT_EQ(ok[bhttp::field::content_type], "text/javascript; charset=utf-8");
  for (const char* target : {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/%2E%2E%2Fsecret.txt",
                             "/static/..%5Csecret.txt", "/static/img/", "/static/img", "/static/app.js%00"}) {
    auto res = c.Get(target);
    EXPECT_EQ(res.result_int(), 404) << target;
    EXPECT_EQ(res.body().find("secret"), std::string::npos) << target;
  }
  fs::remove_all(base);
}

TEST(ServerListen, ReportsATakenPort) {
  Server first([](ResponseWriter&, Request&) {});
  ASSERT_TRUE(first.Listen("127.0.0.1:0").Ok());
  Server second([](ResponseWriter&, Request&) {});
  auto r = second.Listen("127.0.0.1:" + std::to_string(first.Port()));
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.Err().Message().find("address already in use"), std::string::npos) << r.Err().Message();
  EXPECT_FALSE(Server([](ResponseWriter&, Request&) {}).Listen("no-port").Ok());
}

TEST(ServerListen, EmptyHostListensOnIPv4AndIPv6) {
  Server server([](ResponseWriter& w, Request& r) { w.Write(r.RemoteAddress().substr(0, 3)); });
  ASSERT_TRUE(server.Listen(":0").Ok());
  server.Start();
  Conn v4(server.Port(), "127.0.0.1");
  EXPECT_EQ(v4.Get("/").body(), "127");
  boost::system::error_code ec;
  asio::io_context ioc;
  tcp::socket probe(ioc);
  probe.connect(tcp::endpoint(asio::ip::make_address("::1"), static_cast<unsigned short>(server.Port())), ec);
  if (ec) GTEST_SKIP() << "skipped on this machine: no IPv6 loopback here";
  probe.close();
  Conn v6(server.Port(), "::1");
  EXPECT_EQ(v6.Get("/").body(), "[::");
}

}  // namespace
}  // namespace vnx::platform::http
