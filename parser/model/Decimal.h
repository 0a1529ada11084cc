#pragma once

// The exact decimal of the model's quantities (units, CAS quantities).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

/// An exact base-10 number: sign × coefficient × 10^exponent, never binary
/// floating point.
///
/// The value is kept normalized (the coefficient has no trailing zeros, and
/// zero has exponent 0 and no sign), so that the defaulted equality compares
/// by numeric value: 2.5 equals 2.50. The coefficient keeps at most
/// `maximumDigits` significant digits, which fit in 127 bits; further digits
/// are truncated (dropped toward zero, with the exponent raised so the
/// magnitude stays: 39 nines read as 38 nines × 10).
class Decimal {
public:
  static constexpr std::size_t maximumDigits = 38;

  Decimal() = default;

  /// Reads a number written as an optional sign, digits and an optional
  /// point with digits ("12", "-1.", ".5", "+0.250"); nothing else. Returns
  /// nothing for any other text. Does not allocate.
  static std::optional<Decimal> fromText(std::string_view text);

  bool isNegative() const { return (words_[3] & signBit) != 0; }
  bool isZero() const { return (words_[0] | words_[1] | words_[2] | (words_[3] & ~signBit)) == 0; }
  /// The significant digits, most significant first; empty for zero.
  std::string coefficient() const;
  std::int64_t exponent() const { return exponent_; }

  /// Plain decimal notation without exponent, e.g. "-2.5", "1200", "0".
  std::string toString() const;

  friend bool operator==(const Decimal&, const Decimal&) = default;

  /// The value in the low 62 bits of a word, for compact storage, when its
  /// coefficient is below 2^45 and its exponent fits in 16 bits (every
  /// quantity a remittance holds in practice); nothing otherwise.
  std::optional<std::uint64_t> packed() const noexcept;
  /// The value that packed() gave `word` for.
  static Decimal unpacked(std::uint64_t word) noexcept;

private:
  // The coefficient in 32-bit words, least significant first. 38 digits
  // stay below 2^127, so the top bit of the last word holds the sign. With
  // 4-byte alignment an optional quantity takes 24 bytes.
  static constexpr std::uint32_t signBit = 0x80000000u;
  std::uint32_t words_[4] = {0, 0, 0, 0};
  // A quantity is an element of a text below 32 MiB, so 32 bits hold any
  // exponent it can give.
  std::int32_t exponent_ = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.toString(); }
