/*
 * Picks the schema an env file is checked against. schema_comment scans the text line by line for
 * the schema comment. find_schema prefers that comment and resolves it against the file's own
 * directory. Otherwise it walks the settings in order and takes the first schema with a matching
 * pattern, resolved against the root. read_schema_settings builds those settings from the
 * "varsmith" member or the top level. Glob results are kept in the caller's GlobCache.
 */
#include "schema_source.h"

#include <filesystem>

#include "glob.h"
#include "core/text.h"
#include "os/files.h"
#include "uri.h"

namespace varsmith::lsp {
namespace {

// Only spaces and tabs count as blanks, never a newline.
std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Blanks before each word are skipped, so "#  varsmith:  schema= x" still passes. On failure,
// `text` has already lost its leading blanks.
bool consume(std::string_view& text, std::string_view word) {
  text = skip_blanks(text);
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// An absolute path is kept as it is. A relative one is joined to `base`, and stays relative when
// `base` is empty. lexically_normal turns "a/../s.yaml" into "s.yaml" without touching the disk.
std::string resolved(std::string_view path, const std::string& base) {
  std::filesystem::path result = native_path(path);
  if (result.is_relative() && !base.empty()) result = native_path(base) / result;
  return path_text(result.lexically_normal());
}

// Non-string array items are dropped. Any value that is neither a string nor an array gives no
// patterns, so that schema matches no file.
std::vector<std::string> patterns_of(const Json& value) {
  std::vector<std::string> patterns;
  if (value.is_string()) patterns.push_back(value.get<std::string>());
  if (value.is_array()) {
    for (const Json& item : value) {
      if (item.is_string()) patterns.push_back(item.get<std::string>());
    }
  }
  return patterns;
}

// The path that a pattern with "/" is matched against: relative to the
// root when the file lies below it.
std::string relative_to(const std::string& path, const std::string& root) {
  // With root "/w", "/w/config/.env" becomes "config/.env". The added "/" keeps "/wx/.env" from
  // being cut.
  if (root.empty()) return path;
  std::string prefix = root;
  if (!prefix.ends_with('/')) prefix.push_back('/');
  return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// Patterns are written with "/" on every system, so a Windows path is
// matched in its generic form.
bool matches(GlobCache& globs, const std::string& pattern, const std::string& system_path,
             const std::string& system_root) {
  const std::string path = generic_path(system_path), root = generic_path(system_root);
  // A pattern without "/" is matched against the file name alone, so ".env.*" matches
  // "/w/a/.env.local" in any directory. A pattern that starts with "/" is matched against the
  // whole path.
  if (pattern.find('/') == std::string::npos) {
    return globs.match(pattern, path_text(native_path(path).filename()));
  }
  if (pattern.starts_with('/')) return globs.match(pattern, path);
  return globs.match(pattern, relative_to(path, root));
}

}  // namespace

std::optional<std::string_view> schema_comment(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // The last line may have no newline, in which case it runs to the end of the text.
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    // "#" must be the first non-blank. For example, "  # varsmith: schema= ./s.yaml " yields
    // "./s.yaml". The result is a view into `text`, which find_schema relies on to compute the
    // offset.
    if (consume(line, "#") && consume(line, "varsmith:") && consume(line, "schema=")) {
      const std::string_view path = trim(line);
      // A comment with an empty path is skipped, and the scan goes on to later lines.
      if (!path.empty()) return path;
    }
  }
  return std::nullopt;
}

std::optional<SchemaSettings> read_schema_settings(const Json& settings) {
  const Json* schemas = member(settings, {"varsmith", "schemas"});
  if (schemas == nullptr) schemas = member(settings, {"schemas"});
  // When the schemas member is missing or is not an object, the result is nothing, so callers keep
  // their current settings. An empty object gives an empty list instead.
  if (schemas == nullptr || !schemas->is_object()) return std::nullopt;
  SchemaSettings result;
  for (const auto& [schema, patterns] : schemas->items()) {
    result.push_back({schema, patterns_of(patterns)});
  }
  return result;
}

std::optional<SchemaChoice> find_schema(std::string_view text,
                                       const std::optional<std::string>& path,
                                       const SchemaSettings& settings, const std::string& root,
                                       GlobCache& globs) {
  if (const auto comment = schema_comment(text)) {
    // A document without a path, such as an unsaved one, resolves its comment against the root.
    const std::string base = path ? path_text(native_path(*path).parent_path()) : root;
    return SchemaChoice{resolved(*comment, base), std::string(*comment),
                        static_cast<std::size_t>(comment->data() - text.data())};
  }
  // Settings patterns are matched against a file path, so a document without one can only use a
  // comment.
  if (!path) return std::nullopt;
  for (const SchemaSetting& setting : settings) {
    for (const std::string& pattern : setting.patterns) {
      if (matches(globs, pattern, *path, root)) {
        return SchemaChoice{resolved(setting.schema, root), setting.schema, std::nullopt};
      }
    }
  }
  return std::nullopt;
}

}  // namespace varsmith::lsp
