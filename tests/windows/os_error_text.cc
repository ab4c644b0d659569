// Prints this system's description of each Windows error code given, one a
// line, as the program under test shows it (its own os_error_text):
// FormatMessageW's text without its trailing CR LF, in UTF-8. The end-to-end
// tests compute their expected error texts with it on the target, since
// Wine's texts differ from Windows' own.
// With --open-error PATH it prints instead the code that opening PATH (ASCII)
// for reading fails with, or 0, for failures whose code differs between
// systems, such as a name that is too long.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/platform.h"

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // LF alone ends each line
  if (argc == 3 && std::string(argv[1]) == "--open-error") {
    std::wstring path(argv[2], argv[2] + std::strlen(argv[2]));  // ASCII as UTF-16
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    std::printf("%lu\n", static_cast<unsigned long>(error));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string out =
        varsmith::os_error_text(static_cast<int>(std::strtoul(argv[i], nullptr, 10)));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
