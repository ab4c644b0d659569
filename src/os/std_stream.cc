// The buffered standard streams. They reach the system only through
// write_all, so one implementation serves every platform: descriptors 1 and 2
// are standard output and standard error on POSIX, and files_windows.cc maps
// them to the process's standard handles.
#include "os/std_stream.h"

#include "os/files.h"

namespace varsmith {

void StdStream::write(std::string_view data) {
  if (error_) return;
  if (buffer_.size() + data.size() <= kCapacity) {
    buffer_.append(data);
    return;
  }
  if (!flush()) return;
  if (data.size() >= kCapacity) {
    if (auto written = write_all(fd_, data); !written) error_ = written.error();
    return;
  }
  buffer_.append(data);
}

bool StdStream::flush() {
  if (error_) return false;
  if (!buffer_.empty()) {
    auto written = write_all(fd_, buffer_);
    buffer_.clear();
    if (!written) error_ = written.error();
  }
  return !error_;
}

StdStream& std_out() {
  static StdStream stream(1, "stdout");
  return stream;
}

StdStream& std_err() {
  static StdStream stream(2, "stderr");
  return stream;
}

}  // namespace varsmith
