#include "diagnostics.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "json_text.h"
#include "parser.h"
#include "text.h"

namespace varsmith::lsp {
namespace {

enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

// Pieces joined in one buffer (which also spares g++ 12 a false -Wrestrict).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

// Appends Diagnostic objects to a JSON array's text.
class Writer {
 public:
  Writer(const LineTable& lines, Encoding encoding) : lines_(lines), encoding_(encoding) {
    out_.push_back('[');
  }

  void add(std::size_t from, std::size_t to, Severity severity, std::string_view message,
           bool unnecessary = false) {
    if (out_.size() > 1) out_.push_back(',');
    out_.append("{\"range\":{\"start\":");
    position(from);
    out_.append(",\"end\":");
    position(to);
    out_.append("},\"severity\":");
    append_json_number(out_, static_cast<int>(severity));
    out_.append(",\"source\":\"varsmith\",\"message\":");
    append_json_string(out_, message);
    // The earlier line of a repeated key has no effect, which editors show faded.
    if (unnecessary) out_.append(",\"tags\":[1]");
    out_.push_back('}');
  }

  void add_line(std::size_t line, Severity severity, std::string_view message) {
    add(lines_.start(line), lines_.end(line), severity, message);
  }

  std::string finish() {
    out_.push_back(']');
    return std::move(out_);
  }

 private:
  void position(std::size_t offset) {
    const Position at = lines_.position(offset, encoding_);
    out_.append("{\"line\":");
    append_json_number(out_, at.line);
    out_.append(",\"character\":");
    append_json_number(out_, at.character);
    out_.push_back('}');
  }

  const LineTable& lines_;
  Encoding encoding_;
  std::string out_;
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

std::string parse_failure(const LineTable& lines, Encoding encoding, const EnvParseError& error) {
  std::size_t line = 0;
  if (const auto* invalid = std::get_if<InvalidLine>(&error)) {
    line = static_cast<std::size_t>(invalid->line - 1);
  } else if (const auto bad = first_invalid_utf8(lines.text())) {
    line = lines.line_of(*bad);
  }
  if (line >= lines.line_count()) line = lines.line_count() - 1;
  Writer writer(lines, encoding);
  writer.add_line(line, Severity::Error, message(error));
  return writer.finish();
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

std::string diagnose(const LineTable& lines, Encoding encoding, const LoadedSchema* schema) {
  const std::string_view text = lines.text();
  auto parsed = parse_env_text(std::string(text));
  if (!parsed) return parse_failure(lines, encoding, parsed.error());
  const EnvFile& env = *parsed;
  const std::string_view base = *env.text;

  // Every line is one entry, so an entry's index is its line.
  std::unordered_map<std::string_view, std::size_t> last_line;
  last_line.reserve(env.entries.size());
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    if (const auto* pair = std::get_if<KeyValue>(&env.entries[line])) last_line[pair->key] = line;
  }
  const auto key_offsets = [&](std::size_t line) {
    return offsets(std::get<KeyValue>(env.entries[line]).key, base, lines.start(line));
  };

  Writer writer(lines, encoding);
  if (schema != nullptr && !schema->has_value()) {
    writer.add_line(0, Severity::Error, schema->error());
  } else if (schema != nullptr) {
    const CheckReport report = validate(**schema, env);
    for (const std::string_view key : report.missing_keys) {
      writer.add_line(0, Severity::Error, join({"missing required key: ", key}));
    }
    for (const InvalidValue& invalid : report.invalid_values) {
      const std::size_t line = last_line.at(invalid.key);
      const auto [from, to] =
          offsets(std::get<KeyValue>(env.entries[line]).value, base, lines.end(line));
      writer.add(from, to, Severity::Error,
                 join({"key '", invalid.key, "' has invalid value '", invalid.value,
                       "' (expected ", description(invalid.expected), ")"}));
    }
    for (const std::string_view key : report.extra_keys) {
      const auto [from, to] = key_offsets(last_line.at(key));
      writer.add(from, to, Severity::Warning, join({"extra key not in schema: ", key}));
    }
  }
  for (std::size_t line = 0; line < env.entries.size(); ++line) {
    const auto* pair = std::get_if<KeyValue>(&env.entries[line]);
    if (pair == nullptr) continue;
    const std::size_t last = last_line.at(pair->key);
    if (last == line) continue;
    const auto [from, to] = key_offsets(line);
    writer.add(from, to, Severity::Hint,
               join({"'", pair->key, "' is set again on line ", std::to_string(last + 1),
                     "; the last value counts"}),
               true);
  }
  return writer.finish();
}

}  // namespace varsmith::lsp
