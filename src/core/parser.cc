#include "varsmith/parser.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "core/key_order.h"
#include "core/text.h"

namespace varsmith {
namespace {

// A line that is neither blank nor a comment: its pair, or nothing when it
// holds no '=' or nothing but whitespace in front of the first one.
std::optional<KeyValue> pair_of(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim(line.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, strip_quotes(trim(line.substr(equals + 1)))};
}

// The pairs of `entries`, one for each distinct key, in key order: of a key
// on several lines, the last line's. `records` holds a record of each pair's
// key for its line.
EnvValues values_of(const EnvEntries& entries, std::vector<PrefixRecord> records) {
  auto pair_at = [&](std::size_t line) -> const KeyValue& {
    return std::get<KeyValue>(entries[line]);
  };
  keep_last_of_each_key(records, [&](std::size_t a, std::size_t b) {
    return pair_at(a).key.compare(pair_at(b).key);
  });
  EnvValues values;
  values.reserve(records.size());
  for (const PrefixRecord& record : records) values.push_back(pair_at(record.index));
  return values;
}

}  // namespace

std::optional<std::string_view> EnvFile::find(std::string_view key) const {
  auto it = std::lower_bound(values.begin(), values.end(), key,
                             [](const KeyValue& kv, std::string_view k) { return kv.key < k; });
  if (it == values.end() || it->key != key) return std::nullopt;
  return it->value;
}

std::string_view strip_quotes(std::string_view value) {
  if (value.size() < 2) return value;
  const char first = value.front();
  if ((first == '"' || first == '\'') && value.back() == first) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::expected<EnvFile, EnvParseError> parse_env_text(std::string content) {
  EnvFile file;
  file.text = std::make_unique<const std::string>(std::move(content));
  const std::string_view text = *file.text;
  if (!is_valid_utf8(text)) return std::unexpected(InvalidUtf8{});

  // Reserved to the line count, an upper bound on both lists: a vector that
  // grew by doubling would briefly hold a large list twice, and room never
  // written costs no memory. A pair's record is made while its key is in the
  // cache.
  const std::size_t lines = count_lines(text);
  file.entries.reserve(lines);
  std::vector<PrefixRecord> records;
  records.reserve(lines);
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    ++number;
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, next - start);
    if (end != std::string_view::npos) {
      line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    start = next;

    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
      file.entries.emplace_back(Blank{});
    } else if (trimmed.front() == '#') {
      file.entries.emplace_back(Comment{line});
    } else if (const std::optional<KeyValue> pair = pair_of(line)) {
      records.push_back(prefix_record(pair->key, file.entries.size()));
      file.entries.emplace_back(*pair);
    } else {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
  }
  assert(number == lines);
  file.values = values_of(file.entries, std::move(records));
  return file;
}

}  // namespace varsmith
