// Passing what a caller sees of a file, besides its text, to the new file
// that takes its place: owner, extended attributes (ACLs and security labels
// among them) and mode.
#pragma once

#include <sys/stat.h>

#include <expected>

#include "os/os_error.h"

namespace varsmith::rewrite {

/// Gives the file open on `to` the owner and group of `original` where it has
/// others. False, having changed nothing, where this user may not.
std::expected<bool, IoError> copy_owner(int to, const struct stat& original);

/// Gives the file open on `to` exactly the extended attributes of the one
/// open on `from`: those it was born with and `from` lacks are removed, and a
/// value it already has is not set again, so that a label the system gave
/// both stays untouched. False where any one cannot be read, set or removed.
/// On macOS, whose access control lists are not among a file's extended
/// attributes, the list is passed on too. Where the system has no extended
/// attributes, there is nothing to pass on.
bool copy_attributes(int from, int to);

/// Gives the file open on `to` the permission bits of `original`, set-ID and
/// sticky bits included.
std::expected<void, IoError> copy_mode(int to, const struct stat& original);

}  // namespace varsmith::rewrite
