#pragma once

// Synthetic 835 interchanges for benchmarks, stress files and seed corpora.
// Every name, identifier and amount is invented. Standard library only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ERAGenerator {

/// The largest text the parser reads (32 MiB minus one byte).
inline constexpr std::size_t maximumSize = 33'554'431;

/// What the text is made of. Every shape is a valid text that parses and
/// balances. Past the realistic one, each repeats one small piece until the
/// size is reached, to find what it costs when nothing else does: the first
/// shapes are the ones found first; the table after them repeats every
/// segment the parser reads, in its shortest form, at every level where it
/// may repeat (see shapeDescription), and whole transaction sets at every
/// envelope level.
enum class Shape {
  realistic,          // payments with parties, claims, service lines, CAS, dates
  minimalClaims,      // CLP*C*1*1*1~ repeated
  serviceLines,       // one claim with SVC*HC:1*1*1~ repeated
  casSegments,        // one claim with CAS segments of six triples repeated
  providerSegments,   // PLB segments of six pairs repeated
  referenceElements,  // one REF segment made of element separators
  oneCasSegment,      // one claim with one CAS segment of millions of triples
  onePlbSegment,      // one PLB segment of millions of pairs
  // After BPR and TRN, before any claim.
  headerTRN, headerN1, headerLX, headerNM1, headerLQ, headerDTM, headerREF, headerAMT, headerCLP, headerPLB,
  headerOther,
  // Within one claim.
  claimTRN, claimN1, claimNM1, claimSVC, claimCAS, claimLQ, claimDTM, claimREF, claimAMT, claimOther,
  // Within the one service line of one claim.
  serviceTRN, serviceN1, serviceNM1, serviceCAS, serviceLQ, serviceDTM, serviceREF, serviceAMT, serviceOther,
  // After one claim and a PLB that ends it.
  afterTRN, afterN1, afterLX, afterNM1, afterLQ, afterDTM, afterREF, afterAMT, afterPLB, afterOther,
  // After BPR and TRN, a DTM of a new qualifier each time.
  distinctDates,
  // The least transaction set: one after another without an envelope, each
  // in a group of its own within one interchange, each in an interchange.
  bareSets, groups, interchanges,
};

/// The name of a shape on the command line and in benchmark labels.
std::string_view shapeName(Shape shape);
/// What a shape repeats, in a few words.
std::string_view shapeDescription(Shape shape);
/// The segment a shape of the table repeats, without its terminator; "" for
/// the others and for whole transaction sets.
std::string_view shapeSegment(Shape shape);
std::optional<Shape> shapeNamed(std::string_view name);
/// Every shape, the realistic one first.
inline constexpr Shape allShapes[] = {
    Shape::realistic,    Shape::minimalClaims, Shape::serviceLines, Shape::casSegments,  Shape::providerSegments,
    Shape::referenceElements, Shape::oneCasSegment, Shape::onePlbSegment,
    Shape::headerTRN,    Shape::headerN1,      Shape::headerLX,     Shape::headerNM1,    Shape::headerLQ,
    Shape::headerDTM,    Shape::headerREF,     Shape::headerAMT,    Shape::headerCLP,    Shape::headerPLB,
    Shape::headerOther,
    Shape::claimTRN,     Shape::claimN1,       Shape::claimNM1,     Shape::claimSVC,     Shape::claimCAS,
    Shape::claimLQ,      Shape::claimDTM,      Shape::claimREF,     Shape::claimAMT,     Shape::claimOther,
    Shape::serviceTRN,   Shape::serviceN1,     Shape::serviceNM1,   Shape::serviceCAS,   Shape::serviceLQ,
    Shape::serviceDTM,   Shape::serviceREF,    Shape::serviceAMT,   Shape::serviceOther,
    Shape::afterTRN,     Shape::afterN1,       Shape::afterLX,      Shape::afterNM1,     Shape::afterLQ,
    Shape::afterDTM,     Shape::afterREF,      Shape::afterAMT,     Shape::afterPLB,     Shape::afterOther,
    Shape::distinctDates,
    Shape::bareSets,     Shape::groups,        Shape::interchanges};

struct Options {
  /// Approximate size of the text in bytes. The text stays at or below it
  /// unless the requested transaction sets (or the special first claim) need
  /// more room than that.
  std::size_t size = 1 << 20;
  /// Number of ST..SE transaction sets; 0 is taken as 1. Only the realistic
  /// shape reads it, patientNameLength and casTriples; the others write one
  /// set, or as many as fit for the last three.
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
  Shape shape = Shape::realistic;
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
