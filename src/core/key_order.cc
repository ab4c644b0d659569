#include "core/key_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace varsmith {
namespace {

// Eight bytes as one number, the first byte highest, whatever the machine's
// byte order.
std::uint64_t big_endian_word(const unsigned char* bytes) {
  if constexpr (std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    return word;
  } else {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = word << 8 | bytes[i];
    return word;
  }
}

// The order of two records' prefixes: negative, zero or positive. A loop of
// its own: std::equal over the words would be a call of memcmp.
int compare_prefixes(const PrefixRecord& a, const PrefixRecord& b) {
  for (std::size_t word = 0; word < kPrefixWords; ++word) {
    if (a.prefix[word] != b.prefix[word]) return a.prefix[word] < b.prefix[word] ? -1 : 1;
  }
  return 0;
}

bool same_prefix(const PrefixRecord& a, const PrefixRecord& b) {
  return compare_prefixes(a, b) == 0;
}

bool prefix_then_index(const PrefixRecord& a, const PrefixRecord& b) {
  const int order = compare_prefixes(a, b);
  return order != 0 ? order < 0 : a.index < b.index;
}

// The byte of a record's prefix at `depth`, counted from its first.
unsigned byte_at(const PrefixRecord& record, std::size_t depth) {
  return static_cast<unsigned>(record.prefix[depth / 8] >> (56 - 8 * (depth % 8))) & 0xFFu;
}

// Below this many records a comparison sort is cheaper than another pass of
// counting (bench/NOTES.md has the figures).
constexpr std::size_t kRadixCutoff = 128;
constexpr std::size_t kPrefixBytes = 8 * kPrefixWords;

// Sorts [first, last), whose records agree in their first `depth` bytes, by
// the bytes from `depth` on: one count of each byte's records, then each
// record swapped into its bucket in place (no second array), then each
// bucket by the next byte.
void radix_sort(PrefixRecord* first, PrefixRecord* last, std::size_t depth) {
  for (;;) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size <= kRadixCutoff) {
      std::sort(first, last, prefix_then_index);
      return;
    }
    if (depth == kPrefixBytes) {  // equal prefixes: in the order of their indices
      std::sort(first, last,
                [](const PrefixRecord& a, const PrefixRecord& b) { return a.index < b.index; });
      return;
    }
    std::size_t count[256] = {};
    for (const PrefixRecord* record = first; record != last; ++record) {
      ++count[byte_at(*record, depth)];
    }
    if (count[byte_at(*first, depth)] == size) {  // one bucket: on to the next byte
      ++depth;
      continue;
    }
    std::size_t begin[256], next[256];
    std::size_t at = 0;
    for (unsigned b = 0; b < 256; ++b) {
      begin[b] = next[b] = at;
      at += count[b];
    }
    for (unsigned b = 0; b < 256; ++b) {
      const std::size_t end = begin[b] + count[b];
      while (next[b] < end) {
        PrefixRecord record = first[next[b]];
        unsigned its = byte_at(record, depth);
        while (its != b) {
          std::swap(record, first[next[its]++]);
          its = byte_at(record, depth);
        }
        first[next[b]++] = record;
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      if (count[b] > 1) radix_sort(first + begin[b], first + begin[b] + count[b], depth + 1);
    }
    return;
  }
}

}  // namespace

void sort_by_prefix(std::vector<PrefixRecord>& records) {
  radix_sort(records.data(), records.data() + records.size(), 0);
}

void sort_by_prefix_plain(std::vector<PrefixRecord>& records) {
  std::sort(records.begin(), records.end(), prefix_then_index);
}

PrefixRecord prefix_record(std::string_view key, std::size_t index) {
  unsigned char bytes[8 * kPrefixWords] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), sizeof bytes));
  PrefixRecord record{};
  for (std::size_t word = 0; word < kPrefixWords; ++word) {
    record.prefix[word] = big_endian_word(bytes + 8 * word);
  }
  record.index = index;
  return record;
}

namespace {

// Sorts `records` as sort_in_key_order does. With `last_only`, keeps of each
// run of equal keys only the last record, found while the run's keys are in
// the cache: records whose prefix no other shares need no key read at all.
void sort_records(std::vector<PrefixRecord>& records, const KeyCompare& compare, bool last_only) {
  sort_by_prefix(records);
  // Zeros pad a short key's prefix, so a key that ends with NUL bytes has the
  // prefix of the same key without them: equal prefixes still need the keys.
  auto by_key = [&](const PrefixRecord& a, const PrefixRecord& b) {
    const int order = compare(a.index, b.index);
    return order != 0 ? order < 0 : a.index < b.index;
  };
  auto kept = records.begin();
  for (auto run = records.begin(); run != records.end();) {
    const auto run_end = std::find_if(run + 1, records.end(), [&](const PrefixRecord& record) {
      return !same_prefix(record, *run);
    });
    // A run is most often in order already: a key that repeats, or keys that
    // lie in the order of their lines.
    if (run_end - run > 1 && !std::is_sorted(run, run_end, by_key)) std::sort(run, run_end, by_key);
    for (auto record = run; record != run_end; ++record) {
      const bool repeated =
          last_only && record + 1 != run_end && compare(record->index, (record + 1)->index) == 0;
      if (!repeated) *kept++ = *record;
    }
    run = run_end;
  }
  records.erase(kept, records.end());
}

}  // namespace

void sort_in_key_order(std::vector<PrefixRecord>& records, const KeyCompare& compare) {
  sort_records(records, compare, false);
}

void keep_last_of_each_key(std::vector<PrefixRecord>& records, const KeyCompare& compare) {
  sort_records(records, compare, true);
}

std::vector<std::size_t> last_of_each_key(std::size_t count, const KeyOf& key_of) {
  std::vector<PrefixRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) records.push_back(prefix_record(key_of(i), i));
  keep_last_of_each_key(records,
                        [&](std::size_t a, std::size_t b) { return key_of(a).compare(key_of(b)); });
  std::vector<std::size_t> last;
  last.reserve(records.size());
  for (const PrefixRecord& record : records) last.push_back(record.index);
  return last;
}

}  // namespace varsmith
