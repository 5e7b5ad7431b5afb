#include "web/util/markdown.h"

#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"

namespace vnx::web::util {
namespace {

namespace md = platform::markdown;
namespace sanitize = platform::sanitize;

constexpr md::Options kMarkdownOptions{
    .tables = true,
    .strikethrough = true,
    .autolinks = true,
    .smartPunctuation = true,
    .fractions = true,
    .headingIds = true,
    .definitionLists = true,
    .noIntraEmphasis = true,
    .rawHtml = true,  // cleaned below, with the rendered HTML
    .blocksNeedBlankLine = true,
    .maxNesting = 32,
};

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string Render(std::string_view text, const sanitize::Policy& policy) {
  const std::string html = md::RenderHtml(Trim(text), kMarkdownOptions);
  return std::string(Trim(policy.Sanitize(html)));
}

}  // namespace

std::string ParseMarkdown(std::string_view text) { return Render(text, sanitize::UserContentPolicy()); }

std::string CutMarkdown(std::string_view text) { return Render(text, sanitize::StrictPolicy()); }

}  // namespace vnx::web::util
