// compute_diff on two generated files whose keys differ in about 10%.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "varsmith/diff.h"
#include "varsmith/parser.h"

namespace varsmith::bench {
namespace {

void BM_ComputeDiff(benchmark::State& state) {
  auto lines = static_cast<std::size_t>(state.range(0));
  EnvText first = make_env(lines, 1);
  // The same keys, one in ten with another value or dropped, plus new ones.
  std::string second_text;
  std::mt19937_64 rng(2);
  for (std::size_t i = 0; i < first.keys.size(); ++i) {
    unsigned pick = rng() % 100;
    if (pick < 3) continue;
    second_text += first.keys[i] + "=" + (pick < 7 ? make_value(rng) : std::string("x")) + "\n";
    if (pick >= 97) second_text += "NEW_" + std::to_string(i) + "=1\n";
  }
  auto a = parse_env_text(first.text);
  auto b = parse_env_text(second_text);
  for (auto _ : state) benchmark::DoNotOptimize(compute_diff(*a, *b));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a->values.size()));
}
BENCHMARK(BM_ComputeDiff)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varsmith::bench
