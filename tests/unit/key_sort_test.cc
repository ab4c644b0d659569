#include "key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varsmith {
namespace {

// Keys from a tiny alphabet, of lengths around the 24- and 48-byte record
// boundaries: many share long prefixes, many are equal, some are prefixes of
// others, and a few hold bytes at both ends of the range.
std::vector<std::string> make_keys(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string alphabet = std::string("aAbB_") + '\0' + "\xC3\xA9\xFF";
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = std::vector<std::size_t>{0, 1, 23, 24, 25, 47, 48, 49, 60}[rng() % 9];
    std::string key(length, 'a');
    // Mostly the same bytes, so that ties go deep.
    for (char& c : key) {
      if (rng() % 8 == 0) c = alphabet[rng() % alphabet.size()];
    }
    keys.push_back(key);
  }
  return keys;
}

std::string fold_ascii(std::string key) {
  for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return key;
}

// The ids in sorted order with their same-key marks, as "id" or "id=" when
// the next record has the same key.
template <class Fold, class Sort>
std::vector<std::string> sorted(const std::vector<std::string>& keys, Fold fold, Sort sort) {
  std::vector<KeyRecord> records;
  for (std::size_t i = 0; i < keys.size(); ++i) records.push_back(key_record(keys[i], i, 0, fold));
  sort(
      records, [&](std::uint64_t id) -> std::string_view { return keys[id]; }, fold);
  std::vector<std::string> out;
  for (const KeyRecord& r : records) {
    out.push_back(std::to_string(key_id(r)) + (same_key_as_next(r) ? "=" : ""));
  }
  return out;
}

// What the sort must give: a stable sort by the folded bytes.
std::vector<std::string> expected(const std::vector<std::string>& keys, bool upper) {
  std::vector<std::string> folded;
  for (const std::string& k : keys) folded.push_back(upper ? fold_ascii(k) : k);
  std::vector<std::size_t> ids(keys.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::stable_sort(ids.begin(), ids.end(),
                   [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
  std::vector<std::string> out;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    bool same = k + 1 < ids.size() && folded[ids[k]] == folded[ids[k + 1]];
    out.push_back(std::to_string(ids[k]) + (same ? "=" : ""));
  }
  return out;
}

auto one_core = [](std::vector<KeyRecord>& r, auto key_of, auto fold) {
  sort_key_records(r, key_of, fold);
};
auto two_cores = [](std::vector<KeyRecord>& r, auto key_of, auto fold) {
  sort_key_records_on_two_cores(r, key_of, fold);
};

TEST(KeySort, OrdersByUnsignedBytesAndKeepsEqualKeysInIdOrder) {
  // std::string compares as unsigned bytes, like the key order.
  for (std::size_t count : {0, 1, 2, 30, 3000, 50000}) {
    std::vector<std::string> keys = make_keys(count, static_cast<unsigned>(count));
    EXPECT_EQ(sorted(keys, SameBytes{}, one_core), expected(keys, false)) << count;
    EXPECT_EQ(sorted(keys, UpperAscii{}, one_core), expected(keys, true)) << count;
  }
}

TEST(KeySort, TwoCoresGiveTheSameOrder) {
  // Enough records to be split around a middle key, with runs of equal keys
  // that the split must keep on one side.
  std::vector<std::string> keys = make_keys(kParallelPairs + 12345, 7);
  EXPECT_EQ(sorted(keys, SameBytes{}, two_cores), expected(keys, false));
  EXPECT_EQ(sorted(keys, UpperAscii{}, two_cores), expected(keys, true));
  // One key throughout: every record lands on one side.
  std::vector<std::string> same(kParallelPairs, std::string(30, 'k'));
  EXPECT_EQ(sorted(same, SameBytes{}, two_cores), expected(same, false));
}

TEST(KeySort, ComparesRecordsPastTheirBytes) {
  std::vector<std::string> keys = {std::string(40, 'a') + "b", std::string(40, 'a') + "c",
                                   std::string(24, 'a'), std::string(25, 'a')};
  auto key_of = [&](std::uint64_t id) -> std::string_view { return keys[id]; };
  auto record = [&](std::size_t i) { return key_record(keys[i], i); };
  EXPECT_EQ(compare_key_records(record(0), record(1), key_of), std::strong_ordering::less);
  EXPECT_EQ(compare_key_records(record(1), record(0), key_of), std::strong_ordering::greater);
  EXPECT_EQ(compare_key_records(record(0), record(0), key_of), std::strong_ordering::equal);
  EXPECT_EQ(compare_key_records(record(2), record(3), key_of), std::strong_ordering::less);
}

}  // namespace
}  // namespace varsmith
