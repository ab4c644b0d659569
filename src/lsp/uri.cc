#include "uri.h"

#include <vector>

#include "core/text.h"

namespace varsmith::lsp {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      const int high = hex_value(text[at + 1]), low = hex_value(text[at + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        at += 2;
        continue;
      }
    }
    out.push_back(text[at]);
  }
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_windows_separator(char c) {
  return c == '/' || c == '\\';
}

// "C:" or "c:", the whole of `text` or followed by a separator.
bool starts_with_drive(std::string_view text) {
  return text.size() >= 2 && ascii_letter(text[0]) && text[1] == ':' &&
         (text.size() == 2 || is_windows_separator(text[2]));
}

// The parts of a Windows path after its root, with "." dropped and ".."
// taking back the part before it (never the root), as Windows itself reads
// a full path before it opens the file.
std::vector<std::string_view> normal_parts(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_windows_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string joined(std::string root, const std::vector<std::string_view>& parts, char separator) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) root.push_back(separator);
    root.append(parts[i]);
  }
  return root;
}

// A Windows path from the decoded path of a file: URI: "/C:/dir/a.env" on
// a local drive, or the share and the path after it when `host` names the
// computer the share is on (or, as some clients write a UNC path,
// "//server/share/..." with no host at all).
std::optional<std::string> windows_path(std::string_view host, std::string_view path) {
  std::string root;
  if (host.empty() && path.starts_with("//")) {
    path.remove_prefix(2);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    host = path.substr(0, slash);
    path = path.substr(slash);
  }
  if (!host.empty()) {
    // \\server\share: the share is part of the root, which ".." never leaves.
    path.remove_prefix(1);
    const std::string_view share = path.substr(0, path.find_first_of("\\/"));
    if (host.find_first_of("\\/") != std::string_view::npos || share.empty() || share == "." ||
        share == "..") {
      return std::nullopt;
    }
    root = "\\\\" + std::string(host) + "\\" + std::string(share) + "\\";
    return joined(root, normal_parts(path.substr(share.size())), '\\');
  }
  if (!path.starts_with('/') || !starts_with_drive(path.substr(1))) return std::nullopt;
  root = {ascii_upper(path[1]), ':', '\\'};
  return joined(root, normal_parts(path.substr(3)), '\\');
}

// The decoded path of a file: URI as a POSIX path, normalised as
// std::filesystem's lexically_normal() does it on POSIX ("." and ".." read,
// a trailing "/" kept), by hand, so that it means the same on Windows.
std::string posix_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool directory = false;  // the last part names a directory: a "/" ends the path
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    directory = part.empty() || part == "." || part == "..";
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = joined("/", parts, '/');
  if (directory && !parts.empty()) out.push_back('/');
  return out;
}

// What Windows cannot take as a file's path: bytes that form no UTF-8 text
// (no wide name to give them), a NUL, or a ":" past the drive, which names
// a stream inside a file rather than a file.
bool openable_on_windows(std::string_view path) {
  const std::size_t colon = path.find(':');
  return is_valid_utf8(path) && path.find('\0') == std::string_view::npos &&
         (colon == std::string_view::npos ||
          (colon == 1 && path.find(':', 2) == std::string_view::npos));
}

}  // namespace

std::optional<std::string> path_of_uri(std::string_view uri, PathStyle style) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !equal_ignoring_case(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host = percent_decoded(rest.substr(0, slash));
  if (equal_ignoring_case(host, "localhost")) host.clear();
  const std::string path = percent_decoded(rest.substr(slash));
  if (style == PathStyle::windows) {
    auto result = windows_path(host, path);
    if (!result || !openable_on_windows(*result)) return std::nullopt;
    return result;
  }
  if (!host.empty()) return std::nullopt;
  return posix_path(path);
}

std::string uri_of_path(std::string_view path, PathStyle style) {
  std::string out = "file://";
  if (style == PathStyle::posix) {
    append_encoded(out, path);
    return out;
  }
  // A path in Windows's long form, "\\?\C:\..." or "\\?\UNC\server\...",
  // names the same file as the plain form.
  std::string plain(path);
  if (plain.starts_with("\\\\?\\")) {
    plain.erase(0, 4);
    if (equal_ignoring_case(std::string_view(plain).substr(0, 4), "UNC\\")) {
      plain.replace(0, 4, "\\\\");
    }
  }
  std::string generic = generic_path(plain, PathStyle::windows);
  if (generic.starts_with("//")) {
    // \\server\share\... is file://server/share/...
    append_encoded(out, std::string_view(generic).substr(2));
    return out;
  }
  out.push_back('/');
  if (starts_with_drive(generic)) {
    // The drive stays readable: "C:", not "C%3A".
    out.push_back(ascii_upper(generic[0]));
    out.push_back(':');
    out.push_back('/');
    generic.erase(0, 2);
  }
  if (generic.starts_with('/')) generic.erase(0, 1);
  append_encoded(out, generic);
  return out;
}

std::string generic_path(std::string_view path, PathStyle style) {
  std::string out(path);
  if (style == PathStyle::windows) {
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
  }
  return out;
}

std::string file_name_of_uri(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::size_t slash = uri.rfind('/');
  return percent_decoded(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

}  // namespace varsmith::lsp
