/*
 * Resolves schema paths and loads schemas for env files, refusing any schema that does not resolve
 * below a workspace folder. inside_folders resolves both sides with weakly_canonical and compares
 * them component by component through below. SchemaCache::lookup runs that check first. It then
 * loads each path once through load, which prefers the text of a document open in the editor over
 * the file on disk. The outcome, a schema or an error message, stays in loaded_ until forget or
 * clear drops it.
 */
#include "schema_cache.h"

#include <filesystem>
#include <system_error>

#include "os/files.h"
#include "os/os_error.h"

namespace varsmith::lsp {
namespace {

// A resolution error yields an empty path, and inside_folders refuses any path that comes back
// empty.
std::filesystem::path resolved(const std::string& path) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(native_path(path), error);
  return error ? std::filesystem::path() : real;
}

// Whether `path` is `folder` or lies below it, comparing whole components.
bool below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // The path's iterator advances in step with the folder's. A folder /a/b does not contain /a/bc,
  // because the components "b" and "bc" differ, which a plain string prefix test would miss.
  auto at = path.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++at) {
    // std::filesystem gives "/a/b/" an empty last component. Without this break, "/a/b/c" would be
    // compared against "" and refused.
    if (part->empty() && std::next(part) == folder.end()) break;  // a trailing "/"
    if (at == path.end() || *at != *part) return false;
  }
  return true;
}

// Both failure kinds turn into message strings here, so the cache stores one error type.
std::expected<Schema, std::string> load(const std::string& path, const Documents& documents) {
  if (const Document* open = document_at_path(documents, path)) {
    auto schema = load_schema_text(open->text);
    if (!schema) return std::unexpected(message(schema.error()));
    return std::move(*schema);
  }
  // Opened without blocking and refused unless regular: a pipe or a device
  // put there would be read until it ends, which may be never.
  auto text = read_regular_file(path);
  if (!text) {
    if (text.error().kind == IoError::Kind::NotRegularFile) {
      return std::unexpected(std::string("failed to read schema file: not a regular file"));
    }
    return std::unexpected("failed to read schema file: " + message(text.error()));
  }
  auto schema = load_schema_text(*text);
  if (!schema) return std::unexpected(message(schema.error()));
  return std::move(*schema);
}

}  // namespace

bool inside_folders(const std::vector<std::string>& folders, const std::string& path) {
  const std::filesystem::path real = resolved(path);
  if (real.empty()) return false;
  for (const std::string& folder : folders) {
    const std::filesystem::path root = resolved(folder);
    if (!root.empty() && below(real, root)) return true;
  }
  return false;
}

SchemaLookup SchemaCache::lookup(const std::string& path, std::string_view written,
                                 const Documents& documents, const Document& reader,
                                 const std::vector<std::string>& folders) {
  std::vector<std::string> own;
  // With no workspace folders, the reader's own directory is the only allowed folder. A reader
  // without a path gets an empty list, so every schema is refused.
  if (folders.empty() && reader.path) {
    own.push_back(path_text(native_path(*reader.path).parent_path()));
  }
  if (!inside_folders(folders.empty() ? own : folders, path)) {
    return {nullptr,
            "the schema " + std::string(written) + " is outside the workspace and was not read", 0};
  }
  auto found = loaded_.find(path);
  // Failures are cached as well, so a schema that failed to load stays failed until forget or
  // clear removes it.
  if (found == loaded_.end()) found = loaded_.emplace(path, load(path, documents)).first;
  if (!found->second) return {nullptr, found->second.error(), 0};
  // The pointer refers into the map's node, which later inserts leave in place. forget or clear
  // destroys that node.
  return {&*found->second, {}, 0};
}

}  // namespace varsmith::lsp
