#include "parser.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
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

// Byte `depth` of a pair's key as a bucket: 0 when the key ends before it,
// else one more than the byte, so that a shorter key comes first.
unsigned bucket_of(const KeyValue& pair, std::size_t depth) {
  return depth < pair.key.size() ? 1u + static_cast<unsigned char>(pair.key[depth]) : 0u;
}

// Key order, and file order for equal keys: all views point into the one
// text, in file order, so the earlier line's key lies at the lower address.
bool before(const KeyValue& a, const KeyValue& b) {
  const int order = a.key.compare(b.key);
  return order != 0 ? order < 0 : std::less<>{}(a.key.data(), b.key.data());
}

// Ranges of at most kRadixCutoff pairs go to std::sort: for so few, counting
// 257 buckets costs more than comparing (callgrind, diff of 200,000 lines:
// 703M instructions with 32, 427M with 64, 415M with 128, 417M with 256).
// So do keys that still agree kRadixDepth bytes in: memcmp passes over a long
// shared beginning faster than a pass a byte.
constexpr std::size_t kRadixCutoff = 128;
constexpr std::size_t kRadixDepth = 64;

// Sorts pairs[begin, end), whose keys agree in their first `depth` bytes, by
// before(). An MSD radix sort in place, so that a large file's pairs are
// sorted without a second list beside them: the pairs are swapped into one
// bucket per byte at `depth`, then each bucket is sorted by the bytes after.
// Each pair's bucket is noted in `buckets` (as long as `pairs`) when they are
// counted, so that moving them reads no key text: a key's text is far away
// in memory, and a chain of moves would wait for each key in turn (measured
// on 2 million pairs: half the time of the sort).
// The largest bucket is sorted by the loop, the others by recursion, each at
// most half the range, which bounds the recursion by the log of the count.
void sort_pairs(std::vector<KeyValue>& pairs, std::vector<std::uint16_t>& buckets,
                std::size_t begin, std::size_t end, std::size_t depth) {
  assert(buckets.size() == pairs.size() && begin <= end && end <= pairs.size());
  constexpr unsigned kBuckets = 257;
  while (end - begin > kRadixCutoff && depth < kRadixDepth) {
    std::size_t counts[kBuckets] = {};
    for (std::size_t i = begin; i < end; ++i) {
      buckets[i] = static_cast<std::uint16_t>(bucket_of(pairs[i], depth));
      ++counts[buckets[i]];
    }
    // next[b] is where bucket b's next pair goes, bucket_end[b] where it ends.
    std::size_t next[kBuckets], bucket_end[kBuckets];
    std::size_t at = begin;
    for (unsigned b = 0; b < kBuckets; ++b) {
      next[b] = at;
      at += counts[b];
      bucket_end[b] = at;
    }
    for (unsigned b = 0; b < kBuckets; ++b) {
      while (next[b] != bucket_end[b]) {
        // Carry the pair found here to its bucket, and the one displaced there
        // to its own, until one that belongs here turns up.
        const std::size_t here = next[b]++;
        KeyValue held = pairs[here];
        std::uint16_t home = buckets[here];
        while (home != b) {
          const std::size_t there = next[home]++;
          std::swap(held, pairs[there]);
          std::swap(home, buckets[there]);
        }
        pairs[here] = held;
        buckets[here] = home;
      }
    }
    // Bucket 0 holds equal keys, to be put in file order.
    std::sort(pairs.begin() + begin, pairs.begin() + begin + counts[0], before);
    unsigned largest = 1;
    for (unsigned b = 2; b < kBuckets; ++b) {
      if (counts[b] > counts[largest]) largest = b;
    }
    std::size_t bucket = begin + counts[0], largest_begin = bucket;
    for (unsigned b = 1; b < kBuckets; ++b) {
      if (b == largest) {
        largest_begin = bucket;
      } else if (counts[b] > 1) {
        sort_pairs(pairs, buckets, bucket, bucket + counts[b], depth + 1);
      }
      bucket += counts[b];
    }
    begin = largest_begin;
    end = largest_begin + counts[largest];
    ++depth;
  }
  std::sort(pairs.begin() + begin, pairs.begin() + end, before);
}

// Puts `pairs` in key order, the last of equal keys alone.
void keep_last_in_key_order(std::vector<KeyValue>& pairs) {
  std::vector<std::uint16_t> buckets(pairs.size());
  sort_pairs(pairs, buckets, 0, pairs.size(), 0);
  buckets = {};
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
