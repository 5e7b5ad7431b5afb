/*
 * Finds the address to count as a request's client when trusted proxies stand in between.
 * Addresses of both families are parsed into one 16-byte form, so a single prefix comparison
 * serves IPv4 and IPv6 alike. The configured list becomes networks in that form, with IPv4 prefix
 * lengths moved up by 96 bits. The search for the client then tests the peer, and after it the
 * forwarded entries from right to left, against those networks.
 */
#include "platform/http/proxies.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace vnx::platform::http {

namespace {

std::string_view ProxyEntryTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The 12 bytes that stand before the four of an IPv4 address in the 16-byte form.
constexpr std::array<unsigned char, 12> kProxyV4Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Whether the first `bits` bits of the two agree.
bool ProxySamePrefix(const IPAddress& a, const IPAddress& b, int bits) {
  int i = 0;
  for (; bits >= 8; bits -= 8, ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  // Needed before the last comparison: after a full 128 bits, i is 16 and points past the array.
  if (bits == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - bits));
  return (a.bytes[i] & mask) == (b.bytes[i] & mask);
}

// An X-Forwarded-For entry: an address, perhaps with its port
// ("192.0.2.1:5000", "[2001:db8::1]:5000"), as some proxies write it.
std::optional<IPAddress> ProxyForwardedAddress(std::string_view entry) {
  // Tried first, so that the colons of a bare IPv6 address are not taken for the start of a port.
  if (auto address = IPAddress::Parse(entry)) return address;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close != std::string_view::npos && entry.substr(close + 1).starts_with(':')) {
      return IPAddress::Parse(entry.substr(1, close - 1));
    }
    return std::nullopt;
  }
  const std::size_t colon = entry.find(':');
  // Only a single colon can set off a port here. Text with more of them has already failed as
  // IPv6, and cutting it could yield an address nobody wrote.
  if (colon != std::string_view::npos && entry.rfind(':') == colon) return IPAddress::Parse(entry.substr(0, colon));
  return std::nullopt;
}

}  // namespace

std::optional<IPAddress> IPAddress::Parse(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 64) return std::nullopt;
  // inet_pton wants a terminated string, which a view does not promise.
  const std::string copy(text);
  IPAddress a;
  if (copy.find(':') == std::string::npos) {
    unsigned char v4[4];
    if (::inet_pton(AF_INET, copy.c_str(), v4) != 1) return std::nullopt;
    std::copy(kProxyV4Mapped.begin(), kProxyV4Mapped.end(), a.bytes.begin());
    std::copy(v4, v4 + 4, a.bytes.begin() + 12);
    return a;
  }
  if (::inet_pton(AF_INET6, copy.c_str(), a.bytes.data()) != 1) return std::nullopt;
  return a;
}

bool IPAddress::IsV4() const { return std::equal(kProxyV4Mapped.begin(), kProxyV4Mapped.end(), bytes.begin()); }

std::string IPAddress::String() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsV4()) {
    ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  }
  return text;
}

std::string IPAddress::ClientKey() const {
  std::string key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Bytes 8 to 15 are cleared for IPv6 only. In the mapped form they hold the IPv4 address itself,
  // so clearing them there would give all IPv4 clients one key.
  if (!IsV4()) std::fill(key.begin() + 8, key.end(), '\0');
  return key;
}

base::Result<TrustedProxies> TrustedProxies::Parse(std::string_view list) {
  TrustedProxies proxies;
  // A blank list is settled here, because the loop below treats an empty entry as an error,
  // including the one after a trailing comma.
  if (ProxyEntryTrim(list).empty()) return proxies;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view entry =
        ProxyEntryTrim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const std::size_t slash = entry.find('/');
    const auto address = IPAddress::Parse(entry.substr(0, slash));
    if (!address) {
      return base::Errorf("invalid trusted proxy {:?}: neither an IP address nor a CIDR range (as 10.0.0.0/8)",
                          std::string(entry));
    }
    // Without a prefix length all 128 bits must match: a single address.
    Network network{*address, 128};
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      int bits = -1;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      const int most = address->IsV4() ? 32 : 128;
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > most) {
        return base::Errorf("invalid trusted proxy {:?}: the prefix length must be from 0 to {}", std::string(entry),
                            most);
      }
      network.bits = address->IsV4() ? 96 + bits : bits;
    }
    proxies.networks_.push_back(network);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return proxies;
}

bool TrustedProxies::Trusts(const IPAddress& address) const {
  return std::any_of(networks_.begin(), networks_.end(),
                     [&](const Network& n) { return ProxySamePrefix(address, n.base, n.bits); });
}

IPAddress TrustedProxies::Client(const IPAddress& peer, const std::vector<std::string_view>& forwardedFor) const {
  if (forwardedFor.empty() || !Trusts(peer)) return peer;
  std::optional<IPAddress> farthest;  // the last trusted address the walk passed
  for (auto field = forwardedFor.rbegin(); field != forwardedFor.rend(); ++field) {
    std::string_view rest = *field;
    while (!rest.empty()) {
      const std::size_t comma = rest.rfind(',');
      const std::string_view entry = ProxyEntryTrim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
      if (entry.empty()) continue;
      const auto address = ProxyForwardedAddress(entry);
      // What a trusted proxy appends is an address: anything else came
      // from before it, and tells nothing.
      if (!address) return farthest.value_or(peer);
      if (!Trusts(*address)) return *address;
      farthest = address;
    }
  }
  // Reached when every entry was trusted or blank; with blanks alone nothing was remembered and
  // the peer is the answer.
  return farthest.value_or(peer);
}

}  // namespace vnx::platform::http
