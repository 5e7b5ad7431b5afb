// Executing a page-like template: the frame of a full page (head, navigation
// bar, footer) around a table of 100 test cases, each row with links, data
// attributes, a class chosen by a condition, a called row template and a
// formatted date. The data are records reached by name, as on the pages.
// Reports the time per execution (target: at most 100 µs on one core).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/template/template.h"

namespace {

namespace tmpl = vnx::platform::tmpl;
namespace base = vnx::platform::base;

// The templates reach these fields by the names registered in CaseType, not by the C++ names, so a
// renamed field has to be followed there and in the row template only if its string changes too.
struct Case {
  int64_t ID;
  std::string Name;
  std::string Description;
  int Version;
  int Steps;
  bool Done;
  base::Time Created;
};

// The description is built once, at the first call, and is never deleted, so references to it hold
// until the process ends. Taking the address of the whole chain relies on Field returning a
// reference to the object it was called on.
const tmpl::RecordType<Case>& CaseType() {
  static const auto* type = &(new tmpl::RecordType<Case>("Case"))
                                 ->Field("ID", &Case::ID)
                                 .Field("Name", &Case::Name)
                                 .Field("Description", &Case::Description)
                                 .Field("Version", &Case::Version)
                                 .Field("Steps", &Case::Steps)
                                 .Field("Done", &Case::Done)
                                 .Field("Created", &Case::Created);
  return *type;
}

// Execution starts at "header", which hands its dot on to the three templates it calls.
// "tab-content" is not defined here but in kPage, so the frame can only be executed from a set
// that holds both.
constexpr std::string_view kFrame = R"({{define "header"}}<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>{{.Project}} – Vorantis</title>
  <link rel="stylesheet" href="/static/css/vnx.css?v={{.version}}">
  <script type="module" src="/static/js/vnx.js?v={{.version}}"></script>
</head>
<body>
  {{template "navbar" .}}
  <main id="main" class="container">{{template "tab-content" .}}</main>
  {{template "footer" .}}
</body>
</html>{{end}}
{{define "navbar"}}<nav class="navbar">
  <a class="navbar-brand" href="/explore">Vorantis</a>
  {{if .SignedIn}}<a class="nav-link" href="/{{.User}}">{{.User}}</a>{{else}}<button data-bs-target="#vnx-sign-in">Sign in</button>{{end}}
  <!-- the user menu -->
</nav>{{end}}
{{define "footer"}}<footer class="text-center">Vorantis {{.version}}</footer>{{end}}
)";

constexpr std::string_view kPage = R"({{define "tab-content"}}
<h1>{{.Project}}</h1>
<table class="table" data-owner="{{.Owner}}" data-project="{{.Project}}">
  <thead><tr><th>Name</th><th>Description</th><th>Steps</th><th>Created</th></tr></thead>
  <tbody>
  {{- range $i, $c := .Cases}}
    {{template "row" $c}}
  {{- else}}
    <tr><td colspan="4">No test cases yet.</td></tr>
  {{- end}}
  </tbody>
</table>{{end}}
{{define "row"}}<tr class="{{if .Done}}table-success{{else}}table-light{{end}}" data-id="{{.ID}}">
      <td><a href="/owner/project/testcases/{{.Name}}?version={{.Version}}" title="{{.Name}}">{{.Name}}</a></td>
      <td>{{.Description}}</td>
      <td>{{.Steps}} steps</td>
      <td>{{.Created.Format "2006-01-02"}}</td>
    </tr>{{end}}
)";

tmpl::Value PageData() {
  auto cases = std::make_shared<std::vector<Case>>();
  for (int i = 0; i < 100; ++i) {
    // The values follow from i, so every run prints the same page. Case 13 has version 1 + 1 = 2,
    // 3 + 6 = 9 steps, is not done (13 % 3 is 1) and was created on 2024-02-14. Days stay within 1
    // to 28, which every month has.
    cases->push_back(Case{i, "Login case " + std::to_string(i),
                          "Checks that a user with a <locked> account & an \"old\" password is refused.", 1 + i % 4,
                          3 + i % 7, i % 3 == 0, base::Time::Date(2024, 1 + i % 12, 1 + i % 28, 9, 30, 0)});
  }
  tmpl::List rows;
  std::shared_ptr<const std::vector<Case>> shared = cases;
  // Each row's pointer aims at one element but shares the ownership of the whole vector, so no
  // case is copied here and the vector lives as long as any row does. The vector must be complete
  // by now: growing it would move the elements away from under these pointers.
  for (const Case& c : *shared) rows.push_back(CaseType().Wrap(std::shared_ptr<const Case>(shared, &c)));
  // The keys are the names the templates ask for, in the same case: "version" is small while the
  // others are capitalised.
  return tmpl::Value(tmpl::Map{
      {"version", "1.6.0"},
      {"SignedIn", true},
      {"User", "anna"},
      {"Owner", "anna"},
      {"Project", "Web shop"},
      {"Cases", std::move(rows)},
  });
}

// The frame and the page, as a page handler combines them.
std::optional<tmpl::Set> PageSet() {
  tmpl::Set set;
  // Both texts go into one set, which is what lets the frame call the page's template. If the
  // frame fails to parse, the page is not tried.
  if (!set.Parse("static/frame.tmpl", kFrame).Ok() || !set.Parse("tab-project/testcases/list.tmpl", kPage).Ok())
    return std::nullopt;
  return set;
}

void BM_ExecutePage(benchmark::State& state) {
  // Parsing happens once, before the loop, so the time reported is that of executing alone.
  std::optional<tmpl::Set> parsed = PageSet();
  if (!parsed) {
    state.SkipWithError("the templates do not parse");
    return;
  }
  const tmpl::Set& set = *parsed;
  tmpl::Value data = PageData();
  std::string out;
  for (auto _ : state) {
    // Clearing a string keeps its memory in practice, so after the first page the output seldom
    // has to allocate.
    out.clear();
    // The copy is made inside the timed loop, so its cost is part of the result.
    tmpl::Set copy = set;  // every request executes its own copy
    base::Result<void> r = copy.Execute("header", data, out);
    if (!r.Ok()) {
      state.SkipWithError(r.Err().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The size of the last page; as the data stay the same, it shows whether a change of the
  // templates altered the amount of output.
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ExecutePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
