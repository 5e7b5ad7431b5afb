// ParseMarkdown of a test-case description of about 10 KB with headings,
// tables, lists, links, emphasis and a little raw HTML: the full road of a
// description shown on a page (render, clean, trim), from the cache and
// without it; and the previews' work on hostile texts, with the memory the
// process holds afterwards.

#include <cstdio>
#include <string>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "platform/markdown/markdown.h"
#include "platform/sanitize/policy.h"
#include "web/util/markdown.h"
#include "web/util/sanitize.h"

namespace {

std::string Description() {
  std::string text = "# Login with a locked account {#locked}\n\n";
  int section = 0;
  while (text.size() < 10 * 1024) {
    ++section;
    const std::string n = std::to_string(section);
    text += "## Part " + n + " -- preparation\n\n";
    text += "The tester signs in as *locked-user-" + n +
            "* and checks that the **account** is refused. "
            "See the [admin guide](https://docs.example.org/admin/accounts#locked-" +
            n +
            ") and "
            "https://example.org/issues/" +
            n + " for details; about 1/2 of the runs use the \"old\" form.\n\n";
    text += "| Step | Input | Expected |\n|:-----|:-----:|---------:|\n";
    for (int row = 1; row <= 4; ++row) {
      const std::string r = std::to_string(row);
      text += "| " + r + " | `user" + r + "` | ~~error~~ message <b>" + r + "</b> |\n";
    }
    text +=
        "\n1. Open the sign-in page\n2. Enter the name and a wrong password\n"
        "   - three times\n   - then once more\n3. Check the log entry\n\n";
    text += "Timeout\n: 30 seconds, see <a href=\"/settings\" onclick=\"x()\">settings</a>\n\n";
  }
  return text;
}

// Each round renders a text not seen before, as the first view of a page
// does: the cache holds results by text.
void BM_ParseMarkdown(benchmark::State& state) {
  const std::string text = Description();
  size_t round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::web::util::ParseMarkdown(text + "\n\n" + std::to_string(round++)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseMarkdown)->Unit(benchmark::kMicrosecond);

void BM_ParseMarkdownCached(benchmark::State& state) {
  const std::string text = Description();
  vnx::web::util::ParseMarkdown(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::web::util::ParseMarkdown(text));
  }
}
BENCHMARK(BM_ParseMarkdownCached)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8);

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

// Resident memory now, and the most the process ever held.
double ResidentMiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096 / (1024 * 1024);
}
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The previews' work on hostile texts: ParseMarkdown for POST /markdown,
// Sanitize for POST /sanitize (each round a new text, past the cache).
void Hostile(benchmark::State& state, std::string text, bool markdown) {
  size_t round = 0;
  for (auto _ : state) {
    const std::string input = text + " " + std::to_string(round++);
    benchmark::DoNotOptimize(markdown ? vnx::web::util::ParseMarkdown(input) : vnx::web::util::Sanitize(input));
  }
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["rss_after_MiB"] = ResidentMiB();
  state.counters["peak_rss_MiB"] = PeakMiB();
}

BENCHMARK_CAPTURE(Hostile, quotes_40000, std::string(40000, '>') + " x", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hostile, quotes_200000, std::string(200000, '>') + " x", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hostile, lists_20000, Repeat("- ", 20000) + "x", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hostile, divs_1_8MB, Repeat("<div>", 360000), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hostile, reopened_formatting, Repeat("<p><b>x</p>y", 40000), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    Hostile, attributes_50000,
    "<p" + Repeat(" a", 1) +
        [] {
          std::string a;
          for (int i = 0; i < 50000; ++i) a += " a" + std::to_string(i);
          return a;
        }() +
        ">x",
    false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hostile, brackets_6MB, std::string(6 * 1024 * 1024, '['), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
