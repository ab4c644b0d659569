#include "key_sort.h"

#include <algorithm>
#include <bit>
#include <new>

namespace varsmith {

KeyRecordBuffer::KeyRecordBuffer(std::size_t capacity)
    : memory_(static_cast<KeyRecord*>(std::malloc(capacity * sizeof(KeyRecord)))) {
  if (!memory_ && capacity != 0) throw std::bad_alloc();
}

}  // namespace varsmith

namespace varsmith::key_sort_detail {
namespace {

constexpr std::size_t kSmall = 24;  // below this, comparisons beat counting

bool record_less(const KeyRecord& a, const KeyRecord& b) {
  for (std::size_t w = 0; w < 3; ++w) {
    if (a.bytes[w] != b.bytes[w]) return a.bytes[w] < b.bytes[w];
  }
  return a.tail < b.tail;
}

void insertion_sort(KeyRecord* begin, KeyRecord* end) {
  for (KeyRecord* i = begin + 1; i < end; ++i) {
    KeyRecord moving = *i;
    KeyRecord* j = i;
    for (; j != begin && record_less(moving, j[-1]); --j) *j = j[-1];
    *j = moving;
  }
}

// Most-significant-digit radix sort on the key bytes, in place: the digit is
// the window of bits just below those that every record of the range shares,
// so a common prefix costs nothing. Moving records into their buckets does
// not keep their order, which does not matter: records of equal bytes end up
// sorted by tail, and the tail holds the id.
void radix(KeyRecord* begin, KeyRecord* end) {
  std::size_t n = static_cast<std::size_t>(end - begin);
  if (n < kSmall) {
    insertion_sort(begin, end);
    return;
  }
  std::uint64_t differ[3] = {};
  for (KeyRecord* r = begin + 1; r != end; ++r) {
    for (std::size_t w = 0; w < 3; ++w) differ[w] |= r->bytes[w] ^ begin->bytes[w];
  }
  std::size_t word = 0;
  while (word < 3 && differ[word] == 0) ++word;
  if (word == 3) {
    std::sort(begin, end, [](const KeyRecord& a, const KeyRecord& b) { return a.tail < b.tail; });
    return;
  }
  const std::uint64_t differs = differ[word];
  // The digit's width follows the range: the bookkeeping of 2^bits buckets
  // must stay small beside the records it moves.
  const int bits = n >= (std::size_t{1} << 16) ? 16 : n >= 2048 ? 8 : 4;
  const int top = 63 - std::countl_zero(differs);
  const int shift = top + 1 >= bits ? top + 1 - bits : 0;
  const std::size_t buckets = std::size_t{1} << bits;
  const std::uint64_t mask = buckets - 1;
  auto digit = [&](const KeyRecord& r) { return (r.bytes[word] >> shift) & mask; };
  // Most ranges are small and take the small digit: their counts stay on the
  // stack.
  std::size_t small_counts[2 * 257];
  std::vector<std::size_t> large_counts(bits > 8 ? 2 * (buckets + 1) : 0);
  std::size_t* start = bits > 8 ? large_counts.data() : small_counts;
  std::size_t* next = start + buckets + 1;
  std::fill(start, start + buckets + 1, 0);
  for (KeyRecord* r = begin; r != end; ++r) ++start[digit(*r) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  // Each record is swapped straight into the next free place of its bucket.
  std::copy(start, start + buckets, next);
  for (std::size_t b = 0; b < buckets; ++b) {
    while (next[b] < start[b + 1]) {
      KeyRecord moving = begin[next[b]];
      std::size_t d = digit(moving);
      while (d != b) {
        std::swap(moving, begin[next[d]++]);
        d = digit(moving);
      }
      begin[next[b]++] = moving;
    }
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    if (start[b + 1] - start[b] > 1) radix(begin + start[b], begin + start[b + 1]);
  }
}

}  // namespace

void sort_level(KeyRecord* begin, KeyRecord* end) {
  if (end - begin > 1) radix(begin, end);
}

}  // namespace varsmith::key_sort_detail
