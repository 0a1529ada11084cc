#pragma once

// Synthetic 835 interchanges for benchmarks, stress files and seed corpora.
// Every name, identifier and amount is invented. Standard library only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ERAGenerator {

/// The largest text the parser reads (32 MiB minus one byte).
inline constexpr std::size_t maximumSize = 33'554'431;

struct Options {
  /// Approximate size of the text in bytes. The text stays at or below it
  /// unless the requested transaction sets (or the special first claim) need
  /// more room than that.
  std::size_t size = 1 << 20;
  /// Number of ST..SE transaction sets; 0 is taken as 1.
  std::size_t transactions = 1;
  /// Same seed, same options: same bytes, on every platform.
  std::uint64_t seed = 835;
  /// When not 0, the first claim's patient last name is this many bytes long.
  std::size_t patientNameLength = 0;
  /// When not 0, the first claim carries one CAS segment with this many triples.
  std::size_t casTriples = 0;
  /// Component separator written in ISA16 and used in SVC01 and PLB identifiers.
  char componentSeparator = ':';
  /// A line feed after every segment terminator, as many payers write them.
  bool lineBreaks = true;
};

/// A generated text with what it holds, to check a parse against.
struct Generated {
  std::string text;
  std::size_t transactions = 0;
  std::size_t claims = 0;
  std::size_t services = 0;
  std::size_t adjustments = 0;  // CAS triples, claim and service level
  std::size_t remarks = 0;
  std::size_t providerAdjustments = 0;
};

/// Writes one interchange (ISA, GS, the transaction sets, GE, IEA). Each
/// transaction set has a payment header, parties and as many claims as fit
/// its share of the size; its BPR02 equals its claim payments minus its
/// provider adjustments, and its SE01 counts its segments.
Generated generate(const Options& options);

}  // namespace ERAGenerator
