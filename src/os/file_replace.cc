// The part of the rewrite both platforms' halves share: a file found changed
// that already holds the new text needs nothing more.
#include "os/file_replace.h"

#include <variant>

#include "os/file_replace_half.h"

namespace varsmith {
namespace {

// Whether a rewrite failed, having written nothing, because the file is no
// longer the one that was read or has changed since.
bool changed_meanwhile(const RewriteError& error) {
  const auto* failed = std::get_if<WriteFailed>(&error);
  return failed != nullptr && (failed->io_error.kind == IoError::Kind::Replaced ||
                               failed->io_error.kind == IoError::Kind::Changed);
}

}  // namespace

std::expected<void, RewriteError> replace_file(const std::string& path, const FileIdentity& read,
                                               std::string_view current, std::string_view content) {
  auto replaced = rewrite::replace_read_file(path, read, current, content);
  if (replaced || !changed_meanwhile(replaced.error())) return replaced;
  // Another run on the same file (hooks run in parallel) may have written
  // exactly this text meanwhile: then there is nothing left to do.
  if (auto now = read_for_rewrite(path); now && now->text == content) return {};
  return replaced;
}

}  // namespace varsmith
