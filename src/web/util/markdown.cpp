#include "web/util/markdown.h"

#include <semaphore>

#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"
#include "web/util/render_cache.h"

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

// The renderer holds up to a few hundred bytes for each special character
// of a text while it works (a 1 MiB preview can take 250 MB for a moment),
// so long texts are rendered two at a time; the others wait. Short texts,
// which are nearly all, never wait.
constexpr size_t kLongText = 64 * 1024;

class LongRenders {
 public:
  void Acquire() { slots_.acquire(); }
  void Release() { slots_.release(); }

 private:
  std::counting_semaphore<2> slots_{2};
};

LongRenders& Long() {
  static LongRenders renders;
  return renders;
}

std::string Render(std::string_view text, const sanitize::Policy& policy) {
  text = Trim(text);
  const bool longText = text.size() >= kLongText;
  if (longText) Long().Acquire();
  struct Slot {
    bool held;
    ~Slot() {
      if (held) Long().Release();
    }
  } slot{longText};
  const std::string html = md::RenderHtml(text, kMarkdownOptions);
  return std::string(Trim(policy.Sanitize(html)));
}

// The process's rendered texts: 8 MiB hold the descriptions, steps and
// comments of many pages; a text whose result would take more than 256 kB
// is rendered anew each time rather than crowd out the others.
RenderCache& Cache() {
  static RenderCache cache(8 * 1024 * 1024, 256 * 1024);
  return cache;
}

}  // namespace

std::string ParseMarkdown(std::string_view text) {
  return Cache().Get(RenderCache::Kind::kParseMarkdown, text,
                     [](std::string_view t) { return Render(t, sanitize::UserContentPolicy()); });
}

std::string CutMarkdown(std::string_view text) {
  return Cache().Get(RenderCache::Kind::kCutMarkdown, text,
                     [](std::string_view t) { return Render(t, sanitize::StrictPolicy()); });
}

}  // namespace vnx::web::util
