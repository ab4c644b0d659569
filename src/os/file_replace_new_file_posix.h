// The files a rewrite makes beside the one it rewrites: the new text, or a
// copy of the old one, under a hidden name, or under none until complete.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "os/os_error.h"

namespace varsmith::rewrite {

/// How much of the file's own name a hidden name keeps: it leaves room for
/// the "." and ".new-XXXXXX" around it.
inline constexpr std::size_t kMaxBaseInHiddenName = 200;

/// A file this run made in the directory open on `dir`: closed, and removed
/// again if it has a name, unless `name` is cleared first.
struct MadeFile {
  int dir = -1;
  std::string name;  // empty while it has none
  int fd = -1;
  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() { reset(); }
  /// Closes the file and removes its name, if it has one.
  void reset();
};

/// A hidden name after the file's own, such as ".app.env.new-Xc3k9Q" for
/// `base` "app.env" and `kind` ".new-". The tag need not be secret: the file
/// is created exclusively, and a taken name is simply tried again with
/// another tag.
std::string hidden_name(std::string_view base, std::string_view kind);

/// Whether a failure to make a file in a directory means that it takes none
/// from this user, so that another way must be found. A file mounted writable
/// into a read-only tree is one such case.
bool directory_refuses(const IoError& error);

/// Creates a file in `dir` readable and writable by its owner alone, as it
/// holds secrets. Where the system has files without a name and `unnamed`
/// allows, it has none until name_made() gives it one, once it is complete: a
/// run that ends before leaves nothing behind. Otherwise it is made under a
/// fresh hidden name at once.
std::expected<void, IoError> create_hidden(int dir, std::string_view base, std::string_view kind,
                                           bool unnamed, MadeFile& made);

/// Gives a file that create_hidden() made without a name a hidden one; one
/// that has a name keeps it. False where that cannot be done for want of
/// /proc: the file must then be made again with a name.
std::expected<bool, IoError> name_made(MadeFile& made, std::string_view base,
                                       std::string_view kind);

}  // namespace varsmith::rewrite
