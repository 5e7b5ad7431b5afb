// Markdown to HTML over any text, with the options chosen by the first two
// bytes: the pre-pass that bounds nesting, cmark-gfm and the passes over
// its tree. With raw HTML the result goes through the sanitiser, as the
// pages have it, and must then hold no script.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "input.h"
#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace markdown = vnx::platform::markdown;
  vnx::fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t more = in.Byte();
  markdown::Options options;
  options.tables = flags & 1;
  options.strikethrough = flags & 2;
  options.autolinks = flags & 4;
  options.smartPunctuation = flags & 8;
  options.fractions = flags & 16;
  options.headingIds = flags & 32;
  options.definitionLists = flags & 64;
  options.noIntraEmphasis = flags & 128;
  options.rawHtml = more & 1;
  options.blocksNeedBlankLine = more & 2;
  options.maxNesting = (more >> 2) & 31;
  std::string html = markdown::RenderHtml(in.Rest(), options);
  if (!options.rawHtml) return 0;
  std::string clean = vnx::platform::sanitize::UserContentPolicy().Sanitize(html);
  std::transform(clean.begin(), clean.end(), clean.begin(), [](unsigned char c) { return std::tolower(c); });
  if (clean.find("<script") != std::string::npos) vnx::fuzz::Broken();
  return 0;
}
