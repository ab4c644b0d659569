#include "schema_document.h"

#include <yaml.h>

#include <new>
#include <optional>
#include <unordered_map>

#include "huge_pages.h"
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

enum class NodeKind { Scalar, Sequence, Mapping };

// What the walk keeps of a node: enough to use it as a key or a type name, to
// describe it in a failure, and to stand in for it behind an alias.
struct Node {
  NodeKind kind = NodeKind::Scalar;
  YamlMark mark;
  TextRef text;
  bool plain = false;
};

std::string_view found_name(NodeKind kind) {
  return kind == NodeKind::Mapping ? "map" : "sequence";
}

std::string anchor_name(const yaml_char_t* anchor) {
  return reinterpret_cast<const char*>(anchor);
}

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
    // A failure of the tail is never shown: the lead then reads on alone.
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

// A tail shorter than this is not worth a reader of its own.
constexpr std::size_t kShortestTail = std::size_t{1} << 20;

// Characters that can begin a key and nothing else at the start of a line:
// no indicator, no space, no document marker.
bool begins_key(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '"' || c == '\'';
}

}  // namespace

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

std::expected<void, YamlError> read_document(std::string_view text, RawMap& raw) {
  return DocumentReader(text, raw).read();
}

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

std::expected<bool, YamlError> read_lead(std::string_view text, const std::string& pivot,
                                         RawMap& lead, Handoff& handoff) {
  lead.pivot = &pivot;
  reserve_for(lead, text.size());
  DocumentReader reader(text, lead, Role::Lead, &handoff);
  auto read = reader.read();
  handoff.lead_done.store(true, std::memory_order_relaxed);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!reader.joined()) return false;
  const DocumentReader::Split& split = reader.joined_at();
  lead.entries.resize(split.entries);
  lead.texts.resize(split.texts);
  for (int list : {0, 1}) lead.order[list].resize(split.order[list]);
  return true;
}

}  // namespace varsmith
