#include "parser.h"

#include <algorithm>
#include <cstring>

#include "io.h"
#include "text.h"

namespace varsmith {
namespace {

// Turns the pairs in file order into the key-ordered map: sort once, then keep
// the last pair of every run of equal keys. Every key is a view into the one
// buffer, so its address orders equal keys by line and no index is needed.
void order_values(std::vector<KeyValue>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const KeyValue& a, const KeyValue& b) {
    int order = a.key.compare(b.key);
    return order != 0 ? order < 0 : a.key.data() < b.key.data();
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + 1 < pairs.size() && pairs[i + 1].key == pairs[i].key) continue;
    pairs[kept++] = pairs[i];
  }
  pairs.resize(kept);
  if (kept < pairs.capacity() / 2) pairs.shrink_to_fit();  // many repeats: give memory back
}

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const void* newline = std::memchr(p, '\n', end - p)) {
    ++lines;
    p = static_cast<const char*>(newline) + 1;
  }
  return lines + (p != end ? 1 : 0);
}

}  // namespace

const std::string_view* EnvFile::find(std::string_view key) const {
  auto it = std::lower_bound(values.begin(), values.end(), key,
                             [](const KeyValue& kv, std::string_view k) { return kv.key < k; });
  if (it == values.end() || it->key != key) return nullptr;
  return &it->value;
}

std::string_view strip_quotes(std::string_view value) {
  if (value.size() < 2) return value;
  char first = value.front();
  if ((first == '"' || first == '\'') && value.back() == first) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::expected<EnvFile, EnvParseError> parse_env_text(std::string content, EnvViews views) {
  if (!is_valid_utf8(content)) return std::unexpected(ReadFailed{IoError::invalid_utf8()});

  EnvFile file;
  file.text = std::make_unique<const std::string>(std::move(content));
  std::string_view rest = *file.text;
  const bool want_entries = views != EnvViews::ValuesOnly;
  const bool want_values = views != EnvViews::EntriesOnly;
  // Reserving the exact count avoids the doubling that would briefly hold
  // twice the list.
  std::size_t lines = count_lines(rest);
  if (want_entries) file.entries.reserve(lines);
  if (want_values) file.values.reserve(lines);
  std::uint64_t number = 0;
  while (!rest.empty()) {
    ++number;
    std::string_view line;
    const void* newline = std::memchr(rest.data(), '\n', rest.size());
    if (newline) {
      std::size_t length = static_cast<const char*>(newline) - rest.data();
      line = rest.substr(0, length);
      rest.remove_prefix(length + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    } else {
      line = rest;
      rest = {};
    }

    std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
      if (want_entries) file.entries.emplace_back(Blank{});
      continue;
    }
    if (trimmed.front() == '#') {
      if (want_entries) file.entries.emplace_back(Comment{line});
      continue;
    }
    std::size_t equals = line.find('=');
    std::string_view key =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
    if (key.empty()) {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
    std::string_view value = strip_quotes(trim(line.substr(equals + 1)));
    if (want_entries) file.entries.emplace_back(KeyValue{key, value});
    if (want_values) file.values.push_back(KeyValue{key, value});
  }
  if (want_values) order_values(file.values);
  return file;
}

std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path, EnvViews views) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{content.error()});
  return parse_env_text(std::move(*content), views);
}

}  // namespace varsmith
