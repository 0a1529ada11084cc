#pragma once

// The fields that many records leave empty, kept out of line with only
// those that are set.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace detail {
template <class V>
bool unset(const std::optional<V>& v) noexcept {
  return !v.has_value();
}
template <class V>
bool unset(const V& v) noexcept {
  return v.empty();
}
}  // namespace detail

/// The fields of a record that many records leave empty, kept out of line
/// with only the fields that are set: 8 bytes in the owner, nothing when no
/// field is set, and a word of presence bits and the set fields when parsed.
/// T names its fields in `static constexpr auto fields()`, a tuple of
/// pointers to members, each 8, 16 or 24 bytes. Reading an unset field gives
/// the empty value; writing first turns the owner's copy into a whole record
/// of its own, so it copies and compares as a plain value.
template <class T>
class Sparse {
  static constexpr auto fields = T::fields();
  static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  static_assert(count <= 32, "presence bits for at most 32 fields");

  template <std::size_t I>
  using Field = std::remove_cvref_t<decltype(std::declval<const T&>().*std::get<I>(fields))>;

  // Bit i of stretch k is set when field i takes more than k words.
  static constexpr std::array<std::uint32_t, 3> stretches = [] {
    std::array<std::uint32_t, 3> masks{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         static_assert(sizeof(Field<I>) % 8 == 0 && sizeof(Field<I>) <= 24 && alignof(Field<I>) <= 8);
         for (std::size_t k = 0; k < sizeof(Field<I>) / 8; ++k) masks[k] |= std::uint32_t{1} << I;
       }()),
       ...);
    }(std::make_index_sequence<count>{});
    return masks;
  }();

  // A field left out of fields() would be dropped when kept.
  static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (sizeof(Field<I>) + ...) == sizeof(T);
  }(std::make_index_sequence<count>{}), "fields() names every field of the record");

  template <auto F, std::size_t I = 0>
  static constexpr std::size_t indexOf() {
    if constexpr (I == count) {
      return count;
    } else {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(std::get<I>(fields))>, decltype(F)>)
        if (std::get<I>(fields) == F) return I;
      return indexOf<F, I + 1>();
    }
  }

  // The words of the set fields before field i.
  static std::size_t wordsBefore(std::uint32_t present, std::size_t i) noexcept {
    const std::uint32_t below = present & ((std::uint32_t{1} << i) - 1);
    return static_cast<std::size_t>(std::popcount(below & stretches[0]) + std::popcount(below & stretches[1]) +
                                    std::popcount(below & stretches[2]));
  }

public:
  Sparse() noexcept = default;
  Sparse(const Sparse& other) : bits_(other.owned() ? own(*other.whole_()) : other.bits_) {}
  Sparse(Sparse&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Sparse& operator=(Sparse other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~Sparse() {
    if (owned()) delete whole_();
  }

  /// Field `F` of T; the empty value when it is not set.
  template <auto F>
  const Field<indexOf<F>()>& read() const noexcept {
    constexpr std::size_t i = indexOf<F>();
    static_assert(i < count, "not one of the record's fields");
    if (owned()) return whole_()->*F;
    if (bits_ == 0) return none_.*F;
    const auto* block = reinterpret_cast<const std::uint64_t*>(bits_);
    const auto present = static_cast<std::uint32_t>(*block);
    if ((present & (std::uint32_t{1} << i)) == 0) return none_.*F;
    return *std::launder(reinterpret_cast<const Field<i>*>(block + 1 + wordsBefore(present, i)));
  }

  /// The whole record, made the owner's own for writing.
  T& edit() {
    if (!owned()) bits_ = own(whole());
    return *whole_();
  }

  /// A copy of the whole record.
  T whole() const {
    if (owned()) return *whole_();
    T record;
    if (bits_ == 0) return record;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((record.*std::get<I>(fields) = read<std::get<I>(fields)>()), ...);
    }(std::make_index_sequence<count>{});
    return record;
  }

  friend bool operator==(const Sparse& a, const Sparse& b) { return a.whole() == b.whole(); }

private:
  friend class TextStore;
  template <class>
  friend class Held;
  static constexpr std::uintptr_t ownedBit = 1;  // records are 8-aligned, so the low bit is free

  bool owned() const noexcept { return (bits_ & ownedBit) != 0; }
  T* whole_() const noexcept { return reinterpret_cast<T*>(bits_ & ~ownedBit); }
  static std::uintptr_t own(const T& record) { return reinterpret_cast<std::uintptr_t>(new T(record)) | ownedBit; }

  // Initialized at compile time, so reading it needs no guard.
  static constinit inline const T none_{};

  // 0 for no field set; a block of the store (presence bits, then the set
  // fields in order); or a whole record of our own with ownedBit.
  std::uintptr_t bits_ = 0;
};
