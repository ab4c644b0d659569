#include "core/key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace varsmith {
namespace {

using Keys = std::vector<std::string>;

// Many keys from a tiny alphabet, of lengths around the record's 8-, 16- and
// 24-byte words: long shared beginnings, many equal keys, many prefixes.
Keys similar_keys() {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("aAbB_") + '\0' + "\xC3\xA9\xFF";
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40};
  Keys keys;
  for (int i = 0; i < 5000; ++i) {
    std::string key(lengths[rng() % std::size(lengths)], 'a');
    for (char& c : key) {
      if (rng() % 8 == 0) c = alphabet[rng() % alphabet.size()];
    }
    keys.push_back(key);
  }
  return keys;
}

// Keys of any bytes, half of them a beginning of an earlier key and more, and
// runs of equal keys longer than a record holds.
Keys keys_of_any_bytes() {
  std::mt19937 rng(11);
  Keys keys;
  for (int i = 0; i < 20000; ++i) {
    std::string key;
    if (!keys.empty() && rng() % 2 == 0) {
      const std::string& earlier = keys[rng() % keys.size()];
      key = earlier.substr(0, rng() % (earlier.size() + 1));
    }
    for (std::size_t extra = rng() % 30; extra > 0; --extra) key += static_cast<char>(rng() % 256);
    keys.push_back(key);
  }
  for (int i = 0; i < 300; ++i) keys.push_back("SAME_KEY_LONGER_THAN_ANY_RECORD_HOLDS");
  for (int i = 0; i < 300; ++i) keys.push_back(std::string(3, '\0'));
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// What the sort must give: the indices stably sorted by the keys' bytes.
std::vector<std::size_t> stable_order(const Keys& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::string_view(keys[a]) < std::string_view(keys[b]);
  });
  return order;
}

// Of each run of equal keys in `order`, the last.
std::vector<std::size_t> last_of_runs(const Keys& keys, const std::vector<std::size_t>& order) {
  std::vector<std::size_t> last;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 == order.size() || keys[order[k]] != keys[order[k + 1]]) last.push_back(order[k]);
  }
  return last;
}

std::vector<std::size_t> sorted(const Keys& keys) {
  std::vector<PrefixRecord> records;
  for (std::size_t i = 0; i < keys.size(); ++i) records.push_back(prefix_record(keys[i], i));
  sort_in_key_order(records, [&](std::size_t a, std::size_t b) {
    return std::string_view(keys[a]).compare(keys[b]);
  });
  std::vector<std::size_t> order;
  for (const PrefixRecord& record : records) order.push_back(record.index);
  return order;
}

// Both ways into key order agree with a stable sort of the whole keys, on
// keys that differ only past the bytes a record holds, keys that end in NUL
// bytes (which the record's padding looks like), keys that are prefixes of
// one another, bytes at and above 0x80, and equal keys where the last wins.
TEST(KeyOrder, MatchesAStableSortOnTrickyKeys) {
  const std::string nul(1, '\0');
  const std::string e_acute = "\xC3\xA9";
  const std::string long_stem = "ABCDEFGHIJKLMNOPQRSTUVWX";  // what a record holds
  struct Case {
    std::string name;
    Keys keys;
  };
  const Case cases[] = {
      {"no key", {}},
      {"one key", {"x"}},
      {"cases and the empty key", {"b", "a", "B", "", "A"}},
      {"prefixes of one another", {"ABC", "A", "AB", "A_B", "A", "AB", "ABCD", "A"}},
      {"equal in the first word", {"ABCDEFGH", "ABCDEFGHI", "ABCDEFGH", "ABCDEFGG"}},
      {"equal past the record",
       {long_stem + "Z_1", long_stem + "Z_0", long_stem, long_stem + nul, long_stem + "Z_1"}},
      {"NUL bytes at the end",
       {"A" + nul, "A", "A" + nul + nul, "A" + nul + "B", nul, nul + nul, "", "A" + nul}},
      {"bytes at and above 0x80",
       {e_acute, "\xC3\x89", "\xFF", "\x7F", "\x80", "z\xFF", "z\x80", "z", "Z"}},
      {"long shared non-ASCII beginnings",
       {e_acute + "t" + e_acute + "_" + e_acute + "t" + e_acute + "_" + e_acute + "t" + e_acute +
            "_" + e_acute + "t" + e_acute,
        e_acute + "t" + e_acute + "_" + e_acute + "t" + e_acute + "_" + e_acute + "t" + e_acute +
            "_" + e_acute + "t" + e_acute,
        e_acute + "t" + e_acute + "_"}},
      {"one key many times", Keys(500, "REPEATED")},
      {"in order already", {"A", "B", "C", "C", "D"}},
      {"in reverse order", {"E", "D", "C", "B", "A"}},
      {"many similar keys", similar_keys()},
      {"keys of any bytes", keys_of_any_bytes()},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t> expected = stable_order(c.keys);
    EXPECT_EQ(sorted(c.keys), expected) << c.name;
    EXPECT_EQ(last_of_each_key(c.keys.size(),
                               [&](std::size_t i) -> std::string_view { return c.keys[i]; }),
              last_of_runs(c.keys, expected))
        << c.name;
  }
}

// The radix sort against its plain reference, record for record, on sizes
// around its cutoff and on buckets that stay together for many bytes: equal
// first words, prefixes equal in all their bytes (left in index order), and
// every byte value at every depth.
TEST(KeyOrder, RadixSortGivesThePlainSortsOrder) {
  std::mt19937_64 rng(29);
  auto records_of = [](const Keys& keys) {
    std::vector<PrefixRecord> records;
    for (std::size_t i = 0; i < keys.size(); ++i) records.push_back(prefix_record(keys[i], i));
    return records;
  };
  std::vector<std::vector<PrefixRecord>> inputs = {records_of(similar_keys()),
                                                   records_of(keys_of_any_bytes())};
  for (std::size_t size : {0, 1, 127, 128, 129, 1000, 30000}) {
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<PrefixRecord> records(size);
      for (std::size_t i = 0; i < size; ++i) {
        PrefixRecord& r = records[i];
        r.index = size - i;  // indices not in the records' first order
        r.prefix[0] = shape == 0   ? rng()
                      : shape == 1 ? 0x4150505F44425F00u | (rng() & 0xFF)
                                   : 0x4150505F44425F5Fu;
        r.prefix[1] = shape == 3 ? rng() % 3 : rng() >> (rng() % 64);
        r.prefix[2] = shape >= 2 ? rng() % 2 : rng();
      }
      inputs.push_back(records);
    }
  }
  auto dump = [](const std::vector<PrefixRecord>& records) {
    // 64-bit words whatever the word size: the prefixes are, the index fits.
    std::vector<std::uint64_t> out;
    for (const PrefixRecord& r : records) {
      out.insert(out.end(), {r.prefix[0], r.prefix[1], r.prefix[2], std::uint64_t{r.index}});
    }
    return out;
  };
  for (std::vector<PrefixRecord>& records : inputs) {
    std::vector<PrefixRecord> plain = records;
    sort_by_prefix_plain(plain);
    sort_by_prefix(records);
    EXPECT_EQ(dump(records), dump(plain)) << records.size();
  }
}

}  // namespace
}  // namespace varsmith
