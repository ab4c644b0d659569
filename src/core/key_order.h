// Putting keys in key order: the bytes of their UTF-8 text compared as
// unsigned numbers, a key that is a prefix of another first. One stable sort
// of fixed-size records of indices, shared by the formatter and the schema.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace varsmith {

/// Eight bytes as one number, the first byte highest, so that numbers order
/// as the bytes do. Built from bytes, so it does not depend on the machine's
/// byte order (compilers make this one load and, where needed, a byte swap).
inline std::uint64_t big_endian_word(const unsigned char* bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word = word << 8 | bytes[i];
  return word;
}

/// The first eight bytes of `key` as one number, missing bytes zero.
inline std::uint64_t key_prefix(std::string_view key) {
  unsigned char bytes[8] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
  return big_endian_word(bytes);
}

/// How many of a key's first bytes travel with its index while it is sorted,
/// as words of eight: keys often share long beginnings (APP_DATABASE_...).
/// Of the neighbours in key order in a generated file of two million keys,
/// most agree in their first 8 bytes and half in their first 16, but 1% in
/// their first 24.
inline constexpr std::size_t kPrefixWords = 3;

/// One key to sort: the caller's index for it and its first bytes.
struct PrefixRecord {
  std::uint64_t prefix[kPrefixWords];
  std::size_t index;
};

/// The record of `key` for `index`.
inline PrefixRecord prefix_record(std::string_view key, std::size_t index) {
  // The first bytes copied whole, then read as numbers: a loop that asked of
  // each byte whether the key still had one cost 6% more instructions in all
  // (callgrind, format of 200,000 lines).
  unsigned char bytes[8 * kPrefixWords] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), sizeof bytes));
  PrefixRecord record{};
  for (std::size_t word = 0; word < kPrefixWords; ++word) {
    record.prefix[word] = big_endian_word(bytes + 8 * word);
  }
  record.index = index;
  return record;
}

/// The order of the prefixes of two records: negative, zero or positive.
inline int compare_prefixes(const PrefixRecord& a, const PrefixRecord& b) {
  for (std::size_t word = 0; word < kPrefixWords; ++word) {
    if (a.prefix[word] != b.prefix[word]) return a.prefix[word] < b.prefix[word] ? -1 : 1;
  }
  return 0;
}

/// Byte `depth` of a record's prefix, below 8 * kPrefixWords.
inline unsigned prefix_byte(const PrefixRecord& record, std::size_t depth) {
  return static_cast<unsigned>(record.prefix[depth / 8] >> (56 - 8 * (depth % 8)) & 0xFF);
}

/// Sorts records[begin, end), whose prefixes agree in their first `depth`
/// bytes, by prefix and then index. An MSD radix sort in place: the records
/// are swapped into one bucket per byte at `depth`, then each bucket is sorted
/// by the bytes after. The byte is read from the record itself, so a pass
/// reads the records in order and moves each at most once, where a comparison
/// sort of two million records compares each some twenty times (measured on
/// format.env, with the runs of equal prefixes put in order after: 290 ms with
/// std::sort, 235 ms with this).
/// The largest bucket is sorted by the loop, the others by recursion, each at
/// most half the range, which bounds the recursion by the log of the count.
///
/// Ranges of at most kPrefixRadixCutoff records go to std::sort, for which
/// counting 256 buckets costs more than comparing (callgrind, format of
/// 200,000 lines: 215M instructions in all with 64, 206M with 128, 202M with
/// 256, 200M with 512; on 2 million lines the same time from 128 to 512).
inline constexpr std::size_t kPrefixRadixCutoff = 256;

inline void sort_by_prefix(PrefixRecord* begin, PrefixRecord* end, std::size_t depth) {
  constexpr unsigned kBuckets = 256;
  while (end - begin > static_cast<std::ptrdiff_t>(kPrefixRadixCutoff) &&
         depth < 8 * kPrefixWords) {
    std::size_t counts[kBuckets] = {};
    for (const PrefixRecord* r = begin; r != end; ++r) ++counts[prefix_byte(*r, depth)];
    // Keys often share their first words: a byte that all of them share
    // needs no moves.
    if (counts[prefix_byte(*begin, depth)] == static_cast<std::size_t>(end - begin)) {
      ++depth;
      continue;
    }
    // next[b] is where bucket b's next record goes, bucket_end[b] where it ends.
    PrefixRecord* next[kBuckets];
    PrefixRecord* bucket_end[kBuckets];
    PrefixRecord* at = begin;
    for (unsigned b = 0; b < kBuckets; ++b) {
      next[b] = at;
      at += counts[b];
      bucket_end[b] = at;
    }
    // Each record taken out of place goes to its bucket, and the one found
    // there moves on in turn, until one belongs where the first was taken.
    for (unsigned b = 0; b < kBuckets; ++b) {
      while (next[b] != bucket_end[b]) {
        PrefixRecord record = *next[b];
        for (unsigned home = prefix_byte(record, depth); home != b;
             home = prefix_byte(record, depth)) {
          std::swap(record, *next[home]++);
        }
        *next[b]++ = record;
      }
    }
    unsigned largest = 0;
    for (unsigned b = 1; b < kBuckets; ++b) {
      if (counts[b] > counts[largest]) largest = b;
    }
    for (unsigned b = 0; b < kBuckets; ++b) {
      if (b != largest && counts[b] > 1) {
        sort_by_prefix(bucket_end[b] - counts[b], bucket_end[b], depth + 1);
      }
    }
    begin = bucket_end[largest] - counts[largest];
    end = bucket_end[largest];
    ++depth;
  }
  std::sort(begin, end, [](const PrefixRecord& a, const PrefixRecord& b) {
    const int order = compare_prefixes(a, b);
    return order != 0 ? order < 0 : a.index < b.index;
  });
}

/// Sorts `records` into the order of their keys; records of equal keys keep
/// the order of their indices. `compare(a, b)` orders the keys of indices a
/// and b: negative, zero or positive, as std::string_view::compare does.
///
/// The records are sorted by their prefixes first, which reads no key text.
/// Then each run of records with equal prefixes, short and rare, is sorted by
/// the whole keys. Reading a key's text means a cache miss: one sort of
/// everything by whole keys would spend most of its time waiting for them.
template <class Compare>
void sort_prefix_records(std::vector<PrefixRecord>& records, Compare&& compare) {
  sort_by_prefix(records.data(), records.data() + records.size(), 0);
  auto by_key = [&](const PrefixRecord& a, const PrefixRecord& b) {
    const int order = compare(a.index, b.index);
    return order != 0 ? order < 0 : a.index < b.index;
  };
  for (auto run = records.begin(); run != records.end();) {
    const auto run_end = std::find_if(run + 1, records.end(), [&](const PrefixRecord& r) {
      return compare_prefixes(r, *run) != 0;
    });
    // A run is most often in order already: a key that repeats, or keys that
    // lie in the order of their lines.
    if (run_end - run > 1 && !std::is_sorted(run, run_end, by_key)) std::sort(run, run_end, by_key);
    run = run_end;
  }
}

/// The indices 0 .. count-1 ordered by `key_of(index)` in key order; equal keys
/// keep the order of their indices. `key_of` is called with indices below
/// `count` and must return the same text each time.
template <class KeyOf>
std::vector<std::size_t> key_order(std::size_t count, KeyOf&& key_of) {
  std::vector<PrefixRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) records.push_back(prefix_record(key_of(i), i));
  // std::string_view compares bytes as unsigned numbers (char_traits<char>).
  sort_prefix_records(records,
                      [&](std::size_t a, std::size_t b) { return key_of(a).compare(key_of(b)); });
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const PrefixRecord& record : records) order.push_back(record.index);
  return order;
}

}  // namespace varsmith
