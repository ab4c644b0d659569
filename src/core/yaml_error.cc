#include "core/yaml_error.h"

#include <string>

namespace varsmith {
namespace {

// A mark at line 0, column 0 is also what libyaml leaves for errors that
// carry no position, so it is never shown as a location.
bool has_location(YamlMark mark) {
  return mark.line != 0 || mark.column != 0;
}

void append_location(std::string& out, YamlMark mark) {
  out.append(" at line ")
      .append(std::to_string(mark.line + 1))
      .append(" column ")
      .append(std::to_string(mark.column + 1));
}

}  // namespace

YamlError syntax_error(const YamlSyntaxError& error) {
  std::string text(error.problem.value_or(error.stage));
  if (has_location(error.problem_mark)) {
    append_location(text, error.problem_mark);
  } else if (error.problem_offset != 0) {
    text.append(" at position ").append(std::to_string(error.problem_offset));
  }
  if (error.context) {
    text.append(", ").append(*error.context);
    // The context's location is added only when it differs from the problem's, so one place is
    // never printed twice.
    bool same_place = error.context_mark.line == error.problem_mark.line &&
                      error.context_mark.column == error.problem_mark.column;
    if (has_location(error.context_mark) && !same_place) append_location(text, error.context_mark);
  }
  return {std::move(text)};
}

YamlError structural_error(std::optional<std::string_view> path, std::string_view found,
                           std::string_view expected, YamlMark at) {
  std::string text;
  if (path) text.append(*path).append(": ");
  text.append("invalid type: ").append(found).append(", expected ").append(expected);
  if (has_location(at)) append_location(text, at);
  return {std::move(text)};
}

YamlError unknown_anchor(YamlMark at) {
  std::string text = "unknown anchor";
  if (has_location(at)) append_location(text, at);
  return {std::move(text)};
}

YamlError more_than_one_document() {
  return {"deserializing from YAML containing more than one document is not supported"};
}

}  // namespace varsmith
