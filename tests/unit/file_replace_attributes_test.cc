/*
 * Checks that copy_owner, copy_mode and, on Linux, copy_attributes carry an old file's owner,
 * group, permission bits and user extended attributes onto a new file through its descriptor. Each
 * test makes both files in a scratch directory with raw system calls, applies the copies, then
 * stats or lists both files to compare them.
 */
#include "os/file_replace_attributes_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "os/os_error.h"
#include "scratch_dir.h"

namespace varsmith::rewrite {
namespace {

using Attributes = ScratchDir;

// Owner and mode, the set-ID and sticky bits among the mode's, whatever the
// new file was made with.
TEST_F(Attributes, OwnerAndModePassToTheNewFile) {
  write(path("old.env"), "a=1\n");
  // 02751 adds the set-group-ID bit to rwxr-x--x, so the copy must carry a bit outside 0777.
  ASSERT_EQ(::chmod(path("old.env").c_str(), 02751), 0);
  struct stat original {};
  ASSERT_EQ(::stat(path("old.env").c_str(), &original), 0);
  // The new file is created 0600, unlike the old one, so a matching mode afterwards can only come
  // from copy_mode.
  int to = ::open(path("new.env").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(to, 0);
  auto owned = copy_owner(to, original);
  ASSERT_TRUE(owned.has_value());
  EXPECT_TRUE(*owned);
  // Mode is copied after owner because a change of owner may clear set-ID bits, which would lose
  // the 02000 set above.
  ASSERT_TRUE(copy_mode(to, original).has_value());
  struct stat after {};
  ASSERT_EQ(::fstat(to, &after), 0);
  ::close(to);
  EXPECT_EQ(after.st_uid, original.st_uid);
  EXPECT_EQ(after.st_gid, original.st_gid);
  EXPECT_EQ(after.st_mode & 07777, original.st_mode & 07777);
}

#if defined(__linux__)
// listxattr fills names as NUL-separated strings. A negative size leaves the map empty instead of
// failing, and only user. names are kept, since other namespaces may come from the file system
// itself.
std::map<std::string, std::string> user_attributes(const std::string& file) {
  std::map<std::string, std::string> found;
  std::string names(4096, '\0');
  ssize_t size = ::listxattr(file.c_str(), names.data(), names.size());
  names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    std::string value(256, '\0');
    ssize_t got = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    found[name] = value;
  }
  return found;
}

// The new file ends with exactly the old one's attributes: those it lacks
// are added, those the old one lacks removed, and an empty value is a value.
TEST_F(Attributes, TheNewFileGetsExactlyTheOldOnesExtendedAttributes) {
  write(path("old.env"), "a=1\n");
  write(path("new.env"), "a=1\n");
  auto set = [](const std::string& file, const char* name, const std::string& value) {
    return ::setxattr(file.c_str(), name, value.data(), value.size(), 0) == 0;
  };
  // The first set doubles as a probe: on a file system that refuses user attributes the test is
  // skipped rather than failed.
  if (!set(path("old.env"), "user.kept", "1")) {
    GTEST_SKIP() << "the file system of " << dir_
                 << " refuses user attributes: " << message(os_error(errno));
  }
  ASSERT_TRUE(set(path("old.env"), "user.empty", ""));
  ASSERT_TRUE(set(path("old.env"), "user.same", "s"));
  ASSERT_TRUE(set(path("new.env"), "user.same", "s"));
  // new.env starts with kept holding another value, extra absent from old.env, and empty missing,
  // so each of the three corrections is exercised.
  ASSERT_TRUE(set(path("new.env"), "user.kept", "other"));
  ASSERT_TRUE(set(path("new.env"), "user.extra", "x"));
  int from = ::open(path("old.env").c_str(), O_RDONLY | O_CLOEXEC);
  int to = ::open(path("new.env").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  EXPECT_TRUE(copy_attributes(from, to));
  ::close(from);
  ::close(to);
  const std::map<std::string, std::string> expected = {
      {"user.empty", ""}, {"user.kept", "1"}, {"user.same", "s"}};
  // old.env is compared too, showing the source was left untouched.
  EXPECT_EQ(user_attributes(path("old.env")), expected);
  EXPECT_EQ(user_attributes(path("new.env")), expected);
}
#endif

}  // namespace
}  // namespace varsmith::rewrite
