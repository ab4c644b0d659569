#include "core/yaml_scalar.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace varsmith {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The magnitude of `digits` in `base`, or nothing when a character is no
// digit of the base, there is none, or the value needs more than 64 bits.
std::optional<std::uint64_t> unsigned_value(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<unsigned>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  return value;
}

// Core schema integers: [-+]?[0-9]+, 0o[0-7]+ and 0x[0-9a-fA-F]+, written
// back in decimal; nothing when the text is no integer or leaves 64 bits.
std::optional<std::string> integer_text(std::string_view text) {
  if (text.starts_with("0o") || text.starts_with("0x")) {
    auto value = unsigned_value(text.substr(2), text[1] == 'o' ? 8 : 16);
    if (!value) return std::nullopt;
    return std::to_string(*value);
  }
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  auto magnitude = unsigned_value(text, 10);
  if (!magnitude) return std::nullopt;
  if (!negative || *magnitude == 0) return std::to_string(*magnitude);
  if (*magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  std::string signed_text = "-";  // not "-" + ...: g++ 12 warns falsely on that
  return signed_text.append(std::to_string(*magnitude));
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
  std::size_t i = 0, n = text.size();
  auto digits = [&] {
    std::size_t start = i;
    while (i < n && is_digit(text[i])) ++i;
    return i - start;
  };
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < n && text[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// The shortest decimal that reads back as `value`, never in exponent form,
// and with a decimal point so that it reads as floating point.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];  // the longest fixed form of a double is about 330 characters
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text.append(".0");
  return text;
}

std::optional<std::string> floating_text(std::string_view text) {
  std::string_view unsigned_text = text;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    unsigned_text.remove_prefix(1);
  }
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    return negative ? "-inf" : "inf";
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return "NaN";
  if (!is_core_float(text)) return std::nullopt;
  // strtod rounds correctly and saturates to infinity or zero out of range;
  // the program never changes the C locale, so the point is ".".
  std::string terminated(text);
  return float_text(std::strtod(terminated.c_str(), nullptr));
}

}  // namespace

std::string describe_scalar(std::string_view text, bool plain) {
  if (plain) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
      return "unit value";
    }
    if (text == "true" || text == "True" || text == "TRUE") return "boolean `true`";
    if (text == "false" || text == "False" || text == "FALSE") return "boolean `false`";
    if (auto integer = integer_text(text)) return "integer `" + *integer + "`";
    if (auto floating = floating_text(text)) return "floating point `" + *floating + "`";
  }
  std::string description = "string \"";
  description.append(text).append("\"");
  return description;
}

}  // namespace varsmith
