/*
 * Checks the path from text to client address: single addresses and their per-client keys, then
 * the list of trusted networks with its error messages, then the walk through forwarded addresses.
 * The inputs are mostly tables, and Address turns their text into values. Expected clients are
 * compared in text form, so those cases rely on parsing and printing as well.
 */
#include "platform/http/proxies.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::http {
namespace {

// A fatal assertion cannot be used in a function that returns a value, so a bad text is reported
// and the all-zero address lets the test go on.
IPAddress Address(std::string_view text) {
  auto a = IPAddress::Parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(IPAddress{});
}

TEST(IPAddress, ParsesBothFamiliesAndKeysIPv6ByItsNetwork) {
  EXPECT_EQ(Address("192.0.2.1").String(), "192.0.2.1");
  EXPECT_TRUE(Address("192.0.2.1").IsV4());
  EXPECT_EQ(Address("::ffff:192.0.2.1"), Address("192.0.2.1"));
  EXPECT_EQ(Address("[2001:db8::1]").String(), "2001:db8::1");
  // Parse takes a bare address only: a port, a zone, a lone bracket or a trailing blank is refused
  // here. Ports are dealt with only for forwarded entries.
  for (const char* bad : {"", "192.0.2", "192.0.2.1:80", "2001:db8::1%eth0", "host", "[::1", "1.2.3.4 "}) {
    EXPECT_FALSE(IPAddress::Parse(bad).has_value()) << bad;
  }
  // Both share the first 64 bits, 2001:db8:0:1, and so count as one client; the next line changes
  // the fourth group and gets another key.
  EXPECT_EQ(Address("2001:db8:0:1::1").ClientKey(), Address("2001:db8:0:1:ffff::2").ClientKey());
  EXPECT_NE(Address("2001:db8:0:1::1").ClientKey(), Address("2001:db8:0:2::1").ClientKey());
  EXPECT_NE(Address("192.0.2.1").ClientKey(), Address("192.0.2.2").ClientKey());
}

TEST(TrustedProxies, ParsesAddressesAndRangesAndNamesABadEntry) {
  auto proxies = TrustedProxies::Parse(" 127.0.0.1, 10.0.0.0/8 ,fd00::/8,::1,192.168.1.0/31");
  ASSERT_TRUE(proxies.Ok()) << proxies.Err().Message();
  for (const char* trusted : {"127.0.0.1", "10.200.3.4", "fd12::1", "::1", "192.168.1.1", "::ffff:10.0.0.1"}) {
    EXPECT_TRUE(proxies->Trusts(Address(trusted))) << trusted;
  }
  for (const char* other : {"127.0.0.2", "11.0.0.1", "fe00::1", "::2", "192.168.1.2"}) {
    EXPECT_FALSE(proxies->Trusts(Address(other))) << other;
  }
  EXPECT_TRUE(TrustedProxies::Parse("").Value().Empty());
  EXPECT_TRUE(TrustedProxies::Parse("0.0.0.0/0")->Trusts(Address("203.0.113.9")));
  // A zero-length IPv4 prefix covers its own family and does not reach IPv6.
  EXPECT_FALSE(TrustedProxies::Parse("0.0.0.0/0")->Trusts(Address("2001:db8::1")));
  const struct {
    const char* list;
    // Looked for anywhere in the error text, so a fragment is enough.
    const char* message;
  } bad[] = {
      {"proxy.local", "invalid trusted proxy \"proxy.local\": neither an IP address nor a CIDR range"},
      {"127.0.0.1,", "invalid trusted proxy \"\""},
      {"10.0.0.0/33", "invalid trusted proxy \"10.0.0.0/33\": the prefix length must be from 0 to 32"},
      {"fd00::/129", "the prefix length must be from 0 to 128"},
      {"10.0.0.0/", "the prefix length"},
      {"10.0.0.0/8/8", "the prefix length"},
      {"10.0.0.0/-1", "the prefix length"},
  };
  for (const auto& c : bad) {
    auto r = TrustedProxies::Parse(c.list);
    // Fatal, because the error is read next.
    ASSERT_FALSE(r.Ok()) << c.list;
    EXPECT_NE(r.Err().Message().find(c.message), std::string::npos) << r.Err().Message();
  }
}

// The client is the rightmost address that is not a trusted proxy, and only
// a trusted peer's header counts.
TEST(TrustedProxies, TheClientIsTheRightmostAddressNotTrusted) {
  const auto proxies = TrustedProxies::Parse("127.0.0.1,10.0.0.0/8").Value();
  const struct {
    const char* peer;
    std::vector<std::string_view> forwardedFor;
    const char* client;
  } cases[] = {
      {"127.0.0.1", {"203.0.113.7"}, "203.0.113.7"},
      {"127.0.0.1", {"198.51.100.1, 203.0.113.7"}, "203.0.113.7"},             // the left one is the client's to forge
      {"127.0.0.1", {"203.0.113.7, 10.1.1.1"}, "203.0.113.7"},                 // through a second trusted proxy
      {"127.0.0.1", {"198.51.100.1", "203.0.113.7,10.1.1.1"}, "203.0.113.7"},  // several fields, in order
      {"127.0.0.1", {"2001:db8::5"}, "2001:db8::5"},
      {"127.0.0.1", {"[2001:db8::5]:4711"}, "2001:db8::5"},
      {"127.0.0.1", {"203.0.113.7:4711"}, "203.0.113.7"},
      {"127.0.0.1", {"10.1.1.2, 10.1.1.1"}, "10.1.1.2"},     // every one trusted: the farthest
      {"127.0.0.1", {"203.0.113.7, garbage"}, "127.0.0.1"},  // no address where the walk stops
      {"127.0.0.1", {"garbage, 10.1.1.1"}, "10.1.1.1"},
      {"127.0.0.1", {" , "}, "127.0.0.1"},
      {"127.0.0.1", {}, "127.0.0.1"},
      {"192.0.2.50", {"203.0.113.7"}, "192.0.2.50"},  // not trusted: ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxies.Client(Address(c.peer), c.forwardedFor).String(), c.client) << c.peer;
  }
  // A default list trusts no peer, not even loopback, so the header is ignored.
  EXPECT_EQ(TrustedProxies().Client(Address("127.0.0.1"), {"203.0.113.7"}).String(), "127.0.0.1");
}

}  // namespace
}  // namespace vnx::platform::http
