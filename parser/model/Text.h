#pragma once

// The text of the model: an eight-byte view into its file's TextStore, so
// that records stay small plain values.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <new>
#include <ostream>
#include <string>
#include <string_view>

// A user-space address fits in 48 bits on these, as long as no mapping is
// placed above 2^47 (x86-64 with 5-level paging asks for a hint) and no
// pointer carries a tag in its top byte (AArch64). Every address a Text packs
// is checked against the limit, so such a process fails, never misreads.
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "Text packs an address in 48 bits; this is known to hold only on x86-64 and AArch64."
#endif
static_assert(sizeof(void*) == 8, "Text packs a 64-bit address");

/// Thrown when the memory for a text lies at an address a Text cannot pack:
/// memory that cannot be used, as if it had not been given.
class UnpackableAddress : public std::bad_alloc {
public:
  const char* what() const noexcept override;
};

namespace detail {
/// Throws UnpackableAddress unless all of [begin, begin + size) lies below
/// Text::addressLimit.
void requirePackable(const void* begin, std::size_t size);
}  // namespace detail

/// A text of the model; never owns its bytes. Eight bytes: the address in
/// the low 48 bits and the length in the high 16. A text of 65,535 bytes or
/// more keeps its length in the eight bytes before its first byte, which
/// only a TextStore writes, so such texts always come from one.
class Text {
public:
  static constexpr std::size_t longLength = 0xFFFF;
  /// Every byte a text views lies below this address.
  static constexpr std::uintptr_t addressLimit = std::uintptr_t{1} << 48;

  Text() noexcept = default;
  /// For literals and other short texts with static lifetime.
  Text(const char* literal) : Text(std::string_view(literal)) {}
  /// Views bytes that must outlive the Text; throws std::length_error for a
  /// view of longLength bytes or more, which needs TextStore::keep, and
  /// UnpackableAddress for bytes at or above addressLimit.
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

  // Against texts, views (and so strings) and literals; each an exact match,
  // so no comparison needs a conversion on both sides.
  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Text& a, const char* b) noexcept {
    return a.view().compare(std::string_view(b)) <=> 0;
  }

  friend std::string operator+(const std::string& a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const char* b) { return a.str() + b; }

private:
  friend class TextStore;
  static constexpr unsigned addressBits = 48;
  static constexpr std::uint64_t addressMask = (std::uint64_t{1} << addressBits) - 1;
  static_assert(addressLimit - 1 == addressMask);

  /// `p` must have passed detail::requirePackable: no bit of it is masked away.
  static Text packed(const char* p, std::size_t length) noexcept {
    Text t;
    t.bits_ = reinterpret_cast<std::uintptr_t>(p) | (std::uint64_t{length} << addressBits);
    return t;
  }

  std::uint64_t bits_ = 0;  // 0 is the empty text
};

inline std::ostream& operator<<(std::ostream& os, const Text& text) { return os << text.view(); }
