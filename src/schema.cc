#include "schema.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

#include "casemap.h"
#include "huge_pages.h"
#include "io.h"
#include "key_sort.h"
#include "parallel.h"
#include "schema_document.h"
#include "text.h"

namespace varsmith {
namespace {

// Every accepted name is ASCII of at most this many characters, and
// lower-casing never turns one character into none, so a longer name cannot
// match; this keeps huge names from being lower-cased in full.
constexpr std::size_t kLongestTypeName = 7;

std::size_t count_characters_up_to(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80 && ++count > limit) break;
  }
  return count;
}

// Sorts the entries read (the lead's and, when it took them, the tail's) into
// key order, where the last of equal keys (the later in the file) wins, and
// makes the schema, which takes over their texts.
std::expected<Schema, AppError> build_schema(RawMap& lead, RawMap* tail) {
  auto part_of = [&](std::uint64_t id) -> const RawMap& {
    return (id & kTailEntry) != 0 ? *tail : lead;
  };
  auto entry_of = [&](std::uint64_t id) -> const RawEntry& {
    return part_of(id).entries[(id & ~kTailEntry) >> 2];
  };
  std::vector<KeyRecord>* order = lead.order;
  if (tail != nullptr) {
    for (int list : {0, 1}) {
      order[list].insert(order[list].end(), tail->order[list].begin(), tail->order[list].end());
    }
  }
  // Keys that share their first bytes are read again at random: the entry
  // first, then the text it points at.
  // Ids grow with the entry's place in the file: of equal keys, the last
  // entry's is last.
  auto key_of = [&](std::uint64_t id) { return part_of(id).text(entry_of(id).key); };
  auto prefetch = [&](std::uint64_t id, int stage) {
    if (stage == 0) __builtin_prefetch(&entry_of(id));
    if (stage == 1) __builtin_prefetch(part_of(id).texts.data() + entry_of(id).key.offset);
  };
  const std::size_t count = order[0].size() + order[1].size();
  if (lead.pivot == nullptr) {
    sort_key_records_on_two_cores(order[0], key_of, SameBytes{}, prefetch);
  } else {
    // Every key of the first list is below every key of the second.
    run_both(
        count >= kParallelPairs, [&] { sort_key_records(order[0], key_of, SameBytes{}, prefetch); },
        [&] { sort_key_records(order[1], key_of, SameBytes{}, prefetch); });
  }
  // The keys stay where the walk put them: views into the texts, no copies.
  Schema schema;
  schema.texts.push_back(std::make_unique<const std::string>(std::move(lead.texts)));
  if (tail != nullptr) {
    schema.texts.push_back(std::make_unique<const std::string>(std::move(tail->texts)));
  }
  const std::string_view lead_texts = *schema.texts.front();
  const std::string_view tail_texts = *schema.texts.back();
  auto text_of = [&](std::uint64_t id, TextRef ref) {
    return ((id & kTailEntry) != 0 ? tail_texts : lead_texts).substr(ref.offset, ref.size);
  };
  // Makes the entries of sorted records and appends them to `out`; stops
  // at the first unknown type name, in key order, and gives its record.
  auto make_entries = [&](std::span<const KeyRecord> records,
                          std::vector<SchemaEntry>& out) -> const KeyRecord* {
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (k + kAhead < records.size()) __builtin_prefetch(&entry_of(key_id(records[k + kAhead])));
      const KeyRecord& record = records[k];
      if (same_key_as_next(record)) continue;
      const std::uint64_t id = key_id(record);
      const std::uint64_t type = id & 3;
      if (type == kUnknownType) return &record;
      out.push_back({text_of(id, entry_of(id).key), static_cast<ValueType>(type)});
    }
    return nullptr;
  };
  schema.entries.reserve(count);
  advise_huge_pages(schema.entries.data(), count * sizeof(SchemaEntry));
  // Many keys are made in two halves at once (the two lists, or the halves of
  // the one); a failure in the lower half comes first in key order.
  std::span<const KeyRecord> lower = order[0], higher = order[1];
  if (lead.pivot == nullptr) {
    const std::size_t middle = count < kParallelPairs ? count : count / 2;
    higher = lower.subspan(middle);
    lower = lower.first(middle);
  }
  std::vector<SchemaEntry> upper;
  const KeyRecord *lower_unknown = nullptr, *upper_unknown = nullptr;
  run_both(
      count >= kParallelPairs, [&] { lower_unknown = make_entries(lower, schema.entries); },
      [&] {
        upper.reserve(higher.size());
        upper_unknown = make_entries(higher, upper);
      });
  if (const KeyRecord* unknown = lower_unknown != nullptr ? lower_unknown : upper_unknown) {
    const std::uint64_t id = key_id(*unknown);
    return std::unexpected(
        CheckError{InvalidSchemaType{std::string(text_of(id, entry_of(id).type_name)),
                                     std::string(text_of(id, entry_of(id).key))}});
  }
  schema.entries.insert(schema.entries.end(), upper.begin(), upper.end());
  return schema;
}

// A key from about the middle of the key order, guessed from lines spread
// evenly over the text. How evenly the keys split around it is all that
// depends on the guess.
std::string middle_key_guess(std::string_view text) {
  constexpr std::size_t kSamples = 1023;
  std::vector<std::string_view> keys;
  keys.reserve(kSamples);
  for (std::size_t i = 1; i <= kSamples; ++i) {
    const std::size_t line_break = text.find('\n', text.size() / (kSamples + 1) * i);
    if (line_break == std::string_view::npos) break;
    std::string_view line = text.substr(line_break + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" ?\"'"), line.size()));
    keys.push_back(line.substr(0, line.find_first_of(":\"'\r\n")));
  }
  if (keys.empty()) return {};
  std::nth_element(keys.begin(), keys.begin() + keys.size() / 2, keys.end());
  return std::string(keys[keys.size() / 2]);
}

// Reads valid UTF-8 `text` alone and makes the schema.
std::expected<Schema, AppError> read_whole(std::string_view text) {
  RawMap raw;
  reserve_for(raw, text.size());
  if (auto read = read_document(text, raw); !read) {
    return std::unexpected(CheckError{SchemaParseFailed{std::move(read.error())}});
  }
  return build_schema(raw, nullptr);
}

// Reads the whole text as the lead, and makes the schema from what it read,
// ending with the tail's entries if it took them.
std::expected<Schema, AppError> lead_and_build(std::string_view text, const std::string& pivot,
                                               RawMap& tail, Handoff& handoff) {
  RawMap lead;
  auto joined = read_lead(text, pivot, lead, handoff);
  if (!joined) return std::unexpected(CheckError{SchemaParseFailed{std::move(joined.error())}});
  return build_schema(lead, *joined ? &tail : nullptr);
}

}  // namespace

std::optional<ValueType> parse_value_type(std::string_view name) {
  struct Accepted {
    std::string_view name;
    ValueType type;
  };
  static constexpr Accepted kAccepted[] = {
      {"string", ValueType::String}, {"int", ValueType::Int},      {"integer", ValueType::Int},
      {"bool", ValueType::Bool},     {"boolean", ValueType::Bool},
  };
  // Type names are nearly always short ASCII: packed into one number, their
  // letters lower-cased at once and the number compared with each name's.
  constexpr auto pack = [](std::string_view text) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return word;
  };
  if (name.size() <= 8) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t word = pack(name);
    if ((word & kHigh) == 0) {
      const std::uint64_t from_a = word + 0x3F3F3F3F3F3F3F3FULL;  // bit 7 set from 'A' up
      const std::uint64_t past_z = word + 0x2525252525252525ULL;  // bit 7 set past 'Z'
      word |= (from_a & ~past_z & kHigh) >> 2;
      static constexpr std::uint64_t kPacked[] = {
          pack(kAccepted[0].name), pack(kAccepted[1].name), pack(kAccepted[2].name),
          pack(kAccepted[3].name), pack(kAccepted[4].name),
      };
      static_assert(std::size(kPacked) == std::size(kAccepted));
      for (std::size_t i = 0; i < std::size(kAccepted); ++i) {
        if (word == kPacked[i] && name.size() == kAccepted[i].name.size()) {
          return kAccepted[i].type;
        }
      }
      return std::nullopt;
    }
  }
  if (count_characters_up_to(name, kLongestTypeName) > kLongestTypeName) return std::nullopt;
  char ascii[kLongestTypeName];
  std::size_t length = 0;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80 || length == kLongestTypeName) {
      length = 0;
      break;
    }
    ascii[length++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  std::string lower = length == name.size() ? std::string() : to_lower(name);
  std::string_view lowered = length == name.size() ? std::string_view(ascii, length) : lower;
  for (const Accepted& accepted : kAccepted) {
    if (lowered == accepted.name) return accepted.type;
  }
  return std::nullopt;
}

std::string_view description(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "any string";
    case ValueType::Int:
      return "an integer (e.g., 42, -10)";
    case ValueType::Bool:
      return "true or false";
  }
  return "";
}

std::expected<Schema, AppError> load_schema_text(std::string_view text) {
  if (!is_valid_utf8(text))
    return std::unexpected(CheckError{SchemaReadFailed{IoError::invalid_utf8()}});
  return read_whole(text);
}

std::expected<Schema, AppError> load_schema_text(std::string_view text, std::size_t tail_from) {
  if (!is_valid_utf8(text))
    return std::unexpected(CheckError{SchemaReadFailed{IoError::invalid_utf8()}});
  const std::string pivot = middle_key_guess(text);
  RawMap tail;
  Handoff handoff;
  read_tail(text, tail_from, pivot, tail, handoff);
  return lead_and_build(text, pivot, tail, handoff);
}

std::expected<Schema, AppError> load_schema(const std::string& path,
                                            const std::function<void()>& alongside) {
  const bool large = regular_file_size(path) >= kParallelBytes;
  if (!large && !alongside) {
    auto content = read_file(path);
    if (!content) return std::unexpected(CheckError{SchemaReadFailed{content.error()}});
    return load_schema_text(*content);
  }
  // The other core runs `alongside` first, then, for a large schema, reads
  // its tail once the text is read and the lead under way.
  std::expected<std::string, IoError> content;
  std::atomic<bool> text_ready{false};
  bool text_valid = false;
  std::string pivot;
  RawMap tail;
  Handoff handoff;
  std::optional<std::expected<Schema, AppError>> schema;
  run_both(
      true,
      [&] {
        content = read_file(path);
        text_valid = content && is_valid_utf8(*content);
        if (text_valid && large) pivot = middle_key_guess(*content);
        text_ready.store(true, std::memory_order_release);
        text_ready.notify_one();
        schema.emplace([&]() -> std::expected<Schema, AppError> {
          if (!content) return std::unexpected(CheckError{SchemaReadFailed{content.error()}});
          if (!text_valid) {
            return std::unexpected(CheckError{SchemaReadFailed{IoError::invalid_utf8()}});
          }
          return large ? lead_and_build(*content, pivot, tail, handoff) : read_whole(*content);
        }());
      },
      [&] {
        if (alongside) alongside();
        if (!large) return;
        text_ready.wait(false, std::memory_order_acquire);
        if (!text_valid || handoff.lead_done.load(std::memory_order_relaxed)) return;
        const std::string_view text = *content;
        const std::size_t from =
            tail_start(text, handoff.lead_bytes.load(std::memory_order_relaxed));
        if (from == std::string_view::npos) return;
        read_tail(text, from, pivot, tail, handoff);
      });
  return std::move(*schema);
}

}  // namespace varsmith
