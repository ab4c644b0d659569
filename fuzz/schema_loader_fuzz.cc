// The schema loader on any bytes, through libyaml: it either fails with one
// error of the schema's own kinds or yields each key once, in key order.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/text.h"
#include "property.h"
#include "varsmith/schema.h"

using namespace varsmith;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = load_schema_text(text);
  if (!schema) {
    FUZZ_REQUIRE(std::holds_alternative<InvalidUtf8>(schema.error()) == !is_valid_utf8(text));
    FUZZ_REQUIRE(!message(schema.error()).empty());
    return 0;
  }
  const auto& entries = schema->entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    FUZZ_REQUIRE(key_less(entries[i - 1].key, entries[i].key));
  }
  return 0;
}
