#include "schema.h"

#include <yaml.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>

#include "casemap.h"
#include "huge_pages.h"
#include "io.h"
#include "key_sort.h"
#include "parallel.h"
#include "text.h"
#include "yaml_error.h"
#include "yaml_scalar.h"

namespace varsmith {
namespace {

// One libyaml event parser over a buffer that outlives it. It holds one event
// at a time: each is deleted before the next is parsed, and the last one and
// the parser itself are deleted on every way out.
class EventStream {
 public:
  explicit EventStream(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
    // The text is known to be UTF-8; left to find that out itself, libyaml
    // also drops a byte order mark in front, which it would otherwise read as
    // part of the first line (whose keys would then not start in column 1).
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() {
    yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }

  /// The next event, valid until the following call, or libyaml's error.
  std::expected<const yaml_event_t*, YamlError> next() {
    yaml_event_delete(&event_);
    if (yaml_parser_parse(&parser_, &event_)) return &event_;
    // Only running out of memory leaves no problem text.
    if (parser_.error == YAML_MEMORY_ERROR || parser_.problem == nullptr) throw std::bad_alloc();
    YamlSyntaxError error;
    error.problem = parser_.problem;
    error.problem_offset = parser_.problem_offset;
    error.problem_mark = mark_of(parser_.problem_mark);
    if (parser_.context != nullptr) error.context = parser_.context;
    error.context_mark = mark_of(parser_.context_mark);
    return std::unexpected(syntax_error(error));
  }

  static YamlMark mark_of(const yaml_mark_t& mark) { return {mark.index, mark.line, mark.column}; }

  /// How many bytes of the text libyaml has taken in so far.
  std::size_t bytes_taken() const { return parser_.offset; }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
};

// A scalar's text, as a range of RawMap::texts.
struct TextRef {
  std::size_t offset = 0;
  std::size_t size = 0;
};

enum class NodeKind { Scalar, Sequence, Mapping };

// What the walk keeps of a node: enough to use it as a key or a type name, to
// describe it in a failure, and to stand in for it behind an alias.
struct Node {
  NodeKind kind = NodeKind::Scalar;
  YamlMark mark;
  TextRef text;
  bool plain = false;
};

struct RawEntry {
  TextRef key;
  TextRef type_name;
};

// The root mapping's entries in document order. Every scalar's text is kept
// once in `texts`; an alias refers to the same range, so repeating an alias
// never copies its text.
// The two bits of a sort id that say a type name names no type.
constexpr std::uint64_t kUnknownType = 3;
static_assert(static_cast<std::uint64_t>(ValueType::String) < kUnknownType &&
              static_cast<std::uint64_t>(ValueType::Int) < kUnknownType &&
              static_cast<std::uint64_t>(ValueType::Bool) < kUnknownType);

// Sort ids of the entries read by the tail's reader (below) carry this bit,
// which also puts them after every entry of the lead's.
constexpr std::uint64_t kTailEntry = std::uint64_t{1} << 56;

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

std::string_view found_name(NodeKind kind) {
  return kind == NodeKind::Mapping ? "map" : "sequence";
}

std::string anchor_name(const yaml_char_t* anchor) {
  return reinterpret_cast<const char*>(anchor);
}

// How two readers share out a large schema. The lead reads the whole text;
// the tail reads from the start of a line far ahead of the lead, one that
// begins like a key. Once the lead arrives at that line and finds there a key
// of its root block mapping, both readers are in the same state (a block
// mapping at column 0, outside any flow, expecting a key), so from there on
// libyaml gives both the same events, only located differently. When the tail
// then has read its part without any failure, its entries stand in for the
// rest of the lead's. Any failure of the tail (an anchor defined before it,
// an undeclared tag handle, a syntax error) leaves the lead to read on alone,
// so every failure reported is the lead's own, located in the whole text.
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

enum class Role { Whole, Lead, Tail };

// Reads the first document's root mapping into `raw`, then makes sure
// nothing but the end of the stream follows it.
//
// Only the root and its direct keys and values are ever looked at, and the
// first key or value that is not a scalar fails the load, so the walk runs on
// the events as libyaml delivers them and stops at its first failure. That is
// the same failure as recording the whole document first and walking the
// record: an error of libyaml, or an alias of an unknown anchor, surfaces
// exactly where the walk would run out of recorded events. Stopping early
// also spares libyaml the rest of a deeply nested value, whose scanning cost
// grows with the square of the depth. Nothing here recurses.
class DocumentReader {
 public:
  DocumentReader(std::string_view text, RawMap& raw, Role role = Role::Whole,
                 Handoff* handoff = nullptr)
      : events_(text), raw_(raw), role_(role), handoff_(handoff) {}

  /// How much the lead had read when it arrived where the tail starts.
  struct Split {
    std::size_t entries = 0, texts = 0, order[2] = {};
  };
  /// For the lead: the tail's entries stand in for everything read from
  /// joined_at() on.
  bool joined() const { return joined_; }
  const Split& joined_at() const { return split_; }

  std::expected<void, YamlError> read() {
    auto event = events_.next();  // the stream start
    if (event) event = events_.next();
    if (!event) return std::unexpected(std::move(event.error()));
    // No document at all (an empty file, or only comments) is an empty map.
    if ((*event)->type == YAML_STREAM_END_EVENT) return {};

    event = events_.next();  // past the document start: the root node
    if (!event) return std::unexpected(std::move(event.error()));
    auto root = node_of(**event);
    if (!root) return std::unexpected(std::move(root.error()));
    if (root->kind == NodeKind::Scalar) {
      if (!root->plain || root->text.size != 0) {
        return std::unexpected(structural_error(std::nullopt,
                                                describe_scalar(raw_.text(root->text), root->plain),
                                                "a map", root->mark));
      }
    } else if (root->kind == NodeKind::Sequence) {
      return std::unexpected(structural_error(std::nullopt, "sequence", "a map", root->mark));
    }
    const bool block_mapping = (*event)->type == YAML_MAPPING_START_EVENT &&
                               (*event)->data.mapping_start.style == YAML_BLOCK_MAPPING_STYLE;
    if (role_ == Role::Tail && !block_mapping) return std::unexpected(YamlError{"not a key"});
    watching_ = role_ == Role::Lead && block_mapping;
    if (root->kind == NodeKind::Mapping) {
      if (auto entries = read_entries(); !entries) return entries;
      if (joined_) return {};
    }

    event = events_.next();  // the document end, or an error later in the document
    if (!event) return std::unexpected(std::move(event.error()));
    event = events_.next();
    if (!event || (*event)->type != YAML_STREAM_END_EVENT) {
      return std::unexpected(more_than_one_document());
    }
    return {};
  }

 private:
  std::expected<void, YamlError> read_entries() {
    for (;;) {
      auto event = events_.next();
      if (!event) return std::unexpected(std::move(event.error()));
      if ((*event)->type == YAML_MAPPING_END_EVENT) return {};
      if (watching_ && take_tail(**event)) return {};
      if (role_ == Role::Tail && handoff_->lead_done.load(std::memory_order_relaxed)) {
        return std::unexpected(YamlError{"not needed"});
      }
      auto key = node_of(**event);
      if (!key) return std::unexpected(std::move(key.error()));
      if (key->kind != NodeKind::Scalar) {
        return std::unexpected(
            structural_error(std::nullopt, found_name(key->kind), "a string", key->mark));
      }

      event = events_.next();
      if (!event) return std::unexpected(std::move(event.error()));
      auto value = node_of(**event);
      if (!value) return std::unexpected(std::move(value.error()));
      if (value->kind != NodeKind::Scalar) {
        return std::unexpected(structural_error(raw_.text(key->text), found_name(value->kind),
                                                "a string", value->mark));
      }
      std::optional<ValueType> type = parse_value_type(raw_.text(value->text));
      const std::string_view key_text = raw_.text(key->text);
      const bool above = raw_.pivot != nullptr && !key_less(key_text, *raw_.pivot);
      raw_.order[above].push_back(
          key_record(key_text, raw_.id_flag | raw_.entries.size() << 2 |
                                   (type ? static_cast<std::uint64_t>(*type) : kUnknownType)));
      raw_.entries.push_back({key->text, value->text});
    }
  }

  // For the lead, at the event of each key: true once the tail's entries
  // stand in for the rest. Tells the tail how far the lead has come, notes
  // the entry where the tail starts, and from there on, until the tail is
  // done, reads on in case it fails.
  bool take_tail(const yaml_event_t& key) {
    handoff_->lead_bytes.store(events_.bytes_taken(), std::memory_order_relaxed);
    if (!at_tail_) {
      if (key.start_mark.index != handoff_->tail_index.load(std::memory_order_relaxed)) {
        return false;
      }
      at_tail_ = true;
      split_ = {
          raw_.entries.size(), raw_.texts.size(), {raw_.order[0].size(), raw_.order[1].size()}};
    }
    switch (handoff_->tail.load(std::memory_order_acquire)) {
      case Handoff::kRead:
        joined_ = true;
        return true;
      case Handoff::kFailed:
        watching_ = false;
        return false;
      default:
        return false;
    }
  }

  // The node an event starts, recording its anchor (a later definition of the
  // same name replaces the earlier one), or the node an alias stands for.
  std::expected<Node, YamlError> node_of(const yaml_event_t& event) {
    Node node;
    node.mark = EventStream::mark_of(event.start_mark);
    const yaml_char_t* anchor = nullptr;
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const auto& scalar = event.data.scalar;
        node.text = {raw_.texts.size(), scalar.length};
        raw_.texts.append(reinterpret_cast<const char*>(scalar.value), scalar.length);
        node.plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
        anchor = scalar.anchor;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
        node.kind = NodeKind::Sequence;
        anchor = event.data.sequence_start.anchor;
        break;
      case YAML_MAPPING_START_EVENT:
        node.kind = NodeKind::Mapping;
        anchor = event.data.mapping_start.anchor;
        break;
      case YAML_ALIAS_EVENT: {
        auto found = anchors_.find(anchor_name(event.data.alias.anchor));
        if (found == anchors_.end()) return std::unexpected(unknown_anchor(node.mark));
        return found->second;
      }
      default:
        std::abort();  // libyaml delivers a node wherever the grammar needs one
    }
    if (anchor != nullptr) anchors_.insert_or_assign(anchor_name(anchor), node);
    return node;
  }

  EventStream events_;
  RawMap& raw_;
  Role role_;
  Handoff* handoff_;
  std::unordered_map<std::string, Node> anchors_;
  bool watching_ = false;
  bool at_tail_ = false;
  bool joined_ = false;
  Split split_;
};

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

// Room for a part of the schema text of `size` bytes. The scalars' texts are
// at most about as long as the text (escapes rarely decode longer): one
// allocation, kept as the schema's own text. An entry in every 32 bytes, about
// the usual line, lets the lists rarely move while they grow, with no pass to
// count the lines; room never written is never touched.
void reserve_for(RawMap& raw, std::size_t size) {
  raw.texts.reserve(size);
  advise_huge_pages(raw.texts.data(), size);
  const std::size_t expected_entries = size / 32 + 1;
  raw.entries.reserve(expected_entries);
  advise_huge_pages(raw.entries.data(), expected_entries * sizeof(RawEntry));
  for (std::vector<KeyRecord>& order : raw.order) {
    order.reserve(expected_entries);
    advise_huge_pages(order.data(), expected_entries * sizeof(KeyRecord));
    if (raw.pivot == nullptr) break;
  }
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

// A tail shorter than this is not worth a reader of its own.
constexpr std::size_t kShortestTail = std::size_t{1} << 20;

// Characters that can begin a key and nothing else at the start of a line:
// no indicator, no space, no document marker.
bool begins_key(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '"' || c == '\'';
}

// Where the tail's reader starts, given that the lead has taken in
// `lead_bytes`: the first line beginning like a key from the middle of the
// rest on, so that both have about as much left; npos when too little is left.
std::size_t tail_start(std::string_view text, std::size_t lead_bytes) {
  if (lead_bytes >= text.size() || text.size() - lead_bytes < 2 * kShortestTail) {
    return std::string_view::npos;
  }
  for (std::size_t from = lead_bytes + (text.size() - lead_bytes) / 2;;) {
    const std::size_t line_break = text.find('\n', from);
    if (line_break == std::string_view::npos || line_break + 1 == text.size()) {
      return std::string_view::npos;
    }
    from = line_break + 1;
    if (begins_key(text[from])) return from;
  }
}

// libyaml's index of the character at byte `offset` of valid UTF-8 `text`: it
// counts characters, and not the byte order mark at the start.
std::size_t character_index(std::string_view text, std::size_t offset) {
  auto is_continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;  // 10xxxxxx
  };
  std::size_t continuation_bytes = 0, i = 0;
  // Counted in blocks whose count fits a byte, which the compiler vectorises.
  constexpr std::size_t kBlock = 64;
  for (; i + kBlock <= offset; i += kBlock) {
    unsigned char in_block = 0;
    for (std::size_t k = 0; k < kBlock; ++k) in_block += is_continuation(i + k);
    continuation_bytes += in_block;
  }
  for (; i < offset; ++i) continuation_bytes += is_continuation(i);
  const bool byte_order_mark = text.starts_with("\xEF\xBB\xBF") && offset >= 3;
  return offset - continuation_bytes - (byte_order_mark ? 1 : 0);
}

// Reads valid UTF-8 `text` alone and makes the schema.
std::expected<Schema, AppError> read_whole(std::string_view text) {
  RawMap raw;
  reserve_for(raw, text.size());
  if (auto read = DocumentReader(text, raw).read(); !read) {
    return std::unexpected(CheckError{SchemaParseFailed{std::move(read.error())}});
  }
  return build_schema(raw, nullptr);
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

// Reads the text from byte `from` (a line start) on as the tail, and says
// how that went.
void read_tail(std::string_view text, std::size_t from, const std::string& pivot, RawMap& tail,
               Handoff& handoff) {
  handoff.tail_index.store(character_index(text, from), std::memory_order_relaxed);
  const std::string_view part = text.substr(from);
  tail.id_flag = kTailEntry;
  tail.pivot = &pivot;
  reserve_for(tail, part.size());
  const bool read = DocumentReader(part, tail, Role::Tail, &handoff).read().has_value();
  handoff.tail.store(read ? Handoff::kRead : Handoff::kFailed, std::memory_order_release);
}

// Reads the whole text as the lead, and makes the schema from what it read,
// ending with the tail's entries if it took them.
std::expected<Schema, AppError> read_lead(std::string_view text, const std::string& pivot,
                                          RawMap& tail, Handoff& handoff) {
  RawMap lead;
  lead.pivot = &pivot;
  reserve_for(lead, text.size());
  DocumentReader reader(text, lead, Role::Lead, &handoff);
  auto read = reader.read();
  handoff.lead_done.store(true, std::memory_order_relaxed);
  if (!read) return std::unexpected(CheckError{SchemaParseFailed{std::move(read.error())}});
  if (!reader.joined()) return build_schema(lead, nullptr);
  const DocumentReader::Split& split = reader.joined_at();
  lead.entries.resize(split.entries);
  lead.texts.resize(split.texts);
  for (int list : {0, 1}) lead.order[list].resize(split.order[list]);
  return build_schema(lead, &tail);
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
  return read_lead(text, pivot, tail, handoff);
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
          return large ? read_lead(*content, pivot, tail, handoff) : read_whole(*content);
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
        if (from != std::string_view::npos) read_tail(text, from, pivot, tail, handoff);
      });
  return std::move(*schema);
}

}  // namespace varsmith
