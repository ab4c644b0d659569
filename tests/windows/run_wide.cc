// Starts a program with arguments that no UTF-8 text can carry, such as a
// lone UTF-16 surrogate, as a Windows parent can: CreateProcessW with its
// wide command line. Each argument is ASCII in which \uXXXX stands for one
// UTF-16 unit. The program shares this one's standard streams; its exit
// status is this one's.
// Usage: run_wide PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring decoded(const char* text) {
  std::wstring out;
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '\\' && at[1] == 'u' && std::strlen(at) >= 6) {
      out += static_cast<wchar_t>(std::strtoul(std::string(at + 2, 4).c_str(), nullptr, 16));
      at += 5;
    } else {
      out += static_cast<wchar_t>(static_cast<unsigned char>(*at));
    }
  }
  return out;
}

// Quoted as CommandLineToArgvW reads it back: backslashes doubled only in
// front of a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: run_wide PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const std::wstring program = decoded(argv[1]);
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    append_quoted(line, decoded(argv[i]));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "run_wide: CreateProcessW failed with %lu\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
