// The heavy threads shared between clients, through the real server: one
// client's flood of heavy requests is answered 503 beyond its share while
// another client's heavy request is served at once.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "platform/http/server.h"

namespace vnx::platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// A connection from the given loopback address (all of 127.0.0.0/8 is this
// machine's): the server tells clients apart by it.
class fromAddress {
 public:
  fromAddress(const char* from, int port) : socket_(ioc_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }
  bhttp::response<bhttp::string_body> Get(const std::string& target) {
    const std::string raw = "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n";
    asio::write(socket_, asio::buffer(raw));
    bhttp::response_parser<bhttp::string_body> parser;
    bhttp::read(socket_, buffer_, parser);
    return parser.release();
  }

 private:
  asio::io_context ioc_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

TEST(HeavyShareTest, OneClientsFloodIsToldToComeBackWhileAnotherClientIsServed) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  Handler handler = [&](ResponseWriter& w, Request& r) {
    if (r.Path() == "/block") {
      ++blocked;
      released.wait();
    }
    w.Write("done " + r.Path());
  };
  ServerOptions options;
  options.handlerThreads = 2;
  options.ioThreads = 1;
  options.heavyThreads = 3;
  options.heavyPerClientRunning = 2;
  options.heavyPerClientQueued = 2;
  options.retryAfter = std::chrono::seconds(3);
  options.heavy = [](const Request&) { return true; };
  Server server(handler, options);
  ASSERT_TRUE(server.Listen("127.0.0.1:0").Ok());
  server.Start();
  const int port = server.Port();

  // The flood from one address: two on the threads; of three more, two
  // wait in line (though a thread is free) and one is told to come back.
  std::vector<std::thread> flood;
  std::atomic<int> answered{0};
  std::atomic<int> busy{0};
  auto ask = [&] {
    flood.emplace_back([&] {
      fromAddress c("127.0.0.1", port);
      auto a = c.Get("/block");
      if (a.result_int() == 200) ++answered;
      if (a.result_int() == 503) {
        EXPECT_EQ(a[bhttp::field::retry_after], "3");
        ++busy;
      }
    });
  };
  for (int i = 0; i < 2; ++i) ask();
  while (blocked < 2) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) ask();
  while (busy == 0) std::this_thread::yield();
  EXPECT_EQ(blocked, 2);

  // Another client: served at once, on the thread the flood may not take.
  fromAddress other("127.0.0.2", port);
  for (int i = 0; i < 3; ++i) {
    auto a = other.Get("/page");
    EXPECT_EQ(a.result_int(), 200);
    EXPECT_EQ(a.body(), "done /page");
  }
  EXPECT_EQ(blocked, 2);

  release.set_value();
  for (auto& t : flood) t.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(busy, 1);
  server.Stop();
}

// A client beyond its share is told to come back on the connection it
// has: its next request there is read and answered as any other.
TEST(HeavyShareTest, AClientBeyondItsShareIsToldToComeBackOnTheConnectionItHas) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  Handler handler = [&](ResponseWriter& w, Request& r) {
    if (r.Path() == "/block") {
      ++blocked;
      released.wait();
    }
    w.Write("done " + r.Path());
  };
  ServerOptions options;
  options.handlerThreads = 2;
  options.ioThreads = 1;
  options.heavyThreads = 2;
  options.heavyPerClientRunning = 1;
  options.heavyPerClientQueued = 1;
  options.retryAfter = std::chrono::seconds(3);
  options.heavy = [](const Request&) { return true; };
  Server server(handler, options);
  ASSERT_TRUE(server.Listen("127.0.0.1:0").Ok());
  server.Start();
  const int port = server.Port();

  std::thread running([&] {
    fromAddress c("127.0.0.1", port);
    EXPECT_EQ(c.Get("/block").body(), "done /block");
  });
  while (blocked < 1) std::this_thread::yield();
  // Of two more, one waits in line and one is told to come back.
  std::atomic<int> told{0};
  auto ask = [&] {
    fromAddress c("127.0.0.1", port);
    auto a = c.Get("/block");
    if (a.result_int() == 200) {
      EXPECT_EQ(a.body(), "done /block");
      return;
    }
    EXPECT_EQ(a.result_int(), 503);
    EXPECT_EQ(a[bhttp::field::retry_after], "3");
    EXPECT_TRUE(a.keep_alive());
    // Still beyond its share: told again, on the same connection.
    EXPECT_EQ(c.Get("/page").result_int(), 503);
    ++told;
    released.wait();
    // Served there once its share has room again.
    auto served = c.Get("/page");
    while (served.result_int() == 503) served = c.Get("/page");
    EXPECT_EQ(served.body(), "done /page");
  };
  std::thread first(ask);
  std::thread second(ask);
  while (told == 0) std::this_thread::yield();
  release.set_value();
  running.join();
  first.join();
  second.join();
  EXPECT_EQ(told, 1);
  server.Stop();
}

}  // namespace
}  // namespace vnx::platform::http
