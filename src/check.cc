#include "check.h"

#include <algorithm>
#include <optional>

#include "casemap.h"
#include "parallel.h"

namespace varsmith {

bool fits_int(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return false;
  // The magnitude may reach 2^63 for a negative value; leading zeros add nothing.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  return true;
}

bool fits_bool(std::string_view value) {
  // Lower-casing maps every character to at least one, so a value of more
  // than five characters can never become "false"; such values need no copy.
  std::size_t characters = 0;
  for (unsigned char byte : value) {
    if ((byte & 0xC0) != 0x80 && ++characters > 5) return false;
  }
  std::string lower = to_lower(value);
  return lower == "true" || lower == "false";
}

bool fits(ValueType type, std::string_view value) {
  switch (type) {
    case ValueType::String:
      return true;
    case ValueType::Int:
      return fits_int(value);
    case ValueType::Bool:
      return fits_bool(value);
  }
  return true;
}

namespace {

using SchemaIterator = std::vector<SchemaEntry>::const_iterator;

// Validates the required keys [required, required_end) against the pairs
// [given, given_end), appending to `report`'s lists in key order.
void validate_range(SchemaIterator required, SchemaIterator required_end,
                    EnvValues::const_iterator given, EnvValues::const_iterator given_end,
                    CheckReport& report) {
  // Both sides are in key order, so one merge walk fills all three lists
  // already sorted, in time linear in the two sizes.
  while (required != required_end || given != given_end) {
    // One comparison per step: negative, the required key comes first.
    int order = required == required_end ? 1
                : given == given_end     ? -1
                                         : required->key.compare(given->key);
    // The schema's keys lie in file order, scattered in key order.
    constexpr std::ptrdiff_t kAhead = 32;
    if (required_end - required > kAhead) __builtin_prefetch(required[kAhead].key.data());
    if (order < 0) {
      report.missing_keys.push_back(required->key);
      ++required;
    } else if (order > 0) {
      report.extra_keys.push_back(given->key);
      ++given;
    } else {
      if (!fits(required->type, given->value)) {
        report.invalid_values.push_back({required->key, required->type, given->value});
      }
      ++required;
      ++given;
    }
  }
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

CheckReport validate(const Schema& schema, const EnvFile& env) {
  CheckReport report;
  const std::vector<SchemaEntry>& required = schema.entries;
  const EnvValues& given = env.values;
  // Many keys are walked in two halves at once, split at the schema's middle
  // key; the halves' lists are joined in key order.
  if (required.size() + given.size() < kParallelPairs || required.empty()) {
    validate_range(required.begin(), required.end(), given.begin(), given.end(), report);
    return report;
  }
  auto required_middle = required.begin() + static_cast<std::ptrdiff_t>(required.size() / 2);
  auto given_middle =
      std::lower_bound(given.begin(), given.end(), required_middle->key,
                       [](const KeyValue& kv, std::string_view key) { return kv.key < key; });
  CheckReport upper;
  run_both(
      true,
      [&] {
        validate_range(required.begin(), required_middle, given.begin(), given_middle, report);
      },
      [&] { validate_range(required_middle, required.end(), given_middle, given.end(), upper); });
  append(report.missing_keys, upper.missing_keys);
  append(report.invalid_values, upper.invalid_values);
  append(report.extra_keys, upper.extra_keys);
  return report;
}

namespace {

// Appends the report lines [from, to) to `out`, counting the lines of the
// three lists as one list: missing keys, invalid values, extra keys.
void render_lines(const CheckReport& report, std::size_t from, std::size_t to, std::string& out) {
  const std::size_t missing = report.missing_keys.size();
  const std::size_t errors = report.error_count();
  for (std::size_t i = from; i < to && i < missing; ++i) {
    out.append("error: missing required key: ").append(report.missing_keys[i]).push_back('\n');
  }
  for (std::size_t i = std::max(from, missing); i < to && i < errors; ++i) {
    const InvalidValue& invalid = report.invalid_values[i - missing];
    out.append("error: key '")
        .append(invalid.key)
        .append("' has invalid value '")
        .append(invalid.value)
        .append("' (expected ")
        .append(description(invalid.expected))
        .append(")\n");
  }
  for (std::size_t i = std::max(from, errors); i < to; ++i) {
    out.append("warning: extra key not in schema: ")
        .append(report.extra_keys[i - errors])
        .push_back('\n');
  }
}

void render_verdict(const CheckReport& report, std::string& out) {
  if (report.error_count() != 0) {
    out.append("\u2717 validation failed with ")
        .append(std::to_string(report.error_count()))
        .append(" error(s)\n");
  } else if (!report.extra_keys.empty()) {
    out.append("\u2713 validation passed with ")
        .append(std::to_string(report.extra_keys.size()))
        .append(" warning(s)\n");
  } else {
    out.append("\u2713 validation passed\n");
  }
}

}  // namespace

ReportText render_report_in_pieces(const CheckReport& report) {
  ReportText text;
  const std::size_t lines = report.error_count() + report.extra_keys.size();
  const std::size_t middle = lines < kParallelPairs ? lines : lines / 2;
  run_both(
      middle < lines, [&] { render_lines(report, 0, middle, text.first); },
      [&] {
        render_lines(report, middle, lines, text.second);
        render_verdict(report, text.second);
      });
  return text;
}

std::string render_report(const CheckReport& report) {
  ReportText text = render_report_in_pieces(report);
  return text.first.append(text.second);
}

std::expected<bool, AppError> run_check(const std::string& schema_path, const std::string& envfile,
                                        StdStream& out) {
  // The schema comes first: a bad schema is reported even when the env file
  // is missing or malformed. A large regular env file is parsed while the
  // schema loads; anything else is opened only once the schema has loaded.
  std::optional<std::expected<EnvFile, EnvParseError>> env;
  auto parse_env = [&] { env = parse_env_file(envfile, EnvViews::ValuesOnly); };
  const bool together = regular_file_size(envfile) >= kParallelBytes;
  auto schema = load_schema(schema_path, together ? parse_env : std::function<void()>());
  if (!schema) return std::unexpected(std::move(schema.error()));
  if (!together) parse_env();
  if (!*env) return std::unexpected(CheckError{CheckEnvFileFailed{std::move(env->error())}});
  CheckReport report = validate(*schema, **env);
  const ReportText text = render_report_in_pieces(report);
  out.write(text.first);
  out.write(text.second);
  return report.passed();
}

}  // namespace varsmith
