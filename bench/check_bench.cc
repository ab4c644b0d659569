// Validation of generated env files against a schema of most of their keys,
// and the whole schema load from YAML text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "varsmith/check.h"
#include "varsmith/parser.h"
#include "varsmith/schema.h"

namespace varsmith::bench {
namespace {

// Nine keys in ten, typed by their value; sorted as a loaded schema is.
Schema schema_for(const EnvFile& env) {
  std::vector<std::pair<std::string, ValueType>> schema;
  std::size_t i = 0;
  for (const auto& kv : env.values) {
    if (++i % 10 == 0) continue;
    ValueType type = fits_int(kv.value)    ? ValueType::Int
                     : fits_bool(kv.value) ? ValueType::Bool
                                           : ValueType::String;
    if (i % 997 == 0) type = ValueType::Int;  // a few values that do not fit
    schema.emplace_back(kv.key, type);
  }
  return Schema::of(schema);
}

void BM_Validate(benchmark::State& state) {
  EnvText text = make_env(static_cast<std::size_t>(state.range(0)));
  auto env = parse_env_text(text.text);
  Schema schema = schema_for(*env);
  for (auto _ : state) benchmark::DoNotOptimize(validate(schema, *env));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env->values.size()));
}
BENCHMARK(BM_Validate)->Arg(20)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_LoadSchema(benchmark::State& state) {
  EnvText text = make_env(static_cast<std::size_t>(state.range(0)));
  auto env = parse_env_text(text.text);
  std::string yaml;
  const Schema schema = schema_for(*env);
  for (const SchemaEntry& entry : schema.entries()) {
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
