#include <utility>
#include <variant>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/terminal_text.h"
#include "os/file_replace.h"
#include "os/platform.h"
#include "varsmith/format.h"

namespace varsmith {
namespace {

FormatError format_error(RewriteError error) {
  return std::visit([](auto&& e) { return FormatError{std::move(e)}; }, std::move(error));
}

}  // namespace

std::expected<bool, AppError> run_format(const std::string& file, bool in_place, StdStream& out,
                                         bool terminal) {
  if (!in_place) {
    auto env = parse_env_file_lines(file);
    if (!env) return std::unexpected(FormatError{FormatParseFailed{std::move(env.error())}});
    if (terminal) {
      // The file's own text: on a terminal it is read, not kept, and escaped
      // like any other value shown there; whole, so that no piece boundary
      // splits a control character's two bytes.
      write_shown(out, terminal, format_entries(env->entries));
    } else {
      format_entries_to(env->entries, [&](std::string_view piece) { out.write(piece); });
    }
    return true;
  }
  // Read keeping the file's identity, so that the file written is the one read.
  auto read = read_for_rewrite(file);
  if (!read) {
    IoError error = std::move(read.error());
    if (error.kind == IoError::Kind::NotRegularFile) {
      return std::unexpected(FormatError{WriteFailed{std::move(error)}});
    }
    return std::unexpected(FormatError{FormatParseFailed{ReadFailed{std::move(error)}}});
  }
  auto env = parse_env_lines(std::move(read->text));
  if (!env)
    return std::unexpected(FormatError{FormatParseFailed{EnvFileError{std::move(env.error())}}});
  auto replaced = replace_file(file, read->identity, *env->text, format_entries(env->entries));
  if (!replaced) return std::unexpected(format_error(std::move(replaced.error())));
  std::string path = shown_path(file);
  if (terminal) path = escape_controls(path, LineFeeds::Escaped);
  out.write("Formatted: " + path + "\n");
  return true;
}

}  // namespace varsmith
