#pragma once

// One run of the parse over a text, or over one piece of a cut one: the
// state of the envelope, the set, the claim and the line being read, and the
// records built so far. The rules of each segment are in the files named for
// what they read (see parser/README.md).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/model/Remittance.h"
#include "parser/read/SegmentId.h"
#include "parser/read/SegmentReader.h"
#include "parser/run/Builders.h"
#include "parser/run/Dates.h"
#include "parser/run/Elements.h"
#include "parser/split/Piece.h"
#include "parser/split/Tasks.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

/// One parse run over one piece: the envelope and claim context, the
/// remittance being built and the finished ones. A run from the text's start
/// knows everything; a run from a cut knows what its start implies and hands
/// the rest to the join (see Piece).
class Run {
public:
  /// `run`, when it is set, reads the entries of a very long segment on
  /// several threads; it must outlive the run.
  Run(TextStore& store, SegmentReader reader, Start start, const Runner& run);
  /// The claims, parties, provider adjustments, lines and adjustments of
  /// the records open at the piece's start go to the slots the piece has
  /// for them.
  void place(const Piece& piece);
  /// Reads the piece to its end or its first failure.
  void read(Piece& piece);

private:
  // What a run from a cut hands to the join (split/HandOver.cpp).
  void handOver(Piece& piece);
  void handOverTail(SetLists& lists);
  Start endState() const;
  void handOverClaim(std::optional<OpenClaim>& to);
  SetFields takeSetFields();
  void closeHead();

  // The open envelopes, kept at the first set that lies in them and shared
  // by the later ones; empty when none is open.
  Held<Interchange> keptInterchange();
  Held<FunctionalGroup> keptGroup();

  std::string_view at(std::size_t k) const { return reader_.element(k); }
  Text text(std::size_t k) { return keep(reader_.element(k)); }

  // Most elements are slices of the stored text; the few that are not (a
  // replaced byte sequence lives in the reader's buffer only until the next
  // segment) are copied into the arena.
  Text keep(std::string_view piece) { return store_->slice(piece); }
  Text date(std::string_view piece);
  std::int64_t number() const { return reader_.segmentNumber(); }

  Claim& claim() { return continuing_ ? continuedClaim_ : claims_[*claimIndex_]; }

  // The extras that service-level segments go to: the open service line's,
  // or the claim's when no service is current. Needs a claim.
  std::optional<std::int64_t>& allowedTarget() {
    return serviceIndex_ ? openService_.allowed : openClaim_.allowed;
  }

  // The lists of the open records are built in reused builders and handed
  // to the store once, when their owner closes: at their exact size in the
  // arena, or where they lie when large. No allocation per list, no spare
  // capacity, no large record moved twice. Each owner closes once, so its
  // lists are still empty then.

  // A builder that has grown large takes room at once for as many records
  // as the rest of the text can hold: pages of it that are never written
  // cost no memory, and its records are never moved again. The rest counts
  // from the current segment's start, since one CAS or PLB may hold
  // millions of records. Large is counted in bytes and kept small: the
  // blocks a builder doubled through stay with each thread's heap, and a
  // cut text has dozens of pieces.
  template <typename T>
  void makeRoom(List<T>& building, std::size_t minimalBytes) {
    constexpr std::size_t large = thresholds::builderRoomFrom / sizeof(T);
    if (building.size() < large || building.size() < building.capacity()) return;
    building.reserve(building.size() + reader_.fromSegment() / minimalBytes + 1);
    store_->preferLargePages(building);
  }

  // The segments, each to the handler of its kind (run/Run.cpp).
  void onSegment(SegmentId id);
  // run/Envelope.h
  void onEnvelope(SegmentId id);
  void onST();
  void onSE();
  // run/Header.h
  void onBPR();
  void onTRN();
  void onN1();
  void onDTM();
  // run/Claims.h
  void onCLP();
  void onNM1();
  void onSVC();
  void onREF();
  void onAMT();
  void onLQ();
  void closeTarget();
  void endClaim();
  // run/Adjustments.h
  void onCAS();
  // run/ProviderAdjustments.h
  void onPLB();

  // run/Entries.h
  template <std::size_t Width, class T, class Make>
  void addEntries(Building<T>& building, std::size_t first, std::string_view entries, std::size_t minimalBytes,
                  const Make& make);
  // split/LongSegments.h
  std::string_view longEntries(std::size_t first) const;
  template <std::size_t Width, class T, class Make>
  void addEntriesAtOnce(Building<T>& building, std::size_t first, std::string_view entries, const Make& make);

  TextStore* store_;
  SegmentReader reader_;
  const Runner* run_;
  bool interchangeKnown_ = true;  // interchange_ is what the text says, not a guess
  bool groupKnown_ = true;
  bool openOutside_ = false;      // the open set began before the piece
  Remittance tail_;               // the open outside set's fields the piece writes; never read
  bool tailClosed_ = false;
  SetClose tailClose_;
  SetLists pendingTail_;          // the outside set's records, once its SE is read
  bool continuing_ = false;       // the open claim began before the piece
  bool continuingLine_ = false;   // the open line began before the piece
  // The piece's copies of the records begun before it, for the join: out of
  // line, so that they do not spread the members every segment reads.
  struct Carried {
    SetFields tail;    // the outside set's fields the piece wrote, once its SE is read
    ClaimAdded claim;  // what the piece added to the claim and line open at its start
  };
  std::unique_ptr<Carried> carried_;  // for a piece that starts inside a set
  std::vector<std::uint8_t> envelopeOf_;  // per results_ entry: what the join fills in
  std::optional<Interchange> interchange_;
  std::optional<FunctionalGroup> group_;
  Held<Interchange> heldInterchange_;  // interchange_ once a set has kept it
  Held<FunctionalGroup> heldGroup_;    // group_ once a set has kept it
  std::optional<Text> openControl_;
  std::int64_t openSegmentNumber_ = 0;
  Remittance* current_ = nullptr;  // the open 835 transaction, last in results_
  bool sawBPR_ = false;
  std::optional<std::size_t> claimIndex_;    // into claims_
  std::optional<std::size_t> serviceIndex_;  // into services_
  Building<Claim> claims_;                   // of the open 835 transaction
  Claim continuedClaim_;                     // stands for the claim begun before the piece
  Building<Service> services_;               // of the open claim
  ClaimExtras openClaim_;                   // of the open claim, kept when it ends
  ServiceExtras openService_;               // of the open service line, kept when it ends
  Building<Adjustment> adjustments_;         // of the open service line or claim
  List<Text> remarks_;                       // of the open service line or claim
  DateBuilder dates_;                        // of the open service line or claim
  std::vector<Text> modifiers_;              // of the SVC being read
  Building<ProviderAdjustment> providers_;   // of the open 835 transaction
  Building<Party> parties_;                  // of the open 835 transaction
  RemittanceExtras openRemittance_;          // of the open 835 transaction, kept at its SE
  DateBuilder remittanceDates_;              // of the open 835 transaction, outside claims
  Remittances results_;
  std::vector<std::string_view> components_;  // reused by every SVC
  std::string name_;                          // reused by every NM1
  std::unordered_map<std::uint64_t, Text> keptDates_;  // by the date's eight digits
  std::uint64_t lastDateKey_ = 0;  // eight zero bytes: no date
  Text lastDate_;
};

}  // namespace ERAParser::detail
