// The schemas env files are checked against, loaded once until they change,
// and read only inside the workspace: a repository's env file or settings
// must not make the server read, and show, a file from elsewhere.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <varsmith/schema.h>
#include "documents.h"

namespace varsmith::lsp {

/// What a document's schema came to: the schema, or why there is none to
/// use, said at `line` (the schema comment's line, else the first).
struct SchemaLookup {
  const Schema* schema = nullptr;
  std::string error;
  std::size_t line = 0;
};

/// Whether the file at `path` lies, symbolic links followed, inside one of
/// `folders` (themselves resolved too). A path that does not exist yet is
/// judged by the part of it that does.
bool inside_folders(const std::vector<std::string>& folders, const std::string& path);

class SchemaCache {
 public:
  /// The schema at `path`, for the document `reader`: the editor's text when
  /// the file is open there, else the file on disk, and only when it lies in
  /// `folders` (with none, in the reader's own directory). `written` is the
  /// path as the comment or the settings give it, for the diagnostic.
  SchemaLookup lookup(const std::string& path, std::string_view written,
                      const Documents& documents, const Document& reader,
                      const std::vector<std::string>& folders);

  /// Forgets the schema at `path`, or all of them.
  void forget(const std::string& path) { loaded_.erase(path); }
  void clear() { loaded_.clear(); }

 private:
  using Loaded = std::expected<Schema, std::string>;
  std::map<std::string, Loaded, std::less<>> loaded_;
};

}  // namespace varsmith::lsp
