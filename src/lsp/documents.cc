/*
 * Helpers for the table of open documents. They recognise env files by language id or file name,
 * find an open document by its file path, and apply one full or ranged content change to a
 * document's text.
 */
#include "documents.h"

#include <algorithm>

#include "uri.h"

namespace varsmith::lsp {

bool is_env_document(std::string_view language_id, std::string_view uri) {
  if (language_id == "dotenv") return true;
  const std::string name = file_name_of_uri(uri);
  // The length test requires something before the suffix, so "prod.env" matches, while ".env"
  // itself was matched just before.
  return name == ".env" || name.starts_with(".env.") || (name.size() > 4 && name.ends_with(".env"));
}

const Document* document_at_path(const Documents& documents, std::string_view path) {
  // A linear scan in URI order; the first document with that path wins.
  for (const auto& [uri, document] : documents) {
    if (document.path && *document.path == path) return &document;
  }
  return nullptr;
}

bool apply_change(std::string& text, const Json& change, Encoding encoding) {
  const auto replacement = string_at(change, {"text"});
  if (!replacement) return false;
  // A change without a range replaces the whole text.
  if (member(change, {"range"}) == nullptr) {
    text.assign(*replacement);
    return true;
  }
  const auto start_line = uint_at(change, {"range", "start", "line"});
  const auto start_character = uint_at(change, {"range", "start", "character"});
  const auto end_line = uint_at(change, {"range", "end", "line"});
  const auto end_character = uint_at(change, {"range", "end", "character"});
  // Any missing coordinate rejects the change before the text is touched.
  if (!start_line || !start_character || !end_line || !end_character) return false;
  const LineTable lines(text);
  const std::size_t from = lines.offset({*start_line, *start_character}, encoding);
  // An end before the start is raised to the start, so a reversed range becomes an insertion.
  const std::size_t to = std::max(from, lines.offset({*end_line, *end_character}, encoding));
  text.replace(from, to - from, *replacement);
  return true;
}

}  // namespace varsmith::lsp
