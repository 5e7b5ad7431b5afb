#include "web/util/markdown.h"

#include <atomic>
#include <cstdint>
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

std::atomic<uint64_t> renders{0};

std::string Render(std::string_view text, const sanitize::Policy& policy) {
  renders.fetch_add(1, std::memory_order_relaxed);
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

// The process's rendered texts, in two tiers. Nearly all results are
// short: 8 MiB in 16 shards keep those of up to 256 kB, with little waiting
// between the request threads. The few long ones (a long description, a
// comment with a big table) cost the most to render again, and a page
// showing one is viewed as often as the others: 64 MiB in 2 shards keep
// those of up to 32 MiB (a 4 MiB text of "&" gives 20 MB).
TieredRenderCache& Cache() {
  static TieredRenderCache cache({.capacityBytes = 8 * 1024 * 1024, .maxEntryBytes = 256 * 1024, .shards = 16},
                                 {.capacityBytes = 64 * 1024 * 1024, .maxEntryBytes = 32 * 1024 * 1024, .shards = 2});
  return cache;
}

// Whether the line is a link reference definition ("[label]: url"), as far
// as its start tells: up to three blanks, a label, a colon.
bool IsReferenceDefinition(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '[') return false;
  const size_t close = line.find("]:", i + 1);
  return close != std::string_view::npos && close > i + 1;
}

// Cuts the text before kExcerptBytes: at the last line end in the second
// half of that stretch, else at the last character that fits.
size_t ExcerptEnd(std::string_view text) {
  const std::string_view head = text.substr(0, kExcerptBytes);
  if (const size_t newline = head.find_last_of('\n');
      newline != std::string_view::npos && newline >= kExcerptBytes / 2) {
    return newline + 1;
  }
  size_t end = kExcerptBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string ParseMarkdownExcerpt(std::string_view text) { return *SharedMarkdownExcerpt(text); }

std::shared_ptr<const std::string> SharedMarkdownExcerpt(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.size() <= kExcerptBytes) return SharedMarkdown(text);
  const size_t end = ExcerptEnd(trimmed);
  std::string excerpt(trimmed.substr(0, end));
  if (!excerpt.ends_with('\n')) excerpt += '\n';
  // The definitions go after an empty line, where they stand on their own.
  std::string definitions;
  for (size_t start = end; start < trimmed.size() && definitions.size() < kExcerptBytes;) {
    size_t lineEnd = trimmed.find('\n', start);
    if (lineEnd == std::string_view::npos) lineEnd = trimmed.size();
    const std::string_view line = trimmed.substr(start, lineEnd - start);
    if (IsReferenceDefinition(line) && definitions.size() + line.size() < kExcerptBytes) {
      definitions.append(line);
      definitions += '\n';
    }
    start = lineEnd + 1;
  }
  if (!definitions.empty()) excerpt += "\n" + definitions;
  return SharedMarkdown(excerpt);
}

std::string ParseMarkdown(std::string_view text) { return *SharedMarkdown(text); }

std::shared_ptr<const std::string> SharedMarkdown(std::string_view text) {
  return Cache().GetShared(RenderCache::Kind::kParseMarkdown, text,
                           [](std::string_view t) { return Render(t, sanitize::UserContentPolicy()); });
}

std::string CutMarkdown(std::string_view text) {
  return Cache().Get(RenderCache::Kind::kCutMarkdown, text,
                     [](std::string_view t) { return Render(t, sanitize::StrictPolicy()); });
}

uint64_t MarkdownRenders() { return renders.load(std::memory_order_relaxed); }

}  // namespace vnx::web::util
