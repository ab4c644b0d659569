// Prints this system's description of each Windows error code given, one a
// line, as the program under test shows it: FormatMessageW's text without its
// trailing CR LF, in UTF-8. The end-to-end tests compute their expected error
// texts with it on the target, since Wine's texts differ from Windows' own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // LF alone ends each line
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
