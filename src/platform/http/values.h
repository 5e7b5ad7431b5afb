#pragma once

// Form values: the decoded key/value pairs of a query string or of an
// application/x-www-form-urlencoded body, in their order. A key may occur
// more than once; lookups give the first value.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vnx::platform::http {

class Values {
 public:
  using Pair = std::pair<std::string, std::string>;

  // The first value of the key, or "" when it is absent.
  const std::string& Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  std::vector<std::string_view> All(std::string_view key) const;

  void Add(std::string key, std::string value);
  void Set(std::string key, std::string value);

  const std::vector<Pair>& Pairs() const { return pairs_; }
  bool Empty() const { return pairs_.empty(); }

 private:
  std::vector<Pair> pairs_;
};

// Parses "a=1&b=x+y&c=%20": pairs split at "&", key and value split at the
// first "=", both percent-decoded with "+" as a blank. A pair with a broken
// escape is skipped; the others are kept.
Values ParseQuery(std::string_view query);

// Percent-decodes a text into out; "+" stays "+" unless plusAsSpace. On a
// broken escape it returns false and leaves out unchanged.
bool PercentDecode(std::string_view in, std::string& out, bool plusAsSpace = false);

// Percent-encodes a text for a query component: everything but the
// unreserved characters is escaped, a blank as "+".
std::string QueryEscape(std::string_view text);

// Percent-encodes a text for a path: "/" and the characters allowed in a
// path segment stay, everything else is escaped.
std::string PathEscape(std::string_view path);

}  // namespace vnx::platform::http
