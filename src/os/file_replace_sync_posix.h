// Putting what was written to a descriptor on the disk itself.
#pragma once

namespace varsmith::rewrite {

/// Syncs the file or directory open on `fd` to the disk, past any cache the
/// disk keeps of its own where the system can ask for that; 0, or -1 with
/// `errno` set.
int sync_to_disk(int fd);

}  // namespace varsmith::rewrite
