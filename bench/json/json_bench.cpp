// Reading JSON request bodies: one object of many keys (a duration value
// posted with tens of thousands of keys), a protocol-sized document, and a
// body of deeply nested arrays. Each must cost time in proportion to its
// size, so the time per key below stays flat as the key count grows.

#include <benchmark/benchmark.h>

#include <string>

#include "domain/duration/duration.h"
#include "platform/base/json.h"

namespace {

namespace base = vnx::platform::base;

// {"k0":0,"k1":1,...,"hours":1}
std::string ManyKeys(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i % 100) + ",";
  text += "\"hours\":1}";
  return text;
}

void BM_ParseObjectOfManyKeys(benchmark::State& state) {
  const std::string text = ManyKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto json = base::ParseJson(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseObjectOfManyKeys)->Arg(1'000)->Arg(10'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// The whole reading of a posted duration: parse and decode.
void BM_DecodeDurationOfManyKeys(benchmark::State& state) {
  const std::string text = ManyKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vnx::domain::duration::Duration d;
    auto r = d.DecodeJson(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeDurationOfManyKeys)->Arg(1'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// A case protocol of 20 steps, as the execution wizard posts it.
void BM_ParseProtocol(benchmark::State& state) {
  std::string steps;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) steps += ",";
    steps += R"({"NeededTime":{"hours":0,"minutes":1,"seconds":5},"ObservedBehavior":"Saw the page",)"
             R"("Result":1,"Comment":"","Visited":true})";
  }
  const std::string text =
      R"({"TestVersion":{"Owner":"ann","Project":"demo","Test":"Login","isCase":"true","TestVersion":"1"},)"
      R"("ProtocolNr":0,"SUTVersion":"","SUTVariant":"","ExecutionDate":"0001-01-01T00:00:00Z","UserName":"Ann",)"
      R"("IsAnonymous":false,"PreconditionResults":[],"StepProtocols":[)" +
      steps + R"(],"Result":1,"Comment":"Done","OtherNeededTime":{"hours":0,"minutes":0,"seconds":30}})";
  for (auto _ : state) {
    auto json = base::ParseJson(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseProtocol);

// "[[[[...]]]]": refused (or, without a depth limit, built) in one pass.
void BM_ParseDeepArrays(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string text = std::string(n, '[') + std::string(n, ']');
  for (auto _ : state) {
    auto json = base::ParseJson(text);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ParseDeepArrays)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
