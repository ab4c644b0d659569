/*
 * Converts between UTF-16 and UTF-8 by hand so that a lone surrogate survives the round trip.
 * utf8_of joins surrogate pairs into code points and passes each unpaired unit to a policy that
 * either keeps it or replaces it. to_wide decodes UTF-8 back, splitting code points above U+FFFF
 * into pairs and letting a three-byte surrogate encoding stand as its own unit.
 */
#include "os/wide_text.h"

#include <cstdint>

namespace varsmith {
namespace {

// Encodes any value up to 0x10FFFF, surrogates included, without checking it: for example, 0xD800
// becomes ED A0 80.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high_surrogate(std::uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(std::uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The code points of `text`, a lone surrogate as `lone` gives it.
template <class Lone>
std::string utf8_of(std::wstring_view text, Lone lone) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t u = static_cast<std::uint16_t>(text[i]);
    if (is_high_surrogate(u) && i + 1 < text.size() &&
        is_low_surrogate(static_cast<std::uint16_t>(text[i + 1]))) {
      std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      u = lone(u);
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  return utf8_of(text, [](std::uint32_t u) { return u; });
}

std::string to_utf8_shown(std::wstring_view text) {
  return utf8_of(text, [](std::uint32_t) { return std::uint32_t{0xFFFD}; });
}

std::optional<std::wstring> to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    std::uint32_t lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // The mask keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length; for example, C0 80 decodes to 0, which is below 0x80 and refused, so each
    // unit has only one encoding.
    if (c < kSmallest[length] || c > 0x10FFFF) return std::nullopt;  // overlong or too large
    // Splitting here is the inverse of the join in utf8_of.
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);  // a surrogate stands for itself
    }
    i += length;
  }
  return out;
}

}  // namespace varsmith
