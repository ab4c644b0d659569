// Reading a schema's YAML: libyaml's events walked into the root mapping's
// raw entries, by one reader or by two that share out a large text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "key_sort.h"
#include "schema.h"

namespace varsmith {

/// A scalar's text, as a range of RawMap::texts.
struct TextRef {
  std::size_t offset = 0;
  std::size_t size = 0;
};

struct RawEntry {
  TextRef key;
  TextRef type_name;
};

/// The two bits of a sort id that say a type name names no type.
constexpr std::uint64_t kUnknownType = 3;
static_assert(static_cast<std::uint64_t>(ValueType::String) < kUnknownType &&
              static_cast<std::uint64_t>(ValueType::Int) < kUnknownType &&
              static_cast<std::uint64_t>(ValueType::Bool) < kUnknownType);

/// Sort ids of the entries read by the tail's reader (below) carry this bit,
/// which also puts them after every entry of the lead's.
constexpr std::uint64_t kTailEntry = std::uint64_t{1} << 56;

/// The root mapping's entries in document order. Every scalar's text is kept
/// once in `texts`; an alias refers to the same range, so repeating an alias
/// never copies its text.
struct RawMap {
  std::string texts;
  std::vector<RawEntry> entries;
  // For each entry, its key's sort record, made while the key's text is at
  // hand; the id is the entry's index and, in its low two bits, the type its
  // name names (kUnknownType for none), so that the key-order walk finds both.
  // Given a pivot, keys below it go to the first list and the others to the
  // second, so that each list sorts on a core of its own; else all go to the first.
  std::vector<KeyRecord> order[2];
  const std::string* pivot = nullptr;
  std::uint64_t id_flag = 0;  // kTailEntry for the tail's entries

  std::string_view text(TextRef ref) const {
    return std::string_view(texts).substr(ref.offset, ref.size);
  }
};

/// Room for the entries of a text of `size` bytes, in one allocation per list
/// in use (set `pivot` first).
void reserve_for(RawMap& raw, std::size_t size);

/// How two readers share out a large schema. The lead reads the whole text;
/// the tail reads from the start of a line far ahead of the lead, one that
/// begins like a key. Once the lead arrives at that line and finds there a key
/// of its root block mapping, both readers are in the same state (a block
/// mapping at column 0, outside any flow, expecting a key), so from there on
/// libyaml gives both the same events, only located differently. When the tail
/// then has read its part without any failure, its entries stand in for the
/// rest of the lead's. Any failure of the tail (an anchor defined before it,
/// an undeclared tag handle, a syntax error) leaves the lead to read on alone,
/// so every failure reported is the lead's own, located in the whole text.
struct Handoff {
  static constexpr std::size_t kNowhere = SIZE_MAX;
  enum : int { kReading, kRead, kFailed };
  // What the lead has taken in so far, in bytes, for placing the tail.
  std::atomic<std::size_t> lead_bytes{0};
  // The character index (libyaml's count, after any byte order mark) where
  // the tail starts.
  std::atomic<std::size_t> tail_index{kNowhere};
  std::atomic<int> tail{kReading};
  // The lead finished alone: the tail may stop.
  std::atomic<bool> lead_done{false};
};

/// Reads the first document's root mapping of valid UTF-8 `text` into `raw`
/// alone, then makes sure nothing but the end of the stream follows it.
std::expected<void, YamlError> read_document(std::string_view text, RawMap& raw);

/// Where the tail's reader starts, given that the lead has taken in
/// `lead_bytes`: the first line beginning like a key from the middle of the
/// rest on, so that both have about as much left; npos when too little is left.
std::size_t tail_start(std::string_view text, std::size_t lead_bytes);

/// Reads `text` from byte `from` (a line start) on as the tail into `tail`,
/// its sort records split by `pivot`, and tells `handoff` how that went.
void read_tail(std::string_view text, std::size_t from, const std::string& pivot, RawMap& tail,
               Handoff& handoff);

/// Reads the whole of `text` as the lead into `lead`, its sort records split
/// by `pivot`. True when the tail's entries stand in for the rest: `lead` then
/// holds only what came before the tail's start.
std::expected<bool, YamlError> read_lead(std::string_view text, const std::string& pivot,
                                         RawMap& lead, Handoff& handoff);

}  // namespace varsmith
