#include "os/file_replace.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "os/os_error.h"
#include "rewrite_outcome.h"
#include "scratch_dir.h"

namespace varsmith {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class FileReplace : public ScratchDir {};

TEST_F(FileReplace, ALongFileNameLeavesRoomForTheHiddenNames) {
  std::string name(255, 'n');
  write(path(name), "b=1\na=2\n");
  ASSERT_EQ(message_of(rewrite(path(name), "A=2\nB=1\n")), "succeeded");
  EXPECT_EQ(read(path(name)), "A=2\nB=1\n");
  EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(FileReplace, AFileNamedWithoutADirectoryIsReplacedInTheCurrentOne) {
  write(path("a.env"), "b=1\na=2\n");
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  auto replaced = rewrite("a.env", "A=2\nB=1\n");
  fs::current_path(previous);
  ASSERT_EQ(message_of(replaced), "succeeded");
  EXPECT_EQ(read(path("a.env")), "A=2\nB=1\n");
  EXPECT_EQ(names(), std::set<std::string>{"a.env"});
}

// The mode comes from the file, whatever the umask, and a link several names
// share is overwritten, not split: both names see the new text, the copy of
// the old one is gone.
TEST_F(FileReplace, ModeAndHardLinksAreKept) {
  write(path("a.env"), "b=1\na=2\n");
  fs::permissions(path("a.env"), fs::perms(0751));
  fs::create_hard_link(path("a.env"), path("b.env"));
  struct stat before {};
  ASSERT_EQ(::stat(path("a.env").c_str(), &before), 0);
  mode_t mask = ::umask(0077);
  auto replaced = rewrite(path("a.env"), "A=2\nB=1\n");
  ::umask(mask);
  ASSERT_EQ(message_of(replaced), "succeeded");
  struct stat after {};
  ASSERT_EQ(::stat(path("b.env").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_EQ(read(path("b.env")), "A=2\nB=1\n");
  EXPECT_EQ(names(), (std::set<std::string>{"a.env", "b.env"}));
}

TEST_F(FileReplace, ASymlinkStaysALinkAndItsTargetIsRewritten) {
  fs::create_directory(path("real"));
  write(path("real/target.env"), "b=1\na=2\n");
  fs::create_symlink("real/target.env", path("hop.env"));
  fs::create_symlink("hop.env", path("link.env"));
  ASSERT_EQ(message_of(rewrite(path("link.env"), "A=2\nB=1\n")), "succeeded");
  EXPECT_TRUE(fs::is_symlink(path("link.env")));
  EXPECT_TRUE(fs::is_symlink(path("hop.env")));
  EXPECT_EQ(read(path("real/target.env")), "A=2\nB=1\n");
  EXPECT_EQ(names(), (std::set<std::string>{"hop.env", "link.env", "real"}));
}

// Whatever happens to the path between the read and the write, nothing is
// written anywhere, nothing is created, and the failure says what happened.
TEST_F(FileReplace, AFileReplacedOrChangedAfterTheReadIsLeftAlone) {
  const std::string replaced =
      "failed to write file: the file was replaced or removed after it was read; nothing was "
      "written";
  const std::string changed =
      "failed to write file: the file changed after it was read; nothing was written";
  struct Case {
    const char* name;
    std::function<void(FileReplace&)> between;
    std::string error;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"removed", [](FileReplace& t) { fs::remove(t.path("a.env")); }, replaced, {"other.env"}},
      {"saved by an editor (a new file renamed over it)",
       [](FileReplace& t) {
         write(t.path("new.env"), "z=9\n");
         fs::rename(t.path("new.env"), t.path("a.env"));
       },
       replaced,
       {"a.env", "other.env"}},
      {"written to meanwhile",
       [](FileReplace& t) { write(t.path("a.env"), "b=1\na=2\nc=3\n"); },
       changed,
       {"a.env", "other.env"}},
      {"touched meanwhile, same length",
       [](FileReplace& t) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, t.path("a.env").c_str(), times, 0), 0);
       },
       changed,
       {"a.env", "other.env"}},
      {"swapped for a symlink to another file",
       [](FileReplace& t) {
         fs::remove(t.path("a.env"));
         fs::create_symlink("other.env", t.path("a.env"));
       },
       replaced,
       {"a.env", "other.env"}},
      {"swapped for a dangling symlink",
       [](FileReplace& t) {
         fs::remove(t.path("a.env"));
         fs::create_symlink("nowhere.env", t.path("a.env"));
       },
       replaced,
       {"a.env", "other.env"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write(path("a.env"), "b=1\na=2\n");
    write(path("other.env"), "keep=1\n");
    auto outcome = rewrite(path("a.env"), "A=2\nB=1\n", [&] { c.between(*this); });
    EXPECT_EQ(message_of(outcome), c.error);
    EXPECT_EQ(names(), c.left);
    EXPECT_EQ(read(path("other.env")), "keep=1\n");
    if (c.left.contains("a.env") && !fs::is_symlink(path("a.env"))) {
      EXPECT_NE(read(path("a.env")), "A=2\nB=1\n");
    }
  }
}

// A pipe, a device or a socket cannot be rewritten in place: refused before
// anything is read or written, and never a wait for a writer.
TEST_F(FileReplace, WhatIsNotARegularFileIsRefused) {
  const std::string refused = "not a regular file, so it cannot be rewritten in place";
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = path("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (std::string file : {path("pipe"), std::string("/dev/null"), socket_path}) {
    SCOPED_TRACE(file);
    auto read = read_for_rewrite(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(message(read.error()), refused);
  }
  ::close(listener);
  EXPECT_EQ(names(), (std::set<std::string>{"pipe", "socket"}));
}

TEST_F(FileReplace, ADirectoryFailsToBeReadWithTheSystemError) {
  fs::create_directory(path("d"));
  auto read = read_for_rewrite(path("d"));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(message(read.error()), message(os_error(EISDIR)));
}

// Runs `body` in a child process as the user nobody, for the cases that need
// a user other than root; its result is whether all of its checks held.
bool as_nobody(const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    bool held = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && body();
    std::_Exit(held ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A new file renamed into place could not have the owner of a file that is
// someone else's, nor be made in a directory that takes no new file: such a
// file is overwritten in place, keeps its owner and mode, and no copy is
// left, beside it or in /var/tmp, where none is ever made. Root runs both
// cases as the user nobody; another user can only make a directory of its
// own unwritable.
TEST_F(FileReplace, OwnerAndDirectoryFallBackToAnOverwriteInPlace) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool someone_elses_file;
    mode_t file_mode;
  };
  const Case cases[] = {
      {"a file of another user in a directory of one's own", true, 0666},
      {"one's own file in a directory one may not write", false, 0640},
  };
  std::string base = "fallback-" + std::to_string(::getpid()) + ".env";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.someone_elses_file && !root) continue;  // only root can make one
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::string file = path(base);
    write(file, "b=1\na=2\n");
    ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
    uid_t file_owner = ::geteuid();
    if (root) {
      uid_t dir_owner = c.someone_elses_file ? kNobody : 0;
      file_owner = c.someone_elses_file ? 0 : kNobody;
      ASSERT_EQ(::chown(dir_.c_str(), dir_owner, dir_owner), 0);
      ASSERT_EQ(::chown(file.c_str(), file_owner, file_owner), 0);
      fs::permissions(dir_, fs::perms(0755));
    } else {
      fs::permissions(dir_, fs::perms(0555));
    }
    auto body = [&] { return rewrite(file, "A=2\nB=1\n").has_value(); };
    EXPECT_TRUE(root ? as_nobody(body) : body());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, file_owner);
    EXPECT_EQ(after.st_mode & 07777, c.file_mode);
    EXPECT_EQ(read(file), "A=2\nB=1\n");
    EXPECT_EQ(names(), std::set<std::string>{base});
    for (const auto& entry : fs::directory_iterator("/var/tmp")) {
      EXPECT_EQ(entry.path().filename().string().find(base), std::string::npos) << entry.path();
    }
    fs::permissions(dir_, fs::perms::owner_all);
  }
}

// A file the user may not write is refused as the write would be, whether or
// not its text needs a change; one that may be written and needs none keeps
// its time. Root runs the read-only cases as the user nobody.
TEST_F(FileReplace, WritabilityIsCheckedBeforeNothingIsWritten) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    std::string text;
    std::string error;
  };
  const std::string denied = "failed to write file: " + message(os_error(EACCES));
  const Case cases[] = {
      {"read-only, already formatted", 0444, "A=2\nB=1\n", denied},
      {"read-only, to be formatted", 0444, "b=1\na=2\n", denied},
      {"writable, already formatted", 0644, "A=2\nB=1\n", "succeeded"},
  };
  std::string base = "writable-" + std::to_string(::getpid()) + ".env";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(base);
    write(file, c.text);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
    if (root) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    auto body = [&] { return message_of(rewrite(file, "A=2\nB=1\n")) == c.error; };
    EXPECT_TRUE(root ? as_nobody(body) : body());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(read(file), c.text);
    EXPECT_EQ(names(), std::set<std::string>{base});
    fs::remove(file);
  }
}

#if defined(__linux__)
std::string attribute_names(const std::string& file) {
  std::string names(4096, '\0');
  ssize_t size = ::listxattr(file.c_str(), names.data(), names.size());
  names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return names;
}

// The new file that takes the old one's place has its extended attributes,
// and none it was born with that the old one lacked.
TEST_F(FileReplace, ExtendedAttributesPassToTheNewFile) {
  std::string file = path("a.env");
  write(file, "b=1\na=2\n");
  const std::string value = "kept";
  if (::setxattr(file.c_str(), "user.varsmith", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir_
                 << " refuses user attributes: " << message(os_error(errno));
  }
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string names = attribute_names(file);
  ASSERT_NE(names.find("user.varsmith"), std::string::npos);
  ASSERT_EQ(message_of(rewrite(file, "A=2\nB=1\n")), "succeeded");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // the rename path
  EXPECT_EQ(attribute_names(file), names);
  std::string held(16, '\0');
  ssize_t got = ::getxattr(file.c_str(), "user.varsmith", held.data(), held.size());
  ASSERT_GE(got, 0);
  held.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(held, value);
  EXPECT_EQ(read(file), "A=2\nB=1\n");
}
#endif

}  // namespace
}  // namespace varsmith
