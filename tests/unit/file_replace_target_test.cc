/*
 * Checks the steps that find and re-check the file a rewrite targets. resolve turns a path into a
 * directory and a name, same_as_read compares a stat against the identity recorded at read time,
 * still_names_read repeats that check through the name, and open_for_writing opens the file.
 * outcome maps each result to "ok" or to the exact message that format --in-place prints, so every
 * case is a string comparison against kReplaced, kChanged or a system error.
 */
#include "os/file_replace_target_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <variant>

#include "cli/app_error.h"
#include "os/os_error.h"
#include "scratch_dir.h"

namespace varsmith::rewrite {
namespace {

namespace fs = std::filesystem;

// "ok", or the failure's text as `format --in-place` prints it.
std::string outcome(const std::expected<void, RewriteError>& result) {
  if (result) return "ok";
  return std::visit([](const auto& e) { return message(AppError{FormatError{e}}); },
                    result.error());
}

// This is expected whenever the name now leads to another file, to nothing, or to something that
// is not a regular file.
const std::string kReplaced =
    "failed to write file: the file was replaced or removed after it was read; nothing was "
    "written";
// This is expected when the same device and inode show another size or modification time.
const std::string kChanged =
    "failed to write file: the file changed after it was read; nothing was written";

using Resolve = ScratchDir;

// The directory and name every later step works in: symlinks are followed,
// relative ones from their own directory, to the file they lead to.
TEST_F(Resolve, FollowsSymlinksToTheFileTheyLeadTo) {
  fs::create_directory(path("real"));
  write(path("real/target.env"), "a=1\n");
  fs::create_symlink("real/target.env", path("hop.env"));
  // link.env reaches the file in two hops, through hop.env.
  fs::create_symlink("hop.env", path("link.env"));
  fs::create_symlink(path("real/target.env"), path("absolute.env"));
  // A relative target is read from the link's own directory, real, not from the working directory.
  fs::create_symlink("../real/target.env", path("real/up.env"));
  struct stat real {};
  ASSERT_EQ(::stat(path("real/target.env").c_str(), &real), 0);
  struct Case {
    std::string path;
    std::string dir_path;
    std::string base;
  };
  const std::string dir = dir_.string();
  // The up.env case keeps real/../real because the link's directory and its target's directory
  // part are joined without normalising.
  const Case cases[] = {
      {path("real/target.env"), dir + "/real", "target.env"},
      {path("link.env"), dir + "/real", "target.env"},
      {path("absolute.env"), dir + "/real", "target.env"},
      {path("real/up.env"), dir + "/real/../real", "target.env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto target = resolve(c.path);
    ASSERT_TRUE(target.has_value()) << outcome(std::unexpected(target.error()));
    EXPECT_EQ(target->dir_path, c.dir_path);
    EXPECT_EQ(target->base, c.base);
    EXPECT_EQ(target->access, DirAccess::Read);
    EXPECT_EQ(target->name(), c.base);
    // found holds the stat of the final file, which is compared by inode with the real one.
    EXPECT_EQ(target->found.st_ino, real.st_ino);
    EXPECT_TRUE(S_ISREG(target->found.st_mode));
  }
}

TEST_F(Resolve, AMissingFileIsReplacedAndALoopIsTheSystemsError) {
  // The two links name each other, so following them fails with ELOOP, which passes through as the
  // system's message.
  fs::create_symlink("loop-b.env", path("loop-a.env"));
  fs::create_symlink("loop-a.env", path("loop-b.env"));
  fs::create_symlink("nowhere.env", path("dangling.env"));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {path("missing.env"), kReplaced},
      {path("no-dir/a.env"), kReplaced},
      {path("dangling.env"), kReplaced},
      {path("loop-a.env"), "failed to write file: " + message(os_error(ELOOP))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto target = resolve(c.path);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(outcome(std::unexpected(target.error())), c.error);
  }
}

// Another file is Replaced; the same file with another size or time, Changed.
TEST(SameAsRead, TellsAnotherFileFromTheSameFileChanged) {
  struct stat now {};
  now.st_mode = S_IFREG | 0644;
  now.st_dev = 7;
  now.st_ino = 42;
  now.st_size = 10;
  now.st_mtim = {1000, 500};
  // The fields match now in order: device 7, inode 42, size 10, then seconds 1000 and nanoseconds
  // 500. Each case below alters one of them.
  const FileIdentity same{7, 42, 10, 1000, 500};
  struct Case {
    const char* name;
    FileIdentity read;
    mode_t type;
    std::string outcome;
  };
  const Case cases[] = {
      {"unchanged", same, S_IFREG, "ok"},
      {"another inode", {7, 43, 10, 1000, 500}, S_IFREG, kReplaced},
      {"another device", {8, 42, 10, 1000, 500}, S_IFREG, kReplaced},
      {"another size", {7, 42, 11, 1000, 500}, S_IFREG, kChanged},
      {"another second", {7, 42, 10, 999, 500}, S_IFREG, kChanged},
      {"another nanosecond", {7, 42, 10, 1000, 501}, S_IFREG, kChanged},
      {"no longer a regular file", same, S_IFIFO, kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the type bits vary; the permission bits stay 0644.
    now.st_mode = c.type | 0644;
    EXPECT_EQ(outcome(same_as_read(now, c.read)), c.outcome);
  }
}

using OpenForWriting = ScratchDir;

// The name checked again after the read: the file itself, one swapped in,
// a symlink or a FIFO in its place.
TEST_F(OpenForWriting, TheNameIsCheckedAndOpenedWithoutFollowingOrWaiting) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*swap)(OpenForWriting&);
    std::string still_names;
    std::string opened;
  };
  const Case cases[] = {
      {"untouched", [](OpenForWriting&) {}, "ok", "ok"},
      {"written to", [](OpenForWriting& t) { write(t.path("a.env"), "a=12\n"); }, kChanged, "ok"},
      {"another file renamed over it",
       [](OpenForWriting& t) { fs::rename(t.path("other.env"), t.path("a.env")); }, kReplaced,
       "ok"},
      {"a symlink",
       [](OpenForWriting& t) {
         fs::remove(t.path("a.env"));
         fs::create_symlink("other.env", t.path("a.env"));
       },
       kReplaced, kReplaced},
      {"a FIFO nobody reads",
       [](OpenForWriting& t) {
         fs::remove(t.path("a.env"));
         // With no reader, a blocking open for writing would wait for one, so this case hangs
         // unless the open avoids waiting.
         ASSERT_EQ(::mkfifo(t.path("a.env").c_str(), 0600), 0);
       },
       kReplaced, kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first because the last case may have left a symlink, through which write
    // would change other.env, or a FIFO that write would block on.
    fs::remove(path("a.env"));
    write(path("a.env"), "a=1\n");
    write(path("other.env"), "b=2\n");
    struct stat info {};
    ASSERT_EQ(::stat(path("a.env").c_str(), &info), 0);
    const FileIdentity read = identity_of(info);
    auto target = resolve(path("a.env"));
    ASSERT_TRUE(target.has_value());
    // The swap happens after resolve, between the read and the write.
    c.swap(*this);
    // A file that was written to or renamed over fails the name check but still opens as a regular
    // file; a symlink or FIFO fails both checks.
    EXPECT_EQ(outcome(still_names_read(*target, read)), c.still_names);
    auto file = open_for_writing(*target);
    EXPECT_EQ(outcome(file ? std::expected<void, RewriteError>{} : std::unexpected(file.error())),
              c.opened);
  }
}

}  // namespace
}  // namespace varsmith::rewrite
