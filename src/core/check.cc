#include "varsmith/check.h"

#include <cstdint>
#include <utility>

#include "core/casemap.h"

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
  const std::string lowered = to_lower(value);
  return lowered == "true" || lowered == "false";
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

CheckReport validate(const Schema& schema, const EnvFile& env) {
  return validate(schema, env.values);
}

CheckReport validate(const Schema& schema, const EnvValues& values) {
  CheckReport report;
  const std::vector<SchemaEntry>& required = schema.entries();
  // Both sides are in key order, so one merge walk fills all three lists
  // already sorted, in time linear in the two sizes.
  std::size_t next = 0;  // the first required key not yet matched or missing
  for (const auto& given : values) {
    // Required keys below the given one are not in the env file. One
    // three-way comparison a step: the keys' texts lie far apart in memory.
    int order = 1;  // of the required key at `next` against the given one
    while (next < required.size()) {
      order = required[next].key.compare(given.key);
      if (order >= 0) break;
      report.missing_keys.push_back(required[next].key);
      ++next;
    }
    if (next == required.size() || order != 0) {
      report.extra_keys.push_back(given.key);
      continue;
    }
    if (!fits(required[next].type, given.value)) {
      report.invalid_values.push_back({required[next].key, required[next].type, given.value});
    }
    ++next;
  }
  for (; next < required.size(); ++next) report.missing_keys.push_back(required[next].key);
  return report;
}

namespace {

// Writes the report lines to `out`, anything with write(std::string_view):
// missing keys, invalid values, extra keys, then the verdict.
template <class Out>
void write_report(const CheckReport& report, Out& out) {
  for (std::string_view key : report.missing_keys) {
    out.write("error: missing required key: ");
    out.write(key);
    out.write("\n");
  }
  for (const InvalidValue& invalid : report.invalid_values) {
    out.write("error: key '");
    out.write(invalid.key);
    out.write("' has invalid value '");
    out.write(invalid.value);
    out.write("' (expected ");
    out.write(description(invalid.expected));
    out.write(")\n");
  }
  for (std::string_view key : report.extra_keys) {
    out.write("warning: extra key not in schema: ");
    out.write(key);
    out.write("\n");
  }
  if (report.error_count() != 0) {
    out.write("\u2717 validation failed with ");
    out.write(std::to_string(report.error_count()));
    out.write(" error(s)\n");
  } else if (!report.extra_keys.empty()) {
    out.write("\u2713 validation passed with ");
    out.write(std::to_string(report.extra_keys.size()));
    out.write(" warning(s)\n");
  } else {
    out.write("\u2713 validation passed\n");
  }
}

struct TextOut {
  std::string text;
  void write(std::string_view piece) { text.append(piece); }
};

}  // namespace

std::string render_report(const CheckReport& report) {
  TextOut out;
  write_report(report, out);
  return std::move(out.text);
}

}  // namespace varsmith
