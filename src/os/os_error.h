// The OS layer's failures as values: an operating-system error code with the
// system's own description, taken where the failing call was made, or one of
// the few causes of a failed write or rewrite that the system has no code for.
#pragma once

#include <string>
#include <utility>

namespace varsmith {

/// An I/O failure: an operating-system error code or one of a few fixed causes.
struct IoError {
  enum class Kind {
    Os,              // `code` holds the errno value (on Windows, the system's error code)
    WriteZero,       // a write accepted no bytes
    NotRegularFile,  // a rewrite in place was asked of a pipe, device or socket
    Replaced,        // the path no longer names the file that was read
    Changed,         // the file that was read changed before it was written
  };
  Kind kind = Kind::Os;
  int code = 0;
  /// For Os, the system's description of `code`, without trailing whitespace.
  std::string description;

  static IoError os(int code, std::string description) {
    return {Kind::Os, code, std::move(description)};
  }
  static IoError write_zero() { return {Kind::WriteZero, 0, {}}; }
  static IoError of(Kind kind) { return {kind, 0, {}}; }
};

/// The IoError of the system's error code `code` (errno on POSIX, the
/// system's error code on Windows), with the system's description.
IoError os_error(int code);

/// The description and " (os error N)", or the fixed text of the kind.
std::string message(const IoError& error);

}  // namespace varsmith
