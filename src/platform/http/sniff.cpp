/*
 * Guesses a media type from at most the first 512 bytes of a body. Markup is looked for first,
 * after leading blanks; the binary signatures must stand at the very first byte. A body that
 * matches none is told apart as text or binary by its control characters.
 */
#include "platform/http/sniff.h"

#include <array>

#include "platform/http/headers.h"

namespace vnx::platform::http {

namespace {

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// An HTML signature matches case-insensitively and must be followed by a
// blank or ">".
bool MatchesHTML(std::string_view data, std::string_view sig) {
  // The extra byte keeps the read at sig.size() in range, so a body that is just "<br" does not
  // match.
  if (data.size() < sig.size() + 1) return false;
  if (!EqualFold(data.substr(0, sig.size()), sig)) return false;
  char next = data[sig.size()];
  // The delimiter keeps "<A" from matching "<article>".
  return next == ' ' || next == '>';
}

bool IsBinary(unsigned char c) {
  // Tab, LF, FF, CR and ESC (0x1B) pass as text, as does each byte from 0x20 up.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view DetectContentType(std::string_view body) {
  std::string_view data = body.substr(0, 512);
  std::string_view trimmed = data;
  while (!trimmed.empty() && IsWhitespace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);

  static constexpr std::array<std::string_view, 17> kHTML = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (auto sig : kHTML) {
    if (MatchesHTML(trimmed, sig)) return "text/html; charset=utf-8";
  }
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (data.starts_with("%PDF-")) return "application/pdf";
  if (data.starts_with("\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (data.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped.
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP") return "image/webp";
  for (char c : data) {
    if (IsBinary(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace vnx::platform::http
