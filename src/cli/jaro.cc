/*
 * Computes the Jaro similarity of two words over their code points, for ranking names the user may
 * have meant. Each input is first made well-formed by to_utf8_lossy and decoded to UTF-32.
 * Matching then pairs each character of `a` with the first unmatched equal character of `b` inside
 * a window. The transposition count compares the matched characters in order.
 */
#include "cli/jaro.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"

namespace varsmith {
namespace {

// Decodes text that is known to be well-formed UTF-8.
std::u32string code_points(std::string_view bytes) {
  std::string text = to_utf8_lossy(bytes);
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four. This relies on the text being well-formed, so that `i` always lands on a lead byte.
    std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    // Masks away the length prefix: for a two-byte lead, 0x7F >> 2 = 0x1F keeps five bits; for
    // three bytes it keeps four, for four bytes three.
    char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

}  // namespace

double jaro_similarity(std::string_view a_bytes, std::string_view b_bytes) {
  const std::u32string a = code_points(a_bytes);
  const std::u32string b = code_points(b_bytes);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  // Characters match when equal and no farther apart than this window.
  const std::size_t window = std::max(a.size(), b.size()) / 2;
  // Lengths 5 and 6 give window 3 and reach 2, so a[i] may match b[i-2] through b[i+2], clipped to
  // b's bounds.
  const std::size_t reach = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t from = i > reach ? i - reach : 0;
    std::size_t to = std::min(b.size(), i + reach + 1);
    for (std::size_t j = from; j < to; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;

  // Half the matched characters that stand in a different order.
  std::size_t out_of_order = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double transpositions = static_cast<double>(out_of_order) / 2.0;
  // "diff" against "dif" gives 3 matches and no transpositions, so the result is (3/4 + 3/3 + 3/3)
  // / 3 ≈ 0.917.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - transpositions) / m) /
         3.0;
}

}  // namespace varsmith
