#include "diagnostics.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <varsmith/check.h>
#include <varsmith/parser.h>
#include "core/text.h"
#include "json_text.h"

namespace varsmith::lsp {
namespace {

enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

// Appends Diagnostic objects to a JSON array's text.
class Writer {
 public:
  Writer(std::string& out, const LineTable& lines, Encoding encoding)
      : lines_(lines), encoding_(encoding), out_(out), start_(out.size()) {
    out_.push_back('[');
  }

  /// A diagnostic on the bytes [from, to) whose message is the pieces joined.
  void add(std::size_t from, std::size_t to, Severity severity,
           std::initializer_list<std::string_view> message, bool unnecessary = false) {
    if (out_.size() > start_ + 1) out_.push_back(',');
    out_.append("{\"range\":");
    range(from, to);
    out_.append(",\"severity\":");
    out_.push_back(static_cast<char>('0' + static_cast<int>(severity)));
    out_.append(",\"source\":\"varsmith\",\"message\":\"");
    for (const std::string_view piece : message) append_json_string_content(out_, piece);
    out_.push_back('"');
    // The earlier line of a repeated key has no effect, which editors show faded.
    if (unnecessary) out_.append(",\"tags\":[1]");
    out_.push_back('}');
  }

  void add_line(std::size_t line, Severity severity,
                std::initializer_list<std::string_view> message) {
    add(lines_.start(line), lines_.end(line), severity, message);
  }

  void finish() { out_.push_back(']'); }

 private:
  void position(std::size_t line, std::size_t character) {
    out_.append("{\"line\":");
    append_json_number(out_, static_cast<std::int64_t>(line));
    out_.append(",\"character\":");
    append_json_number(out_, static_cast<std::int64_t>(character));
    out_.push_back('}');
  }

  // Most ranges lie within one line, whose start is then looked up once.
  void range(std::size_t from, std::size_t to) {
    const std::string_view text = lines_.text();
    const std::size_t line = lines_.line_of(from);
    const std::size_t start = lines_.start(line);
    const std::size_t first = units(text.substr(start, from - start), encoding_);
    out_.append("{\"start\":");
    position(line, first);
    out_.append(",\"end\":");
    if (to <= lines_.end(line)) {
      position(line, first + units(text.substr(from, to - from), encoding_));
    } else {
      const Position end = lines_.position(to, encoding_);
      position(end.line, end.character);
    }
    out_.push_back('}');
  }

  const LineTable& lines_;
  Encoding encoding_;
  std::string& out_;
  std::size_t start_;
};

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

void parse_failure(std::string& out, const LineTable& lines, Encoding encoding,
                   const EnvParseError& error) {
  // The parser counts lines at line feeds; the range covers its line, which
  // a lone carriage return may split in two for the client.
  const std::string_view text = lines.text();
  std::size_t from = 0, to = 0;
  if (const auto* invalid = std::get_if<InvalidLine>(&error)) {
    from = line_start(text, static_cast<std::size_t>(invalid->line - 1));
    to = from + invalid->content.size();
  } else {
    const std::size_t line = lines.line_of(first_invalid_utf8(text).value_or(0));
    from = lines.start(line);
    to = lines.end(line);
  }
  Writer writer(out, lines, encoding);
  writer.add(std::min(from, text.size()), std::min(to, text.size()), Severity::Error,
             {message(error)});
  writer.finish();
}

// A hint on every line whose key a later line sets again. Every line is one
// entry, so an entry's index is its line.
void hint_repeated_keys(Writer& writer, const EnvFile& env) {
  std::size_t pairs = 0;
  for (const EnvEntry& entry : env.entries) pairs += std::holds_alternative<KeyValue>(entry);
  if (pairs == env.values.size()) return;
  std::unordered_map<std::string_view, std::size_t> last_line;
  last_line.reserve(pairs);
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    if (const auto* pair = std::get_if<KeyValue>(&env.entries[line])) last_line[pair->key] = line;
  }
  const std::string_view base = *env.text;
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    const auto* pair = std::get_if<KeyValue>(&env.entries[line]);
    if (pair == nullptr) continue;
    const std::size_t last = last_line.at(pair->key);
    if (last == line) continue;
    const auto [from, to] = offsets(pair->key, base, 0);
    const std::string number = std::to_string(last + 1);
    writer.add(from, to, Severity::Hint,
               {"'", pair->key, "' is set again on line ", number, "; the last value counts"},
               true);
  }
}

}  // namespace

void diagnose(std::string& out, const LineTable& lines, Encoding encoding,
              const SchemaLookup* schema) {
  const std::string_view text = lines.text();
  auto parsed = parse_env_text(std::string(text));
  if (!parsed) return parse_failure(out, lines, encoding, parsed.error());
  const EnvFile& env = *parsed;
  // The report's views point into the file's text, at the line whose value
  // counts.
  const auto at = [&](std::string_view view) { return offsets(view, *env.text, text.size()); };

  Writer writer(out, lines, encoding);
  if (schema != nullptr && schema->schema == nullptr) {
    writer.add_line(std::min(schema->line, lines.line_count() - 1), Severity::Error,
                    {schema->error});
  } else if (schema != nullptr) {
    const CheckReport report = validate(*schema->schema, env);
    for (const std::string_view key : report.missing_keys) {
      writer.add_line(0, Severity::Error, {"missing required key: ", key});
    }
    for (const InvalidValue& invalid : report.invalid_values) {
      const auto [from, to] = at(invalid.value);
      writer.add(from, to, Severity::Error,
                 {"key '", invalid.key, "' has invalid value '", invalid.value, "' (expected ",
                  description(invalid.expected), ")"});
    }
    for (const std::string_view key : report.extra_keys) {
      const auto [from, to] = at(key);
      writer.add(from, to, Severity::Warning, {"extra key not in schema: ", key});
    }
  }
  hint_repeated_keys(writer, env);
  writer.finish();
}

}  // namespace varsmith::lsp
