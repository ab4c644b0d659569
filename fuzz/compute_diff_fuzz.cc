// The semantic diff on two env files, the input cut at its first NUL byte:
// a file against itself has no difference, and the diff of A against B lists
// the keys of B against A, in key order, with added and removed swapped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text.h"
#include "property.h"
#include "varsmith/diff.h"
#include "varsmith/parser.h"

using namespace varsmith;

namespace {

std::string_view key_of(const DiffEntry& entry) {
  return std::visit([](const auto& e) { return e.key; }, entry);
}

// `entry` of A against B and `mirror` of B against A say the same thing.
bool mirrored(const DiffEntry& entry, const DiffEntry& mirror) {
  if (const auto* added = std::get_if<Added>(&entry)) {
    const auto* removed = std::get_if<Removed>(&mirror);
    return removed && removed->key == added->key && removed->value == added->value;
  }
  if (const auto* removed = std::get_if<Removed>(&entry)) {
    const auto* added = std::get_if<Added>(&mirror);
    return added && added->key == removed->key && added->value == removed->value;
  }
  const auto& changed = std::get<Changed>(entry);
  const auto* back = std::get_if<Changed>(&mirror);
  return back && back->key == changed.key && back->old_value == changed.new_value &&
         back->new_value == changed.old_value && changed.old_value != changed.new_value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  std::string_view second_text = cut == std::string_view::npos ? "" : input.substr(cut + 1);
  auto first = parse_env_text(std::string(input.substr(0, cut)));
  auto second = parse_env_text(std::string(second_text));
  if (!first || !second) return 0;

  FUZZ_REQUIRE(compute_diff(*first, *first).empty());
  FUZZ_REQUIRE(render_diff(compute_diff(*second, *second), false) == "Files are identical\n");

  std::vector<DiffEntry> forward = compute_diff(*first, *second);
  std::vector<DiffEntry> backward = compute_diff(*second, *first);
  FUZZ_REQUIRE(forward.size() == backward.size());
  for (std::size_t i = 0; i < forward.size(); ++i) {
    FUZZ_REQUIRE(mirrored(forward[i], backward[i]));
    if (i > 0) FUZZ_REQUIRE(key_less(key_of(forward[i - 1]), key_of(forward[i])));
  }
  std::string report = render_diff(forward, false);
  std::string redacted = render_diff(forward, true);
  FUZZ_REQUIRE(redacted.size() <= report.size());
  FUZZ_REQUIRE(is_valid_utf8(report));
  return 0;
}
