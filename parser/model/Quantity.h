#pragma once

// The optional quantity of a CAS triple, in one word when it packs.

#include <cstdint>
#include <optional>

#include "parser/model/Decimal.h"

/// An optional Decimal in 8 bytes, for the quantity of every CAS triple. A
/// value that packs (see Decimal::packed) lies in the word itself; any other
/// in its file's TextStore, or on the heap when built by hand. Reads give
/// the Decimal by value; compares by value, as std::optional<Decimal> does.
class Quantity {
public:
  Quantity() noexcept = default;
  Quantity(std::nullopt_t) noexcept {}
  Quantity(const Decimal& value) { assign(value); }
  Quantity(const std::optional<Decimal>& value) {
    if (value) assign(*value);
  }
  Quantity(const Quantity& other) {
    if (other.owned())
      assign(*other.pointer());
    else
      bits_ = other.bits_;
  }
  Quantity(Quantity&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Quantity& operator=(Quantity other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~Quantity() {
    if (owned()) delete pointer();
  }

  bool has_value() const noexcept { return bits_ != 0; }
  explicit operator bool() const noexcept { return has_value(); }
  /// Needs a value.
  Decimal operator*() const noexcept { return inline_() ? Decimal::unpacked(bits_ >> tagBits) : *pointer(); }
  operator std::optional<Decimal>() const {
    if (!has_value()) return std::nullopt;
    return **this;
  }

  friend bool operator==(const Quantity& a, const Quantity& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const Quantity& a, const std::optional<Decimal>& b) noexcept {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }
  friend bool operator==(const Quantity& a, std::nullopt_t) noexcept { return !a.has_value(); }

private:
  friend class TextStore;
  // Decimals are 4-aligned, so a pointer leaves the two low bits free.
  static constexpr unsigned tagBits = 2;
  static constexpr std::uint64_t inlineBit = 1;  // the value is in the word
  static constexpr std::uint64_t ownedBit = 2;   // the pointer is to our own heap copy
  static_assert(alignof(Decimal) >= 4);

  bool inline_() const noexcept { return (bits_ & inlineBit) != 0; }
  bool owned() const noexcept { return !inline_() && (bits_ & ownedBit) != 0; }
  const Decimal* pointer() const noexcept { return reinterpret_cast<const Decimal*>(bits_ & ~(inlineBit | ownedBit)); }

  static std::uint64_t inWord(std::uint64_t packed) noexcept { return (packed << tagBits) | inlineBit; }
  void assign(const Decimal& value) {
    if (const auto word = value.packed())
      bits_ = inWord(*word);
    else
      bits_ = reinterpret_cast<std::uintptr_t>(new Decimal(value)) | ownedBit;
  }

  std::uint64_t bits_ = 0;  // 0 when absent
};
