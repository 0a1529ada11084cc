#pragma once

// An optional record that many records share, kept once out of line.

#include <cstdint>
#include <optional>

#include "parser/model/Sparse.h"

/// An optional record kept out of line in 8 bytes, for what many records
/// share (the ISA and GS around a transaction set): its fields are stored as
/// Sparse stores them, once in the store for every record that refers to
/// them, or on the heap when built by hand. Reads give the record by value.
template <class T>
class Held {
public:
  Held() noexcept = default;
  Held(std::nullopt_t) noexcept {}
  Held(const T& value) { fields_.edit() = value; }
  Held& operator=(std::nullopt_t) noexcept {
    fields_ = Sparse<T>{};
    return *this;
  }

  bool has_value() const noexcept { return fields_.bits_ != 0; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { fields_ = Sparse<T>{}; }

  /// Needs a value.
  T operator*() const { return fields_.whole(); }
  /// Holds the record for one expression: `held->field`.
  struct Arrow {
    T record;
    const T* operator->() const noexcept { return &record; }
  };
  Arrow operator->() const { return Arrow{fields_.whole()}; }
  /// Field `F`, the empty value when unset or absent.
  template <auto F>
  decltype(auto) read() const noexcept {
    return fields_.template read<F>();
  }

  friend bool operator==(const Held& a, const Held& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || a.fields_ == b.fields_);
  }

private:
  friend class TextStore;
  // A present record with no field set points here: no presence bit is set.
  static constinit inline const std::uint64_t noFields_ = 0;
  Sparse<T> fields_;
};
