// The env file parser: one buffer, split into lines, each classified as a
// key/value pair, a comment or a blank line, plus the key-ordered values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "key_sort.h"

namespace varsmith {

/// A key/value line: the trimmed key and the trimmed, unquoted value.
struct KeyValue {
  std::string_view key;
  std::string_view value;
};
/// A comment line, whole and untrimmed.
struct Comment {
  std::string_view text;
};
/// An empty or whitespace-only line.
struct Blank {};

using EnvEntry = std::variant<KeyValue, Comment, Blank>;

/// The kind of a line, as `entries` stores it.
enum class LineKind : std::uint8_t { Blank, Comment, KeyValue };

/// The key/value pair of a line known to hold one.
KeyValue key_value_of(std::string_view line);
/// The key alone of such a line.
std::string_view key_of(std::string_view line);

/// A random-access iterator over a list that yields its elements by value:
/// the lists of an EnvFile store eight bytes per line and rebuild each element
/// when asked, which keeps a large file's lists small. The iterator keeps the
/// element it points at, so `it->key` and `it->value` rebuild it once.
template <class List, class Element>
class ListIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Element;
  using difference_type = std::ptrdiff_t;
  using reference = Element;
  using pointer = const Element*;

  ListIterator() = default;
  ListIterator(const List* list, std::size_t index) : list_(list), index_(index) {}
  Element operator*() const { return current(); }
  pointer operator->() const { return &current(); }
  Element operator[](difference_type n) const { return (*list_)[index_ + n]; }
  ListIterator& operator++() { return ++index_, *this; }
  ListIterator operator++(int) { return {list_, index_++}; }
  ListIterator& operator--() { return --index_, *this; }
  ListIterator operator--(int) { return {list_, index_--}; }
  ListIterator& operator+=(difference_type n) { return index_ += n, *this; }
  ListIterator& operator-=(difference_type n) { return index_ -= n, *this; }
  friend ListIterator operator+(ListIterator i, difference_type n) { return i += n; }
  friend ListIterator operator+(difference_type n, ListIterator i) { return i += n; }
  friend ListIterator operator-(ListIterator i, difference_type n) { return i -= n; }
  friend difference_type operator-(const ListIterator& a, const ListIterator& b) {
    return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
  }
  friend bool operator==(const ListIterator& a, const ListIterator& b) {
    return a.index_ == b.index_;
  }
  friend auto operator<=>(const ListIterator& a, const ListIterator& b) {
    return a.index_ <=> b.index_;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Element& current() const {
    if (cached_ != index_) {
      cache_ = (*list_)[index_];
      cached_ = index_;
    }
    return cache_;
  }

  const List* list_ = nullptr;
  std::size_t index_ = 0;
  mutable Element cache_{};
  mutable std::size_t cached_ = kNone;
};

/// Every line of a file in file order, as EnvEntry values. Each line is kept
/// as its offset in the text with its kind; its fields are found again on
/// access, a few bytes' work.
class EnvEntries {
 public:
  using iterator = ListIterator<EnvEntries, EnvEntry>;
  using const_iterator = iterator;
  using value_type = EnvEntry;

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  EnvEntry operator[](std::size_t i) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, lines_.size()}; }

  LineKind kind(std::size_t i) const { return static_cast<LineKind>(lines_[i] >> kKindShift); }
  /// The whole text of line `i`, without its line ending.
  std::string_view line(std::size_t i) const;
  /// Where line `i` starts in `text()`.
  std::size_t offset(std::size_t i) const { return lines_[i] & kOffsetMask; }
  /// The whole text of the file that the lines are in.
  std::string_view text() const { return text_; }

 private:
  friend struct EnvFileBuilder;
  static constexpr int kKindShift = 62;
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kKindShift) - 1;
  std::string_view text_;
  std::vector<std::uint64_t> lines_;  // offset | kind << 62
};

/// One pair per distinct key, in key order, as KeyValue values; each is kept
/// as the offset of the line it comes from.
class EnvValues {
 public:
  using iterator = ListIterator<EnvValues, KeyValue>;
  using const_iterator = iterator;
  using value_type = KeyValue;

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  KeyValue operator[](std::size_t i) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, lines_.size()}; }
  /// The first pair whose key is not below `key`.
  iterator first_not_below(std::string_view key) const;

 private:
  friend struct EnvFileBuilder;
  std::string_view text_;
  KeyIds lines_;  // line offsets
};

/// One parsed env file. Every view points into `text`, which the file owns, so
/// an EnvFile may be moved freely but its views live only as long as it does.
struct EnvFile {
  std::unique_ptr<const std::string> text;
  /// Every line of the file, in file order.
  EnvEntries entries;
  /// One pair per distinct key, in key order; a repeated key keeps its last value.
  EnvValues values;

  /// The value of `key`, if the file has it.
  std::optional<std::string_view> find(std::string_view key) const;
};

/// Which of the two views a caller needs; the other is left empty, which saves
/// its memory and, for `entries` alone, the sort. Both views are filled in the
/// same single pass.
enum class EnvViews { Both, EntriesOnly, ValuesOnly };

/// The value without one outer pair of matching quotes (" or ').
std::string_view strip_quotes(std::string_view value);

/// Parses env file content held in memory. Fails with ReadFailed when it is
/// not valid UTF-8, or InvalidLine for the first malformed line.
std::expected<EnvFile, EnvParseError> parse_env_text(std::string text,
                                                     EnvViews views = EnvViews::Both);

/// Reads the file at `path` whole and parses it.
std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path,
                                                     EnvViews views = EnvViews::Both);

}  // namespace varsmith
