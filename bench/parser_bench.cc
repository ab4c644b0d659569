// The parser and the key sort on generated env text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "core/key_order.h"
#include "varsmith/parser.h"

namespace varsmith::bench {
namespace {

void BM_Parse(benchmark::State& state) {
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = parse_env_text(env.text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * env.text.size()));
}

BENCHMARK(BM_Parse)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// The key sort alone, on the keys of a file in file order: the sort of the
// key-order module, and beside it a stable sort of indices by the whole keys,
// the plain way that its prefix records are measured against.
void BM_KeyOrder(benchmark::State& state) {
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto order = last_of_each_key(env.keys.size(),
                                  [&](std::size_t i) -> std::string_view { return env.keys[i]; });
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env.keys.size()));
}
BENCHMARK(BM_KeyOrder)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_StableSortOfIndices(benchmark::State& state) {
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  std::vector<std::size_t> order(env.keys.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::string_view(env.keys[a]) < std::string_view(env.keys[b]);
    });
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env.keys.size()));
}
BENCHMARK(BM_StableSortOfIndices)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varsmith::bench
