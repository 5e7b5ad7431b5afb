/*
 * Keeps decoded pairs in one vector that lookups scan in order, and converts between them and
 * their escaped form. Parsing splits on the raw delimiters before it decodes, so an escaped "&" or
 * "=" stays part of its key or value.
 */
#include "platform/http/values.h"

#include <algorithm>

#include <boost/url/encode.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace vnx::platform::http {

namespace urls = boost::urls;

const std::string& Values::Get(std::string_view key) const {
  // Static, so that the reference returned for an absent key stays valid.
  static const std::string kEmpty;
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return kEmpty;
}

bool Values::Has(std::string_view key) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == key; });
}

std::vector<std::string_view> Values::All(std::string_view key) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : pairs_) {
    // The views point into the stored strings, so a later Add or Set can invalidate them.
    if (k == key) out.emplace_back(v);
  }
  return out;
}

void Values::Add(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }

void Values::Set(std::string key, std::string value) {
  // Erasing must come before the move below, as it compares with key. The new pair goes to the
  // end: a=1, b=2, a=3 with a set to 9 becomes b=2, a=9.
  std::erase_if(pairs_, [&](const Pair& p) { return p.first == key; });
  Add(std::move(key), std::move(value));
}

bool PercentDecode(std::string_view in, std::string& out, bool plusAsSpace) {
  auto pct = urls::make_pct_string_view(in);
  if (!pct) return false;
  urls::encoding_opts opts;
  opts.space_as_plus = plusAsSpace;
  std::string decoded;
  decoded.reserve(pct->decoded_size());
  for (char c : pct->decode(opts)) decoded.push_back(c);
  out = std::move(decoded);
  return true;
}

Values ParseQuery(std::string_view query) {
  Values values;
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // The min covers the last pair, which has no "&" after it.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key, value;
    // Without "=", eq is npos and the whole pair is the key, with an empty value.
    if (!PercentDecode(pair.substr(0, eq), key, true)) continue;
    if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), value, true)) continue;
    values.Add(std::move(key), std::move(value));
  }
  return values;
}

std::string QueryEscape(std::string_view text) {
  urls::encoding_opts opts;
  opts.space_as_plus = true;
  return urls::encode(text, urls::unreserved_chars, opts);
}

// A "%" is escaped as well, so the path must not be encoded already: "a%20b" would become
// "a%2520b".
std::string PathEscape(std::string_view path) { return urls::encode(path, urls::pchars + '/'); }

}  // namespace vnx::platform::http
