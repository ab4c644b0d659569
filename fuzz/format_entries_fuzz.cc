// The formatter on every input that parses: its text parses again, into as
// many key/value lines, whose keys are the upper-cased keys in key order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "casemap.h"
#include "format.h"
#include "parser.h"
#include "property.h"
#include "text.h"

using namespace varsmith;

namespace {

std::vector<std::string> keys_of(const EnvFile& env) {
  std::vector<std::string> keys;
  for (const EnvEntry& entry : env.entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) keys.emplace_back(kv->key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed =
      parse_env_text(std::string(reinterpret_cast<const char*>(data), size), EnvViews::EntriesOnly);
  if (!parsed) return 0;
  std::string text = format_entries(parsed->entries);
  FUZZ_REQUIRE(text.empty() == parsed->entries.empty());
  FUZZ_REQUIRE(text.empty() || text.back() == '\n');
  FUZZ_REQUIRE(is_valid_utf8(text));

  auto again = parse_env_text(text, EnvViews::EntriesOnly);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(again->entries.size() == parsed->entries.size());

  std::vector<std::string> expected = keys_of(*parsed);
  for (std::string& key : expected) key = to_upper(key);
  std::stable_sort(expected.begin(), expected.end(), key_less);
  FUZZ_REQUIRE(keys_of(*again) == expected);
  return 0;
}
