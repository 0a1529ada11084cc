#pragma once

// The kinds of segment the parse tells apart, read from an identifier as the
// reader gives it or from a segment's raw bytes.

#include <cstdint>
#include <string_view>

#include "parser/read/SegmentReader.h"

namespace ERAParser::detail {

enum class SegmentId { other, ISA, GS, GE, IEA, ST, SE, BPR, TRN, N1, LX, CLP, NM1, SVC, CAS, LQ, DTM, REF, AMT, PLB };

// The length and bytes of a two- or three-byte identifier in one integer,
// so the dispatch is one switch instead of a chain of comparisons.
constexpr std::uint32_t tag(std::string_view id) {
  auto value = static_cast<std::uint32_t>(id.size());
  for (const char c : id) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// Identifiers are exact, case-sensitive texts: "bpr" is not "BPR".
inline SegmentId classify(std::string_view id) {
  if (id.size() != 2 && id.size() != 3) return SegmentId::other;
  switch (tag(id)) {
    case tag("ISA"): return SegmentId::ISA;
    case tag("GS"): return SegmentId::GS;
    case tag("GE"): return SegmentId::GE;
    case tag("IEA"): return SegmentId::IEA;
    case tag("ST"): return SegmentId::ST;
    case tag("SE"): return SegmentId::SE;
    case tag("BPR"): return SegmentId::BPR;
    case tag("TRN"): return SegmentId::TRN;
    case tag("N1"): return SegmentId::N1;
    case tag("LX"): return SegmentId::LX;
    case tag("CLP"): return SegmentId::CLP;
    case tag("NM1"): return SegmentId::NM1;
    case tag("SVC"): return SegmentId::SVC;
    case tag("CAS"): return SegmentId::CAS;
    case tag("LQ"): return SegmentId::LQ;
    case tag("DTM"): return SegmentId::DTM;
    case tag("REF"): return SegmentId::REF;
    case tag("AMT"): return SegmentId::AMT;
    case tag("PLB"): return SegmentId::PLB;
    default: return SegmentId::other;
  }
}

/// The identifier of a segment as a reader gives it, from its raw bytes. A
/// segment that starts with "ISA" is one whatever follows: the reader takes
/// the delimiters from it.
inline SegmentId identifierOf(std::string_view segment, char element) {
  if (segment.starts_with("ISA")) return SegmentId::ISA;
  const auto id = SegmentReader::trimmedUndecoded(segment.substr(0, segment.find(element)));
  return classify(id.value_or(std::string_view{}));
}

}  // namespace ERAParser::detail
