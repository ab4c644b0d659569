// file_replace.h for Windows. The new text goes to a file beside the target,
// which ReplaceFileW puts in its place keeping the target's attributes and
// security (MoveFileExW, replacing and writing through, where the file system
// cannot). A file with other hard links is overwritten in place while a
// complete copy of its old content is kept beside it. A read-only file is
// refused as Windows refuses to write it, and a file another program holds
// open without sharing is left alone with the system's own error.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "os/file_replace.h"
#include "os/file_replace_half.h"
#include "os/handle_windows.h"
#include "os/os_error.h"
#include "os/wide_text.h"

namespace varsmith {
namespace {

// Leaves room in a file name for the "." and ".new-XXXXXX" around it.
constexpr std::size_t kMaxBaseInHiddenName = 200;
constexpr int kMaxNameAttempts = 100;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

std::unexpected<RewriteError> write_failed(IoError error) {
  return std::unexpected(RewriteError{WriteFailed{error}});
}

std::unexpected<RewriteError> replaced() {
  return write_failed(IoError::of(IoError::Kind::Replaced));
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                    info.nFileSizeLow),
          static_cast<std::int64_t>(ticks / kTicksPerSecond),
          static_cast<long>(ticks % kTicksPerSecond * 100)};
}

// Ctrl-C and Ctrl-Break, held back from construction to destruction: one
// that arrives meanwhile ends the process once the file is whole again, with
// the status Windows gives a process ended by Ctrl-C.
std::atomic<bool> interrupt_arrived{false};

BOOL WINAPI hold_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupt_arrived = true;
  return TRUE;
}

class HeldInterrupts {
 public:
  HeldInterrupts() : holding_(::SetConsoleCtrlHandler(hold_interrupt, TRUE) != 0) {}
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
  ~HeldInterrupts() {
    if (!holding_) return;
    (void)::SetConsoleCtrlHandler(hold_interrupt, FALSE);
    if (interrupt_arrived) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  // Whether one arrived: the work not yet committed is then better undone
  // than finished.
  bool arrived() const { return interrupt_arrived; }

 private:
  bool holding_;
};

// A file this run made: closed, and removed again if `path` is still set.
struct MadeFile {
  std::wstring path;
  OwnedHandle file{INVALID_HANDLE_VALUE};
  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() { reset(); }
  void reset() {
    file.close();
    if (!path.empty()) (void)::DeleteFileW(path.c_str());
    path.clear();
  }
};

// Where the file lives: its directory as the user named it (or, for a
// symlink, as the link resolves), the separator to join names with, and its
// name there.
struct Target {
  std::wstring dir;  // empty: the current directory
  std::string dir_text;
  wchar_t separator = L'\\';
  std::wstring base;
  std::wstring path() const { return beside(base); }
  std::wstring beside(const std::wstring& name) const {
    if (dir.empty()) return name;
    wchar_t last = dir.back();
    return last == L'\\' || last == L'/' || last == L':' ? dir + name : dir + separator + name;
  }
};

Target split(std::wstring path) {
  Target target;
  std::size_t slash = path.find_last_of(L"\\/");
  // "C:a.env" names a file in the current directory of drive C.
  if (slash == std::wstring::npos && path.size() > 2 && path[1] == L':') slash = 1;
  if (slash == std::wstring::npos) {
    target.base = std::move(path);
    return target;
  }
  if (path[slash] == L'/') target.separator = L'/';
  target.dir = path.substr(0, slash + (slash == 0 || path[slash] == L':' ? 1 : 0));
  target.base = path.substr(slash + 1);
  target.dir_text = to_utf8(target.dir);
  return target;
}

// The target of the open `file` named `path`: a symlink stays a link, and
// the file it leads to is rewritten.
std::expected<Target, RewriteError> locate(const std::wstring& path, HANDLE file) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return write_failed(last_error());
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return split(path);
  std::wstring final_path(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetFinalPathNameByHandleW(file, final_path.data(),
                                               static_cast<DWORD>(final_path.size()), 0);
    if (length == 0) return write_failed(last_error());
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length);
  }
  Target target = split(final_path);
  // Messages show "C:\dir", not the "\\?\C:\dir" that the call gives.
  if (target.dir_text.starts_with("\\\\?\\")) target.dir_text.erase(0, 4);
  return target;
}

// A hidden name after the file's own, such as ".app.env.new-Xc3k9Q". The tag
// need not be secret: the file is created exclusively, and a taken name is
// simply tried again with another tag.
std::wstring hidden_name(const std::wstring& base, std::wstring_view kind) {
  static constexpr std::wstring_view kDigits =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t counter = 0;
  LARGE_INTEGER now{};
  (void)::QueryPerformanceCounter(&now);
  std::uint64_t bits = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                       static_cast<std::uint64_t>(now.QuadPart) ^ ++counter * 0x9E3779B97F4A7C15ULL;
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9ULL;
  bits ^= bits >> 29;
  std::wstring name = L".";
  name += base.substr(0, kMaxBaseInHiddenName);
  name += kind;
  for (int i = 0; i < 6; ++i) {
    name += kDigits[bits % kDigits.size()];
    bits /= kDigits.size();
  }
  return name;
}

// Creates a new file under a fresh hidden name in `dir` (as Target::beside
// joins names) for writing, shared with nobody while this run writes it.
std::expected<void, IoError> create_hidden(const Target& dir, std::wstring_view kind,
                                           MadeFile& made) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::wstring path = dir.beside(hidden_name(dir.base, kind));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      made.file.handle = file;
      made.path = std::move(path);
      return {};
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return std::unexpected(os_error(static_cast<int>(error)));
    }
  }
  return std::unexpected(os_error(ERROR_FILE_EXISTS));
}

// Writes `text` to the file `made` holds and puts it on the disk.
std::expected<void, IoError> fill(MadeFile& made, std::string_view text) {
  if (auto written = write_handle(made.file.handle, text); !written) return written;
  if (!::FlushFileBuffers(made.file.handle)) return std::unexpected(last_error());
  made.file.close();
  return {};
}

// Whether the name still leads to the file that was read, unchanged: checked
// again right before each step that commits.
std::expected<void, RewriteError> still_names_read(const Target& target, const FileIdentity& read) {
  OwnedHandle now{
      ::CreateFileW(target.path().c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!now.valid()) {
    DWORD error = ::GetLastError();
    return is_missing(error) ? replaced() : write_failed(os_error(static_cast<int>(error)));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(now.handle, &info)) return write_failed(last_error());
  FileIdentity identity = identity_of(info);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      identity.device != read.device || identity.inode != read.inode) {
    return replaced();
  }
  if (identity != read) return write_failed(IoError::of(IoError::Kind::Changed));
  return {};
}

// Makes the file open on `file` hold exactly `text`, on disk.
std::expected<void, IoError> overwrite(HANDLE file, std::string_view text) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::unexpected(last_error());
  if (auto written = write_handle(file, text); !written) return written;
  if (!::SetEndOfFile(file) || !::FlushFileBuffers(file)) return std::unexpected(last_error());
  return {};
}

// The attributes of `attributes` that a file can be given; none at all is
// FILE_ATTRIBUTE_NORMAL.
DWORD kept_attributes(DWORD attributes) {
  attributes &= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Writes `content` to a new file beside the target and puts it in the
// target's place. Returns false, having changed nothing, where the directory
// takes no new file.
std::expected<bool, RewriteError> replace_by_rename(const Target& target, OwnedHandle& file,
                                                    DWORD attributes, const FileIdentity& read,
                                                    std::string_view content,
                                                    const HeldInterrupts& interrupts) {
  MadeFile temp;
  if (auto made = create_hidden(target, L".new-", temp); !made) {
    if (made.error().code == ERROR_ACCESS_DENIED) return false;
    return write_failed(made.error());
  }
  if (auto filled = fill(temp, content); !filled) return write_failed(filled.error());
  // ReplaceFileW gives the new file the target's attributes; where it cannot
  // be used, or does not (Wine), the move keeps these.
  if (!::SetFileAttributesW(temp.path.c_str(), kept_attributes(attributes))) {
    return write_failed(last_error());
  }
  if (interrupts.arrived()) return write_failed(os_error(ERROR_OPERATION_ABORTED));
  if (auto same = still_names_read(target, read); !same) return std::unexpected(same.error());
  // The replacement opens the target itself, and may not share it.
  file.close();
  std::wstring path = target.path();
  if (!::ReplaceFileW(path.c_str(), temp.path.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr)) {
    // Where ReplaceFileW fails, the new file is still under its own name (and
    // the target, at worst, under none): a plain move can still put it in
    // place. The error it gives, if any, is the one the user sees.
    if (!::MoveFileExW(temp.path.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return write_failed(last_error());
    }
  }
  temp.path.clear();
  return true;
}

// Keeps a complete copy of `current` under a hidden name beside the file, on
// disk, before the file is touched, and returns where it is; nothing where
// the directory takes no new file, for no copy is ever made anywhere else.
std::expected<std::optional<std::string>, IoError> keep_copy(const Target& target,
                                                             std::string_view current,
                                                             MadeFile& copy) {
  auto made = create_hidden(target, L".old-", copy);
  if (!made && made.error().code == ERROR_ACCESS_DENIED) return std::nullopt;
  if (!made) return std::unexpected(made.error());
  if (auto filled = fill(copy, current); !filled) return std::unexpected(filled.error());
  std::string name = to_utf8(copy.path.substr(copy.path.find_last_of(L"\\/:") + 1));
  const std::string& where = target.dir_text;
  if (where.empty()) return name;
  char last = where.back();
  return where + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name;
}

// Overwrites the open `file`, which other names share or whose directory
// takes no new file. A copy of the old content is kept beside it until the
// new content is on disk, where the directory takes one; else the old content
// is held in memory alone. A failed write is undone from `current`.
std::expected<void, RewriteError> replace_in_place(const Target& target, HANDLE file,
                                                   const FileIdentity& read,
                                                   std::string_view current,
                                                   std::string_view content,
                                                   const HeldInterrupts& interrupts) {
  MadeFile copy;
  auto kept = keep_copy(target, current, copy);
  if (!kept) return write_failed(kept.error());
  if (interrupts.arrived()) return write_failed(os_error(ERROR_OPERATION_ABORTED));
  if (auto same = still_names_read(target, read); !same) return std::unexpected(same.error());
  if (auto written = overwrite(file, content); !written) {
    if (auto restored = overwrite(file, current); !restored) {
      // Without a copy, the file's state is what a failed write of the
      // plain truncate-and-write leaves: the write's error tells.
      if (!*kept) return write_failed(written.error());
      copy.path.clear();  // now the only complete copy of the old content
      return std::unexpected(
          RewriteError{RestoreFailed{written.error(), restored.error(), std::move(**kept)}});
    }
    return write_failed(written.error());
  }
  if (!*kept) return {};
  std::wstring path = std::exchange(copy.path, {});
  if (!::DeleteFileW(path.c_str())) {
    return std::unexpected(RewriteError{BackupNotRemoved{last_error(), std::move(**kept)}});
  }
  return {};
}

}  // namespace

std::expected<ReadForRewrite, IoError> read_for_rewrite(const std::string& path) {
  auto read_failed = [](IoError error) { return std::unexpected(std::move(error)); };
  auto name = to_wide(path);
  if (!name) return read_failed(os_error(ERROR_NO_UNICODE_TRANSLATION));
  OwnedHandle file{::CreateFileW(name->c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!file.valid()) return read_failed(last_error());
  // A console, a pipe or NUL cannot be rewritten.
  if (::GetFileType(file.handle) != FILE_TYPE_DISK) {
    return std::unexpected(IoError::of(IoError::Kind::NotRegularFile));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.handle, &info)) return read_failed(last_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return read_failed(os_error(kErrorDirectoryNotSupported));
  }
  FileIdentity identity = identity_of(info);
  auto text = read_handle(file.handle, static_cast<std::size_t>(identity.size));
  if (!text) return read_failed(text.error());
  return ReadForRewrite{std::move(*text), identity};
}

std::expected<void, RewriteError> rewrite::replace_read_file(const std::string& path,
                                                             const FileIdentity& read,
                                                             std::string_view current,
                                                             std::string_view content) {
  HeldInterrupts interrupts;  // released last, once everything below is closed or removed
  auto name = to_wide(path);
  if (!name) return write_failed(os_error(ERROR_NO_UNICODE_TRANSLATION));
  // Windows refuses to write a read-only file, whoever asks, and so does this.
  DWORD attributes = ::GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return is_missing(error) ? replaced() : write_failed(os_error(static_cast<int>(error)));
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return write_failed(os_error(ERROR_ACCESS_DENIED));
  // Opening for writing refuses a file another program holds without
  // sharing, or one on a read-only medium, before anything is made, and even
  // when its text is already formatted; it holds the file for an overwrite.
  OwnedHandle file{::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) {
    DWORD error = ::GetLastError();
    return is_missing(error) ? replaced() : write_failed(os_error(static_cast<int>(error)));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.handle, &info)) return write_failed(last_error());
  FileIdentity identity = identity_of(info);
  if (identity.device != read.device || identity.inode != read.inode) return replaced();
  if (identity != read) return write_failed(IoError::of(IoError::Kind::Changed));
  // Writable, and already as it should be: its time stays as it was.
  if (content == current) return {};
  auto target = locate(*name, file.handle);
  if (!target) return std::unexpected(target.error());

  // A rename would split hard links.
  if (info.nNumberOfLinks == 1) {
    auto renamed =
        replace_by_rename(*target, file, info.dwFileAttributes, read, content, interrupts);
    if (!renamed) return std::unexpected(renamed.error());
    if (*renamed) return {};
  }
  return replace_in_place(*target, file.handle, read, current, content, interrupts);
}

}  // namespace varsmith
