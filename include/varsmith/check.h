// Validation of an env file against a schema, and the report of missing
// keys, invalid values and extra keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varsmith/parser.h"
#include "varsmith/schema.h"

namespace varsmith {

/// A required key whose value does not fit its type.
struct InvalidValue {
  std::string_view key;
  ValueType expected;
  std::string_view value;
};

/// The outcome of comparing a schema with an env file; every list is in key
/// order, and every view points into the schema or the env file compared.
struct CheckReport {
  std::vector<std::string_view> missing_keys;
  std::vector<InvalidValue> invalid_values;
  std::vector<std::string_view> extra_keys;

  std::size_t error_count() const { return missing_keys.size() + invalid_values.size(); }
  bool passed() const { return error_count() == 0; }
};

/// True for an optional sign and ASCII digits within the signed 64-bit range
/// (leading zeros allowed).
bool fits_int(std::string_view value);

/// True when the value lower-cases to "true" or "false".
bool fits_bool(std::string_view value);

/// Whether `value` is a value of `type`; any text is a String.
bool fits(ValueType type, std::string_view value);

/// Compares the required keys of `schema` with the `values` of `env`.
CheckReport validate(const Schema& schema, const EnvFile& env);

/// Compares the required keys of `schema` with `values`, in key order.
CheckReport validate(const Schema& schema, const EnvValues& values);

/// The report lines: missing keys, invalid values, extra keys, then the verdict.
std::string render_report(const CheckReport& report);

}  // namespace varsmith
