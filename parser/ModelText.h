#pragma once

// The texts of the parsed model. A `Text` is a view: the parser points it
// into the decoded text of the file or into that file's arena, both held by
// a `TextStore` that every remittance of the file shares. Records stay small
// plain values; a copy of a Remittance keeps the store, and so its texts,
// alive.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

/// A text of the model; never owns its bytes. Eight bytes: the address in
/// the low 48 bits (all a user-space address has on the platforms we build
/// for) and the length in the high 16. A text of 65,535 bytes or more keeps
/// its length in the eight bytes before its first byte, which only a
/// TextStore writes, so such texts always come from one.
class Text {
public:
  static constexpr std::size_t longLength = 0xFFFF;

  Text() noexcept = default;
  /// For literals and other short texts with static lifetime.
  Text(const char* literal) : Text(std::string_view(literal)) {}
  /// Views bytes that must outlive the Text; throws std::length_error for a
  /// view of longLength bytes or more, which needs TextStore::keep.
  explicit Text(std::string_view view);
  // A temporary string would leave the view dangling.
  Text(std::string&&) = delete;

  operator std::string_view() const noexcept { return view(); }
  std::string_view view() const noexcept {
    const char* p = data();
    const std::size_t n = bits_ >> addressBits;
    if (n != longLength) return {p, n};
    std::size_t stored = 0;
    std::memcpy(&stored, p - sizeof stored, sizeof stored);
    return {p, stored};
  }
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return reinterpret_cast<const char*>(bits_ & addressMask); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return bits_ >> addressBits == 0; }
  char front() const { return view().front(); }
  char back() const { return view().back(); }
  char operator[](std::size_t k) const { return view()[k]; }
  auto begin() const noexcept { return view().begin(); }
  auto end() const noexcept { return view().end(); }

  // One comparison against a view serves texts, strings and literals alike.
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }

  friend std::string operator+(const std::string& a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const char* b) { return a.str() + b; }

private:
  friend class TextStore;
  static constexpr unsigned addressBits = 48;
  static constexpr std::uint64_t addressMask = (std::uint64_t{1} << addressBits) - 1;

  static Text packed(const char* p, std::size_t length) noexcept {
    Text t;
    t.bits_ = (reinterpret_cast<std::uintptr_t>(p) & addressMask) | (std::uint64_t{length} << addressBits);
    return t;
  }

  std::uint64_t bits_ = 0;  // 0 is the empty text
};

static_assert(sizeof(void*) == 8, "Text packs a 64-bit address");

inline std::ostream& operator<<(std::ostream& os, const Text& text) { return os << text.view(); }

/// The decoded text of one file, and an arena for the few model texts that
/// are not a slice of it (joined names, normalized dates, elements whose
/// invalid bytes were replaced). Filled while parsing, immutable afterwards,
/// so remittances on any thread may share it.
class TextStore {
public:
  explicit TextStore(std::string text) : text_(std::move(text)) {}
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  std::string_view text() const noexcept { return text_; }

  /// True when `view` lies inside the decoded text.
  bool holds(std::string_view view) const noexcept {
    const char* begin = text_.data();
    return view.data() >= begin && view.data() + view.size() <= begin + text_.size();
  }

  /// Copies `bytes` into the arena; the result lives as long as the store.
  Text keep(std::string_view bytes);

  /// `piece` itself when it lies in the decoded text and is short, else a copy.
  Text slice(std::string_view piece) {
    if (piece.empty()) return {};
    if (piece.size() < Text::longLength && holds(piece)) return Text::packed(piece.data(), piece.size());
    return keep(piece);
  }

  /// Bytes held: the text and the arena blocks.
  std::size_t footprint() const noexcept;

private:
  static constexpr std::size_t blockSize = std::size_t{64} << 10;

  char* take(std::size_t size);

  std::string text_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockBytes_ = 0;    // bytes allocated in blocks_
  char* free_ = nullptr;          // next free byte of the last block
  std::size_t freeSize_ = 0;
};

/// One DTM: its qualifier as written and its normalized date.
struct DatedText {
  Text qualifier;
  Text date;
};

/// The dates of one level, qualifier to date, in a small flat list. A later
/// date under the same qualifier replaces the earlier one. No order.
class DateList {
public:
  DateList() = default;
  DateList(std::initializer_list<DatedText> entries) {
    for (const DatedText& e : entries) set(e.qualifier, e.date);
  }

  void set(Text qualifier, Text date) {
    for (DatedText& e : entries_) {
      if (e.qualifier == qualifier) {
        e.date = date;
        return;
      }
    }
    entries_.push_back(DatedText{qualifier, date});
  }

  /// The date under `qualifier`, or nullptr.
  const Text* find(std::string_view qualifier) const {
    for (const DatedText& e : entries_)
      if (e.qualifier == qualifier) return &e.date;
    return nullptr;
  }
  std::size_t count(std::string_view qualifier) const { return find(qualifier) ? 1 : 0; }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  std::size_t capacity() const noexcept { return entries_.capacity(); }

  /// Equal when both hold the same qualifiers with the same dates.
  friend bool operator==(const DateList& a, const DateList& b) {
    if (a.size() != b.size()) return false;
    for (const DatedText& e : a.entries_) {
      const Text* other = b.find(e.qualifier);
      if (!other || !(*other == e.date)) return false;
    }
    return true;
  }

private:
  std::vector<DatedText> entries_;
};
