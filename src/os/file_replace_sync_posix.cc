#include "os/file_replace_sync_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"

namespace varsmith::rewrite {

// Where F_FULLFSYNC exists (macOS), fsync only hands the data to the disk's
// own cache, which a power loss empties. A file system that cannot do more
// than fsync refuses it, and gets fsync.
int sync_to_disk(int fd) {
#ifdef F_FULLFSYNC
  if (retry_interrupted([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
#endif
  return retry_interrupted([&] { return ::fsync(fd); });
}

}  // namespace varsmith::rewrite
