#include "schema.h"

#include <yaml.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <unordered_map>

#include "casemap.h"
#include "huge_pages.h"
#include "io.h"
#include "key_sort.h"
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
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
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

struct RawMap {
  std::string texts;
  std::vector<RawEntry> entries;
  // For each entry, its key's sort record, made while the key's text is at
  // hand; the id is the entry's index and, in its low two bits, the type its
  // name names (kUnknownType for none), so that the key-order walk finds both.
  std::vector<KeyRecord> order;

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
  DocumentReader(std::string_view text, RawMap& raw) : events_(text), raw_(raw) {}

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
    } else if (auto entries = read_entries(); !entries) {
      return entries;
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
      raw_.order.push_back(key_record(
          raw_.text(key->text),
          raw_.entries.size() << 2 | (type ? static_cast<std::uint64_t>(*type) : kUnknownType)));
      raw_.entries.push_back({key->text, value->text});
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
  std::unordered_map<std::string, Node> anchors_;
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

  RawMap raw;
  // The scalars' texts are at most about as long as the file (escapes rarely
  // decode longer): one allocation, kept as the schema's own text.
  raw.texts.reserve(text.size());
  advise_huge_pages(raw.texts.data(), text.size());
  // Room for an entry in every 32 bytes, about the usual line, so that the
  // lists rarely move while they grow, with no pass to count the lines; room
  // never written is never touched.
  const std::size_t expected_entries = text.size() / 32 + 1;
  raw.entries.reserve(expected_entries);
  advise_huge_pages(raw.entries.data(), expected_entries * sizeof(RawEntry));
  raw.order.reserve(expected_entries);
  advise_huge_pages(raw.order.data(), expected_entries * sizeof(KeyRecord));
  if (auto read = DocumentReader(text, raw).read(); !read) {
    return std::unexpected(CheckError{SchemaParseFailed{std::move(read.error())}});
  }

  // Key order, where the last of equal keys (the later in the file) wins.
  const std::vector<RawEntry>& entries = raw.entries;
  std::vector<KeyRecord>& order = raw.order;
  // Keys that share their first bytes are read again at random: the entry
  // first, then the text it points at.
  // Ids grow with the entry's index: of equal keys, the last entry's is last.
  sort_key_records_on_two_cores(
      order, [&](std::uint64_t id) { return raw.text(entries[id >> 2].key); }, SameBytes{},
      [&](std::uint64_t id, int stage) {
        if (stage == 0) __builtin_prefetch(&entries[id >> 2]);
        if (stage == 1) __builtin_prefetch(raw.texts.data() + entries[id >> 2].key.offset);
      });
  // The keys stay where the walk put them: views into the texts, no copies.
  Schema schema;
  schema.text = std::make_unique<const std::string>(std::move(raw.texts));
  const std::string_view texts = *schema.text;
  schema.entries.reserve(order.size());
  advise_huge_pages(schema.entries.data(), order.size() * sizeof(SchemaEntry));
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kAhead < order.size()) __builtin_prefetch(&entries[key_id(order[k + kAhead]) >> 2]);
    const KeyRecord& record = order[k];
    if (same_key_as_next(record)) continue;
    const RawEntry& entry = entries[key_id(record) >> 2];
    // The first unknown type name in key order is the one reported.
    const std::uint64_t type = key_id(record) & 3;
    if (type == kUnknownType) {
      return std::unexpected(CheckError{
          InvalidSchemaType{std::string(texts.substr(entry.type_name.offset, entry.type_name.size)),
                            std::string(texts.substr(entry.key.offset, entry.key.size))}});
    }
    schema.entries.push_back(
        {texts.substr(entry.key.offset, entry.key.size), static_cast<ValueType>(type)});
  }
  return schema;
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(CheckError{SchemaReadFailed{content.error()}});
  return load_schema_text(*content);
}

}  // namespace varsmith
