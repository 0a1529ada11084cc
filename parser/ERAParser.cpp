#include "parser/ERAParser.h"

#include <algorithm>
#include <charconv>  // from_chars
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy, memchr
#include <exception>
#include <functional>  // hash
#include <iterator>  // make_move_iterator
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "parser/SegmentReader.h"
#include "parser/Values.h"

namespace ERAParser {

namespace {

using detail::Failure;
using detail::SegmentReader;

[[noreturn]] void fail(std::int64_t segment, const char* message) {
  throw Failure{ERAError::malformed(segment, message)};
}

std::int64_t amountOf(std::string_view text, std::int64_t segment) {
  std::int64_t cents = 0;
  if (!readAmount(text, cents)) fail(segment, "Invalid dollar amount.");
  return cents;
}

std::optional<Decimal> quantityOf(std::string_view text, std::int64_t segment) {
  // Most quantities are left out: the empty text is absent.
  if (text.empty()) return std::nullopt;
  if (auto value = Decimal::fromText(text)) return value;
  fail(segment, "Invalid quantity.");
}

// An element against a short literal, compared in place: a library call
// for each test costs more than the test.
template <std::size_t N>
bool is(std::string_view text, const char (&literal)[N]) {
  if (text.size() != N - 1) return false;
  for (std::size_t k = 0; k + 1 < N; ++k)
    if (text[k] != literal[k]) return false;
  return true;
}

// SE01: an optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> readCount(std::string_view text) {
  // from_chars reads a "-" itself but takes neither "+" nor "+-".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc{} || end != last) return std::nullopt;
  return value;
}

/// The dates of one level while it is read: a later date under the same
/// qualifier replaces the earlier one, in place. A level may carry any number
/// of qualifiers, so past a few they are found through an index rather than
/// by a scan of them all.
class DateBuilder {
public:
  void set(Text qualifier, Text date) {
    if (entries_.size() < indexFrom) {
      setDate(entries_, qualifier, date);
      if (entries_.size() == indexFrom) rebuild(4 * indexFrom);
      return;
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(qualifier);
    const std::size_t slot = slotOf(qualifier, hash);
    if (slots_[slot] != 0) {
      entries_[entryOf(slots_[slot])].date = date;
      return;
    }
    entries_.push_back(DatedText{qualifier, date});
    slots_[slot] = slotValue(hash, entries_.size() - 1);
    // At most half full, so a probe ends soon.
    if (2 * entries_.size() > slots_.size()) rebuild(2 * slots_.size());
  }

  /// The dates in the order of their first qualifier, kept in the store; leaves the builder empty.
  DateList take(TextStore& store) {
    if (!slots_.empty()) slots_.clear();
    return DateList(store.place(entries_));
  }

private:
  static constexpr std::size_t indexFrom = 16;

  // A slot holds the high half of its qualifier's hash and its entry's index
  // + 1, so a probe reads an entry only when the hashes agree; 0 is empty.
  static std::uint64_t slotValue(std::uint64_t hash, std::size_t entry) {
    return (hash & ~std::uint64_t{0xFFFFFFFF}) | (entry + 1);
  }
  static std::size_t entryOf(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFF) - 1; }

  // The slot of `qualifier`, or the empty one where it would go.
  std::size_t slotOf(std::string_view qualifier, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t high = hash & ~std::uint64_t{0xFFFFFFFF};
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t value = slots_[slot];
      if (value == 0) return slot;
      if ((value & ~std::uint64_t{0xFFFFFFFF}) == high && entries_[entryOf(value)].qualifier == qualifier) return slot;
    }
  }

  void rebuild(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const std::uint64_t hash = std::hash<std::string_view>{}(entries_[k].qualifier);
      slots_[slotOf(entries_[k].qualifier, hash)] = slotValue(hash, k);
    }
  }

  std::vector<DatedText> entries_;
  std::vector<std::uint64_t> slots_;  // a power of two of them
};

enum class SegmentId { other, ISA, GS, GE, IEA, ST, SE, BPR, TRN, N1, LX, CLP, NM1, SVC, CAS, LQ, DTM, REF, AMT, PLB };

// The length and bytes of a two- or three-byte identifier in one integer,
// so the dispatch is one switch instead of a chain of comparisons.
constexpr std::uint32_t tag(std::string_view id) {
  auto value = static_cast<std::uint32_t>(id.size());
  for (const char c : id) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// Identifiers are exact, case-sensitive texts: "bpr" is not "BPR".
SegmentId classify(std::string_view id) {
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

/// How a piece of the text begins.
enum class Start {
  text,         // at the text's start: nothing is unknown
  transaction,  // at an ST, with no set open before it
  claim,        // at a CLP, inside an 835 set that began before it and has seen its BPR
};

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
  SegmentReader::Position from;
  std::size_t limit = 0;

  std::unique_ptr<TextStore> store;  // none for the first piece, which fills the result's own
  std::exception_ptr thrown;         // std::bad_alloc and the like
  std::optional<ERAError> error;     // the first failure; segment numbers count from the piece
  bool unknown = false;              // stopped where its effect depends on the text before it
  std::int64_t segments = 0;
  SegmentReader::Position end;  // where the next piece must start

  // A piece from a CLP: the records of the set it began in.
  struct {
    SetLists lists;
    bool closed = false;
    SetClose close;
  } tail;
  std::vector<Remittance> done;       // sets begun and closed in the piece
  std::vector<std::uint8_t> envelopeOf;  // per done set: fromBefore* bits
  std::optional<OpenSet> open;  // begun in the piece and still open at its end
  bool interchangeKnown = true;  // the piece read an ISA or IEA, so `interchange` holds
  bool groupKnown = true;
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
};

// Thrown where a piece meets a segment whose effect depends on state the
// piece does not know; the join then parses the text on one thread.
struct Unknown {};

/// One parse run over one piece: the envelope and claim context, the
/// remittance being built and the finished ones. A run from the text's start
/// knows everything; a run from a cut knows what its start implies and hands
/// the rest to the join (see Piece).
class Run {
public:
  Run(TextStore& store, SegmentReader reader, Start start) : store_(&store), reader_(reader) {
    if (start == Start::text) return;
    interchangeKnown_ = false;
    groupKnown_ = false;
    if (start == Start::claim) {
      // Inside an 835 set that began before the cut and has seen its BPR;
      // its control and first segment are the join's to check.
      openOutside_ = true;
      openControl_ = Text{};
      current_ = &tail_;
      sawBPR_ = true;
    }
  }

  /// Reads the piece to its end or its first failure.
  void read(Piece& piece) {
    try {
      while (reader_.next()) onSegment(classify(reader_.element(0)));
    } catch (Failure& failure) {
      piece.error = std::move(failure.error);
    } catch (Unknown&) {
      piece.unknown = true;
    }
    // A close of the set from before the cut comes before any later failure.
    if (tailClosed_) {
      piece.tail.lists = std::move(pendingTail_);
      piece.tail.closed = true;
      piece.tail.close = tailClose_;
    }
    if (piece.error || piece.unknown) return;
    piece.segments = reader_.segmentNumber();
    piece.end = reader_.position();
    if (openOutside_) {
      endClaim();
      handOverTail(piece.tail.lists);
    } else if (openControl_) {
      auto& open = piece.open.emplace();
      open.control = *openControl_;
      open.firstSegment = openSegmentNumber_;
      open.is835 = current_ != nullptr;
      open.sawBPR = sawBPR_;
      if (current_) {
        endClaim();
        handOverTail(open.lists);
        open.lists.parties = store_->keep(parties_);
        open.remittance = std::move(*current_);
        open.extras = std::move(openRemittance_);
        openRemittance_ = {};
        open.envelope = envelopeOf_.back();
        results_.pop_back();
        envelopeOf_.pop_back();
      }
    }
    piece.done = std::move(results_);
    piece.envelopeOf = std::move(envelopeOf_);
    piece.interchangeKnown = interchangeKnown_;
    piece.groupKnown = groupKnown_;
    // Kept here when no set of the piece kept them, so later pieces share them.
    piece.interchange = keptInterchange();
    piece.group = keptGroup();
  }

private:
  // The open envelopes, kept at the first set that lies in them and shared
  // by the later ones; empty when none is open.
  Held<Interchange> keptInterchange() {
    if (interchange_ && !heldInterchange_) heldInterchange_ = store_->keepHeld(*interchange_);
    return heldInterchange_;
  }
  Held<FunctionalGroup> keptGroup() {
    if (group_ && !heldGroup_) heldGroup_ = store_->keepHeld(*group_);
    return heldGroup_;
  }

  void handOverTail(SetLists& lists) {
    lists.home = store_;
    lists.claims = store_->keep(claims_);
    lists.providers = store_->keep(providers_);
    lists.dates = remittanceDates_.take(*store_);
  }

  std::string_view at(std::size_t k) const { return reader_.element(k); }
  Text text(std::size_t k) { return keep(reader_.element(k)); }

  // Most elements are slices of the stored text; the few that are not (a
  // replaced byte sequence lives in the reader's buffer only until the next
  // segment) are copied into the arena.
  Text keep(std::string_view piece) { return store_->slice(piece); }

  // A file repeats few dates many times, so each is kept once.
  // The last one read is at hand: the dates of a claim are mostly its own.
  Text date(std::string_view piece) {
    if (piece.size() != 8) return {};
    std::uint64_t key = 0;
    std::memcpy(&key, piece.data(), sizeof key);  // the eight digits as written
    if (key == lastDateKey_) return lastDate_;
    const auto found = keptDates_.find(key);
    Text kept;
    if (found != keptDates_.end()) {
      kept = found->second;
    } else {
      char normalized[10];
      // Not kept when it does not normalize: it gives "" whenever it comes.
      if (normalizeDate(piece, normalized))
        kept = keptDates_.emplace(key, store_->keep(std::string_view(normalized, sizeof normalized))).first->second;
    }
    lastDateKey_ = key;
    lastDate_ = kept;
    return kept;
  }
  std::int64_t number() const { return reader_.segmentNumber(); }

  Claim& claim() { return claims_[*claimIndex_]; }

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

  // The fewest bytes of text that can add one more record: "CLP***0*0~",
  // "SVC**0*0~", and a reason and an amount ("*A*1") in CAS or PLB.
  static constexpr std::size_t minimalCLP = 10;
  static constexpr std::size_t minimalSVC = 9;
  static constexpr std::size_t minimalPair = 4;
  static constexpr std::size_t minimalN1 = 3;  // "N1~"
  static constexpr std::size_t minimalLQ = 8;  // "LQ*HE*A~"
  // "ST*835*1~BPR**0~SE*3*1~": the least text of one more transaction set.
  static constexpr std::size_t minimalTransaction = 23;

  // A builder that has grown large takes room at once for as many records
  // as the rest of the text can hold: pages of it that are never written
  // cost no memory, and its records are never moved again. The rest counts
  // from the current segment's start, since one CAS or PLB may hold
  // millions of records.
  template <typename T>
  void makeRoom(List<T>& building, std::size_t minimalBytes) {
    constexpr std::size_t large = std::size_t{1} << 16;
    if (building.size() < large || building.size() < building.capacity()) return;
    building.reserve(building.size() + reader_.fromSegment() / minimalBytes + 1);
  }

  // Moves the adjustments, remarks and dates built so far to the service
  // line or claim they belong to; called whenever that target is about to
  // change. A service line is then complete, so its extras are kept too.
  void closeTarget() {
    if (serviceIndex_) {
      Service& service = services_[*serviceIndex_];
      service.adjustments = store_->keep(adjustments_);
      openService_.remarks = store_->keep(remarks_);
      openService_.dates = dates_.take(*store_);
      service.extras = store_->keepSparse(openService_);
    } else {
      claim().adjustments = store_->keep(adjustments_);
      openClaim_.remarks = store_->keep(remarks_);
      openClaim_.dates = dates_.take(*store_);
    }
  }

  void endClaim() {
    if (!claimIndex_) return;
    closeTarget();
    claim().services = store_->keep(services_);
    claim().extras = store_->keepSparse(openClaim_);
    claimIndex_.reset();
    serviceIndex_.reset();
  }

  void onSegment(SegmentId id) {
    switch (id) {
      case SegmentId::ISA:
      case SegmentId::GS:
      case SegmentId::GE:
      case SegmentId::IEA:
        return onEnvelope(id);
      case SegmentId::ST:
        return onST();
      case SegmentId::SE:
        return onSE();
      default:
        break;
    }
    // Outside an 835 transaction set everything else has no effect.
    if (!current_) return;
    switch (id) {
      case SegmentId::BPR: return onBPR();
      case SegmentId::TRN: return onTRN();
      case SegmentId::N1: return onN1();
      case SegmentId::LX: return endClaim();
      case SegmentId::CLP: return onCLP();
      case SegmentId::NM1: return onNM1();
      case SegmentId::SVC: return onSVC();
      case SegmentId::CAS: return onCAS();
      case SegmentId::LQ: return onLQ();
      case SegmentId::DTM: return onDTM();
      case SegmentId::REF: return onREF();
      case SegmentId::AMT: return onAMT();
      case SegmentId::PLB: return onPLB();
      default: return;
    }
  }

  void onEnvelope(SegmentId id) {
    if (openControl_) fail(number(), "Missing SE before envelope boundary.");
    switch (id) {
      case SegmentId::ISA:
        interchange_ = Interchange{text(5), text(6), text(7), text(8), text(12), text(13), text(15)};
        heldInterchange_.reset();
        group_.reset();
        interchangeKnown_ = groupKnown_ = true;
        heldGroup_.reset();
        break;
      case SegmentId::GS:
        group_ = FunctionalGroup{text(1), text(2), text(3), date(at(4)),
                                 text(5), text(6), text(7), text(8)};
        groupKnown_ = true;
        heldGroup_.reset();
        break;
      case SegmentId::GE:
        group_.reset();
        heldGroup_.reset();
        groupKnown_ = true;
        break;
      default:  // IEA
        interchange_.reset();
        heldInterchange_.reset();
        group_.reset();
        interchangeKnown_ = groupKnown_ = true;
        heldGroup_.reset();
        break;
    }
  }

  void onST() {
    if (openControl_ || at(2).empty()) fail(number(), "Invalid ST or missing SE.");
    if (is(at(1), "835")) {
      // Built in place; a failure later drops it with everything else.
      // Only this adds to results_, and only once the previous set is
      // closed, so current_ stays valid while it is open.
      constexpr std::size_t large = std::size_t{1} << 12;
      if (results_.size() >= large && results_.size() == results_.capacity())
        results_.reserve(results_.size() + reader_.remaining() / minimalTransaction + 1);
      current_ = &results_.emplace_back();
      current_->interchange = keptInterchange();
      current_->group = keptGroup();
      // Envelopes read before the piece are the join's to fill in.
      envelopeOf_.push_back(static_cast<std::uint8_t>((interchangeKnown_ ? 0 : fromBeforeInterchange) |
                                                      (groupKnown_ ? 0 : fromBeforeGroup)));
      current_->control = text(2);
      openRemittance_.implementation = text(3);
    }
    openControl_ = text(2);
    openSegmentNumber_ = number();
    sawBPR_ = false;
    // The previous SE closed its claims, so nothing is left to move.
    claimIndex_.reset();
    serviceIndex_.reset();
  }

  void onSE() {
    if (openOutside_) {
      // The ST is before the cut: the join checks the control and the count.
      SetClose& close = tailClose_;
      close.segment = number();
      close.control = text(2);
      close.count = readCount(at(1));
      endClaim();
      handOverTail(pendingTail_);
      tailClosed_ = true;
      openOutside_ = false;
      current_ = nullptr;
      openControl_.reset();
      return;
    }
    if (!openControl_ || at(2) != *openControl_) fail(number(), "SE control does not match ST.");
    if (current_) {
      if (!sawBPR_) fail(number(), "835 transaction is missing BPR.");
      const auto count = readCount(at(1));
      if (!count || *count != number() - openSegmentNumber_ + 1) fail(number(), "SE segment count does not match.");
      endClaim();
      current_->claims = store_->keep(claims_);
      current_->providerAdjustments = store_->keep(providers_);
      openRemittance_.parties = store_->keep(parties_);
      openRemittance_.dates = remittanceDates_.take(*store_);
      current_->extras = store_->keepSparse(openRemittance_);
    }
    // A transaction set of another type is skipped without checking SE01.
    current_ = nullptr;
    openControl_.reset();
  }

  void onBPR() {
    // Checked before the amount: a second BPR is refused whatever it holds.
    if (sawBPR_) fail(number(), "Duplicate BPR.");
    Remittance& r = *current_;
    r.payment = amountOf(at(2), number());
    openRemittance_.handling = text(1);
    openRemittance_.paymentDirection = text(3);
    openRemittance_.paymentMethod = text(4);
    openRemittance_.paymentFormat = text(5);
    r.paymentDate = date(at(16));
    sawBPR_ = true;
  }

  void onTRN() {
    if (openOutside_) throw Unknown{};
    Remittance& r = *current_;
    openRemittance_.traceType = text(1);
    r.trace = text(2);
    openRemittance_.traceOriginator = text(3);
    openRemittance_.traceSupplement = text(4);
  }

  void onN1() {
    if (openOutside_) throw Unknown{};
    Remittance& r = *current_;
    PartyFields fields{text(1), text(2), text(3), text(4)};
    if (is(at(1), "PR")) {
      r.payer = fields.name;
    } else if (is(at(1), "PE")) {
      openRemittance_.payee = fields.name;
      openRemittance_.payeeID = fields.identifier;
    }
    makeRoom(parties_, minimalN1);
    parties_.emplace_back().fields = store_->keepSparse(fields);
  }

  void onCLP() {
    const std::int64_t billed = amountOf(at(3), number());
    const std::int64_t paid = amountOf(at(4), number());
    // An absent patient share is not 0.
    std::optional<std::int64_t> patientShare;
    if (!at(5).empty()) patientShare = amountOf(at(5), number());
    endClaim();
    makeRoom(claims_, minimalCLP);
    Claim& c = claims_.emplace_back();
    c.control = text(1);
    c.status = text(2);
    c.billed = billed;
    c.paid = paid;
    openClaim_.patientResponsibility = patientShare;
    openClaim_.payerControl = text(7);
    openClaim_.filingCode = text(6);
    openClaim_.facilityCode = text(8);
    openClaim_.frequencyCode = text(9);
    openClaim_.diagnosisGroup = text(11);
    claimIndex_ = claims_.size() - 1;
  }

  void onNM1() {
    if (!claimIndex_) return;
    const std::string_view role = at(1);
    if (!is(role, "QC") && !is(role, "IL")) return;
    // First, middle, last, suffix; empty parts are left out.
    // A name of one part is a slice of the text; only joined names need the arena.
    std::string_view only;
    int parts = 0;
    name_.clear();
    for (const std::size_t k : {std::size_t{4}, std::size_t{5}, std::size_t{3}, std::size_t{7}}) {
      const std::string_view part = at(k);
      if (part.empty()) continue;
      if (parts++ != 0) name_.push_back(' ');
      name_.append(part);
      only = part;
    }
    const Text name = parts == 1 ? keep(only) : keep(name_);
    if (is(role, "QC")) {
      openClaim_.patient = name;
      openClaim_.memberID = text(9);
    } else {
      openClaim_.subscriber = name;
      openClaim_.subscriberID = text(9);
    }
  }

  void onSVC() {
    if (!claimIndex_) fail(number(), "SVC requires a claim.");
    // Components past SVC01-6 are not kept.
    detail::splitComponents(at(1), reader_.componentSeparator(), components_, 6);
    for (std::size_t k = 2; k < components_.size() && k < 6; ++k)
      if (!components_[k].empty()) modifiers_.push_back(keep(components_[k]));
    const std::int64_t billed = amountOf(at(2), number());
    const std::int64_t paid = amountOf(at(3), number());
    auto units = quantityOf(at(5), number());
    auto originalUnits = quantityOf(at(7), number());
    closeTarget();
    makeRoom(services_, minimalSVC);
    Service& service = services_.emplace_back();
    service.qualifier = keep(components_[0]);
    if (components_.size() > 1) service.procedure = keep(components_[1]);
    service.billed = billed;
    service.paid = paid;
    openService_.modifiers = store_->place(modifiers_);
    openService_.units = std::move(units);
    openService_.revenueCode = text(4);
    openService_.originalProcedure = text(6);
    openService_.originalUnits = std::move(originalUnits);
    serviceIndex_ = services_.size() - 1;
  }

  void onCAS() {
    if (!claimIndex_) fail(number(), "CAS requires a claim.");
    if (at(1).empty()) fail(number(), "CAS requires a group code.");
    const Text group = text(1);
    // Triples run to the end of the segment, however many there are.
    SegmentReader::Cursor entries(reader_, 2);
    std::string_view reason;
    while (entries.next(reason)) {
      std::string_view amount;
      std::string_view quantity;
      entries.next(amount);
      entries.next(quantity);
      if (reason.empty()) {
        if (!amount.empty() || !quantity.empty()) fail(number(), "CAS requires a reason code.");
        continue;
      }
      const std::int64_t cents = amountOf(amount, number());
      const Quantity q = store_->keepQuantity(quantityOf(quantity, number()));
      makeRoom(adjustments_, minimalPair);
      adjustments_.push_back(Adjustment{group, keep(reason), cents, q});
    }
  }

  void onLQ() {
    if (!claimIndex_ || !is(at(1), "HE") || at(2).empty()) return;
    makeRoom(remarks_, minimalLQ);
    remarks_.push_back(text(2));
  }

  void onDTM() {
    const Text normalized = date(at(2));
    // A date that does not normalize is dropped and keeps an earlier one.
    if (normalized.empty()) return;
    const Text qualifier = text(1);
    if (!claimIndex_) {
      remittanceDates_.set(qualifier, normalized);
      return;
    }
    dates_.set(qualifier, normalized);
  }

  void onREF() {
    if (!claimIndex_) return;
    if (is(at(1), "6R") && serviceIndex_)
      openService_.reference = text(2);
    else if (is(at(1), "IG"))
      openClaim_.policyID = text(2);
  }

  void onAMT() {
    if (!claimIndex_ || !is(at(1), "B6")) return;
    const std::int64_t allowed = amountOf(at(2), number());
    allowedTarget() = allowed;
  }

  void onPLB() {
    const std::string separator = detail::separatorText(reader_.componentSeparator());
    // Pairs start at PLB03, so a PLB of fewer than four entries adds nothing.
    SegmentReader::Cursor entries(reader_, 3);
    std::string_view identifier;
    Sparse<ProviderAdjustmentSource> source;
    bool first = true;
    while (entries.next(identifier)) {
      std::string_view amount;
      entries.next(amount);
      if (identifier.empty() && amount.empty()) continue;
      const std::size_t split = identifier.find(separator);
      const std::string_view reason = identifier.substr(0, split);
      if (reason.empty()) fail(number(), "PLB requires a reason code.");
      // The reference keeps the later separators: WO:123:AB gives 123:AB.
      const std::string_view reference =
          split == std::string_view::npos ? std::string_view{} : identifier.substr(split + separator.size());
      const std::int64_t cents = amountOf(amount, number());
      if (first) {
        ProviderAdjustmentSource common{text(1), date(at(2))};
        source = store_->keepSparse(common);
        first = false;
      }
      makeRoom(providers_, minimalPair);
      providers_.push_back(ProviderAdjustment{keep(reason), keep(reference), cents, source});
    }
    // A PLB ends the claim, also when it added nothing.
    endClaim();
  }

  TextStore* store_;
  SegmentReader reader_;
  bool interchangeKnown_ = true;  // interchange_ is what the text says, not a guess
  bool groupKnown_ = true;
  bool openOutside_ = false;      // the open set began before the piece
  Remittance tail_;               // takes the open outside set's header writes; never read
  bool tailClosed_ = false;
  SetClose tailClose_;
  SetLists pendingTail_;          // the outside set's records, once its SE is read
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
  List<Claim> claims_;                       // of the open 835 transaction
  List<Service> services_;                   // of the open claim
  ClaimExtras openClaim_;                   // of the open claim, kept when it ends
  ServiceExtras openService_;               // of the open service line, kept when it ends
  List<Adjustment> adjustments_;             // of the open service line or claim
  List<Text> remarks_;                       // of the open service line or claim
  DateBuilder dates_;                        // of the open service line or claim
  std::vector<Text> modifiers_;              // of the SVC being read
  List<ProviderAdjustment> providers_;       // of the open 835 transaction
  List<Party> parties_;                      // of the open 835 transaction
  RemittanceExtras openRemittance_;          // of the open 835 transaction, kept at its SE
  DateBuilder remittanceDates_;              // of the open 835 transaction, outside claims
  std::vector<Remittance> results_;
  std::vector<std::string_view> components_;  // reused by every SVC
  std::string name_;                          // reused by every NM1
  std::unordered_map<std::uint64_t, Text> keptDates_;  // by the date's eight digits
  std::uint64_t lastDateKey_ = 0;  // eight zero bytes: no date
  Text lastDate_;
};

/// Where each piece after the first starts: the segment starts at or past
/// `step` bytes from the previous cut that are an ST or a CLP, with the
/// delimiters of `first`, from `first.offset` on. A step of 0 cuts at every one.
void cut(std::string_view text, const SegmentReader::Position& first, std::size_t step, std::vector<Piece>& pieces) {
  const std::size_t n = text.size();
  const char* data = text.data();
  const std::string st = std::string("ST") + first.element;
  const std::string clp = std::string("CLP") + first.element;
  std::size_t last = first.offset;
  std::size_t search = first.offset;
  while (search < n) {
    const std::size_t from = std::max(search, last + step);
    if (from >= n) break;
    const void* hit = std::memchr(data + from, first.terminator, n - from);
    if (!hit) break;
    std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    while (q < n && SegmentReader::skippedBetweenSegments(data[q])) ++q;
    search = q;
    Start start = Start::text;
    if (text.substr(q, st.size()) == st)
      start = Start::transaction;
    else if (text.substr(q, clp.size()) == clp)
      start = Start::claim;
    else
      continue;
    pieces.back().limit = q;
    Piece& piece = pieces.emplace_back();
    piece.start = start;
    piece.from = first;
    piece.from.offset = q;
    piece.limit = n;
    last = q;
  }
}

/// The records of `member` from every piece of a set, in order, in one list.
template <class T>
List<T> joined(std::vector<SetLists>& chunks, List<T> SetLists::*member, TextStore& store) {
  std::size_t total = 0;
  List<T>* only = nullptr;
  std::size_t filled = 0;
  for (SetLists& chunk : chunks) {
    if ((chunk.*member).empty()) continue;
    total += (chunk.*member).size();
    only = &(chunk.*member);
    ++filled;
  }
  if (filled == 0) return {};
  if (filled == 1) return std::move(*only);
  List<T> all;
  all.reserve(total);
  for (SetLists& chunk : chunks) {
    // Read through const: a write would copy each borrowed list first.
    for (const T& record : std::as_const(chunk.*member)) all.push_back(record);
    // Freed at once, so that a set of millions of records is not held twice.
    chunk.home->drop(chunk.*member);
  }
  return store.keep(all);
}

void fillEnvelope(Remittance& r, std::uint8_t fromBefore, const Held<Interchange>& interchange,
                  const Held<FunctionalGroup>& group) {
  if (fromBefore & fromBeforeInterchange) r.interchange = interchange;
  if (fromBefore & fromBeforeGroup) r.group = group;
}

/// Joins the pieces in order into the result one run over the whole text
/// gives, checking what each piece took for granted about the text before
/// it; nullopt when a guess did not hold.
std::optional<Result> join(std::vector<Piece>& pieces, const std::shared_ptr<TextStore>& store) {
  struct Open {
    Text control;
    std::int64_t firstSegment = 0;
    bool is835 = false;
    bool sawBPR = false;
  };
  Open open;
  bool isOpen = false;
  Remittance building;              // the open 835 set
  RemittanceExtras buildingExtras;  // its fields kept at the SE
  std::vector<SetLists> chunks;     // its records, one entry per piece
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
  std::vector<Remittance> results;
  std::int64_t base = 0;  // segments before the piece
  SegmentReader::Position expected;

  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    if (k > 0) {
      if (!(piece.from == expected)) return std::nullopt;
      if (piece.start == Start::transaction && isOpen) return std::nullopt;
      if (piece.start == Start::claim && !(isOpen && open.is835 && open.sawBPR)) return std::nullopt;
    }
    if (piece.thrown) std::rethrow_exception(piece.thrown);
    if (piece.start == Start::claim) {
      chunks.push_back(std::move(piece.tail.lists));
      if (piece.tail.closed) {
        const SetClose& close = piece.tail.close;
        const std::int64_t at = base + close.segment;
        if (!(close.control == open.control)) return ERAError::malformed(at, "SE control does not match ST.");
        if (!close.count || *close.count != at - open.firstSegment + 1)
          return ERAError::malformed(at, "SE segment count does not match.");
        building.claims = joined(chunks, &SetLists::claims, *store);
        building.providerAdjustments = joined(chunks, &SetLists::providers, *store);
        buildingExtras.parties = joined(chunks, &SetLists::parties, *store);
        DateBuilder dates;
        for (const SetLists& chunk : chunks)
          for (const DatedText& d : chunk.dates) dates.set(d.qualifier, d.date);
        buildingExtras.dates = dates.take(*store);
        building.extras = store->keepSparse(buildingExtras);
        results.push_back(std::move(building));
        building = Remittance{};
        chunks.clear();
        isOpen = false;
      }
    }
    if (piece.error) {
      ERAError error = std::move(*piece.error);
      if (error.kind == ERAError::Kind::malformed) error.segmentNumber += base;
      return error;
    }
    if (piece.unknown) return std::nullopt;
    for (std::size_t i = 0; i < piece.done.size(); ++i)
      fillEnvelope(piece.done[i], piece.envelopeOf[i], interchange, group);
    if (results.empty()) {
      // One text of many sets in one piece: its list is the result, not a copy.
      results = std::move(piece.done);
    } else {
      if (results.capacity() - results.size() < piece.done.size()) {
        std::size_t total = results.size();
        for (std::size_t later = k; later < pieces.size(); ++later) total += pieces[later].done.size() + 1;
        results.reserve(total);
      }
      results.insert(results.end(), std::make_move_iterator(piece.done.begin()),
                     std::make_move_iterator(piece.done.end()));
      // Freed at once: a text of a million sets would hold each of them twice.
      std::vector<Remittance>().swap(piece.done);
    }
    if (piece.open) {
      OpenSet& begun = *piece.open;
      open = Open{begun.control, base + begun.firstSegment, begun.is835, begun.sawBPR};
      isOpen = true;
      if (begun.is835) {
        building = std::move(begun.remittance);
        buildingExtras = std::move(begun.extras);
        fillEnvelope(building, begun.envelope, interchange, group);
        chunks.push_back(std::move(begun.lists));
      }
    }
    if (piece.interchangeKnown) interchange = piece.interchange;
    if (piece.groupKnown) group = piece.group;
    expected = piece.end;
    base += piece.segments;
  }
  if (isOpen) return ERAError::malformed(base, "Missing SE.");
  if (results.empty()) return ERAError::noTransactions();
  for (Remittance& r : results) r.source = store;
  return results;
}

// Below this a text is read on one thread: starting threads costs more.
constexpr std::size_t smallestSplit = std::size_t{1} << 20;
// The least bytes of one piece, and the pieces per thread, so that a slow
// piece does not hold the others up.
constexpr std::size_t smallestPiece = std::size_t{128} << 10;
constexpr std::size_t piecesPerThread = 4;

Result parseWhole(const std::shared_ptr<TextStore>& store) {
  std::vector<Piece> pieces(1);
  pieces[0].limit = store->text().size();
  Run(*store, SegmentReader(store->text()), Start::text).read(pieces[0]);
  return *join(pieces, store);
}

Result parseStore(std::shared_ptr<TextStore> store, const Options& options);

}  // namespace

Result parse(std::string_view text) { return parse(std::string(text)); }

Result parse(std::string&& text) { return parse(std::move(text), Options{}); }

Result parse(std::string&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

Result parse(TextBuffer&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

namespace {

Result parseStore(std::shared_ptr<TextStore> store, const Options& options) {
  if (options.arena) store->drawFrom(options.arena);
  try {
    const std::string_view all = store->text();
    if (all.size() > SegmentReader::maximumTextSize) return ERAError::tooLarge();
    const std::size_t threads = options.run ? std::max<std::size_t>(options.threads, 1) : 1;
    const bool split = options.smallestPieces || (threads > 1 && all.size() >= smallestSplit);
    if (!split) return parseWhole(store);

    std::vector<Piece> pieces(1);
    pieces[0].limit = all.size();
    try {
      // The delimiters after the first segment, its ISA's in a well-formed
      // file, are taken for every cut; the join checks that they held.
      SegmentReader first(all);
      if (first.next()) {
        const std::size_t step =
            options.smallestPieces ? 0 : std::max(smallestPiece, all.size() / (threads * piecesPerThread));
        cut(all, first.position(), step, pieces);
      }
    } catch (Failure&) {
      return parseWhole(store);  // the same failure, found where one run finds it
    }
    if (pieces.size() == 1) return parseWhole(store);

    auto readPiece = [&](std::size_t k) {
      Piece& piece = pieces[k];
      try {
        if (k == 0) {
          SegmentReader reader(all);
          reader.stopBefore(piece.limit);
          Run(*store, reader, Start::text).read(piece);
        } else {
          piece.store = std::make_unique<TextStore>(all);
          if (options.arena) piece.store->drawFrom(options.arena);
          Run(*piece.store, SegmentReader(all, piece.from, piece.limit), piece.start).read(piece);
        }
      } catch (...) {
        piece.thrown = std::current_exception();
      }
    };
    if (options.run)
      options.run(pieces.size(), readPiece);
    else
      for (std::size_t k = 0; k < pieces.size(); ++k) readPiece(k);

    std::optional<Result> joinedResult = join(pieces, store);
    if (!joinedResult) {
      pieces.clear();
      return parseWhole(store);
    }
    for (Piece& piece : pieces)
      if (piece.store) store->adopt(std::move(piece.store));
    return std::move(*joinedResult);
  } catch (Failure& failure) {
    return std::move(failure.error);
  }
}

}  // namespace

}  // namespace ERAParser
