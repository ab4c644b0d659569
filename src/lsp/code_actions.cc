/*
 * Builds the code actions offered for one env document: a quickfix that appends a "KEY=" line for
 * each schema key the file lacks, and a source action that carries the formatter's edits. The
 * client's list of wanted kinds decides which of the two are computed, and the file's keys come
 * from keys_of. Each action is a workspace edit keyed by the document's URI.
 */
#include "code_actions.h"

#include <string>

#include "formatting.h"
#include "line_pairs.h"

namespace varsmith::lsp {
namespace {

// A kind is wanted when it is one of the asked kinds or below one ("source"
// covers "source.fixAll").
bool wanted(std::string_view kind, const Json* only) {
  // A missing or non-array filter means every kind is wanted.
  if (only == nullptr || !only->is_array()) return true;
  for (const Json& asked : *only) {
    if (!asked.is_string()) continue;
    const auto& prefix = asked.get_ref<const std::string&>();
    // Equality is tested first, so when starts_with holds the kind is longer than the prefix and
    // indexing at prefix.size() stays in bounds; "source" matches "source.fixAll" but not
    // "sourceOther".
    if (kind == prefix || (kind.starts_with(prefix) && kind[prefix.size()] == '.')) return true;
  }
  return false;
}

Json action(std::string_view title, std::string_view kind, std::string_view uri, Json edits) {
  return Json{{"title", title},
              {"kind", kind},
              {"edit", {{"changes", {{std::string(uri), std::move(edits)}}}}}};
}

}  // namespace

Json code_actions(std::string_view uri, const LineTable& lines, Encoding encoding,
                  const Schema* schema, const Json* only) {
  Json actions = Json::array();
  const std::string_view text = lines.text();
  if (schema != nullptr && wanted("quickfix", only)) {
    const auto present = keys_of(lines);
    // New lines end the way the file's first line does.
    const bool crlf =
        text.find("\r\n") != std::string_view::npos && text.find("\r\n") + 1 == text.find('\n');
    // crlf holds only when the first line feed directly follows a carriage return; a file with no
    // line feed gets "\n".
    const std::string_view newline = crlf ? "\r\n" : "\n";
    std::string inserted;
    for (const SchemaEntry& entry : schema->entries()) {
      if (present.contains(entry.key)) continue;
      inserted.append(entry.key).append("=").append(newline);
    }
    if (!inserted.empty()) {
      // Without this, when the last line has no line ending, the first added key would join that
      // line's text.
      if (!text.empty() && text.back() != '\n') inserted.insert(0, newline);
      // The range starts and ends at the end of the text, so the edit is a pure insertion.
      actions.push_back(
          action("Add the missing keys", "quickfix", uri,
                 Json::array({Json{{"range", range(lines, text.size(), text.size(), encoding)},
                                   {"newText", inserted}}})));
    }
  }
  if (wanted("source", only)) {
    auto edits = format_edits(lines, encoding);
    // No format action is offered when the text does not parse or is already formatted.
    if (edits && !edits->empty()) {
      actions.push_back(action("Format the file", "source", uri, std::move(*edits)));
    }
  }
  return actions;
}

}  // namespace varsmith::lsp
