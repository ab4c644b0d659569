#include "core/yaml_walk.h"

#include <yaml.h>

#include <new>
#include <optional>
#include <unordered_map>

#include "core/text.h"
#include "core/yaml_error.h"
#include "core/yaml_scalar.h"

namespace varsmith {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One libyaml event parser over a buffer that outlives it. It holds one event
// at a time: each is deleted before the next is parsed, and the last one and
// the parser itself are deleted on every way out.
class EventStream {
 public:
  explicit EventStream(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    // With the encoding given, libyaml would read a byte order mark in front
    // as a character of the first line, whose keys would then not start in
    // the first column. Marks count lines and columns, which the mark does
    // not change; only the byte offsets of reader errors count it back in.
    if (text.starts_with(kByteOrderMark)) {
      text.remove_prefix(kByteOrderMark.size());
      skipped_ = kByteOrderMark.size();
    }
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
    if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    YamlSyntaxError error;
    if (parser_.problem != nullptr) error.problem = parser_.problem;
    error.stage = stage_name(parser_.error);
    error.problem_offset = parser_.problem_offset + skipped_;
    error.problem_mark = mark_of(parser_.problem_mark);
    if (parser_.context != nullptr) error.context = parser_.context;
    error.context_mark = mark_of(parser_.context_mark);
    return std::unexpected(syntax_error(error));
  }

  static YamlMark mark_of(const yaml_mark_t& mark) { return {mark.index, mark.line, mark.column}; }

 private:
  // libyaml's own names of the stages a parse goes through.
  static std::string_view stage_name(yaml_error_type_t stage) {
    switch (stage) {
      case YAML_READER_ERROR:
        return "reader error";
      case YAML_SCANNER_ERROR:
        return "scanner error";
      case YAML_PARSER_ERROR:
        return "parser error";
      default:
        return "YAML error";
    }
  }

  yaml_parser_t parser_{};
  yaml_event_t event_{};
  std::size_t skipped_ = 0;  // bytes in front of what libyaml reads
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

// Reads the first document's root mapping, then makes sure nothing but the
// end of the stream follows it.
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
  explicit DocumentReader(std::string_view text) : events_(text) {
    // Hints only. The scalars' texts together are seldom longer than the
    // text they are written in, and aliases add nothing. A schema is nearly
    // always one entry a line: a list that grew by doubling would be copied
    // at each step, and every page of each new copy is a page fault.
    read_.texts.reserve(text.size());
    read_.entries.reserve(count_lines(text));
  }

  std::expected<YamlEntries, YamlError> read() {
    auto event = events_.next();  // the stream start
    if (event) event = events_.next();
    if (!event) return std::unexpected(std::move(event.error()));
    // No document at all (an empty file, or only comments) is an empty map.
    if ((*event)->type == YAML_STREAM_END_EVENT) return std::move(read_);

    event = events_.next();  // past the document start: the root node
    if (!event) return std::unexpected(std::move(event.error()));
    auto root = node_of(**event);
    if (!root) return std::unexpected(std::move(root.error()));
    if (root->kind == NodeKind::Scalar) {
      if (!root->plain || root->text.size != 0) {
        return std::unexpected(
            structural_error(std::nullopt, describe_scalar(read_.text(root->text), root->plain),
                             "a map", root->mark));
      }
    } else if (root->kind == NodeKind::Sequence) {
      return std::unexpected(structural_error(std::nullopt, "sequence", "a map", root->mark));
    } else if (auto entries = read_entries(); !entries) {
      return std::unexpected(std::move(entries.error()));
    }

    event = events_.next();  // the document end, or an error later in the document
    if (!event) return std::unexpected(std::move(event.error()));
    event = events_.next();
    if (!event || (*event)->type != YAML_STREAM_END_EVENT) {
      return std::unexpected(more_than_one_document());
    }
    return std::move(read_);
  }

 private:
  // The root mapping's entries, up to its end.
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
        return std::unexpected(structural_error(read_.text(key->text), found_name(value->kind),
                                                "a string", value->mark));
      }
      read_.entries.push_back({key->text, value->text});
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
        node.text = {read_.texts.size(), scalar.length};
        read_.texts.append(reinterpret_cast<const char*>(scalar.value), scalar.length);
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
      default: {
        // libyaml delivers a node wherever the grammar needs one; should it
        // not, that is a failure of the text like any other.
        YamlSyntaxError error;
        error.problem = "did not find expected node content";
        error.problem_offset = event.start_mark.index;
        error.problem_mark = node.mark;
        return std::unexpected(syntax_error(error));
      }
    }
    if (anchor != nullptr) anchors_.insert_or_assign(anchor_name(anchor), node);
    return node;
  }

  EventStream events_;
  YamlEntries read_;
  std::unordered_map<std::string, Node> anchors_;
};

}  // namespace

std::expected<YamlEntries, YamlError> read_yaml_entries(std::string_view text) {
  return DocumentReader(text).read();
}

}  // namespace varsmith
