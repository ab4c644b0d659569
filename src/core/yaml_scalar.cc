#include "core/yaml_scalar.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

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

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define VARSMITH_FLOAT_FROM_CHARS 1
// Whether the value of a core float text out of the range of a double is
// too large (else it is too small): where its first significant digit
// stands, as a power of ten, plus its exponent.
bool is_too_large(std::string_view text) {
  std::size_t i = text.find_first_not_of("+-");
  if (i == std::string_view::npos) i = 0;
  std::int64_t place = -1;
  const std::size_t point = text.find('.', i);
  const std::size_t exponent_at = text.find_first_of("eE", i);
  const std::size_t digits_end = std::min(point, exponent_at);
  const std::size_t first_digit = text.find_first_not_of('0', i);
  if (first_digit < digits_end && first_digit < text.size()) {
    place = static_cast<std::int64_t>(std::min(digits_end, text.size()) - first_digit) - 1;
  } else if (point != std::string_view::npos) {
    const std::size_t significant = text.find_first_not_of('0', point + 1);
    place = -static_cast<std::int64_t>(std::min({significant, exponent_at, text.size()}) - point);
  }
  if (exponent_at == std::string_view::npos) return place > 0;
  std::string_view exponent = text.substr(exponent_at + 1);
  const bool negative = exponent.starts_with('-');
  if (exponent.starts_with('+') || negative) exponent.remove_prefix(1);
  std::int64_t magnitude = 0;
  auto [end, ec] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
  (void)end;
  // An exponent beyond 64 bits decides alone.
  if (ec != std::errc()) return !negative;
  return negative ? place > magnitude : place > -magnitude;
}
#endif

// The double nearest to a core float text, read the same under every locale:
// by std::from_chars where the standard library has it for floating point,
// else by strtod with the text's point changed to the point of the locale
// strtod reads in. Out of range, it is infinity or zero, with its sign.
double float_value(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (text.starts_with('+') || negative) text.remove_prefix(1);
#ifdef VARSMITH_FLOAT_FROM_CHARS
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    value = is_too_large(text) ? std::numeric_limits<double>::infinity() : 0.0;
  }
#else
  std::string local(text);
  const char* point = std::localeconv()->decimal_point;
  if (const std::size_t at = local.find('.'); at != std::string::npos && point != nullptr) {
    local.replace(at, 1, point);
  }
  double value = std::strtod(local.c_str(), nullptr);
#endif
  return negative ? -value : value;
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
  return float_text(float_value(text));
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
