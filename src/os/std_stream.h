// Buffered standard output and standard error that remember their first
// failure, for the programs' reports and failure lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/os_error.h"

namespace varsmith {

/// A buffered writer for standard output or standard error. After the first
/// failed write it drops everything else and keeps that error, so callers may
/// stop early by asking `failed()`; the entry point reports it.
/// The programs' own, not part of the installed library. It does not flush
/// when destroyed: the entry point flushes it, and a run that ends out of
/// memory leaves what is still buffered unwritten.
class StdStream {
 public:
  StdStream(int fd, const char* name) : fd_(fd), name_(name) {}
  StdStream(const StdStream&) = delete;
  StdStream& operator=(const StdStream&) = delete;
  ~StdStream() = default;

  void write(std::string_view data);
  /// Writes out what is buffered; false once any write has failed.
  bool flush();
  bool failed() const { return error_.has_value(); }
  const std::optional<IoError>& error() const { return error_; }
  int fd() const { return fd_; }
  /// "stdout" or "stderr".
  const char* name() const { return name_; }

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;
  int fd_;
  const char* name_;
  std::string buffer_;
  std::optional<IoError> error_;
};

StdStream& std_out();
StdStream& std_err();

}  // namespace varsmith
