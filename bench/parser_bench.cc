// The parser and its key sort on generated env text.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "key_sort.h"
#include "parser.h"

namespace varsmith::bench {
namespace {

void parse(benchmark::State& state, EnvViews views) {
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = parse_env_text(env.text, views);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * env.text.size()));
}

void BM_ParseBoth(benchmark::State& state) {
  parse(state, EnvViews::Both);
}
void BM_ParseEntriesOnly(benchmark::State& state) {
  parse(state, EnvViews::EntriesOnly);
}
void BM_ParseValuesOnly(benchmark::State& state) {
  parse(state, EnvViews::ValuesOnly);
}
BENCHMARK(BM_ParseBoth)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEntriesOnly)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValuesOnly)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// The key sort alone, on the keys of a file in file order.
void BM_KeySort(benchmark::State& state) {
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  std::vector<KeyRecord> records;
  for (auto _ : state) {
    state.PauseTiming();
    records.clear();
    for (std::size_t i = 0; i < env.keys.size(); ++i) records.push_back(key_record(env.keys[i], i));
    state.ResumeTiming();
    sort_key_records(records, [&](std::uint64_t id) -> std::string_view { return env.keys[id]; });
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env.keys.size()));
}
BENCHMARK(BM_KeySort)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varsmith::bench
