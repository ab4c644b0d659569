/*
 * Checks, steps through, repairs and trims UTF-8 text, and finds lines by their line feeds.
 * valid_sequence_length is the one decoder of a single well-formed sequence: is_valid_utf8,
 * utf8_sequence_length (and through it first_invalid_utf8) and to_utf8_lossy all advance by the
 * lengths it gives. When it gives 0, the lossy conversion skips ahead by maximal_subpart_length
 * instead. trim strips from both ends with space_at_start and space_at_end, which match each
 * White_Space character by its encoded bytes.
 */
#include "core/text.h"

#include <cstdint>
#include <cstring>

namespace varsmith {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t valid_sequence_length(const unsigned char* s, std::size_t available) {
  unsigned char b0 = s[0];
  if (b0 < 0x80) return 1;
  // Bytes 0x80..0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong two-byte
  // forms.
  if (b0 < 0xC2) return 0;
  auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    return i < available && s[i] >= lo && s[i] <= hi;
  };
  if (b0 < 0xE0) return cont(1, 0x80, 0xBF) ? 2 : 0;
  // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and code
  // points above U+10FFFF (F4). For example, E0 80 fails because 0x80 is below 0xA0.
  if (b0 < 0xF0) {
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 < 0xF5) {
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  // Bytes F5..FF never begin a sequence.
  return 0;
}

// Length of the maximal prefix of an ill-formed sequence (at least 1), so that
// lossy conversion emits one U+FFFD per maximal subpart.
std::size_t maximal_subpart_length(const unsigned char* s, std::size_t available) {
  unsigned char b0 = s[0];
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 < 0xE0) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Only the second byte is held to the lead's narrowed range. Counting stops at the first byte
  // that does not fit, so F0 90 41 gives 2: one U+FFFD replaces F0 90, and 'A' is then kept.
  std::size_t i = 1;
  if (i < available && s[i] >= lo && s[i] <= hi) {
    ++i;
    while (i < need && i < available && s[i] >= 0x80 && s[i] <= 0xBF) ++i;
  }
  return i;
}

// Byte length of the White_Space character at `s`, or 0.
std::size_t space_at_start(const unsigned char* s, std::size_t n) {
  unsigned char b = s[0];
  // 0x09..0x0D are tab, line feed, vertical tab, form feed and carriage return.
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b == 0xC2 && n >= 2 && (s[1] == 0x85 || s[1] == 0xA0)) return 2;
  if (n >= 3) {
    if (b == 0xE1 && s[1] == 0x9A && s[2] == 0x80) return 3;  // U+1680
    if (b == 0xE2 && s[1] == 0x80) {
      unsigned char c = s[2];
      // E2 80 80..8A encodes U+2000..U+200A, and A8, A9 and AF encode U+2028, U+2029 and U+202F.
      if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    if (b == 0xE2 && s[1] == 0x81 && s[2] == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && s[1] == 0x80 && s[2] == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Byte length of the White_Space character that ends at `end`, or 0.
std::size_t space_at_end(const unsigned char* begin, const unsigned char* end) {
  std::size_t n = end - begin;
  unsigned char last = end[-1];
  // In valid UTF-8 an ASCII last byte can only be a whole character, so no longer match is tried.
  if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (n >= 2 && end[-2] == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (n >= 3 && space_at_start(end - 3, 3) == 3) return 3;
  return 0;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  return valid_sequence_length(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                               bytes.size() - at);
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

// Skips `index` line feeds. In "a\nb", index 1 gives 2, and index 2 finds no second feed and gives
// 3.
std::size_t line_start(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0; --index) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) return text.size();
    at = feed + 1;
  }
  return at;
}

std::size_t count_lines(std::string_view text) {
  // One search a line, which skips a line at a time, not a test of every byte.
  std::size_t feeds = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    ++feeds;
  }
  // "a\nb" gives 2, "a\n" gives 1 and "" gives 0.
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      // memcpy reads the word without needing it to be aligned. The mask tests each byte's high
      // bit.
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    // The ASCII bytes in front of the non-ASCII one in the word that stopped the skip are passed
    // one at a time here.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = valid_sequence_length(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  // Most texts start and end with a printable ASCII byte, which is never space.
  auto printable = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte < 0x7F;
  };
  // A printable ASCII byte at each end means there is nothing to strip, so the view is returned as
  // it is.
  if (text.empty() || (printable(text.front()) && printable(text.back()))) return text;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  while (begin < end) {
    std::size_t len = space_at_start(begin, end - begin);
    if (len == 0) break;
    begin += len;
  }
  // Stopping at `begin` makes an all-space text an empty view.
  while (end > begin) {
    std::size_t len = space_at_end(begin, end);
    if (len == 0) break;
    end -= len;
  }
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

std::string to_utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::string out;
  // Valid input copies byte for byte, and each replacement can only make the output longer.
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    std::size_t len = valid_sequence_length(s + i, n - i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // The step is always at least 1, so the loop moves on.
      i += maximal_subpart_length(s + i, n - i);
    }
  }
  return out;
}

}  // namespace varsmith
