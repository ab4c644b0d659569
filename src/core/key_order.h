// Putting keys in key order: the bytes of their UTF-8 text compared as
// unsigned numbers, a key that is a prefix of another first. The one sort of
// keys, through which the parser's values, the formatter and the schema go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace varsmith {

/// How many of a key's first bytes travel with it while it is sorted, as
/// words of eight: keys often share long beginnings (APP_DATABASE_...).
inline constexpr std::size_t kPrefixWords = 3;

/// One key to sort: its first bytes as numbers that order as the bytes do
/// (missing bytes zero), and the caller's index for it.
struct PrefixRecord {
  std::uint64_t prefix[kPrefixWords];
  std::size_t index;
};

/// The record of `key` for `index`.
PrefixRecord prefix_record(std::string_view key, std::size_t index);

/// The order of the whole keys of two indices: negative, zero or positive, as
/// std::string_view::compare gives it.
using KeyCompare = std::function<int(std::size_t, std::size_t)>;

/// Sorts `records` into the order of their keys; records of equal keys keep
/// the order of their indices. `compare` is asked only about keys whose
/// records' prefixes are equal: most keys are ordered without reading their
/// text, which lies all over memory.
void sort_in_key_order(std::vector<PrefixRecord>& records, const KeyCompare& compare);

/// Sorts `records` as sort_in_key_order does, then keeps of each run of equal
/// keys only the record of the highest index: the last line of a key wins.
void keep_last_of_each_key(std::vector<PrefixRecord>& records, const KeyCompare& compare);

/// Puts `records` in the order of their prefixes, records of equal prefixes
/// in the order of their indices: an in-place radix sort on the prefixes'
/// bytes. The only sort of records; sort_by_prefix_plain is its reference.
void sort_by_prefix(std::vector<PrefixRecord>& records);

/// The same order as sort_by_prefix, by std::sort with a comparison: the
/// plain form that tests and a fuzz target compare the radix sort with.
void sort_by_prefix_plain(std::vector<PrefixRecord>& records);

/// The key of an index, as a view that stays valid while the sort runs.
using KeyOf = std::function<std::string_view(std::size_t)>;

/// The indices below `count`, one for each distinct key of `key_of`, in the
/// order of their keys: of indices with equal keys the highest, as
/// keep_last_of_each_key keeps.
std::vector<std::size_t> last_of_each_key(std::size_t count, const KeyOf& key_of);

}  // namespace varsmith
