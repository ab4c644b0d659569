// What a YAML scalar reads as, for the failure that names what was found
// where a mapping was expected.
#pragma once

#include <string>
#include <string_view>

namespace varsmith {

/// "unit value", "boolean `true`", "integer `42`", "floating point `1.5`" or
/// "string \"hello\"". A plain scalar is read by the YAML core schema
/// (integers limited to 64 bits; a wider decimal one reads as floating point);
/// a quoted or block scalar is always a string.
std::string describe_scalar(std::string_view text, bool plain);

}  // namespace varsmith
