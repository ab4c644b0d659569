// Jaro similarity of two words, used to suggest a name the user may have meant.
#pragma once

#include <string_view>

namespace varsmith {

/// The Jaro similarity of `a` and `b` over their code points, from 0 (nothing
/// in common) to 1 (equal). Ill-formed UTF-8 counts as U+FFFD.
double jaro_similarity(std::string_view a, std::string_view b);

}  // namespace varsmith
