#pragma once

// The kinds of segment the parse tells apart, from the one list of known
// identifiers: read from an identifier as the reader gives it, or from a
// segment's raw bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/read/SegmentReader.h"

namespace ERAParser::detail {

enum class SegmentId { other, ISA, GS, GE, IEA, ST, SE, BPR, TRN, N1, LX, CLP, NM1, SVC, CAS, LQ, DTM, REF, AMT, PLB };

/// An identifier the parse tells apart, and its kind.
struct KnownSegment {
  std::string_view identifier;
  SegmentId id;
};

/// Every identifier the parse tells apart: the one list that the reader's
/// dispatch (classify), the cut's scan and the count before the parse read.
/// Identifiers are exact, case-sensitive texts: "bpr" is not "BPR".
inline constexpr std::array<KnownSegment, 19> knownSegments{{
    {"ISA", SegmentId::ISA}, {"GS", SegmentId::GS},   {"GE", SegmentId::GE},   {"IEA", SegmentId::IEA},
    {"ST", SegmentId::ST},   {"SE", SegmentId::SE},   {"BPR", SegmentId::BPR}, {"TRN", SegmentId::TRN},
    {"N1", SegmentId::N1},   {"LX", SegmentId::LX},   {"CLP", SegmentId::CLP}, {"NM1", SegmentId::NM1},
    {"SVC", SegmentId::SVC}, {"CAS", SegmentId::CAS}, {"LQ", SegmentId::LQ},   {"DTM", SegmentId::DTM},
    {"REF", SegmentId::REF}, {"AMT", SegmentId::AMT}, {"PLB", SegmentId::PLB},
}};

// The length and bytes of a two- or three-byte identifier in one integer.
constexpr std::uint32_t tag(std::string_view id) {
  auto value = static_cast<std::uint32_t>(id.size());
  for (const char c : id) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

namespace identifiers {
// The known identifiers by a perfect hash of their tags, found when this is
// compiled: the dispatch is a multiply and one lookup, not a chain of
// comparisons. A tag is never 0, so an empty slot matches nothing.
inline constexpr unsigned slotBits = 6;
constexpr std::size_t slotOf(std::uint32_t tagged, std::uint32_t multiplier) {
  return static_cast<std::size_t>((tagged * multiplier) >> (32 - slotBits));
}
constexpr bool separates(std::uint32_t multiplier) {
  std::array<bool, std::size_t{1} << slotBits> taken{};
  for (const KnownSegment& known : knownSegments) {
    const std::size_t slot = slotOf(tag(known.identifier), multiplier);
    if (taken[slot]) return false;
    taken[slot] = true;
  }
  return true;
}
inline constexpr std::uint32_t multiplier = [] {
  std::uint32_t m = 0x9E3779B1u;  // odd, so every bit of the tag counts
  while (!separates(m)) m += 2;
  return m;
}();
struct Slot {
  std::uint32_t tagged = 0;
  SegmentId id = SegmentId::other;
};
inline constexpr std::array<Slot, std::size_t{1} << slotBits> slots = [] {
  std::array<Slot, std::size_t{1} << slotBits> table{};
  for (const KnownSegment& known : knownSegments)
    table[slotOf(tag(known.identifier), multiplier)] = Slot{tag(known.identifier), known.id};
  return table;
}();
}  // namespace identifiers

/// The kind of the identifier `id`, as the reader gives it.
constexpr SegmentId classify(std::string_view id) {
  if (id.size() != 2 && id.size() != 3) return SegmentId::other;
  const std::uint32_t tagged = tag(id);
  const identifiers::Slot& slot = identifiers::slots[identifiers::slotOf(tagged, identifiers::multiplier)];
  return slot.tagged == tagged ? slot.id : SegmentId::other;
}
static_assert([] {
  for (const KnownSegment& known : knownSegments)
    if (classify(known.identifier) != known.id) return false;
  return classify("BP") == SegmentId::other && classify("bpr") == SegmentId::other && classify("ISAX") == SegmentId::other;
}());

/// The identifier of a segment as a reader gives it, from its raw bytes. A
/// segment that starts with "ISA" is one whatever follows: the reader takes
/// the delimiters from it.
inline SegmentId identifierOf(std::string_view segment, char element) {
  if (segment.starts_with("ISA")) return SegmentId::ISA;
  const auto id = SegmentReader::trimmedUndecoded(segment.substr(0, segment.find(element)));
  return classify(id.value_or(std::string_view{}));
}

}  // namespace ERAParser::detail
