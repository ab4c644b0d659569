// Validation of generated env files against a schema of most of their keys,
// and the whole schema load from YAML text.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_data.h"
#include "check.h"
#include "parser.h"
#include "schema.h"

namespace varsmith::bench {
namespace {

// Nine keys in ten, typed by their value; sorted as a loaded schema is.
Schema schema_for(const EnvFile& env) {
  Schema schema;
  std::size_t i = 0;
  for (const auto& kv : env.values) {
    if (++i % 10 == 0) continue;
    ValueType type = fits_int(kv.value)    ? ValueType::Int
                     : fits_bool(kv.value) ? ValueType::Bool
                                           : ValueType::String;
    if (i % 997 == 0) type = ValueType::Int;   // a few values that do not fit
    schema.entries.push_back({kv.key, type});  // views into `env`, which outlives it
  }
  return schema;
}

void BM_Validate(benchmark::State& state) {
  EnvText text = make_env(static_cast<std::size_t>(state.range(0)));
  auto env = parse_env_text(text.text, EnvViews::ValuesOnly);
  Schema schema = schema_for(*env);
  for (auto _ : state) benchmark::DoNotOptimize(validate(schema, *env));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env->values.size()));
}
BENCHMARK(BM_Validate)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_LoadSchema(benchmark::State& state) {
  EnvText text = make_env(static_cast<std::size_t>(state.range(0)));
  auto env = parse_env_text(text.text, EnvViews::ValuesOnly);
  std::string yaml;
  for (const SchemaEntry& entry : schema_for(*env).entries) {
    yaml.append("\"").append(entry.key).append("\": ");
    yaml += entry.type == ValueType::Int    ? "int\n"
            : entry.type == ValueType::Bool ? "bool\n"
                                            : "string\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(load_schema_text(yaml));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * yaml.size()));
}
BENCHMARK(BM_LoadSchema)->Arg(20)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varsmith::bench
