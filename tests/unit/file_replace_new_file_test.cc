#include "os/file_replace_new_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <string>

#include "os/os_error.h"
#include "scratch_dir.h"

namespace varsmith::rewrite {
namespace {

// The name's shape: a dot, the file's name cut to its first 200 bytes, the
// kind, and a six-letter tag of letters and digits.
TEST(HiddenName, KeepsTheFileNameAndATagOfSixLettersOrDigits) {
  struct Case {
    std::string base;
    std::string kind;
    std::string prefix;
  };
  const Case cases[] = {
      {"app.env", ".new-", ".app.env.new-"},
      {"app.env", ".old-", ".app.env.old-"},
      {std::string(255, 'n'), ".new-", "." + std::string(200, 'n') + ".new-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::string name = hidden_name(c.base, c.kind);
    ASSERT_EQ(name.size(), c.prefix.size() + 6);
    EXPECT_EQ(name.substr(0, c.prefix.size()), c.prefix);
    for (char ch : name.substr(c.prefix.size())) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << name;
    }
  }
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(hidden_name("a", "-"));
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(DirectoryRefuses, OnlyForWantOfPermissionOrOnAReadOnlyFileSystem) {
  struct Case {
    IoError error;
    bool refuses;
  };
  const Case cases[] = {
      {os_error(EACCES), true},  {os_error(EPERM), true},
      {os_error(EROFS), true},   {os_error(ENOSPC), false},
      {os_error(EDQUOT), false}, {IoError::of(IoError::Kind::Replaced), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(message(c.error));
    EXPECT_EQ(directory_refuses(c.error), c.refuses);
  }
}

using NewFile = ScratchDir;

mode_t mode_of(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_mode & 07777 : 0;
}

// A file made without a name shows in the directory only once named; one
// made with a name, at once. Either is its owner's alone and is gone again
// when reset.
TEST_F(NewFile, IsHiddenUntilNamedAndGoneOnceReset) {
  int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  mode_t mask = ::umask(0);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed first" : "named at once");
    MadeFile made;
    ASSERT_TRUE(create_hidden(dir, "a.env", ".new-", unnamed, made).has_value());
    ASSERT_GE(made.fd, 0);
    EXPECT_EQ(mode_of(made.fd), 0600u);
    std::set<std::string> before = names();
    if (unnamed && made.name.empty()) {
      EXPECT_EQ(before, std::set<std::string>{});
    }
    auto named = name_made(made, "a.env", ".new-");
    ASSERT_TRUE(named.has_value());
    if (!*named) {  // no /proc: the caller makes it again with a name
      GTEST_SKIP() << "no /proc/self/fd to name an unnamed file through";
    }
    ASSERT_EQ(made.name.substr(0, 11), ".a.env.new-");
    EXPECT_EQ(names(), std::set<std::string>{made.name});
    if (!unnamed) {
      EXPECT_EQ(before, std::set<std::string>{made.name});
    }
    ASSERT_EQ(::write(made.fd, "x=1\n", 4), 4);
    EXPECT_EQ(read(path(made.name)), "x=1\n");
    made.reset();
    EXPECT_EQ(made.fd, -1);
    EXPECT_EQ(names(), std::set<std::string>{});
  }
  ::umask(mask);
  ::close(dir);
}

}  // namespace
}  // namespace varsmith::rewrite
