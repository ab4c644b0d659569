#include "diagnostics.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "parser.h"
#include "text.h"

namespace varsmith::lsp {
namespace {

enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };
constexpr int kTagUnnecessary = 1;

// Pieces joined in one buffer (which also spares g++ 12 a false -Wrestrict).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

Json diagnostic(Json range, Severity severity, std::string message) {
  return Json{{"range", std::move(range)},
              {"severity", static_cast<int>(severity)},
              {"source", "varsmith"},
              {"message", std::move(message)}};
}

Json whole_line(const LineTable& lines, std::size_t line, Encoding encoding) {
  return range(lines, lines.start(line), lines.end(line), encoding);
}

// The bytes of `view`, a view into `base`, as offsets; a view outside
// `base` (an empty value may point anywhere) falls back to `fallback`.
std::pair<std::size_t, std::size_t> offsets(std::string_view view, std::string_view base,
                                            std::size_t fallback) {
  const auto* begin = base.data();
  const auto* at = view.data();
  if (at == nullptr || at < begin || at > begin + base.size() ||
      view.size() > static_cast<std::size_t>(begin + base.size() - at)) {
    return {fallback, fallback};
  }
  const auto from = static_cast<std::size_t>(at - begin);
  return {from, from + view.size()};
}

Json parse_failure(const LineTable& lines, Encoding encoding, const EnvParseError& error) {
  std::size_t line = 0;
  if (const auto* invalid = std::get_if<InvalidLine>(&error)) {
    line = static_cast<std::size_t>(invalid->line - 1);
  } else if (const auto bad = first_invalid_utf8(lines.text())) {
    line = lines.line_of(*bad);
  }
  if (line >= lines.line_count()) line = lines.line_count() - 1;
  return Json::array({diagnostic(whole_line(lines, line, encoding), Severity::Error,
                                 message(error))});
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

Json diagnose(const LineTable& lines, Encoding encoding, const LoadedSchema* schema) {
  const std::string_view text = lines.text();
  auto parsed = parse_env_text(std::string(text));
  if (!parsed) return parse_failure(lines, encoding, parsed.error());
  const EnvFile& env = *parsed;
  const std::string_view base = *env.text;

  // Every line is one entry, so an entry's index is its line.
  std::unordered_map<std::string_view, std::size_t> last_line;
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    if (const auto* pair = std::get_if<KeyValue>(&env.entries[line])) last_line[pair->key] = line;
  }
  const auto key_range = [&](std::size_t line) {
    const auto& pair = std::get<KeyValue>(env.entries[line]);
    const auto [from, to] = offsets(pair.key, base, lines.start(line));
    return range(lines, from, to, encoding);
  };

  Json result = Json::array();
  if (schema != nullptr && !schema->has_value()) {
    result.push_back(
        diagnostic(whole_line(lines, 0, encoding), Severity::Error, message(schema->error())));
  } else if (schema != nullptr) {
    const CheckReport report = validate(**schema, env);
    for (const std::string_view key : report.missing_keys) {
      result.push_back(diagnostic(whole_line(lines, 0, encoding), Severity::Error,
                                  join({"missing required key: ", key})));
    }
    for (const InvalidValue& invalid : report.invalid_values) {
      const std::size_t line = last_line.at(invalid.key);
      const auto& pair = std::get<KeyValue>(env.entries[line]);
      const auto [from, to] = offsets(pair.value, base, lines.end(line));
      result.push_back(diagnostic(range(lines, from, to, encoding), Severity::Error,
                                  join({"key '", invalid.key, "' has invalid value '", invalid.value,
                                        "' (expected ", description(invalid.expected), ")"})));
    }
    for (const std::string_view key : report.extra_keys) {
      result.push_back(diagnostic(key_range(last_line.at(key)), Severity::Warning,
                                  join({"extra key not in schema: ", key})));
    }
  }
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    const auto* pair = std::get_if<KeyValue>(&env.entries[line]);
    if (pair == nullptr) continue;
    const std::size_t last = last_line.at(pair->key);
    if (last == line) continue;
    Json hint = diagnostic(key_range(line), Severity::Hint,
                           join({"'", pair->key, "' is set again on line ",
                                 std::to_string(last + 1), "; the last value counts"}));
    hint["tags"] = Json::array({kTagUnnecessary});
    result.push_back(std::move(hint));
  }
  return result;
}

}  // namespace varsmith::lsp
