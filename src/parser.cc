#include "parser.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "io.h"
#include "key_order.h"
#include "text.h"

namespace varsmith {
namespace {

std::size_t count_lines(std::string_view text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A line that is neither blank nor a comment: its pair, or nothing when it
// holds no '=' or nothing but whitespace in front of the first one.
std::optional<KeyValue> pair_of(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim(line.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, strip_quotes(trim(line.substr(equals + 1)))};
}

// Puts `pairs` in key order, the last of equal keys alone.
void keep_last_in_key_order(std::vector<KeyValue>& pairs) {
  std::vector<PrefixRecord> records;
  records.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) records.push_back(prefix_record(pairs[i].key, i));
  sort_prefix_records(
      records, [&](std::size_t a, std::size_t b) { return pairs[a].key.compare(pairs[b].key); });
  // The pairs are moved into that order in place, which keeps a large file's
  // lists from being held twice: each cycle of the permutation is followed
  // once, and a place that is done is marked as coming from itself.
  for (std::size_t start = 0; start < pairs.size(); ++start) {
    if (records[start].index == start) continue;
    const KeyValue held = pairs[start];
    std::size_t at = start;
    while (records[at].index != start) {
      const std::size_t from = records[at].index;
      pairs[at] = pairs[from];
      records[at].index = at;
      at = from;
    }
    pairs[at] = held;
    records[at].index = at;
  }
  records = {};
  // Equal keys are now together, in file order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + 1 < pairs.size() && pairs[i + 1].key == pairs[i].key) continue;
    pairs[kept++] = pairs[i];
  }
  pairs.resize(kept);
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

std::expected<EnvFile, EnvParseError> parse_env_text(std::string content, EnvViews views) {
  EnvFile file;
  file.text = std::make_unique<const std::string>(std::move(content));
  const std::string_view text = *file.text;
  if (!is_valid_utf8(text)) return std::unexpected(ReadFailed{IoError::invalid_utf8()});
  const bool want_entries = views != EnvViews::ValuesOnly;
  const bool want_values = views != EnvViews::EntriesOnly;

  // Reserved to the line count, an upper bound on both lists: a vector that
  // grew by doubling would briefly hold a large list twice.
  const std::size_t lines = count_lines(text);
  if (want_entries) file.entries.reserve(lines);
  if (want_values) file.values.reserve(lines);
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
      if (want_entries) file.entries.emplace_back(Blank{});
    } else if (trimmed.front() == '#') {
      if (want_entries) file.entries.emplace_back(Comment{line});
    } else if (const std::optional<KeyValue> pair = pair_of(line)) {
      if (want_entries) file.entries.emplace_back(*pair);
      if (want_values) file.values.push_back(*pair);
    } else {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
  }
  assert(number == lines);
  if (want_values) keep_last_in_key_order(file.values);
  return file;
}

std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path, EnvViews views) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{content.error()});
  return parse_env_text(std::move(*content), views);
}

}  // namespace varsmith
