// Sorting keys once, in key order: each key is a record of twenty-four of
// its bytes as three numbers, radix-sorted; only ties look at the key's memory again.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "parallel.h"

namespace varsmith {

/// One key to sort. `bytes` holds twenty-four bytes of the key from the
/// current depth as three big-endian numbers, zero-padded; `tail` holds how
/// many bytes were left (capped at twenty-five, so a key that goes on sorts
/// after one that ends), a mark for "the next record has the same key" and
/// the caller's id.
struct KeyRecord {
  std::uint64_t bytes[3];
  std::uint64_t tail;
};

/// Ids are what the caller needs to find the key again: an index or an offset.
inline constexpr std::uint64_t kMaxKeyId = (std::uint64_t{1} << 58) - 1;
inline constexpr std::size_t kKeyRecordBytes = sizeof(KeyRecord::bytes);

inline std::uint64_t key_id(const KeyRecord& record) {
  return record.tail & kMaxKeyId;
}

/// True when the record after this one, in sorted order, has the same key.
inline bool same_key_as_next(const KeyRecord& record) {
  return record.tail >> 58 & 1;
}

/// True when two records hold the same key bytes.
inline bool same_bytes(const KeyRecord& a, const KeyRecord& b) {
  return a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1] && a.bytes[2] == b.bytes[2];
}

/// Leaves the bytes of a chunk as they are.
struct SameBytes {
  std::uint64_t operator()(std::uint64_t chunk) const { return chunk; }
};

/// Upper-cases the ASCII letters of a chunk and leaves every other byte.
struct UpperAscii {
  std::uint64_t operator()(std::uint64_t chunk) const {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low7 = chunk & ~kHigh;
    const std::uint64_t from_a = low7 + 0x1F1F1F1F1F1F1F1FULL;  // bit 7 set from 'a' up
    const std::uint64_t past_z = low7 + 0x0505050505050505ULL;  // bit 7 set past 'z'
    const std::uint64_t lower = from_a & ~past_z & ~chunk & kHigh;
    return chunk - (lower >> 2);
  }
};

/// The record of `key`'s bytes from `depth` on, for an id up to kMaxKeyId.
template <class Fold = SameBytes>
KeyRecord key_record(std::string_view key, std::uint64_t id, std::size_t depth = 0,
                     Fold fold = {}) {
  std::size_t rest = key.size() > depth ? key.size() - depth : 0;
  unsigned char bytes[kKeyRecordBytes] = {};
  if (rest > 0) {
    std::memcpy(bytes, key.data() + depth, rest < kKeyRecordBytes ? rest : kKeyRecordBytes);
  }
  KeyRecord record;
  for (std::size_t w = 0; w < 3; ++w) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 8 * w, 8);
    record.bytes[w] = fold(__builtin_bswap64(word));
  }
  std::uint64_t code = rest > kKeyRecordBytes ? kKeyRecordBytes + 1 : rest;
  record.tail = code << 59 | id;
  return record;
}

namespace key_sort_detail {

inline unsigned rest_code(const KeyRecord& record) {
  return static_cast<unsigned>(record.tail >> 59);
}

/// Sorts [begin, end) by bytes, then tail, in place.
void sort_level(KeyRecord* begin, KeyRecord* end);

}  // namespace key_sort_detail

/// Sort records in memory of their own, which a sorted list can turn into its
/// ids in place (KeyIds): a quarter of the room, and no second buffer to fill.
class KeyRecordBuffer {
 public:
  KeyRecordBuffer() = default;
  /// Room for `capacity` records, not yet written.
  explicit KeyRecordBuffer(std::size_t capacity);
  KeyRecord* data() { return memory_.get(); }
  std::size_t size() const { return size_; }
  /// Appends a record; never more than the capacity.
  void push_back(const KeyRecord& record) { memory_.get()[size_++] = record; }
  /// Declares the first `size` records written, through data().
  void set_size(std::size_t size) { size_ = size; }

 private:
  friend class KeyIds;
  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };
  std::unique_ptr<KeyRecord, Free> memory_;
  std::size_t size_ = 0;
};

/// The ids of sorted records, in their order.
class KeyIds {
 public:
  KeyIds() = default;
  /// Keeps the id of every record of `records` (sorted) for which `keep`
  /// holds, in order, written over the records' own memory, which then
  /// shrinks to what the ids need.
  template <class Keep>
  KeyIds(KeyRecordBuffer records, Keep keep) {
    const KeyRecord* in = records.data();
    // The k-th id lies in the bytes of a record already read: ids are a
    // quarter of a record's size.
    auto* out = reinterpret_cast<std::uint64_t*>(records.memory_.get());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (keep(in[i])) out[kept++] = key_id(in[i]);
    }
    size_ = kept;
    void* memory = records.memory_.release();
    if (kept == 0) {
      std::free(memory);
      return;
    }
    // A refusal to shrink keeps the whole block.
    void* shrunk = std::realloc(memory, kept * sizeof(std::uint64_t));
    ids_.reset(static_cast<std::uint64_t*>(shrunk != nullptr ? shrunk : memory));
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint64_t operator[](std::size_t i) const { return ids_.get()[i]; }

 private:
  std::unique_ptr<std::uint64_t, KeyRecordBuffer::Free> ids_;
  std::size_t size_ = 0;
};

/// Fetches nothing ahead.
struct NoPrefetch {
  void operator()(std::uint64_t, int) const {}
};

/// Sorts records made by key_record (depth 0, the same `fold`) into key order.
/// Records of equal keys keep the order of their ids, and all but the last of
/// them are marked same_key_as_next. `key_of(id)` gives the key of an id again,
/// for keys that agree in their first twenty-four bytes and go on; those are visited
/// out of order, so `prefetch(id, 0)` is called 32 records ahead of them and
/// `prefetch(id, 1)` 16 records ahead, for a fetch that needs another first.
template <class KeyOf, class Fold = SameBytes, class Prefetch = NoPrefetch>
void sort_key_records(KeyRecord* records, std::size_t count, KeyOf&& key_of, Fold fold = {},
                      Prefetch prefetch = {}) {
  using key_sort_detail::rest_code;
  struct Range {
    std::size_t begin, end;
  };
  // Walks the records of a list of ranges in order, across their boundaries.
  struct Cursor {
    const std::vector<Range>* ranges;
    std::size_t range = 0, at = 0;
    bool valid() const { return range < ranges->size(); }
    void advance() {
      if (++at == (*ranges)[range].end && ++range < ranges->size()) at = (*ranges)[range].begin;
    }
  };
  constexpr std::size_t kAhead = 16;
  std::vector<Range> level{{0, count}};
  for (std::size_t depth = 0; !level.empty() && count != 0; depth += kKeyRecordBytes) {
    if (depth > 0) {
      // The ties of a level are spread over the keys' memory: one walk over
      // all of them fetches ahead across the small ranges.
      Cursor far{&level, 0, level[0].begin}, near = far, here = far;
      for (std::size_t i = 0; i < 2 * kAhead && far.valid(); ++i) far.advance();
      for (std::size_t i = 0; i < kAhead && near.valid(); ++i) near.advance();
      for (; here.valid(); here.advance()) {
        if (far.valid()) prefetch(key_id(records[far.at]), 0), far.advance();
        if (near.valid()) prefetch(key_id(records[near.at]), 1), near.advance();
        std::uint64_t id = key_id(records[here.at]);
        records[here.at] = key_record(key_of(id), id, depth, fold);
      }
    }
    std::vector<Range> ties;
    for (const Range& range : level) {
      KeyRecord* begin = records + range.begin;
      KeyRecord* end = records + range.end;
      key_sort_detail::sort_level(begin, end);
      // Equal bytes with equal codes: equal keys if they end here, else ties
      // that the next bytes decide.
      for (KeyRecord* run = begin; run != end;) {
        KeyRecord* next = run + 1;
        while (next != end && same_bytes(*next, *run) && rest_code(*next) == rest_code(*run)) {
          ++next;
        }
        if (next - run > 1) {
          if (rest_code(*run) == kKeyRecordBytes + 1) {
            ties.push_back({static_cast<std::size_t>(run - records),
                            static_cast<std::size_t>(next - records)});
          } else {
            for (KeyRecord* r = run; r + 1 != next; ++r) r->tail |= std::uint64_t{1} << 58;
          }
        }
        run = next;
      }
    }
    level.swap(ties);
  }
}

template <class KeyOf, class Fold = SameBytes, class Prefetch = NoPrefetch>
void sort_key_records(std::vector<KeyRecord>& records, KeyOf&& key_of, Fold fold = {},
                      Prefetch prefetch = {}) {
  sort_key_records(records.data(), records.size(), key_of, fold, prefetch);
}

/// The order of two keys given by their depth-0 records `a` and `b` (made
/// with the same `fold`), reading the keys again only past twenty-four equal bytes.
template <class KeyOf, class Fold = SameBytes>
std::strong_ordering compare_key_records(const KeyRecord& a, const KeyRecord& b, KeyOf&& key_of,
                                         Fold fold = {}) {
  using key_sort_detail::rest_code;
  KeyRecord left = a, right = b;
  for (std::size_t depth = kKeyRecordBytes;; depth += kKeyRecordBytes) {
    for (std::size_t w = 0; w < 3; ++w) {
      if (left.bytes[w] != right.bytes[w]) return left.bytes[w] <=> right.bytes[w];
    }
    if (rest_code(left) != rest_code(right)) return rest_code(left) <=> rest_code(right);
    if (rest_code(left) != kKeyRecordBytes + 1) return std::strong_ordering::equal;
    left = key_record(key_of(key_id(a)), key_id(a), depth, fold);
    right = key_record(key_of(key_id(b)), key_id(b), depth, fold);
  }
}

/// As sort_key_records, on two cores for many records: they are first split
/// around a middle key (every key below it before every other), and each side
/// is sorted on its own core. The result is the same.
template <class KeyOf, class Fold = SameBytes, class Prefetch = NoPrefetch>
void sort_key_records_on_two_cores(KeyRecord* records, std::size_t count, KeyOf&& key_of,
                                   Fold fold = {}, Prefetch prefetch = {}) {
  constexpr std::size_t kSamples = 1024;
  if (count < kParallelPairs || !have_second_core()) {
    sort_key_records(records, count, key_of, fold, prefetch);
    return;
  }
  auto less = [&](const KeyRecord& a, const KeyRecord& b) {
    return compare_key_records(a, b, key_of, fold) < 0;
  };
  // The middle of a sample of records spread over the whole list.
  std::vector<KeyRecord> sample;
  sample.reserve(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) sample.push_back(records[i * count / kSamples]);
  std::nth_element(sample.begin(), sample.begin() + kSamples / 2, sample.end(), less);
  const KeyRecord middle = sample[kSamples / 2];
  // Equal keys all land on one side, where their ids order them as before.
  KeyRecord* split =
      std::partition(records, records + count, [&](const KeyRecord& r) { return less(r, middle); });
  const auto below = static_cast<std::size_t>(split - records);
  run_both(
      true, [&] { sort_key_records(records, below, key_of, fold, prefetch); },
      [&] { sort_key_records(split, count - below, key_of, fold, prefetch); });
}

template <class KeyOf, class Fold = SameBytes, class Prefetch = NoPrefetch>
void sort_key_records_on_two_cores(std::vector<KeyRecord>& records, KeyOf&& key_of, Fold fold = {},
                                   Prefetch prefetch = {}) {
  sort_key_records_on_two_cores(records.data(), records.size(), key_of, fold, prefetch);
}

}  // namespace varsmith
