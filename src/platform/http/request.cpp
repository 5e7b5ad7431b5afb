/*
 * Turns a raw request target, its headers and its body into the values handlers read. The
 * constructor splits the target at once, while the query and the body's form are parsed on first
 * use and kept in mutable caches that the form getters share. SetBody drops the kept form, but a
 * header change does not, so the Content-Type must be in place before the first form lookup. Path
 * values and attached values are small vectors searched linearly.
 */
#include "platform/http/request.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "platform/http/multipart.h"

namespace vnx::platform::http {

namespace urls = boost::urls;

namespace {

constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parameters are cut off before the comparison, so "Application/X-WWW-Form-Urlencoded;
// charset=UTF-8" counts. Without a ";" find gives npos and substr keeps the whole value.
bool IsFormBody(const Headers& headers) {
  std::string_view type = headers.Get("Content-Type");
  type = Trim(type.substr(0, type.find(';')));
  return EqualFold(type, kFormContentType);
}

}  // namespace

Request::Request(std::string method, std::string target) : method_(std::move(method)), target_(std::move(target)) {
  // "//a/b" is an origin-form path with an empty first segment here, not a
  // reference to the host "a".
  auto parsed = !target_.empty() && target_.front() == '/' ? urls::parse_origin_form(target_)
                                                           : urls::parse_uri_reference(target_);
  // Method and target are kept even then; path and query stay empty and HasQuery is false.
  if (!parsed) return;
  escapedPath_ = std::string(parsed->encoded_path());
  // Decoding turns "%2F" into "/", so "/a%2Fb" and "/a/b" look alike here; only escapedPath_ tells
  // them apart.
  path_ = parsed->path();
  // Tells "/a?" from "/a", which both have an empty raw query.
  hasQuery_ = parsed->has_query();
  rawQuery_ = std::string(parsed->encoded_query());
}

std::vector<std::pair<std::string, std::string>> Request::Cookies() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view line : headers_.Values("Cookie")) {
    while (!line.empty()) {
      std::string_view part = line.substr(0, line.find(';'));
      // Drops the part and its ";": for "a=1; b=2" the part has 3 characters and 4 go. The min
      // covers the last part, which has no ";" after it.
      line.remove_prefix(std::min(line.size(), part.size() + 1));
      part = Trim(part);
      std::size_t eq = part.find('=');
      // A part without "=" or with an empty name is skipped; an empty value, as in "a=", is kept.
      if (eq == std::string_view::npos || eq == 0) continue;
      std::string_view name = Trim(part.substr(0, eq));
      std::string_view value = Trim(part.substr(eq + 1));
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      out.emplace_back(std::string(name), std::string(value));
    }
  }
  return out;
}

std::optional<std::string> Request::CookieValue(std::string_view name) const {
  for (auto& [n, v] : Cookies()) {
    // Moving is fine: v belongs to the temporary list, which lives until the loop ends.
    if (n == name) return std::move(v);
  }
  return std::nullopt;
}

void Request::SetBody(std::string body) {
  body_ = std::move(body);
  // The next PostForm parses the new body. References taken from the old form end here.
  postForm_.reset();
}

const Values& Request::Query() const {
  if (!query_) query_ = ParseQuery(rawQuery_);
  return *query_;
}

const Values& Request::PostForm() const {
  if (postForm_) return *postForm_;
  // Set before the type is known, so that every return below has a form to refer to, if only an
  // empty one, and the work is not repeated.
  postForm_.emplace();
  formMalformed_ = false;
  if (IsFormBody(headers_)) {
    *postForm_ = ParseQuery(body_);
    return *postForm_;
  }
  MultipartType type = ParseMultipartType(headers_.Get("Content-Type"));
  if (type.kind == MultipartType::kNone) return *postForm_;
  // A multipart kind other than kForm gives no parts and so counts as malformed, like a body that
  // ParseMultipart rejects.
  auto parts = type.kind == MultipartType::kForm ? ParseMultipart(body_, type.boundary) : std::nullopt;
  if (!parts) {
    formMalformed_ = true;
    return *postForm_;
  }
  // Files travel as data URLs in text fields; a file part is no form value.
  for (const MultipartPart& part : *parts) {
    if (!part.isFile) postForm_->Add(part.name, std::string(part.content));
  }
  return *postForm_;
}

bool Request::FormMalformed() const {
  // Without a multipart type PostForm could not set the flag, so the body need not be parsed to
  // answer.
  if (!postForm_ && ParseMultipartType(headers_.Get("Content-Type")).kind == MultipartType::kNone) return false;
  // Called for its effect on formMalformed_.
  PostForm();
  return formMalformed_;
}

const std::string& Request::FormValue(std::string_view key) const {
  // Presence decides, not content: an empty value in the body still hides the query's.
  if (PostForm().Has(key)) return PostForm().Get(key);
  return Query().Get(key);
}

bool Request::HasFormValue(std::string_view key) const { return PostForm().Has(key) || Query().Has(key); }

const std::string& Request::PostFormValue(std::string_view key) const { return PostForm().Get(key); }
bool Request::HasPostFormValue(std::string_view key) const { return PostForm().Has(key); }
const std::string& Request::QueryValue(std::string_view key) const { return Query().Get(key); }

const std::string& Request::PathValue(std::string_view name) const {
  static const std::string kEmpty;
  for (const auto& [n, v] : pathValues_) {
    if (n == name) return v;
  }
  return kEmpty;
}

bool Request::HasPathValue(std::string_view name) const {
  for (const auto& [n, v] : pathValues_) {
    if (n == name) return true;
  }
  return false;
}

// Replaces the value of a known name in place, so names stay unique and keep the order in which
// they were first set.
void Request::SetPathValue(std::string name, std::string value) {
  for (auto& [n, v] : pathValues_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  pathValues_.emplace_back(std::move(name), std::move(value));
}

void Request::SetAny(const KeyKind* kind, std::string key, std::any value) {
  // A hidden earlier entry stays stored. Growing the vector may move the entries, so pointers from
  // FindAny hold only until the next SetAny.
  entries_.push_back(Entry{kind, std::move(key), std::move(value)});
}

const std::any* Request::FindAny(const KeyKind* kind, std::string_view key) const {
  // Newest first, which is what makes later values hide earlier ones. Kinds are compared by
  // address, with null for the default kind.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->kind == kind && it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace vnx::platform::http
