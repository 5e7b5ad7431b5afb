#include "platform/http/server.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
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

  void Send(std::string_view raw) { asio::write(socket_, asio::buffer(raw.data(), raw.size())); }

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
        std::string("GET / HTTP/1.1\r\n\r\n"),  // no Host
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
  options.smallBodyBytes = 100;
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
  options.smallBodyBytes = 100;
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

TEST_F(ServerTest, HonoursConnectionClose) {
  StartServer(Echo());
  Conn c(Port());
  auto res = c.Get("/", "Connection: close\r\n");
  EXPECT_FALSE(res.keep_alive());
  EXPECT_TRUE(c.ClosedByServer());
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
