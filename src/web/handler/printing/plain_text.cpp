#include "web/handler/printing/plain_text.h"

#include "platform/base/html.h"
#include "platform/base/text.h"
#include "web/util/markdown.h"

namespace vnx::web::handler::printing {

namespace {

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that stay text in any position. Left out, among others: the
// emphasis, code, link, escape, entity, HTML, table and strikethrough
// characters, the quotes that smart punctuation curls, "+" and "#", and
// the braces of heading identifiers.
bool isInert(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8: letters and the like
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(static_cast<char>(c))) return true;
  return std::string_view(" ,;:?()%=@$").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool rendersAsItself(std::string_view text) {
  text = trimBlanks(text);
  // The renderer replaces bytes that are no UTF-8 in its own way.
  if (!platform::base::ValidUtf8(text)) return false;
  // "1." and "1)" begin ordered lists, "-" a bullet list or a rule.
  std::size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  if (digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) return false;
  if (text.starts_with('-')) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char before = i > 0 ? text[i - 1] : ' ';
    const char after = i + 1 < text.size() ? text[i + 1] : ' ';
    if (isInert(static_cast<unsigned char>(c))) continue;
    // "--" and "..." become dashes and ellipses; "1/2" a fraction.
    if ((c == '-' || c == '.') && before != c && after != c) continue;
    if (c == '/' && !isDigit(before) && !isDigit(after)) continue;
    return false;
  }
  return true;
}

std::string plainText(std::string_view markdown) {
  if (rendersAsItself(markdown)) return std::string(trimBlanks(markdown));
  // The cleaning writes the text escaped for HTML; a document shows
  // characters, so exactly the escapes it writes are undone.
  return platform::base::kCleanedHTMLEscaping.Unescape(util::CutMarkdown(markdown));
}

}  // namespace vnx::web::handler::printing
