#include "os/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace varsmith
