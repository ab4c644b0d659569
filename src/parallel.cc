/*
 * Decides whether two jobs may run at once and runs them, falling back to one after the other when
 * the process may use only one core or no thread can be started; also gives a regular file's size.
 */
#include "parallel.h"

#include <sched.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

namespace varsmith {

bool have_second_core() {
  // Asked once per process; a failing affinity query counts as one core.
  static const bool answer = [] {
    cpu_set_t cpus;
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
    return CPU_COUNT(&cpus) > 1;
  }();
  return answer;
}

std::size_t regular_file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::size_t>(info.st_size);
}

void run_both(bool together, const std::function<void()>& first,
              const std::function<void()>& second) {
  if (together && have_second_core()) {
    std::thread helper;
    try {
      helper = std::thread(second);
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): the work still gets done, in turn.
    }
    if (helper.joinable()) {
      first();
      helper.join();
      return;
    }
  }
  first();
  second();
}

}  // namespace varsmith
