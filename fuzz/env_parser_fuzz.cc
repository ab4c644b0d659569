// The env parser on any bytes: it either fails with one error or yields entries
// and values that keep the grammar's promises; its lines-only and values-only
// forms fail alike or yield the same lines and the same values. The radix sort
// of key records gives its plain reference's order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/key_order.h"
#include "core/text.h"
#include "property.h"
#include "varsmith/parser.h"

using namespace varsmith;

namespace {

std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The radix sort against its plain reference, on the records of every
  // suffix of the input: enough of them to pass the radix sort's cutoff, with
  // long shared runs of bytes wherever the input repeats itself.
  std::vector<PrefixRecord> radix, plain;
  for (std::size_t i = 0; i < text.size(); ++i)
    radix.push_back(prefix_record(std::string_view(text).substr(i), i));
  plain = radix;
  sort_by_prefix(radix);
  sort_by_prefix_plain(plain);
  for (std::size_t i = 0; i < radix.size(); ++i) FUZZ_REQUIRE(radix[i].index == plain[i].index);

  auto parsed = parse_env_text(text);
  auto lines = parse_env_lines(text);
  auto values = parse_env_values(text);
  FUZZ_REQUIRE(lines.has_value() == parsed.has_value());
  FUZZ_REQUIRE(values.has_value() == parsed.has_value());
  if (!parsed) {
    FUZZ_REQUIRE(lines.error() == parsed.error());
    FUZZ_REQUIRE(values.error() == parsed.error());
    if (const auto* invalid = std::get_if<InvalidLine>(&parsed.error())) {
      FUZZ_REQUIRE(is_valid_utf8(text));
      FUZZ_REQUIRE(invalid->line >= 1 && invalid->line <= line_count(text));
      FUZZ_REQUIRE(invalid->content.find('\n') == std::string::npos);
    } else {
      FUZZ_REQUIRE(!is_valid_utf8(text));
    }
    return 0;
  }
  const EnvFile& env = *parsed;
  FUZZ_REQUIRE(lines->entries.size() == env.entries.size());
  for (std::size_t i = 0; i < env.entries.size(); ++i) {
    FUZZ_REQUIRE(lines->entries[i].index() == env.entries[i].index());
    if (const auto* kv = std::get_if<KeyValue>(&env.entries[i])) {
      const auto& other = std::get<KeyValue>(lines->entries[i]);
      FUZZ_REQUIRE(other.key == kv->key && other.value == kv->value);
    } else if (const auto* comment = std::get_if<Comment>(&env.entries[i])) {
      FUZZ_REQUIRE(std::get<Comment>(lines->entries[i]).text == comment->text);
    }
  }
  FUZZ_REQUIRE(values->values.size() == env.values.size());
  for (std::size_t i = 0; i < env.values.size(); ++i) {
    FUZZ_REQUIRE(values->values[i].key == env.values[i].key);
    FUZZ_REQUIRE(values->values[i].value == env.values[i].value);
  }
  FUZZ_REQUIRE(env.entries.size() == line_count(text));
  for (const EnvEntry& entry : env.entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) {
      FUZZ_REQUIRE(!kv->key.empty());
      FUZZ_REQUIRE(kv->key.find('=') == std::string_view::npos);
      FUZZ_REQUIRE(trim(kv->key) == kv->key);
      FUZZ_REQUIRE(env.find(kv->key).has_value());
    } else if (const auto* comment = std::get_if<Comment>(&entry)) {
      FUZZ_REQUIRE(trim(comment->text).starts_with('#'));
    }
  }
  // The values: one per key, in key order, the last line of a key winning.
  std::map<std::string_view, std::string_view> last;
  for (const EnvEntry& entry : env.entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) last[kv->key] = kv->value;
  }
  FUZZ_REQUIRE(last.size() == env.values.size());
  std::size_t i = 0;
  for (const auto& [key, value] : last) {
    FUZZ_REQUIRE(env.values[i].key == key && env.values[i].value == value);
    ++i;
  }
  return 0;
}
