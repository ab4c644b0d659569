#include <windows.h>

#include <string_view>
#include <vector>

#include "core/text.h"
#include "os/handle_windows.h"
#include "os/platform.h"
#include "os/wide_text.h"

namespace varsmith {
namespace {

// Windows' own texts of the codes the program raises itself, for a system
// whose message table lacks them (Wine has no text for 336).
struct KnownText {
  int code;
  std::string_view text;
};
constexpr KnownText kOwnCodes[] = {
    {kErrorDirectoryNotSupported, "An operation is not supported on a directory."},
};

}  // namespace

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    for (const KnownText& known : kOwnCodes) {
      if (known.code == code) return std::string(known.text);
    }
    return "Unknown error " + std::to_string(code);
  }
  std::string text = to_utf8({buffer, length});
  ::LocalFree(buffer);
  // The system's descriptions end in CR LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool is_terminal(int fd) {
  DWORD mode = 0;
  HANDLE handle = handle_of(fd);
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void prepare_for_colour(int fd) {
  DWORD mode = 0;
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return;
  // A console too old to know the flag shows the sequences as they are,
  // which is no worse than not trying.
  (void)::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::string shown_path(std::string_view path) {
  // A name from Windows holds its lone surrogates as to_utf8() keeps them;
  // each is one piece. Bytes that no Windows name gives are shown as on POSIX.
  if (auto wide = to_wide(path)) return to_utf8_shown(*wide);
  return to_utf8_lossy(path);
}

std::vector<std::string> process_arguments(int, char**) {
  // The narrow argv is in the ANSI code page, which cannot hold every name:
  // the wide command line can.
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (words == nullptr) return args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(words[i]));
  ::LocalFree(words);
  return args;
}

std::size_t advise_large_pages(char*, std::size_t) {
  // Large pages on Windows need a privilege that users do not hold.
  return 0;
}

}  // namespace varsmith
