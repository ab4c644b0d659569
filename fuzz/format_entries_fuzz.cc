// The formatter on every input that parses: its text is that of a plain model
// of the formatter, and parses again, into as many key/value lines, whose keys
// are the upper-cased keys in key order. Streamed in pieces of any size, it is
// the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/casemap.h"
#include "core/text.h"
#include "property.h"
#include "varsmith/format.h"
#include "varsmith/parser.h"

using namespace varsmith;

namespace {

std::vector<std::string> keys_of(const EnvFile& env) {
  std::vector<std::string> keys;
  for (const EnvEntry& entry : env.entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) keys.emplace_back(kv->key);
  }
  return keys;
}

// The formatter as plainly as it can be written: owned copies, one group of
// lines per pair, a stable sort of the groups.
std::string reference_format(const EnvEntries& entries) {
  struct Group {
    std::string key;
    std::string value;
    std::vector<std::string> comments;
  };
  std::vector<std::string> header, pending;
  std::vector<Group> groups;
  for (const EnvEntry& entry : entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) {
      groups.push_back({to_upper(kv->key), std::string(trim(kv->value)), std::move(pending)});
      pending.clear();
      continue;
    }
    const auto* comment = std::get_if<Comment>(&entry);
    (groups.empty() ? header : pending).emplace_back(comment ? comment->text : "");
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return key_less(a.key, b.key); });
  std::string out;
  for (const std::string& line : header) out.append(line).append("\n");
  for (const Group& group : groups) {
    for (const std::string& line : group.comments) out.append(line).append("\n");
    out.append(group.key).append("=").append(group.value).append("\n");
  }
  for (const std::string& line : pending) out.append(line).append("\n");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_env_text(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  std::string text = format_entries(parsed->entries);
  FUZZ_REQUIRE(text == reference_format(parsed->entries));
  std::string streamed;
  const std::size_t piece = 1 + size % 61;
  format_entries_to(
      parsed->entries,
      [&](std::string_view p) {
        FUZZ_REQUIRE(!p.empty());
        streamed.append(p);
      },
      piece);
  FUZZ_REQUIRE(streamed == text);
  FUZZ_REQUIRE(text.empty() == parsed->entries.empty());
  FUZZ_REQUIRE(text.empty() || text.back() == '\n');
  FUZZ_REQUIRE(is_valid_utf8(text));

  auto again = parse_env_text(text);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(again->entries.size() == parsed->entries.size());

  std::vector<std::string> expected = keys_of(*parsed);
  for (std::string& key : expected) key = to_upper(key);
  std::stable_sort(expected.begin(), expected.end(), key_less);
  FUZZ_REQUIRE(keys_of(*again) == expected);
  return 0;
}
