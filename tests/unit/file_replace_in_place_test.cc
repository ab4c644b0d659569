/*
 * Checks the in-place rewrite. overwrite puts text over an open descriptor, keep_copy saves the
 * old text to a hidden file beside the target, and replace_in_place writes only if the file still
 * matches the identity recorded when it was read. resolve supplies the target each step works on,
 * and the caller supplies the descriptor, HeldSignals and the MadeFile that tracks the copy.
 */
#include "os/file_replace_in_place_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "cli/app_error.h"
#include "scratch_dir.h"

namespace varsmith::rewrite {
namespace {

using InPlace = ScratchDir;

// EXPECT is used instead of ASSERT because ASSERT needs a void function; a failed stat leaves info
// zeroed.
FileIdentity identity_at(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return identity_of(info);
}

// Longer or shorter than before, the file ends holding exactly the text.
TEST_F(InPlace, OverwriteLeavesExactlyTheText) {
  // The last text follows a 100001-byte one, so overwrite must cut the file down to 4 bytes rather
  // than leave the old tail.
  for (const std::string& text : {std::string(), std::string("a=1\n"),
                                  std::string(100000, 'x') + "\n", std::string("b=2\n")}) {
    SCOPED_TRACE(text.size());
    // There is no O_TRUNC, so any shrinking must come from overwrite itself.
    int fd = ::open(path("a.env").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(overwrite(fd, text).has_value());
    ::close(fd);
    EXPECT_EQ(read(path("a.env")), text);
  }
}

// The copy is complete, its owner's alone, and named from where the file's
// directory was named.
TEST_F(InPlace, TheCopyHoldsTheOldTextBesideTheFile) {
  write(path("a.env"), "b=1\na=2\n");
  auto target = resolve(path("a.env"));
  ASSERT_TRUE(target.has_value());
  MadeFile copy;
  // The result has two layers, and both must hold; the inner one is the copy's path.
  auto kept = keep_copy(*target, "b=1\na=2\n", true, copy);
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->has_value());
  ASSERT_EQ(copy.name.substr(0, 11), ".a.env.old-");
  EXPECT_EQ(**kept, path(copy.name));
  EXPECT_EQ(names(), (std::set<std::string>{"a.env", copy.name}));
  EXPECT_EQ(read(**kept), "b=1\na=2\n");
  struct stat info {};
  ASSERT_EQ(::stat(kept->value().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Written over, the file keeps its inode and the copy goes; changed meanwhile,
// nothing is written and the copy goes too.
TEST_F(InPlace, ReplacesTheTextOrLeavesAChangedFileAlone) {
  struct Case {
    const char* name;
    bool change_first;
    std::string outcome;
    std::string left;
  };
  const Case cases[] = {
      {"unchanged", false, "ok", "A=2\nB=1\n"},
      {"changed after the read", true,
       "failed to write file: the file changed after it was read; nothing was written",
       "b=1\na=2\nc=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(path("a.env"), "b=1\na=2\n");
    FileIdentity read_as = identity_at(path("a.env"));
    // Growing the file from 8 to 12 bytes on the same inode makes its identity differ from
    // read_as.
    if (c.change_first) write(path("a.env"), "b=1\na=2\nc=3\n");
    auto target = resolve(path("a.env"));
    ASSERT_TRUE(target.has_value());
    int fd = ::open(path("a.env").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HeldSignals signals;
    {
      // The block ends copy's lifetime before the directory is listed below.
      MadeFile copy;
      auto result =
          replace_in_place(*target, fd, read_as, "b=1\na=2\n", "A=2\nB=1\n", signals, copy);
      std::string got =
          result ? "ok"
                 : std::visit([](const auto& e) { return message(AppError{FormatError{e}}); },
                              result.error());
      EXPECT_EQ(got, c.outcome);
    }
    ::close(fd);
    EXPECT_EQ(read(path("a.env")), c.left);
    // The inode is the same in both outcomes because the text is written into the file, not
    // renamed over it.
    EXPECT_EQ(identity_at(path("a.env")).inode, read_as.inode);
    EXPECT_EQ(names(), std::set<std::string>{"a.env"});
  }
}

}  // namespace
}  // namespace varsmith::rewrite
