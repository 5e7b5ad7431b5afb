#pragma once

// A small blocking HTTP/1.1 client over a loopback socket, for the tests
// that drive the real server. One request per connection; a header that
// declares the framing (Content-Length, Transfer-Encoding) is sent as given
// with the body as it is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/strconv.h"
#include "platform/http/headers.h"

namespace vnx::web::routing::testing {

struct Answer {
  int status = 0;
  platform::http::Headers header;
  std::string body;
  // False for a chunked body that ends before its last chunk.
  bool complete = true;

  // The "name=value" of the first Set-Cookie header, "" without one.
  std::string Cookie() const {
    std::string line(header.Get("Set-Cookie"));
    return line.substr(0, line.find(';'));
  }
};

// Replaces a chunked body by its content; false when the chunks are cut
// short or malformed (what was read stays).
inline bool Unchunk(std::string& body) {
  std::string content;
  std::size_t pos = 0;
  for (;;) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    std::size_t size = 0;
    try {
      size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    } catch (...) {
      break;
    }
    pos = eol + 2;
    if (size == 0) {
      body = std::move(content);
      return true;
    }
    if (body.size() < pos + size + 2) break;
    content.append(body, pos, size);
    pos += size + 2;
  }
  body = std::move(content);
  return false;
}

// A loopback connection to the port, -1 when none could be made. A
// receive buffer of `receiveBytes` (0: the system's) makes a client that
// stops reading hold the server up sooner. `source`: the loopback address
// the connection comes from (127.0.0.2, say), for answers that depend on
// the client's address; none: the system's pick.
inline int Connect(int port, int receiveBytes = 0, const char* source = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receiveBytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// False when the connection failed before everything was sent.
inline bool SendAll(int fd, std::string_view data) {
  for (std::size_t sent = 0; sent < data.size();) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

// The request's head; a body's length is declared unless a header does.
inline std::string RequestHead(int port, const std::string& method, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers, std::size_t bodyBytes) {
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  bool framed = false;  // the caller declares the body's length or chunks
  for (const auto& [k, v] : headers) {
    request += k + ": " + v + "\r\n";
    framed =
        framed || platform::http::EqualFold(k, "Content-Length") || platform::http::EqualFold(k, "Transfer-Encoding");
  }
  if (!framed && (bodyBytes > 0 || method == "POST" || method == "PUT" || method == "PATCH")) {
    request += "Content-Length: " + std::to_string(bodyBytes) + "\r\n";
  }
  return request + "\r\n";
}

// The answer in the bytes the server sent (status 0 without a head).
inline Answer ParseAnswer(const std::string& raw) {
  Answer a;
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.size() < 12) return a;
  auto status = platform::base::Atoi(std::string_view(raw).substr(9, 3));
  a.status = status ? int(*status) : 0;
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    std::size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      a.header.Add(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    pos = eol + 2;
  }
  a.body = raw.substr(end + 4);
  if (platform::http::EqualFold(a.header.Get("Transfer-Encoding"), "chunked")) a.complete = Unchunk(a.body);
  return a;
}

// Everything the server sends until it closes the connection.
inline std::string ReadToEnd(int fd) {
  std::string raw;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, std::size_t(n));
  return raw;
}

inline Answer Send(int port, const std::string& method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = "",
                   const char* source = nullptr) {
  int fd = Connect(port, 0, source);
  if (fd < 0) return {};
  (void)SendAll(fd, RequestHead(port, method, target, headers, body.size()) + body);
  // Nothing more follows: a server that answered before reading everything
  // sees the end at once.
  ::shutdown(fd, SHUT_WR);
  std::string raw = ReadToEnd(fd);
  ::close(fd);
  return ParseAnswer(raw);
}

// A request sent a part at a time, or left unfinished: a client that stops
// sending its body, or stops reading the answer.
class OpenRequest {
 public:
  OpenRequest(int port, int receiveBytes = 0) : fd_(Connect(port, receiveBytes)) {}
  ~OpenRequest() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(std::string_view data) { return fd_ >= 0 && SendAll(fd_, data); }
  // Reads up to `bytes` of the answer, fewer once the server closes.
  std::string Read(std::size_t bytes) {
    std::string got;
    char buffer[8192];
    while (fd_ >= 0 && got.size() < bytes) {
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, bytes - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    read_ += got;
    return got;
  }
  // Reads until the server closes the connection: the whole answer, with
  // what Read gave before.
  Answer Finish() {
    if (fd_ >= 0) read_ += ReadToEnd(fd_);
    return ParseAnswer(read_);
  }

 private:
  int fd_;
  std::string read_;
};

}  // namespace vnx::web::routing::testing
