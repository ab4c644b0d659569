// Two pieces of work at once, one on a helper thread, for inputs large enough
// to repay it; everything else runs on the calling thread alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace varsmith {

/// Inputs from this size on are split across the cores; below it a thread
/// costs more than it saves.
inline constexpr std::size_t kParallelBytes = std::size_t{4} << 20;

/// Key/value pairs from this many on are split across the cores.
inline constexpr std::size_t kParallelPairs = 100000;

/// True when work may go to a second core: this process may run on more than one.
bool have_second_core();

/// The size of the regular file at `path`, or 0 for anything else (a pipe, a
/// directory, a missing file): only regular files are known to end.
std::size_t regular_file_size(const std::string& path);

/// Runs `first` on this thread and `second` on a helper thread at once when
/// `together` holds and a second core and a thread are to be had; otherwise
/// `first`, then `second`. Returns when both have finished.
void run_both(bool together, const std::function<void()>& first,
              const std::function<void()>& second);

}  // namespace varsmith
