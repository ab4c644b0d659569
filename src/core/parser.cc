#include "varsmith/parser.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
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

// The eight bytes of `key` from `from` on as one number, the first byte
// highest, bytes past the end zero.
std::uint64_t word_at(std::string_view key, std::size_t from) {
  unsigned char bytes[8] = {};
  const std::size_t left = from < key.size() ? key.size() - from : 0;
  // A copy of a known size is one load, where a copy of any size is a call.
  if (left >= 8) {
    std::memcpy(bytes, key.data() + from, 8);
  } else {
    std::copy_n(key.data() + from, left, bytes);
  }
  return big_endian_word(bytes);
}

// The bucket of a pair at `depth`, from `word`, its key's bytes from depth
// rounded down to a multiple of 8: 0 when the key ends before `depth`, else
// one more than the byte there, so that a shorter key comes first.
unsigned bucket_of(const KeyValue& pair, std::uint64_t word, std::size_t depth) {
  if (depth >= pair.key.size()) return 0;
  return 1u + static_cast<unsigned>(word >> (8 * (7 - depth % 8)) & 0xFF);
}

// Empties all but the last in file order of pairs[begin, end), whose keys are
// equal. All views point into the one text, in file order, so the later
// line's key lies at the higher address. An emptied pair is dropped after the
// sort: no parsed key is empty.
void keep_last(std::vector<KeyValue>& pairs, std::size_t begin, std::size_t end) {
  std::size_t last = begin;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (std::less<>{}(pairs[last].key.data(), pairs[i].key.data())) last = i;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (i != last) pairs[i] = KeyValue{};
  }
}

// Ranges of at most kRadixCutoff pairs go to a comparison sort: for so few,
// counting 257 buckets costs more than comparing (callgrind, diff of 200,000
// lines, against 128: 1.33x the instructions with 32, 1.05x with 64, 0.98x
// with 256 or 512; but the diff of 2 million lines took longer with those).
constexpr std::size_t kRadixCutoff = 128;

// Sorts pairs[begin, end), at most kRadixCutoff whose keys agree in their
// first `depth` bytes, as sort_pairs does. They are compared by the eight
// bytes after as one number, and by the rest of their keys only where those
// agree; equal keys are then next to each other, in file order, in cache.
void sort_few(std::vector<KeyValue>& pairs, std::size_t begin, std::size_t end, std::size_t depth) {
  assert(end - begin <= kRadixCutoff);
  struct Keyed {
    std::uint64_t word;
    KeyValue pair;
  };
  Keyed keyed[kRadixCutoff];
  const std::size_t count = end - begin;
  for (std::size_t i = 0; i < count; ++i) {
    keyed[i] = {word_at(pairs[begin + i].key, depth), pairs[begin + i]};
  }
  // A key that ends within the word has no rest, and its word's bytes past
  // its end are zero, as are those of any other key with the same word: the
  // shorter of two such keys is the prefix of the other.
  const std::size_t rest_from = depth + 8;
  auto order = [rest_from](const Keyed& a, const Keyed& b) {
    if (a.word != b.word) return a.word < b.word ? -1 : 1;
    const std::string_view a_key = a.pair.key, b_key = b.pair.key;
    const int rest = a_key.substr(std::min(a_key.size(), rest_from))
                         .compare(b_key.substr(std::min(b_key.size(), rest_from)));
    if (rest != 0 || a_key.size() == b_key.size()) return rest;
    return a_key.size() < b_key.size() ? -1 : 1;
  };
  std::sort(keyed, keyed + count, [&](const Keyed& a, const Keyed& b) {
    const int by_key = order(a, b);
    return by_key != 0 ? by_key < 0 : std::less<>{}(a.pair.key.data(), b.pair.key.data());
  });
  for (std::size_t i = 0; i < count; ++i) {
    const bool repeated = i + 1 < count && order(keyed[i], keyed[i + 1]) == 0;
    pairs[begin + i] = repeated ? KeyValue{} : keyed[i].pair;
  }
}

// Sorts pairs[begin, end), whose keys agree in their first `depth` bytes, into
// key order, and empties all but the last in file order of equal keys (see
// keep_last). An MSD radix sort in place, so that a large file's pairs are
// sorted without a second list beside them: the pairs are swapped into one
// bucket per byte at `depth`, then each bucket is sorted by the bytes after.
// words[i] holds eight bytes of pairs[i]'s key, from `depth` rounded down to
// a multiple of 8, and moves with it: a key's text is far away in memory, a
// cache miss for each pair, so the buckets of eight passes are read from one
// copy of their bytes (the diff of two 2-million-line files took 0.85x the
// time it took when one bucket a pair was noted instead). Eight bytes a pair
// is what memory allows: that diff peaks at 1.94x the two files' size.
// The largest bucket is sorted by the loop, the others by recursion, each at
// most half the range, which bounds the recursion by the log of the count.
void sort_pairs(std::vector<KeyValue>& pairs, std::vector<std::uint64_t>& words, std::size_t begin,
                std::size_t end, std::size_t depth) {
  assert(words.size() == pairs.size() && begin <= end && end <= pairs.size());
  constexpr unsigned kBuckets = 257;
  while (end - begin > kRadixCutoff) {
    if (depth % 8 == 0) {
      for (std::size_t i = begin; i < end; ++i) words[i] = word_at(pairs[i].key, depth);
    }
    std::size_t counts[kBuckets] = {};
    for (std::size_t i = begin; i < end; ++i) ++counts[bucket_of(pairs[i], words[i], depth)];
    // Keys often agree for several bytes (APP_DATABASE_...): where all share
    // this one, there is nothing to move.
    const unsigned first = bucket_of(pairs[begin], words[begin], depth);
    if (first != 0 && counts[first] == end - begin) {
      ++depth;
      continue;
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
        std::uint64_t held_word = words[here];
        for (unsigned home; (home = bucket_of(held, held_word, depth)) != b;) {
          const std::size_t there = next[home]++;
          std::swap(held, pairs[there]);
          std::swap(held_word, words[there]);
        }
        pairs[here] = held;
        words[here] = held_word;
      }
    }
    // Bucket 0 holds the keys that end here, all equal.
    keep_last(pairs, begin, begin + counts[0]);
    unsigned largest = 1;
    for (unsigned b = 2; b < kBuckets; ++b) {
      if (counts[b] > counts[largest]) largest = b;
    }
    std::size_t bucket = begin + counts[0], largest_begin = bucket;
    for (unsigned b = 1; b < kBuckets; ++b) {
      if (b == largest) {
        largest_begin = bucket;
      } else if (counts[b] > 1) {
        sort_pairs(pairs, words, bucket, bucket + counts[b], depth + 1);
      }
      bucket += counts[b];
    }
    begin = largest_begin;
    end = largest_begin + counts[largest];
    ++depth;
  }
  sort_few(pairs, begin, end, depth);
}

// Puts `pairs` in key order, the last of equal keys alone.
void keep_last_in_key_order(std::vector<KeyValue>& pairs) {
  std::vector<std::uint64_t> words(pairs.size());
  sort_pairs(pairs, words, 0, pairs.size(), 0);
  words = {};
  std::erase_if(pairs, [](const KeyValue& pair) { return pair.key.empty(); });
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
  if (!is_valid_utf8(text)) return std::unexpected(ReadFailed{IoError::invalid_utf8()});

  // Reserved to the line count, an upper bound on both lists: a vector that
  // grew by doubling would briefly hold a large list twice.
  const std::size_t lines = count_lines(text);
  file.entries.reserve(lines);
  file.values.reserve(lines);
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
      file.entries.emplace_back(*pair);
      file.values.push_back(*pair);
    } else {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
  }
  assert(number == lines);
  keep_last_in_key_order(file.values);
  return file;
}

}  // namespace varsmith
