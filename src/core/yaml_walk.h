// Reading a schema's YAML: libyaml's events walked into the root mapping's
// entries (key text, type-name text) in document order.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "varsmith/error.h"

namespace varsmith {

/// A scalar's text, as a range of YamlEntries::texts.
struct TextRef {
  std::size_t offset = 0;
  std::size_t size = 0;
};

/// One entry of the root mapping, as written.
struct YamlEntry {
  TextRef key;
  TextRef type_name;
};

/// The root mapping's entries in document order, repeated keys included.
/// Every scalar's text is kept once in `texts`; an alias refers to the same
/// range, so repeating an alias never copies its text.
struct YamlEntries {
  std::string texts;
  std::vector<YamlEntry> entries;

  std::string_view text(TextRef ref) const {
    return std::string_view(texts).substr(ref.offset, ref.size);
  }
};

/// Reads the first document of valid UTF-8 `text`, whose root must be a
/// mapping of scalars to scalars (or empty), then makes sure nothing but the
/// end of the stream follows it. Fails with the first error in the text:
/// libyaml's, a structural one, an unknown anchor or a second document.
std::expected<YamlEntries, YamlError> read_yaml_entries(std::string_view text);

}  // namespace varsmith
