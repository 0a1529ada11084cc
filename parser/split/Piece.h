#pragma once

// One piece of a cut text: the state it starts in, and what a run over it
// hands to the join (the sets it finished, the set and claim open at its
// ends, what it wrote to the records begun before it).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "parser/model/Remittance.h"
#include "parser/read/SegmentReader.h"
#include "parser/run/Builders.h"
#include "parser/run/Dates.h"
#include "parser/split/Placement.h"
#include "parser/split/Tasks.h"

namespace ERAParser::detail {

/// The state one run is in where a piece of the text begins.
enum class Start {
  text,     // at the text's start: nothing is unknown
  outside,  // outside any transaction set
  header,   // in an 835 set that has seen its BPR, with no claim open
  claim,    // in such a set, in a claim with no service line open
  line,     // in such a set, in a service line
  other,    // anywhere else (a set before its BPR, or of another type): no piece starts here
};

inline bool insideSet(Start start) { return start == Start::header || start == Start::claim || start == Start::line; }

// What a join fills in of a remittance whose ST came before its piece's
// first envelope segment.
constexpr std::uint8_t fromBeforeInterchange = 1;
constexpr std::uint8_t fromBeforeGroup = 2;

/// The records of one 835 set that one piece read.
struct SetLists {
  List<Claim> claims;
  List<ProviderAdjustment> providers;
  DateList dates;  // DTM outside claims, in the order first set
  List<Party> parties;
  TextStore* home = nullptr;  // the store that holds them
};

/// The SE of a set whose ST lies in an earlier piece.
struct SetClose {
  std::int64_t segment = 0;  // in the piece
  Text control;
  std::optional<std::int64_t> count;
};

/// What a piece wrote to the fields of a set begun before it: its copy of
/// the set's records, each text unwritten until a segment wrote it (see
/// split/Carry.h).
struct SetFields {
  Remittance set;
  RemittanceExtras extras;
};

/// A claim open at a piece's end, with its lists still being built: the
/// join adds what later pieces read of it and closes it as a run would.
struct OpenClaim {
  Claim claim;                   // its CLP; nothing when it began before the piece
  ClaimExtras extras;            // its fields; when it began before the piece, those the piece wrote
  PieceLists<Service> services;        // its lines so far; the last is open when `line`
  bool line = false;                    // a service line is open
  bool claimListsKept = false;          // a line came, so the claim's own lists are kept
  ServiceExtras lineExtras;             // of the open line
  PieceLists<Adjustment> adjustments;   // of the open line, else of the claim
  PieceLists<Text> remarks;             // likewise
  DateBuilder dates;                    // likewise

  /// Keeps the lists of the open line, or of the claim, as a run does when
  /// the target of CAS, LQ and DTM changes.
  void closeTarget(TextStore& store, const Runner& run) {
    if (line) {
      Service& service = services.back();
      service.adjustments = adjustments.take(store, run);
      lineExtras.remarks = remarks.take(store, run);
      lineExtras.dates = dates.take(store);
      service.extras = store.keepSparse(lineExtras);
      line = false;
    } else if (!claimListsKept) {
      claim.adjustments = adjustments.take(store, run);
      extras.remarks = remarks.take(store, run);
      extras.dates = dates.take(store);
      claimListsKept = true;
    }
  }

  /// The claim, complete.
  Claim close(TextStore& store, const Runner& run) {
    closeTarget(store, run);
    claim.services = services.take(store, run);
    claim.extras = store.keepSparse(extras);
    return std::move(claim);
  }
};

/// What a piece that starts in a claim adds to it. The lists and fields of
/// the target open at its start (the claim, or its line) are here once the
/// piece moved past that target, else in the piece's open claim. Fields are
/// the piece's copies, each text unwritten until a segment wrote it.
struct ClaimAdded {
  bool headClosed = false;       // the piece moved past the target open at its start
  List<Adjustment> adjustments;  // of that target, when headClosed
  List<Text> remarks;
  DateList dates;
  ServiceExtras line;            // of the line open at the start, when headClosed
  bool ended = false;            // the claim ended in the piece
  List<Service> services;        // when ended: the lines begun in the piece
  ClaimExtras extras;            // when ended: the claim's fields the piece wrote
};

/// A set begun in a piece and still open at its end.
struct OpenSet {
  Text control;
  std::int64_t firstSegment = 0;  // in the piece, until the join counts it
  bool is835 = false;
  bool sawBPR = false;
  Remittance remittance;  // when 835
  RemittanceExtras extras;  // its fields kept at the SE, read so far
  std::uint8_t envelope = 0;
  SetLists lists;
};

/// One piece of a text: where it starts and what its parse gave.
struct Piece {
  Start start = Start::text;
  Start endState = Start::other;  // where the next piece starts, when the piece read to its end
  SegmentReader::Position from;
  std::size_t limit = 0;

  std::unique_ptr<TextStore> store;  // none for the first piece, which fills the result's own
  std::exception_ptr thrown;         // std::bad_alloc and the like
  bool misplaced = false;            // its records did not fill their slots

  // The slots this piece fills with the records of the lists open at its
  // start, when they are placed: the set's claims, parties and provider
  // adjustments, the lines of the claim open there, and the adjustments of
  // the line or claim open there.
  Slots<Claim> placedClaims;
  Slots<Party> placedParties;
  Slots<ProviderAdjustment> placedProviders;
  Slots<Service> placedServices;
  Slots<Adjustment> placedAdjustments;
  std::optional<ERAError> error;     // the first failure; segment numbers count from the piece
  std::int64_t segments = 0;
  SegmentReader::Position end;  // where the next piece must start

  // A piece inside a set: the records of the set it began in.
  struct {
    SetLists lists;
    SetFields fields;  // its fields the piece wrote
    bool closed = false;
    SetClose close;
  } tail;
  ClaimAdded continued;            // a piece inside a claim: what it added to it
  std::optional<OpenClaim> claim;  // the claim open at its end
  Remittances done;  // sets begun and closed in the piece
  std::vector<std::uint8_t> envelopeOf;  // per done set: fromBefore* bits
  std::optional<OpenSet> open;  // begun in the piece and still open at its end
  bool interchangeKnown = true;  // the piece read an ISA or IEA, so `interchange` holds
  bool groupKnown = true;
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
};

}  // namespace ERAParser::detail
