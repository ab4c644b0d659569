#include "os/platform.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "core/text.h"

namespace varsmith {
namespace {

// strerror_r has two forms: the XSI one (macOS, the BSDs, musl) returns 0 and
// fills the buffer, the GNU one (glibc whenever _GNU_SOURCE is defined, which
// g++ always does) returns the text, which need not be in the buffer. An
// overload for each result type serves whichever the C library declares.
[[maybe_unused]] const char* text_of(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* text_of(const char* text, const char*) {
  return text;
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = "";
  const char* text = text_of(strerror_r(code, buffer, sizeof buffer), buffer);
  // An XSI strerror_r that fails (EINVAL: no such code) may still have filled
  // the buffer with its own "Unknown error" text.
  if (text == nullptr && buffer[0] != '\0') text = buffer;
  if (text == nullptr || text[0] == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

void prepare_for_colour(int) {}

std::string shown_path(std::string_view path) {
  return to_utf8_lossy(path);
}

std::vector<std::string> process_arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

std::size_t advise_large_pages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t end = (begin + size) / kLargePage * kLargePage;
  if (first >= end || first < begin) return 0;
  const auto length = static_cast<std::size_t>(end - first);
  if (::madvise(reinterpret_cast<void*>(first), length, MADV_HUGEPAGE) != 0) return 0;
  return length;
#else
  // This system has no advice of the kind: small pages it is.
  (void)data;
  (void)size;
  return 0;
#endif
}

}  // namespace varsmith
