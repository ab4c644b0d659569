#include "parser.h"

#include <algorithm>
#include <cstring>

#include "io.h"
#include "text.h"

namespace varsmith {
namespace {

// Builds the key-ordered map from the key/value lines in file order: sort once,
// then keep the last line of every run of equal keys.
std::vector<KeyValue> ordered_values(const std::vector<EnvEntry>& entries, std::size_t pairs) {
  struct Indexed {
    KeyValue pair;
    std::size_t index;
  };
  std::vector<Indexed> all;
  all.reserve(pairs);
  for (const EnvEntry& entry : entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) all.push_back({*kv, all.size()});
  }
  std::sort(all.begin(), all.end(), [](const Indexed& a, const Indexed& b) {
    int order = a.pair.key.compare(b.pair.key);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  std::vector<KeyValue> values;
  values.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i + 1 < all.size() && all[i + 1].pair.key == all[i].pair.key) continue;
    values.push_back(all[i].pair);
  }
  return values;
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

std::expected<EnvFile, EnvParseError> parse_env_text(std::string content) {
  if (!is_valid_utf8(content)) return std::unexpected(ReadFailed{IoError::invalid_utf8()});

  EnvFile file;
  file.text = std::make_unique<const std::string>(std::move(content));
  std::string_view rest = *file.text;
  std::size_t pairs = 0;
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
      file.entries.emplace_back(Blank{});
      continue;
    }
    if (trimmed.front() == '#') {
      file.entries.emplace_back(Comment{line});
      continue;
    }
    std::size_t equals = line.find('=');
    std::string_view key =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
    if (key.empty()) {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
    std::string_view value = strip_quotes(trim(line.substr(equals + 1)));
    file.entries.emplace_back(KeyValue{key, value});
    ++pairs;
  }
  file.values = ordered_values(file.entries, pairs);
  return file;
}

std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{content.error()});
  return parse_env_text(std::move(*content));
}

}  // namespace varsmith
