#include "file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "io.h"

namespace varsmith {
namespace {

// Leaves room in a file name for the "." and ".XXXXXX" around it.
constexpr std::size_t kMaxBaseInTempName = 200;

// A temporary file that is removed again unless it was renamed into place.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(std::string name) : path(std::move(name)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::unexpected<IoError> os_error() {
  return std::unexpected(IoError::os(errno));
}

// Makes a rename durable. A failure is not reported: the new content is in
// place already, and saying that the write failed would be false.
void sync_directory(const std::string& dir) {
  FileDescriptor handle{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (handle.fd >= 0) (void)::fsync(handle.fd);
}

// Writes `content` to a new file beside `target` and renames it over
// `target`. Returns false, having changed nothing, where the new file cannot
// have what `original` has: the directory refuses new files, or the owner or
// group cannot be carried over.
std::expected<bool, IoError> replace_by_rename(const std::string& target,
                                               const struct stat& original,
                                               std::string_view content) {
  std::size_t slash = target.rfind('/');  // `target` is absolute
  std::string dir = target.substr(0, slash);
  std::string base = target.substr(slash + 1, kMaxBaseInTempName);
  // Created exclusively and readable by the owner alone: it holds secrets.
  TempFile temp{dir + "/." + base + ".XXXXXX"};
  temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
  if (temp.fd < 0) {
    int error = errno;
    temp.path.clear();
    if (error == EACCES || error == EPERM) return false;
    return std::unexpected(IoError::os(error));
  }
  struct stat made {};
  if (::fstat(temp.fd, &made) != 0) return os_error();
  bool owner_differs = made.st_uid != original.st_uid || made.st_gid != original.st_gid;
  if (owner_differs && ::fchown(temp.fd, original.st_uid, original.st_gid) != 0) return false;
  if (auto written = write_all(temp.fd, content); !written) return std::unexpected(written.error());
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (::fchmod(temp.fd, original.st_mode & 07777) != 0) return os_error();
  if (::fsync(temp.fd) != 0) return os_error();
  if (::close(std::exchange(temp.fd, -1)) != 0) return os_error();
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return os_error();
  temp.path.clear();
  sync_directory(dir.empty() ? "/" : dir);
  return true;
}

// Overwrites the file open on `fd` from its start and cuts it to the new
// length. Should that fail, the bytes of `current` that were overwritten and
// the old length are put back. The old blocks are never released before the
// new text is in, so putting them back needs no new space.
std::expected<void, IoError> overwrite_in_place(int fd, const struct stat& info,
                                                std::string_view content,
                                                std::string_view current) {
  auto written = write_all(fd, content);
  if (!S_ISREG(info.st_mode)) return written;  // a pipe or device has no length to cut
  if (written && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) written = os_error();
  if (written) return written;
  off_t reached = ::lseek(fd, 0, SEEK_CUR);
  bool grew = reached < 0 || static_cast<std::size_t>(reached) > current.size();
  std::size_t touched = grew ? current.size() : static_cast<std::size_t>(reached);
  if (::lseek(fd, 0, SEEK_SET) == 0) (void)write_all(fd, current.substr(0, touched));
  if (grew) (void)::ftruncate(fd, static_cast<off_t>(current.size()));
  return written;
}

// A file that vanished after it was read is created like any new file, with
// mode 0666 less the umask. Should the write fail, a file made here is removed.
std::expected<void, IoError> create_file(const std::string& path, std::string_view content) {
  FileDescriptor file{
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666)};
  bool made_here = file.fd >= 0;
  if (!made_here && errno == EEXIST) {
    // A dangling symlink, whose target a plain create makes, or a file that
    // appeared meanwhile.
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  }
  if (file.fd < 0) return os_error();
  auto written = write_all(file.fd, content);
  if (!written && made_here) ::unlink(path.c_str());
  return written;
}

// The file behind `path` with every symlink resolved, so that a link stays a
// link and the file it points to receives the content.
std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::expected<void, IoError> replace_file(const std::string& path, std::string_view content,
                                          std::string_view current) {
  // Opening for writing without truncating refuses a file the user may not
  // write before anything is created, and holds the file for an in-place write.
  FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT) return create_file(path, content);
    return os_error();
  }
  if (content == current) return {};
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return os_error();

  // A rename would split hard links and cannot replace what is not a regular file.
  if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
    std::string target = real_path(path);
    struct stat there {};
    if (!target.empty() && ::lstat(target.c_str(), &there) == 0 && same_file(info, there)) {
      auto renamed = replace_by_rename(target, info, content);
      if (!renamed) return std::unexpected(renamed.error());
      if (*renamed) return {};
    }
  }
  return overwrite_in_place(file.fd, info, content, current);
}

}  // namespace varsmith
