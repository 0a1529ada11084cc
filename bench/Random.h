#pragma once

// A seeded source of generated test data, shared by the file generator and
// the property tests.

#include <cstdint>

namespace ERAGenerator {

/// splitmix64: tiny and the same on every platform, unlike the standard
/// distributions, so a seed names one input everywhere.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  /// A number in [0, n); the modulo bias does not matter for test data.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

  /// A number in [lo, hi].
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
  }

  bool percent(unsigned p) { return below(100) < p; }

  /// One element of a non-empty array or vector.
  template <class Items>
  const auto& pick(const Items& items) {
    return items[static_cast<typename Items::size_type>(below(items.size()))];
  }

private:
  std::uint64_t state_;
};

}  // namespace ERAGenerator
