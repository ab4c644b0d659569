// format_entries on the entries of generated env text.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "varsmith/format.h"
#include "varsmith/parser.h"

namespace varsmith::bench {
namespace {

void BM_FormatEntries(benchmark::State& state) {
  // The text is generated and parsed once, outside the timed loop, so only format_entries is
  // measured; the bytes counted are the input text's, not the output's.
  EnvText env = make_env(static_cast<std::size_t>(state.range(0)));
  auto parsed = parse_env_text(env.text);
  for (auto _ : state) benchmark::DoNotOptimize(format_entries(parsed->entries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * env.text.size()));
}
BENCHMARK(BM_FormatEntries)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varsmith::bench
