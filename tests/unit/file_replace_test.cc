#include "file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace varsmith {
namespace {

namespace fs = std::filesystem;

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varsmith-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void write(const std::string& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path dir_;
};

TEST_F(FileReplace, AFileThatVanishedIsCreatedWithTheUmaskMode) {
  mode_t mask = ::umask(0027);
  auto replaced = replace_file(path("gone.env"), "A=1\n", "a=1\n");
  ::umask(mask);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(read(path("gone.env")), "A=1\n");
  EXPECT_EQ(fs::status(path("gone.env")).permissions(), fs::perms(0640));
  EXPECT_EQ(names(), std::set<std::string>{"gone.env"});
}

TEST_F(FileReplace, ADanglingSymlinkGetsItsTargetCreated) {
  fs::create_symlink("target.env", path("link.env"));
  ASSERT_TRUE(replace_file(path("link.env"), "A=1\n", "a=1\n").has_value());
  EXPECT_TRUE(fs::is_symlink(path("link.env")));
  EXPECT_EQ(read(path("target.env")), "A=1\n");
}

TEST_F(FileReplace, ALongFileNameLeavesRoomForTheTemporaryName) {
  std::string name(255, 'n');
  write(path(name), "b=1\na=2\n");
  ASSERT_TRUE(replace_file(path(name), "A=2\nB=1\n", "b=1\na=2\n").has_value());
  EXPECT_EQ(read(path(name)), "A=2\nB=1\n");
  EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(FileReplace, AFileNamedWithoutADirectoryIsReplacedInTheCurrentOne) {
  write(path("a.env"), "b=1\na=2\n");
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  auto replaced = replace_file("a.env", "A=2\nB=1\n", "b=1\na=2\n");
  fs::current_path(previous);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(read(path("a.env")), "A=2\nB=1\n");
  EXPECT_EQ(names(), std::set<std::string>{"a.env"});
}

// A pipe cannot be renamed over: the text goes into it, and nothing is
// created beside it.
TEST_F(FileReplace, APipeIsWrittenInPlace) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto replaced = replace_file(path("pipe"), "A=1\n", "a=1\n");
  char buffer[16] = {};
  ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "A=1\n");
  EXPECT_EQ(names(), std::set<std::string>{"pipe"});
}

TEST_F(FileReplace, ADirectoryFailsWithTheSystemError) {
  fs::create_directory(path("d"));
  auto replaced = replace_file(path("d"), "A=1\n", "a=1\n");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().kind, IoError::Kind::Os);
  EXPECT_EQ(replaced.error().code, EISDIR);
}

}  // namespace
}  // namespace varsmith
