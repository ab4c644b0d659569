#include "core/key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varsmith {
namespace {

// What key_order must give: a stable sort of the indices by the keys' bytes.
std::vector<std::size_t> stable_order(const std::vector<std::string>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::string_view(keys[a]) < std::string_view(keys[b]);
  });
  return order;
}

std::vector<std::size_t> order_of(const std::vector<std::string>& keys) {
  return key_order(keys.size(), [&](std::size_t i) -> std::string_view { return keys[i]; });
}

TEST(KeyOrder, PrefixOrdersAsTheFirstBytes) {
  EXPECT_EQ(key_prefix(""), 0u);
  EXPECT_EQ(key_prefix("A"), 0x4100000000000000u);
  EXPECT_EQ(key_prefix("ABCDEFGHIJ"), 0x4142434445464748u);
  EXPECT_EQ(key_prefix("\xFF"), 0xFF00000000000000u);  // a byte above 0x7F counts as unsigned
  EXPECT_LT(key_prefix("A"), key_prefix("B"));
  EXPECT_LT(key_prefix("Z"), key_prefix("a"));
  EXPECT_LT(key_prefix("\x7F"), key_prefix("\x80"));
}

TEST(KeyOrder, MatchesAStableSortOnTrickyKeys) {
  const std::string nul(1, '\0');
  const std::vector<std::string> keys = {
      "b",
      "a",
      "B",
      "",  // the empty key first
      "A",
      "AB",
      "A_B",
      "A",
      "AB",  // prefixes and duplicates
      "ABCDEFGH",
      "ABCDEFGHI",
      "ABCDEFGH",
      "ABCDEFGG",  // equal in their first 8 bytes
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ_1",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0",  // equal far past 24 bytes
      "ABCDEFGHIJKLMNOPQRSTUVWX",
      "ABCDEFGHIJKLMNOPQRSTUVWX" + nul,  // a NUL past the record
      "A" + nul,
      "A" + nul + nul,
      "A" + nul + "B",
      nul,
      nul + nul,  // NULs, as padding would be
      "\xC3\xA9",
      "\xC3\x89",
      "\xFF",
      "\x7F",
      "\x80",
      "z\xFF",
      "z\x80",  // bytes at and above 0x80
      "\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9",
      "\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9_\xC3\xA9t\xC3\xA9",
  };
  EXPECT_EQ(order_of(keys), stable_order(keys));
  EXPECT_TRUE(order_of({}).empty());
  EXPECT_EQ(order_of({"x"}), std::vector<std::size_t>{0});
}

// Many keys from a tiny alphabet around the record's 8-, 16- and 24-byte
// boundaries: long shared beginnings, many equal keys, many prefixes.
TEST(KeyOrder, MatchesAStableSortOnManySimilarKeys) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("aAbB_") + '\0' + "\xC3\xA9\xFF";
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40};
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) {
    std::string key(lengths[rng() % std::size(lengths)], 'a');
    for (char& c : key) {
      if (rng() % 8 == 0) c = alphabet[rng() % alphabet.size()];
    }
    keys.push_back(key);
  }
  EXPECT_EQ(order_of(keys), stable_order(keys));
}

// Keys of any bytes, enough of them that every byte value starts a bucket of
// its own at several depths, and some runs of equal keys longer than a record.
TEST(KeyOrder, MatchesAStableSortOnKeysOfAnyBytes) {
  std::mt19937 rng(11);
  std::vector<std::string> keys;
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
  EXPECT_EQ(order_of(keys), stable_order(keys));
}

}  // namespace
}  // namespace varsmith
