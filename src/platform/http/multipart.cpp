#include "platform/http/multipart.h"

#include <algorithm>

#include "platform/http/headers.h"

namespace vnx::platform::http {

namespace {

// A part's header block may not run on without end: past this, the body is
// refused instead of being searched further.
constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;
// RFC 2046: a boundary has 1 to 70 characters.
constexpr std::size_t kMaxBoundary = 70;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsBoundaryChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

bool ValidBoundary(std::string_view b) {
  return !b.empty() && b.size() <= kMaxBoundary && b.back() != ' ' && std::all_of(b.begin(), b.end(), IsBoundaryChar);
}

// Reads the parameters after a header value's first token ("; a=1; b=\"x\"")
// and calls each(key, value) for every one. Quoted values run to the next
// quote: browsers write a quote inside a name as %22 and never escape with
// a backslash (a backslash is kept as it is). False on a broken list.
template <class Each>
bool ReadParameters(std::string_view rest, Each each) {
  while (true) {
    rest = TrimBlanks(rest);
    if (rest.empty()) return true;
    if (rest.front() != ';') return false;
    rest = TrimBlanks(rest.substr(1));
    if (rest.empty()) return true;  // a trailing ";"
    std::size_t eq = rest.find_first_of("=;");
    if (eq == std::string_view::npos || rest[eq] != '=') return false;
    std::string_view key = TrimBlanks(rest.substr(0, eq));
    rest = TrimBlanks(rest.substr(eq + 1));
    std::string_view value;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) return false;
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      std::size_t end = rest.find(';');
      value = TrimBlanks(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (key.empty()) return false;
    each(key, value);
  }
}

}  // namespace

MultipartType ParseMultipartType(std::string_view contentType) {
  MultipartType t;
  std::size_t semi = contentType.find(';');
  std::string_view type = TrimBlanks(contentType.substr(0, semi));
  if (!EqualFold(type, "multipart/form-data")) return t;
  t.kind = MultipartType::kMalformed;
  if (semi == std::string_view::npos) return t;
  std::string_view boundary;
  bool seen = false;
  bool ok = ReadParameters(contentType.substr(semi), [&](std::string_view key, std::string_view value) {
    if (EqualFold(key, "boundary") && !seen) {
      boundary = value;
      seen = true;
    }
  });
  if (!ok || !seen || !ValidBoundary(boundary)) return t;
  t.kind = MultipartType::kForm;
  t.boundary = std::string(boundary);
  return t;
}

namespace {

// Where what follows a delimiter's text begins, when the text at `at` is a
// delimiter: it must be followed by "--" (the close) or by blanks and a line
// end. Anything else there ("--bx" for the boundary "b") is content.
bool EndsDelimiter(std::string_view body, std::size_t after) {
  if (body.substr(after, 2) == "--") return true;
  while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
  return body.substr(after, 2) == "\r\n";
}

// The next delimiter ("\r\n--boundary") at or after `from`, or npos.
std::size_t FindDelimiter(std::string_view body, std::string_view delimiter, std::size_t from) {
  while (true) {
    std::size_t at = body.find(delimiter, from);
    if (at == std::string_view::npos || EndsDelimiter(body, at + delimiter.size())) return at;
    from = at + 1;
  }
}

}  // namespace

std::optional<std::vector<MultipartPart>> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (!ValidBoundary(boundary)) return std::nullopt;
  const std::string delimiter = "\r\n--" + std::string(boundary);
  const std::string_view first = std::string_view(delimiter).substr(2);  // "--boundary"

  // The preamble before the first delimiter is ignored.
  std::size_t pos;
  if (body.starts_with(first) && EndsDelimiter(body, first.size())) {
    pos = first.size();
  } else {
    std::size_t at = FindDelimiter(body, delimiter, 0);
    if (at == std::string_view::npos) return std::nullopt;
    pos = at + delimiter.size();
  }

  std::vector<MultipartPart> parts;
  while (true) {
    // After a delimiter: "--" closes the body (the epilogue is ignored),
    // else blanks and a line end begin the next part.
    if (body.substr(pos, 2) == "--") return parts;
    while (body[pos] == ' ' || body[pos] == '\t') ++pos;  // a line end follows: EndsDelimiter
    pos += 2;

    std::string_view headers;
    if (body.substr(pos, 2) == "\r\n") {
      pos += 2;  // no header fields
    } else {
      std::string_view window = body.substr(pos, kMaxPartHeaderBytes + 4);
      std::size_t end = window.find("\r\n\r\n");
      if (end == std::string_view::npos) return std::nullopt;
      headers = window.substr(0, end);
      pos += end + 4;
    }

    MultipartPart part;
    bool named = false;
    while (!headers.empty()) {
      std::size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      if (!EqualFold(TrimBlanks(line.substr(0, colon)), "Content-Disposition")) continue;
      std::string_view value = TrimBlanks(line.substr(colon + 1));
      std::size_t semi = value.find(';');
      if (!EqualFold(TrimBlanks(value.substr(0, semi)), "form-data")) continue;
      if (semi == std::string_view::npos) continue;
      bool ok = ReadParameters(value.substr(semi), [&](std::string_view key, std::string_view v) {
        if (EqualFold(key, "name") && !named) {
          part.name = std::string(v);
          named = true;
        }
        if (EqualFold(key, "filename") || EqualFold(key, "filename*")) part.isFile = true;
      });
      if (!ok) return std::nullopt;
    }

    std::size_t end = FindDelimiter(body, delimiter, pos);
    if (end == std::string_view::npos) return std::nullopt;
    part.content = body.substr(pos, end - pos);
    if (named) parts.push_back(std::move(part));
    pos = end + delimiter.size();
  }
}

}  // namespace vnx::platform::http
