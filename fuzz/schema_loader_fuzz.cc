// The schema loader on any bytes, through libyaml: it either fails with one
// error or yields each key once, in key order; and reading a later part of
// the text on its own, from any line, gives the same result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "property.h"
#include "schema.h"
#include "text.h"

using namespace varsmith;

namespace {

// The start of the line after the (n mod lines)-th line feed, or 0.
std::size_t line_start(std::string_view text, std::size_t n) {
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (lines == 0) return 0;
  std::size_t at = 0;
  for (std::size_t k = n % lines + 1; k > 0; --k) at = text.find('\n', at) + 1;
  return at;
}

bool same(const std::expected<Schema, AppError>& a, const std::expected<Schema, AppError>& b) {
  if (!a || !b) return !a && !b && message(a.error()) == message(b.error());
  if (a->entries.size() != b->entries.size()) return false;
  for (std::size_t i = 0; i < a->entries.size(); ++i) {
    if (a->entries[i].key != b->entries[i].key || a->entries[i].type != b->entries[i].type) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = load_schema_text(text);
  const std::size_t split = line_start(text, size == 0 ? 0 : data[0]);
  FUZZ_REQUIRE(same(load_schema_text(text, split), schema));
  if (!schema) {
    const auto& error = std::get<CheckError>(schema.error());
    FUZZ_REQUIRE(!std::holds_alternative<CheckEnvFileFailed>(error));
    FUZZ_REQUIRE(std::holds_alternative<SchemaReadFailed>(error) == !is_valid_utf8(text));
    FUZZ_REQUIRE(!message(schema.error()).empty());
    return 0;
  }
  const auto& entries = schema->entries;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    FUZZ_REQUIRE(key_less(entries[i - 1].key, entries[i].key));
  }
  return 0;
}
