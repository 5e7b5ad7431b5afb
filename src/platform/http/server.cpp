#include "platform/http/server.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/http/sniff.h"

namespace vnx::platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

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

std::string HTTPDate() { return base::Time::Now().Format("Mon, 02 Jan 2006 15:04:05 GMT"); }

using BeastResponse = bhttp::response<bhttp::string_body>;

// A plain answer of the server itself (malformed requests, limits).
std::shared_ptr<BeastResponse> PlainAnswer(int status, unsigned version) {
  auto res = std::make_shared<BeastResponse>(static_cast<bhttp::status>(status), version);
  res->set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res->set(bhttp::field::date, HTTPDate());
  res->set(bhttp::field::connection, "close");
  res->body() = fmt::format("{} {}", status, StatusText(status));
  res->keep_alive(false);
  res->prepare_payload();
  return res;
}

bool StatusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

struct Server::Impl {
  Handler handler;
  ServerOptions options;

  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::thread_pool> workers;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> ioThreads;
  std::mutex runMu;
  bool running = false;
  bool stopped = false;
  int port = 0;

  Impl(Handler h, ServerOptions o) : handler(std::move(h)), options(o) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (options.handlerThreads == 0) options.handlerThreads = std::max<std::size_t>(16, 4 * cores);
    if (options.ioThreads == 0) options.ioThreads = std::min<std::size_t>(8, cores);
    workers = std::make_unique<asio::thread_pool>(options.handlerThreads);
    work.emplace(ioc.get_executor());
  }

  void Accept(tcp::acceptor& acceptor);
  void StopAll();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = FormatEndpoint(ep);
  }

  void Start() { ReadHeader(); }

 private:
  const ServerOptions& Options() const { return server_.options; }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(Options().maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(Options().maxBodyBytes);
    stream_.expires_after(first_ ? Options().readHeaderTimeout : Options().idleTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
  }

  void OnHeader(beast::error_code ec, std::size_t) {
    if (ec) return OnReadError(ec, /*inHeader=*/true);
    const auto& req = parser_->get();
    if (req.version() == 11 && req.count(bhttp::field::expect) > 0 &&
        EqualFold(req[bhttp::field::expect], "100-continue") && !parser_->is_done()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(Options().writeTimeout);
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code wec, std::size_t) {
                          if (wec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return Dispatch();
    stream_.expires_after(Options().readBodyTimeout);
    bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnBody, shared_from_this()));
  }

  void OnBody(beast::error_code ec, std::size_t) {
    if (ec) return OnReadError(ec, /*inHeader=*/false);
    Dispatch();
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

  void SendAndClose(int status) {
    unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    Send(PlainAnswer(status, version == 10 ? 10 : 11), /*close=*/true);
  }

  void Dispatch() {
    auto req = parser_->release();
    parser_.reset();

    // A target must be in origin form ("/path?query") or absolute form.
    std::string target(req.target());
    bool originForm = !target.empty() && target.front() == '/';
    bool absoluteForm = target.starts_with("http://") || target.starts_with("https://");
    bool asterisk = target == "*" && req.method() == bhttp::verb::options;
    if (!originForm && !absoluteForm && !asterisk) return SendAndClose(kStatusBadRequest);
    if (req.version() == 11 && req.count(bhttp::field::host) == 0) return SendAndClose(kStatusBadRequest);

    auto request = std::make_shared<Request>(std::string(req.method_string()), std::move(target));
    if (request->Path().empty() && !asterisk) return SendAndClose(kStatusBadRequest);
    request->SetProto(req.version() == 10 ? "HTTP/1.0" : "HTTP/1.1");
    for (const auto& field : req) request->Header().Add(std::string(field.name_string()), std::string(field.value()));
    request->SetBody(std::move(req.body()));
    request->SetRemoteAddress(remote_);
    keepAlive_ = req.keep_alive();
    version_ = req.version();

    stream_.expires_never();
    asio::post(*server_.workers, [self = shared_from_this(), request]() mutable {
      auto res = self->RunHandler(*request);
      asio::dispatch(self->stream_.get_executor(), [self, res = std::move(res)]() mutable {
        self->Send(std::move(res), !self->keepAlive_);
      });
    });
  }

  // Runs on a worker thread. Never throws.
  std::shared_ptr<BeastResponse> RunHandler(Request& request) {
    try {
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

  std::shared_ptr<BeastResponse> Build(const Request& request, ResponseWriter& w) {
    int status = w.Status();
    if (status < 100 || status > 999) {
      Log(fmt::format("http: invalid status code {} answering {} {}", status, request.Method(), request.Target()));
      return PlainAnswer(kStatusInternalServerError, version_);
    }
    for (const auto& [name, value] : w.Header().All()) {
      if (!ValidHeaderName(name) || !ValidHeaderValue(value)) {
        Log(fmt::format("http: refused to send an invalid header field {:?} answering {} {}", name,
                        request.Method(), request.Target()));
        return PlainAnswer(kStatusInternalServerError, version_);
      }
    }
    auto res = std::make_shared<BeastResponse>(static_cast<bhttp::status>(status), version_);
    for (const auto& [name, value] : w.Header().All()) {
      if (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") || EqualFold(name, "Connection"))
        continue;
      res->insert(name, value);
    }
    if (!w.Header().Has("Date")) res->set(bhttp::field::date, HTTPDate());
    bool noBody = StatusHasNoBody(status);
    if (!noBody && !w.Header().Has("Content-Type") && !w.Body().empty()) {
      res->set(bhttp::field::content_type, DetectContentType(w.Body()));
    }
    res->keep_alive(keepAlive_);
    if (noBody) {
      res->prepare_payload();
      return res;
    }
    std::size_t length = w.Body().size();
    if (request.Method() != "HEAD") res->body() = std::move(w.MutableBody());
    res->content_length(length);
    return res;
  }

  void Send(std::shared_ptr<BeastResponse> res, bool close) {
    if (close) {
      keepAlive_ = false;
      res->keep_alive(false);
    }
    response_ = std::move(res);
    stream_.expires_after(Options().writeTimeout);
    bhttp::async_write(stream_, *response_,
                       beast::bind_front_handler(&Session::OnWrite, shared_from_this(), !keepAlive_));
  }

  void OnWrite(bool close, beast::error_code ec, std::size_t) {
    response_.reset();
    if (ec) {
      Log(fmt::format("http: unable to write the answer to {}: {}", remote_, ec.message()));
      return Close();
    }
    if (close) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return Close();
    }
    first_ = false;
    ReadHeader();
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<BeastResponse> response_;
  std::string remote_;
  bool first_ = true;
  bool keepAlive_ = true;
  unsigned version_ = 11;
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
  acceptor.async_accept(asio::make_strand(ioc), [this, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, for instance: wait a little instead of spinning.
      Log(fmt::format("http: accept error: {}; retrying in 100ms", ec.message()));
      auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(100));
      timer->async_wait([this, &acceptor, timer](beast::error_code) { Accept(acceptor); });
      return;
    }
    std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept(acceptor);
  });
}

void Server::Impl::StopAll() {
  {
    std::lock_guard lock(runMu);
    if (stopped) return;
    stopped = true;
  }
  asio::post(ioc, [this] {
    for (auto& a : acceptors) {
      beast::error_code ignored;
      a->close(ignored);
    }
  });
  work.reset();
  ioc.stop();
  for (auto& t : ioThreads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  ioThreads.clear();
  workers->join();
}

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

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
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(hp->host, hp->port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return base::Errorf("listen tcp {}: {}", address, ErrorText(ec));
    if (results.empty()) return base::Errorf("listen tcp {}: no address", address);
    endpoints.push_back(results.begin()->endpoint());
  }

  auto open = [&](const tcp::endpoint& ep) -> beast::error_code {
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->ioc);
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

void Server::Run() {
  {
    std::lock_guard lock(impl_->runMu);
    if (impl_->running || impl_->stopped) return;
    impl_->running = true;
    for (auto& a : impl_->acceptors) impl_->Accept(*a);
    for (std::size_t i = 1; i < impl_->options.ioThreads; ++i) {
      impl_->ioThreads.emplace_back([this] { impl_->ioc.run(); });
    }
  }
  impl_->ioc.run();
}

void Server::Start() {
  std::lock_guard lock(impl_->runMu);
  if (impl_->running || impl_->stopped) return;
  impl_->running = true;
  for (auto& a : impl_->acceptors) impl_->Accept(*a);
  for (std::size_t i = 0; i < impl_->options.ioThreads; ++i) {
    impl_->ioThreads.emplace_back([this] { impl_->ioc.run(); });
  }
}

void Server::Stop() { impl_->StopAll(); }

base::Result<void> ListenAndServe(std::string_view address, Handler handler, ServerOptions options) {
  Server server(std::move(handler), options);
  if (auto r = server.Listen(address); !r) return r;
  server.Run();
  return base::Errorf("listen tcp {}: server stopped", address);
}

}  // namespace vnx::platform::http
