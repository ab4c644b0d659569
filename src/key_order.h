// Putting keys in key order: the bytes of their UTF-8 text compared as
// unsigned numbers, a key that is a prefix of another first. One stable sort
// of indices, shared by the parser's values, the formatter and the schema.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varsmith {

/// The first eight bytes of `key` as one number, the first byte highest and
/// missing bytes zero, so that numbers order as the keys' first bytes do.
/// Built from bytes, so it does not depend on the machine's byte order.
inline std::uint64_t key_prefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned byte = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    prefix = prefix << 8 | byte;
  }
  return prefix;
}

/// The indices 0 .. count-1 ordered by `key_of(index)` in key order; equal keys
/// keep the order of their indices. `key_of` is called with indices below
/// `count` and must return the same text each time.
///
/// Each index travels with its key's first eight bytes, so most comparisons
/// read no key text at all.
template <class KeyOf>
std::vector<std::size_t> key_order(std::size_t count, KeyOf&& key_of) {
  struct Record {
    std::uint64_t prefix;
    std::size_t index;
  };
  std::vector<Record> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) records.push_back({key_prefix(key_of(i)), i});
  std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // std::string_view compares bytes as unsigned numbers (char_traits<char>).
    const std::string_view left = key_of(a.index), right = key_of(b.index);
    const std::size_t skip = std::min<std::size_t>({8, left.size(), right.size()});
    const int order = left.substr(skip).compare(right.substr(skip));
    if (order != 0) return order < 0;
    return a.index < b.index;
  });
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const Record& record : records) order.push_back(record.index);
  return order;
}

}  // namespace varsmith
