#include "os/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "os/platform.h"

namespace varsmith {
namespace {

namespace fs = std::filesystem;

// Bytes of every value, from a fixed seed, so a shifted or dropped block shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Sizes around the first read's smallest buffer, and one of several
// megabytes that is a multiple of no power of two.
TEST(ReadFile, GivesEveryByteOfFilesSmallAndLarge) {
  const fs::path dir = fs::path(::testing::TempDir()) / "varsmith_io_test";
  fs::create_directories(dir);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                           std::size_t{65537}, std::size_t{(6 << 20) + 3}}) {
    const std::string content = pattern(size);
    const fs::path path = dir / ("file_" + std::to_string(size));
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    const auto read = read_file(path.string());
    ASSERT_TRUE(read.has_value()) << size;
    EXPECT_TRUE(*read == content) << size << " bytes read as " << read->size();
  }
  fs::remove_all(dir);
}

// A read buffer doubles up to the most it may hold, never past it and never
// wrapping round to a smaller size; a full one at that size is out of memory.
TEST(ReadBuffer, GrowsUpToItsLimitAndNoFurther) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t capacity, limit, grown;
  };
  const Case cases[] = {
      {64, 1000, 128},
      {499, 1000, 998},
      {500, 1000, 1000},
      {501, 1000, 1000},
      {999, 1000, 1000},
      {kMax / 2, kMax, kMax - 1},
      {kMax / 2 + 1, kMax, kMax},
      {std::size_t{1} << 30, (std::size_t{1} << 30) + 5, (std::size_t{1} << 30) + 5},
  };
  for (const Case& c : cases) EXPECT_EQ(grown_capacity(c.capacity, c.limit), c.grown) << c.capacity;
  EXPECT_THROW(grown_capacity(1000, 1000), std::length_error);
  EXPECT_THROW(grown_capacity(kMax, kMax), std::length_error);
  const std::size_t string_limit = std::string().max_size();
  EXPECT_THROW(grown_capacity(string_limit, string_limit), std::length_error);
}

// The advice covers the whole large pages inside a buffer, or nothing where
// the system has no such advice or refuses it; the bytes stay as they were.
TEST(LargePages, AdviceCoversWholeLargePagesOrNothing) {
  std::string small = pattern(kLargePage - 1);
  EXPECT_EQ(advise_large_pages(small.data(), small.size()), 0u);
  const std::string expected = pattern(3 * kLargePage + 5);
  std::string buffer = expected;
  const std::size_t covered = advise_large_pages(buffer.data(), buffer.size());
  EXPECT_TRUE(covered == 0 || covered == 2 * kLargePage || covered == 3 * kLargePage) << covered;
  EXPECT_EQ(buffer, expected);
}

}  // namespace
}  // namespace varsmith
