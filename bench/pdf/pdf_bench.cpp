// The PDF documents of protocols, built whole into memory as the download
// handlers build them: a case protocol of 50 steps, and a sequence protocol
// of 20 case protocols of 20 steps each. The records are in memory (the
// stores' reads are not measured); the texts are of the length testers
// write, with a little Markdown in the expected results and comments.
//
//   build/release/bench/bench_pdf
//
// The "_Unicode" variants write Greek and Cyrillic in every step, which
// prints by glyph in Type0 fonts of the faces instead of their code page
// 1252 fonts; the "_Cjk" ones Chinese, Japanese, Korean and check marks,
// which print in the fallback fonts.
// The Markdown of the texts is kept in the process's render cache, so a
// document printed again renders none of it; the "_FreshTexts" variant
// changes every text at every iteration, as a first print would see them.
//
// The server sets its allocator to keep freed memory (cmd/vnx/main.cpp);
// to measure with the same settings:
//
//   MALLOC_TRIM_THRESHOLD_=2097152 MALLOC_MMAP_THRESHOLD_=1048576 build/release/bench/bench_pdf

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "platform/pdf/document.h"
#include "web/handler/printing/documents.h"

namespace {

namespace base = vnx::platform::base;
namespace id = vnx::domain::id;
namespace test = vnx::domain::test;

const id::ProjectID kProject = id::NewProjectID(id::ActorID("bench owner"), "Generated");

enum class Script { kLatin, kGreekCyrillic, kCjk };

std::string words(int i, Script script) {
  switch (script) {
    case Script::kGreekCyrillic:
      return fmt::format("Шаг {} — проверка входа, ελέγχος σύνδεσης, with the locked account and its message", i);
    case Script::kCjk:
      return fmt::format("步骤 {} ✓ 使用锁定的账户登录，检查消息 — ロックされたアカウント、로그인 확인", i);
    case Script::kLatin:
      break;
  }
  return fmt::format("Step {}: sign in with the locked account, check the message and the log entry", i);
}

test::Case makeCase(const std::string& name, int steps, Script unicode) {
  test::Case c = test::NewTestCase(name, {}, {}, kProject);
  test::CaseVersion& v = c.TestCaseVersions.front();
  v.Description =
      "Checks that a **locked** account cannot sign in, and that the refusal is logged. " + words(0, unicode);
  v.Preconditions = {{1, 1, "A fresh browser without cookies"}, {2, 1, "The account locked-user exists"}};
  for (int i = 1; i <= steps; ++i) {
    v.Steps.push_back({words(i, unicode),
                       "The page shows **\"Account locked\"** and the log has an entry " + std::to_string(i) + ". " +
                           words(i, unicode),
                       i});
  }
  return c;
}

test::CaseExecutionProtocol makeProtocol(const test::Case& c, int32_t nr) {
  const test::CaseVersion& v = c.TestCaseVersions.front();
  test::CaseExecutionProtocol p;
  p.TestVersion = v.ID();
  p.ProtocolNr = nr;
  p.SUTVersion = "2.4";
  p.SUTVariant = "Desktop";
  p.ExecutionDate = base::Time::Date(2024, 5, 17, 9, 30, 5, 250000000, 7200);
  p.UserName = "Ann Lee";
  p.Result = test::Result::PartiallySuccessful;
  p.Comment = "Mostly **fine**; step 3 was slow & the log entry came late.";
  for (const auto& pre : v.Preconditions) p.PreconditionResults.push_back({pre, "given"});
  for (std::size_t i = 0; i < v.Steps.size(); ++i) {
    p.StepProtocols.push_back({{},
                               "As expected, the message appeared after about two seconds. " + v.Steps[i].Action,
                               i % 5 == 4 ? test::Result::Fail : test::Result::Pass,
                               "",
                               true});
  }
  return p;
}

// The case protocols and cases of a sequence run, in memory.
class memoryStores : public vnx::store::CaseProtocolLister, public vnx::store::TestCaseGetter {
 public:
  void Add(test::Case c, test::CaseExecutionProtocol p) {
    protocols_[p.ID().EncodeText()] = p;
    cases_[c.ID().String()] = std::move(c);
  }
  base::Result<test::CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID& id) const override {
    return protocols_.at(id.EncodeText());
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseExecutionProtocols(const id::TestID&) const override {
    return base::Error("not used");
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const id::ProjectID&) const override {
    return base::Error("not used");
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseProtocolSummariesForProject(
      const id::ProjectID&) const override {
    return base::Error("not used");
  }
  base::Result<std::optional<test::Case>> Get(const id::TestID& id) const override {
    return std::optional<test::Case>(cases_.at(id.String()));
  }

 private:
  std::map<std::string, test::CaseExecutionProtocol> protocols_;
  std::map<std::string, test::Case> cases_;
};

void caseDocument(benchmark::State& state, Script unicode) {
  const test::Case c = makeCase("Locked account", 50, unicode);
  const test::CaseExecutionProtocol p = makeProtocol(c, 1);
  std::size_t size = 0;
  for (auto _ : state) {
    auto doc = vnx::web::handler::printing::buildPdfForCaseProtocol(p, c);
    if (!doc) {
      state.SkipWithError(doc.Err().Message().c_str());
      return;
    }
    size = doc->size();
    benchmark::DoNotOptimize(doc->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void caseDocumentFreshTexts(benchmark::State& state) {
  test::Case c = makeCase("Locked account", 50, Script::kLatin);
  test::CaseExecutionProtocol p = makeProtocol(c, 1);
  std::vector<test::Step>& steps = c.TestCaseVersions.front().Steps;
  const std::vector<test::Step> expected = steps;
  const std::vector<test::StepExecutionProtocol> observed = p.StepProtocols;
  int64_t round = 0;
  for (auto _ : state) {
    ++round;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      steps[i].ExpectedResult = fmt::format("{} (round {})", expected[i].ExpectedResult, round);
      p.StepProtocols[i].ObservedBehavior = fmt::format("{} (round {})", observed[i].ObservedBehavior, round);
    }
    auto doc = vnx::web::handler::printing::buildPdfForCaseProtocol(p, c);
    if (!doc) {
      state.SkipWithError(doc.Err().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc->data());
  }
}

void sequenceDocument(benchmark::State& state, Script unicode) {
  memoryStores stores;
  std::vector<test::Case> cases;
  test::SequenceExecutionProtocol run;
  for (int i = 0; i < 20; ++i) {
    test::Case c = makeCase(fmt::format("Case {:02}", i), 20, unicode);
    test::CaseExecutionProtocol p = makeProtocol(c, 1);
    run.AddCaseExecutionProtocol(p);
    stores.Add(c, p);
    cases.push_back(c);
  }
  const test::Sequence s = test::NewTestSequence(
      "Full run", {.Description = "All twenty cases, one after another.", .Cases = cases}, {}, kProject);
  run.TestVersion = s.SequenceVersions.front().ID();
  run.ProtocolNr = 1;
  run.UserName = "Ann Lee";
  std::size_t size = 0;
  for (auto _ : state) {
    auto doc = vnx::web::handler::printing::buildPdfForSequenceProtocol(run, s, stores, stores);
    if (!doc) {
      state.SkipWithError(doc.Err().Message().c_str());
      return;
    }
    size = doc->size();
    benchmark::DoNotOptimize(doc->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_CaseProtocol50Steps(benchmark::State& state) { caseDocument(state, Script::kLatin); }
void BM_CaseProtocol50Steps_Unicode(benchmark::State& state) { caseDocument(state, Script::kGreekCyrillic); }
void BM_CaseProtocol50Steps_Cjk(benchmark::State& state) { caseDocument(state, Script::kCjk); }
void BM_CaseProtocol50Steps_FreshTexts(benchmark::State& state) { caseDocumentFreshTexts(state); }
void BM_SequenceProtocol20x20(benchmark::State& state) { sequenceDocument(state, Script::kLatin); }
void BM_SequenceProtocol20x20_Unicode(benchmark::State& state) { sequenceDocument(state, Script::kGreekCyrillic); }

// What a document costs before anything is written on it: the three faces
// loaded from their files, one page, finished.
void BM_EmptyDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = vnx::platform::pdf::Document::New();
    doc->AddPage();
    benchmark::DoNotOptimize(doc->Finish());
  }
}

BENCHMARK(BM_CaseProtocol50Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseProtocol50Steps_Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseProtocol50Steps_Cjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseProtocol50Steps_FreshTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceProtocol20x20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceProtocol20x20_Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
