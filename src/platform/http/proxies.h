#pragma once

// The client's own address behind the proxies that the operator trusts.
//
// A proxy in front of the server (a TLS proxy, say) makes every connection
// come from its own address. It names the client it speaks for in
// "X-Forwarded-For", appending the address of its own peer to what the
// header already held; whatever stands further left was written by the
// client or by proxies before it, and may be forged. So the client is the
// rightmost address of the header that is not itself a trusted proxy, and
// only for a connection from a trusted proxy: from any other peer the header
// is the client's to choose and is ignored.
//
//   auto proxies = TrustedProxies::Parse("127.0.0.1, 10.0.0.0/8, ::1");
//   IPAddress client = proxies->Client(peer, forwardedFor);

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vnx::platform::http {

// An IPv4 or IPv6 address as the 16 bytes of IPv6, an IPv4 address mapped
// (::ffff:a.b.c.d).
struct IPAddress {
  std::array<unsigned char, 16> bytes{};

  // "192.0.2.1", "2001:db8::1", "[2001:db8::1]", "::ffff:192.0.2.1" (taken
  // as the IPv4 address); nothing else.
  static std::optional<IPAddress> Parse(std::string_view text);
  bool IsV4() const;
  // "192.0.2.1" or "2001:db8::1".
  std::string String() const;
  // What the per-client bounds count one client by: an IPv4 address, or
  // the 64-bit network of an IPv6 one (what one subscriber is given), as
  // 16 bytes.
  std::string ClientKey() const;

  friend bool operator==(const IPAddress&, const IPAddress&) = default;
};

class TrustedProxies {
 public:
  TrustedProxies() = default;

  // A comma-separated list of addresses and CIDR ranges ("10.0.0.0/8",
  // "fd00::/8"), spaces around the entries allowed; empty: none. An entry
  // that is neither is an error that names it.
  static base::Result<TrustedProxies> Parse(std::string_view list);

  bool Empty() const { return networks_.empty(); }
  bool Trusts(const IPAddress& address) const;

  // The client of a connection from `peer` whose request carries the
  // X-Forwarded-For values `forwardedFor` (each a comma-separated list, in
  // the order of the header fields): the rightmost address not trusted,
  // when the peer is trusted; the leftmost when every one is; the peer
  // itself when it is not trusted, the header is missing, or the entry
  // where the walk stops is no address.
  IPAddress Client(const IPAddress& peer, const std::vector<std::string_view>& forwardedFor) const;

 private:
  struct Network {
    IPAddress base;
    int bits = 128;  // of the IPv6 form
  };
  std::vector<Network> networks_;
};

}  // namespace vnx::platform::http
