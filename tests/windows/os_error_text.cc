// Prints this system's description of each Windows error code given, one a
// line, as the program under test shows it: FormatMessageW's text without its
// trailing CR LF, in UTF-8. The end-to-end tests compute their expected error
// texts with it on the target, since Wine's texts differ from Windows' own.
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
    DWORD code = static_cast<DWORD>(std::strtoul(argv[i], nullptr, 10));
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length == 0) {
      out = "Unknown error " + std::to_string(code);
    } else {
      while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r')) --length;
      int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                     nullptr, nullptr);
      out.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                          nullptr);
      LocalFree(text);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
