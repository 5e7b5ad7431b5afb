#pragma once

// A small blocking HTTP/1.1 client over a loopback socket, for the tests
// that drive the real server. One request per connection; a header that
// declares the framing (Content-Length, Transfer-Encoding) is sent as given
// with the body as it is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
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

// `source`: the loopback address the request comes from (127.0.0.2, say),
// for answers that depend on the client's address; none: the system's pick.
inline Answer Send(int port, const std::string& method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   const std::string& body = "", const char* source = nullptr) {
  Answer a;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return a;
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return a;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return a;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  bool framed = false;  // the caller declares the body's length or chunks
  for (const auto& [k, v] : headers) {
    request += k + ": " + v + "\r\n";
    framed = framed || platform::http::EqualFold(k, "Content-Length") || platform::http::EqualFold(k, "Transfer-Encoding");
  }
  if (!framed && (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  // Nothing more follows: a server that answered before reading everything
  // sees the end at once.
  ::shutdown(fd, SHUT_WR);
  std::string raw;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, std::size_t(n));
  ::close(fd);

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

}  // namespace vnx::web::routing::testing
