#include "varsmith/parser.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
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

namespace {

std::optional<std::string_view> find_in(const EnvValues& values, std::string_view key) {
  auto it = std::lower_bound(values.begin(), values.end(), key,
                             [](const KeyValue& kv, std::string_view k) { return kv.key < k; });
  if (it == values.end() || it->key != key) return std::nullopt;
  return it->value;
}

}  // namespace

std::optional<std::string_view> EnvFile::find(std::string_view key) const {
  return find_in(values, key);
}

std::optional<std::string_view> EnvKeyValues::find(std::string_view key) const {
  return find_in(values, key);
}

std::string_view strip_quotes(std::string_view value) {
  if (value.size() < 2) return value;
  const char first = value.front();
  if ((first == '"' || first == '\'') && value.back() == first) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

namespace {

// The one reading of the grammar, which every form of the parse shares: calls
// `on_pair(pair)` for each pair, `on_line(entry)` for every line (pairs
// included, when the caller asks for lines) in file order. Fails at the
// first malformed line.
template <bool kLines, class OnLine, class OnPair>
std::expected<void, EnvParseError> walk_lines(std::string_view text, OnLine&& on_line,
                                              OnPair&& on_pair) {
  std::uint64_t number = 0;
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
      if constexpr (kLines) on_line(EnvEntry{Blank{}});
    } else if (trimmed.front() == '#') {
      if constexpr (kLines) on_line(EnvEntry{Comment{line}});
    } else if (const std::optional<KeyValue> pair = pair_of(line)) {
      on_pair(*pair);
      if constexpr (kLines) on_line(EnvEntry{*pair});
    } else {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
  }
  return {};
}

// The offset in `text` of the line that holds `key`, a view into it.
std::size_t line_start(std::string_view text, std::string_view key) {
  const auto at = static_cast<std::size_t>(key.data() - text.data());
  const std::size_t newline = text.rfind('\n', at);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// The pair of the line at `offset` of `text`, a line that walk_lines found
// to hold one.
KeyValue pair_at(std::string_view text, std::size_t offset) {
  std::string_view line = text.substr(offset);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r') && offset + line.size() < text.size()) line.remove_suffix(1);
  const std::optional<KeyValue> pair = pair_of(line);
  assert(pair);
  return *pair;
}

}  // namespace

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
  auto walked = walk_lines<true>(
      text, [&](const EnvEntry& entry) { file.entries.push_back(entry); },
      [&](const KeyValue& pair) {
        records.push_back(prefix_record(pair.key, file.entries.size()));
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  assert(file.entries.size() == lines);
  file.values = values_of(file.entries, std::move(records));
  return file;
}

std::expected<EnvLines, EnvParseError> parse_env_lines(std::string content) {
  EnvLines file;
  file.text = std::make_unique<const std::string>(std::move(content));
  const std::string_view text = *file.text;
  if (!is_valid_utf8(text)) return std::unexpected(InvalidUtf8{});
  file.entries.reserve(count_lines(text));
  auto walked = walk_lines<true>(
      text, [&](const EnvEntry& entry) { file.entries.push_back(entry); }, [](const KeyValue&) {});
  if (!walked) return std::unexpected(std::move(walked.error()));
  return file;
}

std::expected<EnvKeyValues, EnvParseError> parse_env_values(std::string content) {
  EnvKeyValues file;
  file.text = std::make_unique<const std::string>(std::move(content));
  const std::string_view text = *file.text;
  if (!is_valid_utf8(text)) return std::unexpected(InvalidUtf8{});
  // Each pair's record names the offset of its line, from which the pair is
  // read again where it is needed: no list of the lines or of the pairs in
  // file order is ever made, only the records and the values.
  std::vector<PrefixRecord> records;
  records.reserve(count_lines(text));
  auto walked = walk_lines<false>(
      text, [](const EnvEntry&) {},
      [&](const KeyValue& pair) {
        records.push_back(prefix_record(pair.key, line_start(text, pair.key)));
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  keep_last_of_each_key(records, [&](std::size_t a, std::size_t b) {
    return pair_at(text, a).key.compare(pair_at(text, b).key);
  });
  file.values.reserve(records.size());
  for (const PrefixRecord& record : records) file.values.push_back(pair_at(text, record.index));
  return file;
}

}  // namespace varsmith
