#include "parser/ERAParser.h"

#include <charconv>  // from_chars
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <functional>  // hash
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
  auto result = parseAmount(text, segment);
  if (auto* error = std::get_if<ERAError>(&result)) throw Failure{std::move(*error)};
  return std::get<std::int64_t>(result);
}

std::optional<Decimal> quantityOf(std::string_view text, std::int64_t segment) {
  // Most quantities are left out: no result to build and take apart.
  if (text.empty()) return std::nullopt;
  auto result = parseQuantity(text, segment);
  if (auto* error = std::get_if<ERAError>(&result)) throw Failure{std::move(*error)};
  return std::move(std::get<std::optional<Decimal>>(result));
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

/// One parse run: the envelope and claim context, the remittance being
/// built and the finished ones. Every failure leaves as a thrown Failure.
class Run {
public:
  explicit Run(std::shared_ptr<TextStore> store) : store_(std::move(store)), reader_(store_->text()) {}

  std::vector<Remittance> readAll() {
    while (reader_.next()) onSegment(classify(reader_.element(0)));
    if (openControl_) fail(reader_.segmentNumber(), "Missing SE.");
    if (results_.empty()) throw Failure{ERAError::noTransactions()};
    for (Remittance& r : results_) r.source = store_;
    return std::move(results_);
  }

private:
  std::string_view at(std::size_t k) const { return reader_.element(k); }
  Text text(std::size_t k) { return keep(reader_.element(k)); }

  // Most elements are slices of the stored text; the few that are not (a
  // replaced byte sequence lives in the reader's buffer only until the next
  // segment) are copied into the arena.
  Text keep(std::string_view piece) { return store_->slice(piece); }

  // A file repeats few dates many times, so each is kept once.
  Text date(std::string_view piece) {
    char normalized[10];
    if (!normalizeDate(piece, normalized)) return {};
    std::uint64_t key = 0;
    std::memcpy(&key, piece.data(), sizeof key);  // the eight digits as written
    const auto [at, added] = keptDates_.try_emplace(key);
    if (added) at->second = store_->keep(std::string_view(normalized, sizeof normalized));
    return at->second;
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
        heldGroup_.reset();
        break;
      case SegmentId::GS:
        group_ = FunctionalGroup{text(1), text(2), text(3), date(at(4)),
                                 text(5), text(6), text(7), text(8)};
        heldGroup_.reset();
        break;
      case SegmentId::GE:
        group_.reset();
        heldGroup_.reset();
        break;
      default:  // IEA
        interchange_.reset();
        heldInterchange_.reset();
        group_.reset();
        heldGroup_.reset();
        break;
    }
  }

  void onST() {
    if (openControl_ || at(2).empty()) fail(number(), "Invalid ST or missing SE.");
    if (at(1) == "835") {
      // Built in place; a failure later drops it with everything else.
      // Only this adds to results_, and only once the previous set is
      // closed, so current_ stays valid while it is open.
      constexpr std::size_t large = std::size_t{1} << 12;
      if (results_.size() >= large && results_.size() == results_.capacity())
        results_.reserve(results_.size() + reader_.remaining() / minimalTransaction + 1);
      current_ = &results_.emplace_back();
      // Kept at the first set that lies in them, and shared by the later ones.
      if (interchange_ && !heldInterchange_) heldInterchange_ = store_->keepHeld(*interchange_);
      if (group_ && !heldGroup_) heldGroup_ = store_->keepHeld(*group_);
      current_->interchange = heldInterchange_;
      current_->group = heldGroup_;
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
    Remittance& r = *current_;
    openRemittance_.traceType = text(1);
    r.trace = text(2);
    openRemittance_.traceOriginator = text(3);
    openRemittance_.traceSupplement = text(4);
  }

  void onN1() {
    Remittance& r = *current_;
    PartyFields fields{text(1), text(2), text(3), text(4)};
    if (at(1) == "PR") {
      r.payer = fields.name;
    } else if (at(1) == "PE") {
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
    if (role != "QC" && role != "IL") return;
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
    if (role == "QC") {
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
    if (!claimIndex_ || at(1) != "HE" || at(2).empty()) return;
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
    if (at(1) == "6R" && serviceIndex_)
      openService_.reference = text(2);
    else if (at(1) == "IG")
      openClaim_.policyID = text(2);
  }

  void onAMT() {
    if (!claimIndex_ || at(1) != "B6") return;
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

  std::shared_ptr<TextStore> store_;
  SegmentReader reader_;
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
};

}  // namespace

Result parse(std::string_view text) { return parse(std::string(text)); }

Result parse(std::string&& text) {
  try {
    Run run(std::make_shared<TextStore>(std::move(text)));
    return run.readAll();
  } catch (Failure& failure) {
    return std::move(failure.error);
  }
}

}  // namespace ERAParser
