/*
 * Turns requests into log text with credentials masked, and builds or reads small pieces of HTTP
 * text for handlers. A dump passes the query and the body through a masker picked by content type,
 * then cuts the body to its limit. Fields are masked by name, wherever the decoded name contains
 * "password" in any case. The maskers build new strings from views of the request, so the request
 * itself is not changed.
 */
#include "web/httputil/httputil.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/base/percent.h"
#include "platform/base/text.h"
#include "platform/http/multipart.h"
#include "platform/http/values.h"
#include "web/slugs/slugs.h"

namespace vnx::web::httputil {

namespace base = platform::base;
namespace http = platform::http;

namespace {

// The characters RFC 5987 lets stand unencoded in an extended header value.
constexpr base::ByteSet kAttrChars = [] {
  base::ByteSet t = base::kURLUnreserved;
  // Left out of this list are the apostrophe, the asterisk and the percent sign, which an extended
  // value uses as its own syntax.
  for (const unsigned char c : std::string_view("!#$&+^`|")) t[c] = true;
  return t;
}();

constexpr std::string_view kMask = "********";
constexpr std::size_t kBodyDumpLimit = 4096;
constexpr std::array<std::string_view, 3> kSecretHeaders = {"Cookie", "Authorization", "Proxy-Authorization"};

bool ContainsPassword(std::string_view key) {
  constexpr std::string_view kWord = "password";
  if (key.size() < kWord.size()) return false;
  // Slides a window of eight bytes over the key: in "inputPassword" the one starting at index 5
  // matches.
  for (std::size_t i = 0; i + kWord.size() <= key.size(); ++i) {
    if (http::EqualFold(key.substr(i, kWord.size()), kWord)) return true;
  }
  return false;
}

// The urlencoded text with the value of every password field masked; the
// other pairs stay exactly as they were.
std::string MaskForm(std::string_view form) {
  std::string out;
  bool first = true;
  while (true) {
    std::string_view pair = form.substr(0, form.find('&'));
    if (!first) out += '&';
    first = false;
    std::size_t eq = pair.find('=');
    std::string key;
    // The decoded name is what counts, as "p%61ssword" would slip past a comparison of the raw
    // text. A name that cannot be decoded is tested as it stands.
    if (!http::PercentDecode(pair.substr(0, eq), key, /*plusAsSpace=*/true)) key = std::string(pair.substr(0, eq));
    // A pair without "=" has no value to mask and is copied whole.
    if (eq != std::string_view::npos && ContainsPassword(key)) {
      out += pair.substr(0, eq + 1);
      out += kMask;
    } else {
      out += pair;
    }
    // The pair is as long as the rest only when no "&" is left. For "a=1&" the loop runs once more
    // with an empty pair, which keeps the trailing "&" in the output.
    if (pair.size() >= form.size()) break;
    form.remove_prefix(pair.size() + 1);
  }
  return out;
}

// A multipart body with the content of every password part masked, and a
// body that cannot be read as one masked whole: it may hold a password that
// no part boundary shows.
std::string MaskMultipart(std::string_view body, const std::string& boundary) {
  auto parts = http::ParseMultipart(body, boundary);
  if (!parts) return fmt::format("[a malformed multipart body of {} bytes]", body.size());
  std::string out;
  std::size_t from = 0;
  for (const http::MultipartPart& part : *parts) {
    if (!ContainsPassword(part.name)) continue;
    // The offset comes from subtracting pointers, which works only because each part's content is
    // a view into `body`. The copying also relies on the parts coming in body order, as `from`
    // only moves forward.
    std::size_t at = std::size_t(part.content.data() - body.data());
    out += body.substr(from, at - from);
    out += kMask;
    from = at + part.content.size();
  }
  out += body.substr(from);
  return out;
}

bool IsFormBody(const http::Request& r) {
  std::string_view type = r.Header().Get("Content-Type");
  // Drops parameters, so "application/x-www-form-urlencoded; charset=utf-8" still counts as a
  // form.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return http::EqualFold(type, "application/x-www-form-urlencoded");
}

}  // namespace

void SetHeaderValue(http::ResponseWriter& w, std::string_view key, std::string_view value) {
  // The encoding turns CR and LF into %0D and %0A, so a value cannot start a header line of its
  // own.
  w.Header().Set(std::string(key), slugs::URLEncode(value));
}

std::string DumpRequest(const http::Request& r) {
  std::string target = r.Target();
  if (std::size_t q = target.find('?'); q != std::string::npos) {
    target = target.substr(0, q + 1) + MaskForm(std::string_view(target).substr(q + 1));
  }
  std::string out = fmt::format("{} {} {}\r\n", r.Method(), target, r.Proto());
  for (const auto& [name, value] : r.Header().All()) {
    bool secret = std::any_of(kSecretHeaders.begin(), kSecretHeaders.end(),
                              [&](std::string_view s) { return http::EqualFold(name, s); });
    out += fmt::format("{}: {}\r\n", name, secret ? kMask : std::string_view(value));
  }
  out += "\r\n";
  http::MultipartType multipart = http::ParseMultipartType(r.Header().Get("Content-Type"));
  // A multipart type marked malformed goes to the same masker with an empty boundary. A body of
  // any other type, JSON for instance, is shown as sent.
  std::string body = IsFormBody(r)                                       ? MaskForm(r.Body())
                     : multipart.kind == http::MultipartType::kForm      ? MaskMultipart(r.Body(), multipart.boundary)
                     : multipart.kind == http::MultipartType::kMalformed ? MaskMultipart(r.Body(), "")
                                                                         : r.Body();
  // Cutting comes after masking, since a multipart body cut first would lose its closing boundary
  // and could no longer be parsed. The total in the marker is the masked size: "hunter2" has 7
  // bytes, its mask 8.
  if (body.size() > kBodyDumpLimit) {
    std::size_t total = body.size();
    body.resize(kBodyDumpLimit);
    body += fmt::format("\n[... body cut after {} of {} bytes]", kBodyDumpLimit, total);
  }
  out += body;
  return out;
}

FormBool ParseFormBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  // The match is exact, so "tRUE" or "yes" gives kNone, which a caller can tell apart from an
  // explicit false.
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return FormBool::kTrue;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return FormBool::kFalse;
  return FormBool::kNone;
}

bool IsFragmentRequest(const http::Request* r) {
  if (r == nullptr) return false;
  return ParseFormBool(r->FormValue("fragment")) == FormBool::kTrue;
}

std::string AttachmentDisposition(std::string_view fileName) {
  const std::string name = base::ToValidUtf8(fileName);
  // The quoted form for every client: one "_" for each character a header
  // cannot carry plainly (control characters, and all beyond ASCII).
  std::string quoted;
  for (std::string_view rest = name; !rest.empty();) {
    const base::DecodedRune d = base::DecodeRune(rest);
    // The first byte stands for the whole character only in ASCII. Longer characters take the
    // branch below and are replaced before c is used: "Ü" has two bytes but gives one "_".
    const char c = rest[0];
    rest.remove_prefix(static_cast<std::size_t>(d.size));
    if (d.rune >= 0x80 || d.rune < 0x20 || d.rune == 0x7f) {
      quoted += '_';
      continue;
    }
    // Inside a quoted string a bare quote would end the name and a bare backslash would escape the
    // next character.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // The name as it is, which the browsers prefer (RFC 6266, RFC 5987).
  return "attachment; filename=\"" + quoted + "\"; filename*=UTF-8''" + base::PercentEncoded(name, kAttrChars);
}

}  // namespace vnx::web::httputil
