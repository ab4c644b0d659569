#include "key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace varsmith {
namespace {

// The order a plain stable sort of the texts gives.
std::vector<std::size_t> expected_order(const std::vector<std::string>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::string_view(keys[a]) < std::string_view(keys[b]);
  });
  return order;
}

std::vector<std::size_t> order_of(const std::vector<std::string>& keys) {
  return key_order(keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); });
}

TEST(KeyOrder, BytesAsUnsignedAPrefixFirstEqualKeysInIndexOrder) {
  using namespace std::string_literals;
  const std::string shared(24, 'K');
  const std::vector<std::string> keys = {
      "b",
      "B",
      "a",
      "",
      "\xC3\xA9",
      "z",
      "a\0"s,
      "a",
      "ab",
      "a\0\0"s,
      // Keys that agree in the bytes carried with the index and differ later,
      // or only in their length.
      shared + "b",
      shared + "a",
      shared,
      shared + "a",
      shared.substr(0, 23),
      shared.substr(0, 23) + "\0"s,
      shared.substr(0, 16) + "\xFF",
      shared.substr(0, 16) + "\x01",
  };
  EXPECT_EQ(order_of(keys), expected_order(keys));
  EXPECT_TRUE(order_of({}).empty());
}

TEST(KeyOrder, RandomKeysFromAFewBytes) {
  // Few distinct bytes, lengths around the carried prefix, many equal keys.
  std::mt19937 random(12345);
  const std::string bytes = std::string("a\0\xFF", 3);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> keys(500);
    for (std::string& key : keys) {
      key.assign(random() % 30, 'a');
      for (char& c : key) c = bytes[random() % bytes.size()];
    }
    EXPECT_EQ(order_of(keys), expected_order(keys)) << "round " << round;
  }
}

}  // namespace
}  // namespace varsmith
