// ParseMarkdown of a test-case description of about 10 KB with headings,
// tables, lists, links, emphasis and a little raw HTML: the full road of a
// description shown on a page (render, clean, trim).

#include <string>

#include <benchmark/benchmark.h>

#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"
#include "web/util/markdown.h"

namespace {

std::string Description() {
  std::string text = "# Login with a locked account {#locked}\n\n";
  int section = 0;
  while (text.size() < 10 * 1024) {
    ++section;
    const std::string n = std::to_string(section);
    text += "## Part " + n + " -- preparation\n\n";
    text += "The tester signs in as *locked-user-" + n + "* and checks that the **account** is refused. "
            "See the [admin guide](https://docs.example.org/admin/accounts#locked-" + n + ") and "
            "https://example.org/issues/" + n + " for details; about 1/2 of the runs use the \"old\" form.\n\n";
    text += "| Step | Input | Expected |\n|:-----|:-----:|---------:|\n";
    for (int row = 1; row <= 4; ++row) {
      const std::string r = std::to_string(row);
      text += "| " + r + " | `user" + r + "` | ~~error~~ message <b>" + r + "</b> |\n";
    }
    text += "\n1. Open the sign-in page\n2. Enter the name and a wrong password\n"
            "   - three times\n   - then once more\n3. Check the log entry\n\n";
    text += "Timeout\n: 30 seconds, see <a href=\"/settings\" onclick=\"x()\">settings</a>\n\n";
  }
  return text;
}

void BM_ParseMarkdown(benchmark::State& state) {
  const std::string text = Description();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::web::util::ParseMarkdown(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseMarkdown)->Unit(benchmark::kMicrosecond);

// The two halves of the road on their own.
void BM_RenderOnly(benchmark::State& state) {
  const std::string text = Description();
  vnx::platform::markdown::Options options;
  options.tables = options.strikethrough = options.autolinks = options.smartPunctuation = options.fractions =
      options.headingIds = options.definitionLists = options.noIntraEmphasis = options.rawHtml = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::platform::markdown::RenderHtml(text, options));
  }
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMicrosecond);

void BM_SanitizeOnly(benchmark::State& state) {
  vnx::platform::markdown::Options options;
  options.tables = options.strikethrough = options.autolinks = options.smartPunctuation = options.fractions =
      options.headingIds = options.definitionLists = options.noIntraEmphasis = options.rawHtml = true;
  const std::string html = vnx::platform::markdown::RenderHtml(Description(), options);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::platform::sanitize::UserContentPolicy().Sanitize(html));
  }
  state.counters["html_bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_SanitizeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
