// ParseMarkdown of a test-case description of about 10 KB with headings,
// tables, lists, links, emphasis and a little raw HTML: the full road of a
// description shown on a page (render, clean, trim), from the cache and
// without it; the previews' work on hostile texts, with the memory the
// process holds afterwards; and the shapes whose cost once grew with the
// square of their size, each at two sizes.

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

// A number no round has used yet, for texts the cache has not seen: the
// benchmark library runs each function several times, and a count of its
// own would start again at 0 and meet the texts of the runs before.
std::string NextRound() {
  static size_t round = 0;
  return std::to_string(round++);
}

// Each round renders a text not seen before, as the first view of a page
// does: the cache holds results by text.
void BM_ParseMarkdown(benchmark::State& state) {
  const std::string text = Description();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnx::web::util::ParseMarkdown(text + "\n\n" + NextRound()));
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
  for (auto _ : state) {
    const std::string input = text + " " + NextRound();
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

// The shapes whose cost grew with the square of their size: each at one
// size and at four times it (for the tables, a quarter of the columns and
// all of them), through the whole road of a page's text, each round a new
// text. Linear work takes about 4× as long at the larger size.
std::string Table(size_t columns, size_t rows, bool shortRows) {
  std::string header = Repeat("| h ", columns) + "|\n";
  std::string text = header + Repeat("|---", columns) + "|\n";
  for (size_t r = 0; r < rows; ++r) text += shortRows ? std::string("b\n") : header;
  return text;
}

void Shape(benchmark::State& state, std::string text) {
  size_t output = 0;
  for (auto _ : state) {
    const std::string html = vnx::web::util::ParseMarkdown(text + "\n\n" + NextRound());
    output = html.size();
    benchmark::DoNotOptimize(html);
  }
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["output_bytes"] = static_cast<double>(output);
}

// 20 full rows under a header of 3,000 and of 12,000 columns (the aim: at
// most 6× for the wider), and 160 rows of one cell under 12,000 columns.
BENCHMARK_CAPTURE(Shape, table_3000_columns, Table(3000, 20, false))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, table_12000_columns, Table(12000, 20, false))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, table_12000_columns_short_rows, Table(12000, 160, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, table_256_columns_short_rows_10000, Table(256, 10000, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, table_256_columns_short_rows_40000, Table(256, 40000, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, open_images_and_links_20000, Repeat("![[]()", 20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, open_images_and_links_80000, Repeat("![[]()", 80000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, url_parentheses_20000, "http://a/" + Repeat("()", 20000) + Repeat(")", 20000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, url_parentheses_80000, "http://a/" + Repeat("()", 80000) + Repeat(")", 80000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, title_tags_20000, Repeat("<title>", 20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, title_tags_80000, Repeat("<title>", 80000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, bracket_stars_20000, Repeat("[*", 20000) + "a" + Repeat("*]", 20000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Shape, bracket_stars_80000, Repeat("[*", 80000) + "a" + Repeat("*]", 80000))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
