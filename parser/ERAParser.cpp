#include "parser/ERAParser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>  // bit_ceil
#include <charconv>  // from_chars
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy, memchr
#include <exception>
#include <functional>  // hash
#include <iterator>  // forward_iterator_tag, make_move_iterator
#include <memory>
#include <mutex>
#include <new>  // placement new
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/read/SegmentReader.h"
#include "parser/read/Values.h"

namespace ERAParser {

namespace {

using detail::Failure;
using detail::SegmentReader;
using Runner = decltype(Options::run);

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
    if (slots_.empty()) {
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

  /// Sets each date of `later` in its order, as if it had been set here after
  /// the dates so far.
  template <class Dates>
  void setAll(const Dates& later) {
    for (const DatedText& d : later) set(d.qualifier, d.date);
  }
  void setAll(const DateBuilder& later) { setAll(later.entries_); }

  /// Takes room for `count` qualifiers at once.
  void expect(std::size_t count) {
    entries_.reserve(count);
    if (count >= indexFrom && 4 * count > slots_.size()) rebuild(std::bit_ceil(4 * count));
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

/// The state one run is in where a piece of the text begins.
enum class Start {
  text,     // at the text's start: nothing is unknown
  outside,  // outside any transaction set
  header,   // in an 835 set that has seen its BPR, with no claim open
  claim,    // in such a set, in a claim with no service line open
  line,     // in such a set, in a service line
  other,    // anywhere else (a set before its BPR, or of another type): no piece starts here
};

bool insideSet(Start start) { return start == Start::header || start == Start::claim || start == Start::line; }

// The fields of records begun before a piece that the piece wrote: a later
// write replaces an earlier one, also with an empty value.
constexpr std::uint8_t wrotePayer = 1;       // N1*PR
constexpr std::uint8_t wrotePayee = 2;       // N1*PE
constexpr std::uint8_t wroteTrace = 4;       // TRN
constexpr std::uint8_t wrotePatient = 1;     // NM1*QC
constexpr std::uint8_t wroteSubscriber = 2;  // NM1*IL
constexpr std::uint8_t wrotePolicy = 4;      // REF*IG
constexpr std::uint8_t wroteReference = 8;   // REF*6R of the line open at the piece's start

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

/// What a piece wrote to the fields of a set begun before it.
struct SetWrites {
  std::uint8_t wrote = 0;  // wrotePayer, wrotePayee, wroteTrace
  Text payer;
  Text payee;
  Text payeeID;
  Text traceType;
  Text trace;
  Text traceOriginator;
  Text traceSupplement;
};

// The bytes of records from which a run's builder takes its room at once
// (see Run::makeRoom).
constexpr std::size_t largeBuilderBytes = std::size_t{1} << 16;

// From this many records a join copies them on every core: one thread
// faulting in a fresh list of millions takes longer than parsing them did.
constexpr std::size_t parallelJoinFrom = std::size_t{1} << 16;

// Records per task when a list is copied on the pool.
constexpr std::size_t copySlice = std::size_t{1} << 13;

// Records per round when the lists of many pieces are copied into one.
constexpr std::size_t copyRound = std::size_t{1} << 18;

/// Calls task(0) .. task(count - 1) on `run`, or one after the other
/// without one.
template <class Task>
void forEachTask(const Runner& run, std::size_t count, const Task& task) {
  if (run)
    run(count, task);
  else
    for (std::size_t k = 0; k < count; ++k) task(k);
}

/// Copies the records of lists 0 to `lists` - 1 (`count(k)` of them at
/// `from(k)`) one after another into the room at `to`, in slices on `run`,
/// in rounds of about copyRound records; `done(k)` frees list k as soon as
/// its last slice is copied (one call at a time), so that few records are
/// held twice at once. The records hold views only, so copying them
/// allocates nothing.
template <class T, class From, class Count, class Done>
void copyLists(std::size_t lists, const From& from, const Count& count, T* to, const Runner& run, const Done& done) {
  struct Slice {
    std::size_t list;
    const T* from;
    std::size_t count;
    T* to;
  };
  std::vector<Slice> slices;
  std::vector<std::atomic<std::size_t>> left(lists);  // slices of each list still to copy
  std::vector<std::size_t> empty;                     // lists without records, freed at the end
  for (std::size_t k = 0; k < lists; ++k) {
    const T* list = from(k);
    const std::size_t n = count(k);
    for (std::size_t at = 0; at < n; at += copySlice)
      slices.push_back(Slice{k, list + at, std::min(copySlice, n - at), to + at});
    left[k].store((n + copySlice - 1) / copySlice, std::memory_order_relaxed);
    if (n == 0) empty.push_back(k);
    to += n;
  }
  std::mutex freeing;
  auto copy = [&](std::size_t s) {
    const Slice& slice = slices[s];
    for (std::size_t i = 0; i < slice.count; ++i) new (slice.to + i) T(slice.from[i]);
    if (left[slice.list].fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard lock(freeing);
      done(slice.list);
    }
  };
  // In rounds: without them, threads run far ahead of a slice that is slow
  // to fault its pages in, and the lists behind it are held twice.
  constexpr std::size_t slicesPerRound = copyRound / copySlice;
  for (std::size_t first = 0; first < slices.size(); first += slicesPerRound) {
    const std::size_t n = std::min(slicesPerRound, slices.size() - first);
    forEachTask(n > 1 ? run : Runner{}, n, [&](std::size_t s) { copy(first + s); });
  }
  for (const std::size_t k : empty) done(k);
}

// The fewest bytes of text that can add one more record: "CLP***0*0~",
// "SVC**0*0~", and a reason and an amount ("*A*1") in CAS or PLB.
constexpr std::size_t minimalCLP = 10;
constexpr std::size_t minimalSVC = 9;
constexpr std::size_t minimalPair = 4;
constexpr std::size_t minimalN1 = 3;  // "N1~"
constexpr std::size_t minimalLQ = 8;  // "LQ*HE*A~"
// "ST*835*1~BPR**0~SE*3*1~": the least text of one more transaction set.
constexpr std::size_t minimalTransaction = 23;

/// Thrown where a piece's records do not fill the slots the count before
/// the parse kept for them: the join gives up, and one run reads the text.
struct Misplaced {};

/// Slots, in one block of the result's store, for the records of a list
/// that spans pieces (the claims of a set, the lines of a claim, ...), counted
/// before the parse so that each piece after the first constructs its
/// records where the list will have them. The first piece's records are
/// known only once it is read; they are moved in at the end of the first
/// `firstRoom` slots, and the list starts there.
template <class T>
struct Placement {
  T* slots = nullptr;
  std::size_t firstRoom = 0;  // at least the first piece's records
  std::size_t room = 0;       // every slot
  std::size_t first = 0;      // the list's first slot, once the first piece's are in

  /// Moves `records`, the first piece's, into their slots, on `run` when
  /// they are many; `open` more of its records are still to come, each to
  /// its slot after them. False when they do not fit.
  bool placeFirst(const List<T>& records, std::size_t open, const Runner& run) {
    const std::size_t n = records.size();
    if (n + open > firstRoom) return false;
    first = firstRoom - n - open;
    copyLists(
        1, [&](std::size_t) { return records.begin(); }, [&](std::size_t) { return n; }, slots + first,
        n >= parallelJoinFrom ? run : Runner{}, [](std::size_t) {});
    return true;
  }
  /// The list of every slot from the first, all filled.
  List<T> list() { return TextStore::listAt(slots + first, room - first); }
};

/// One piece's slots in a Placement.
template <class T>
struct Slots {
  Placement<T>* plan = nullptr;  // none: the piece builds the list itself
  T* first = nullptr;
  std::size_t room = 0;
};

/// The records of one list as a run builds them: in a builder of its own,
/// or in slots of a Placement, `room` of them, which must all be filled
/// before the list is kept.
template <class T>
class Building {
public:
  void placeIn(const Slots<T>& slots) {
    if (!slots.plan) return;
    slots_ = slots.first;
    room_ = slots.room;
    used_ = 0;
  }
  std::size_t size() const { return slots_ ? used_ : list_.size(); }
  T& operator[](std::size_t k) { return slots_ ? slots_[k] : list_[k]; }
  T& emplace_back() {
    if (!slots_) return list_.emplace_back();
    return *new (nextSlot()) T();
  }
  void push_back(T&& record) {
    if (!slots_) return list_.push_back(std::move(record));
    new (nextSlot()) T(std::move(record));
  }
  /// List::appendMade, into the slots while placing: there when `most` fit,
  /// else made apart and moved in.
  template <class Fill>
  void appendMade(std::size_t most, Fill&& fill) {
    if (!slots_) return list_.appendMade(most, std::forward<Fill>(fill));
    if (most <= room_ - used_) {
      used_ += fill(slots_ + used_);
      return;
    }
    List<T> apart;
    apart.appendMade(most, std::forward<Fill>(fill));
    for (T& record : apart) new (nextSlot()) T(std::move(record));
  }
  /// Drops the last record, moved out; its slot is the join's to fill.
  void handOver() {
    if (!slots_) return list_.resize(list_.size() - 1);
    slots_[used_ - 1].~T();
  }
  /// The builder, for makeRoom; empty while placing.
  List<T>& builder() { return list_; }
  /// The records built, as TextStore::keep keeps them, or nothing once
  /// placed; builds in the builder from then on.
  List<T> keep(TextStore& store) {
    if (!slots_) return store.keep(list_);
    endPlacing();
    return {};
  }
  /// The builder itself, left empty; nothing once placed.
  List<T> take() {
    if (!slots_) return std::move(list_);
    endPlacing();
    return {};
  }

private:
  T* nextSlot() {
    if (used_ == room_) throw Misplaced{};
    return slots_ + used_++;
  }
  void endPlacing() {
    if (used_ != room_) throw Misplaced{};
    slots_ = nullptr;
  }

  List<T> list_;
  T* slots_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_ = 0;
};

/// The records a piece and those after it add to one list of an open claim
/// (its lines, or the adjustments and remarks of its open target): each
/// piece's list stays where the piece built it until the list is complete,
/// then all are copied into one block on every core at once.
template <class T>
class PieceLists {
public:
  PieceLists() = default;
  explicit PieceLists(List<T>&& first) : first_(std::move(first)) {}

  bool empty() const noexcept { return !placement_ && first_.empty() && later_.empty(); }

  /// From now on the records lie in the slots of `placement`, whose later
  /// pieces fill theirs: moves the first piece's records in. Throws
  /// Misplaced when they are not one piece's or do not fit.
  void place(Placement<T>& placement, const Runner& run) {
    if (!later_.empty() || !placement.placeFirst(first_, 0, run)) throw Misplaced{};
    if (!first_.empty()) last_ = placement.slots + placement.first + first_.size() - 1;
    free(first_, nullptr);
    placement_ = &placement;
  }
  bool placed() const noexcept { return placement_ != nullptr; }
  /// A later piece filled slots up to `end`.
  void placedUpTo(T* end) { last_ = end - 1; }

  /// Adds the records of `from`, which `home` holds or took from its
  /// piece's run, after the others; leaves `from` empty.
  void add(List<T>& from, TextStore* home) {
    if (from.empty()) return;
    if (placement_) throw Misplaced{};  // a placed piece's records are in their slots
    if (empty() && from.capacity() != 0) {
      first_ = std::move(from);  // a builder: its records stay where they are
      return;
    }
    later_.push_back(Later{std::move(from), home});
  }
  /// Adds the lists of `from`, all of one later piece whose store is `home`.
  void add(PieceLists& from, TextStore* home) {
    add(from.first_, home);
    for (Later& l : from.later_) later_.push_back(std::move(l));
    from.later_.clear();
  }

  /// The last record, to be written: it lies in a builder.
  T& back() {
    if (placement_) return *last_;
    return later_.empty() ? first_.back() : later_.back().records.back();
  }

  /// The records in order, kept as long as `store`; leaves this empty.
  /// Lists kept by a piece stay where they lie: its store lives as long.
  List<T> take(TextStore& store, const Runner& run) {
    if (placement_) return std::exchange(placement_, nullptr)->list();
    if (later_.empty()) return first_.capacity() == 0 ? std::move(first_) : store.keep(first_);
    std::size_t total = first_.size();
    for (const Later& l : later_) total += l.records.size();
    List<T> all = store.build<T>(total, [&](T* records) {
      // Read through const: a write would copy a borrowed list first.
      auto listOf = [&](std::size_t k) -> const List<T>& {
        return k == 0 ? std::as_const(first_) : std::as_const(later_[k - 1].records);
      };
      copyLists(
          later_.size() + 1, [&](std::size_t k) { return listOf(k).begin(); },
          [&](std::size_t k) { return listOf(k).size(); }, records, run, [&](std::size_t k) {
            if (k == 0) return free(first_, nullptr);
            free(later_[k - 1].records, later_[k - 1].home);
          });
    });
    later_.clear();
    return all;
  }

private:
  struct Later {
    List<T> records;
    TextStore* home;
  };

  /// Frees a list once copied: a builder's block without a pass over its
  /// records, which own nothing; a list kept by `home`, if it took it over.
  static void free(List<T>& list, TextStore* home) {
    if (list.capacity() != 0)
      TextStore::discard(list);
    else if (home)
      home->drop(list);
    else
      list = List<T>{};
  }

  List<T> first_;
  std::vector<Later> later_;
  Placement<T>* placement_ = nullptr;  // where the records lie, once placed
  T* last_ = nullptr;                  // the last of them
};

/// A claim open at a piece's end, with its lists still being built: the
/// join adds what later pieces read of it and closes it as a run would.
struct OpenClaim {
  Claim claim;                   // its CLP; nothing when it began before the piece
  ClaimExtras extras;            // its fields, or those the piece wrote when it began before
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

/// What a piece that starts in a claim adds to it. The lists and writes of
/// the target open at its start (the claim, or its line) are here once the
/// piece moved past that target, else in the piece's open claim.
struct ClaimContinued {
  std::uint8_t wrote = 0;        // wrotePatient, wroteSubscriber, wrotePolicy, wroteReference
  bool headClosed = false;       // the piece moved past the target open at its start
  List<Adjustment> adjustments;  // of that target, when headClosed
  List<Text> remarks;
  DateList dates;
  Text reference;                       // of the line open at the start, when wroteReference
  std::optional<std::int64_t> allowed;  // of that line
  bool ended = false;                   // the claim ended in the piece
  List<Service> services;               // when ended: the lines begun in the piece
  ClaimExtras extras;                   // when ended: the claim's fields the piece wrote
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
    SetWrites writes;
    bool closed = false;
    SetClose close;
  } tail;
  ClaimContinued continued;        // a piece inside a claim: what it added to it
  std::optional<OpenClaim> claim;  // the claim open at its end
  Remittances done;  // sets begun and closed in the piece
  std::vector<std::uint8_t> envelopeOf;  // per done set: fromBefore* bits
  std::optional<OpenSet> open;  // begun in the piece and still open at its end
  bool interchangeKnown = true;  // the piece read an ISA or IEA, so `interchange` holds
  bool groupKnown = true;
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
};

/// One parse run over one piece: the envelope and claim context, the
/// remittance being built and the finished ones. A run from the text's start
/// knows everything; a run from a cut knows what its start implies and hands
/// the rest to the join (see Piece).
class Run {
public:
  /// `run`, when it is set, reads the entries of a very long segment on
  /// several threads; it must outlive the run.
  Run(TextStore& store, SegmentReader reader, Start start, const Runner& run)
      : store_(&store), reader_(reader), run_(&run) {
    if (start == Start::text) return;
    interchangeKnown_ = false;
    groupKnown_ = false;
    if (!insideSet(start)) return;
    // Inside an 835 set that began before the cut and has seen its BPR;
    // its control and first segment are the join's to check.
    openOutside_ = true;
    openControl_ = Text{};
    current_ = &tail_;
    sawBPR_ = true;
    if (start == Start::header) return;
    // The claim, and the line, open at the cut have no record here: what
    // the piece adds to them goes to the join.
    claimIndex_ = 0;
    continuing_ = true;
    if (start == Start::line) {
      serviceIndex_ = 0;
      continuingLine_ = true;
    }
  }

  /// The claims, parties, provider adjustments, lines and adjustments of
  /// the records open at the piece's start go to the slots the piece has
  /// for them.
  void place(const Piece& piece) {
    claims_.placeIn(piece.placedClaims);
    services_.placeIn(piece.placedServices);
    adjustments_.placeIn(piece.placedAdjustments);
    providers_.placeIn(piece.placedProviders);
    parties_.placeIn(piece.placedParties);
  }

  /// Reads the piece to its end or its first failure.
  void read(Piece& piece) {
    try {
      while (reader_.next()) onSegment(classify(reader_.element(0)));
    } catch (Failure& failure) {
      piece.error = std::move(failure.error);
    }
    // A close of the set from before the cut comes before any later failure.
    if (tailClosed_) {
      piece.tail.lists = std::move(pendingTail_);
      piece.tail.writes = pendingWrites_;
      piece.tail.closed = true;
      piece.tail.close = tailClose_;
    }
    if (piece.error) return;
    piece.segments = reader_.segmentNumber();
    piece.end = reader_.position();
    piece.endState = endState();
    piece.continued = std::move(continued_);
    piece.continued.wrote = claimWrote_;
    if (openOutside_) {
      handOverClaim(piece.claim);
      handOverTail(piece.tail.lists);
      piece.tail.writes = takeWrites();
    } else if (openControl_) {
      auto& open = piece.open.emplace();
      open.control = *openControl_;
      open.firstSegment = openSegmentNumber_;
      open.is835 = current_ != nullptr;
      open.sawBPR = sawBPR_;
      if (current_) {
        handOverClaim(piece.claim);
        handOverTail(open.lists);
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
    lists.claims = claims_.keep(*store_);
    lists.providers = providers_.keep(*store_);
    lists.parties = parties_.keep(*store_);
    lists.dates = remittanceDates_.take(*store_);
  }

  // Where the next piece starts, at the end of this one.
  Start endState() const {
    if (!openOutside_ && !openControl_) return Start::outside;
    if (!current_ || !sawBPR_) return Start::other;
    if (!claimIndex_) return Start::header;
    return serviceIndex_ ? Start::line : Start::claim;
  }

  // The open claim as it stands, its lists still building, for the join to
  // finish; the claim leaves claims_.
  void handOverClaim(std::optional<OpenClaim>& to) {
    if (!claimIndex_) return;
    OpenClaim& open = to.emplace();
    open.claim = std::move(claim());
    if (!continuing_) claims_.handOver();
    open.extras = std::exchange(openClaim_, ClaimExtras{});
    open.services = PieceLists<Service>(services_.take());
    open.line = serviceIndex_.has_value();
    open.claimListsKept = !open.services.empty();
    open.lineExtras = std::exchange(openService_, ServiceExtras{});
    open.adjustments = PieceLists<Adjustment>(adjustments_.take());
    open.remarks = PieceLists<Text>(std::move(remarks_));
    open.dates = std::move(dates_);
    claimIndex_.reset();
    serviceIndex_.reset();
  }

  // The writes to the set begun before the piece; clears them.
  SetWrites takeWrites() {
    SetWrites writes{setWrote_,
                     tail_.payer,
                     openRemittance_.payee,
                     openRemittance_.payeeID,
                     openRemittance_.traceType,
                     tail_.trace,
                     openRemittance_.traceOriginator,
                     openRemittance_.traceSupplement};
    setWrote_ = 0;
    tail_ = Remittance{};
    openRemittance_ = RemittanceExtras{};
    return writes;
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
    constexpr std::size_t large = largeBuilderBytes / sizeof(T);
    if (building.size() < large || building.size() < building.capacity()) return;
    building.reserve(building.size() + reader_.fromSegment() / minimalBytes + 1);
    store_->preferLargePages(building);
  }

  // Moves the adjustments, remarks and dates built so far to the service
  // line or claim they belong to; called whenever that target is about to
  // change. A service line is then complete, so its extras are kept too.
  void closeTarget() {
    if (continuingLine_ || (continuing_ && !serviceIndex_ && !continued_.headClosed)) return closeHead();
    if (serviceIndex_) {
      Service& service = services_[*serviceIndex_];
      service.adjustments = adjustments_.keep(*store_);
      openService_.remarks = store_->keep(remarks_);
      openService_.dates = dates_.take(*store_);
      service.extras = store_->keepSparse(openService_);
    } else {
      claim().adjustments = adjustments_.keep(*store_);
      openClaim_.remarks = store_->keep(remarks_);
      openClaim_.dates = dates_.take(*store_);
    }
  }

  // The target open at the piece's start, which began before it: its lists
  // and writes go to the join.
  void closeHead() {
    ClaimContinued& head = continued_;
    head.headClosed = true;
    head.adjustments = adjustments_.keep(*store_);
    head.remarks = store_->keep(remarks_);
    head.dates = dates_.take(*store_);
    if (continuingLine_) {
      head.reference = openService_.reference;
      head.allowed = openService_.allowed;
      openService_ = ServiceExtras{};
      serviceIndex_.reset();
      continuingLine_ = false;
    }
  }

  void endClaim() {
    if (!claimIndex_) return;
    closeTarget();
    if (continuing_) {
      // Begun before the piece: the join finishes it.
      continued_.ended = true;
      continued_.services = services_.keep(*store_);
      continued_.extras = std::exchange(openClaim_, ClaimExtras{});
      continuing_ = false;
    } else {
      claim().services = services_.keep(*store_);
      claim().extras = store_->keepSparse(openClaim_);
    }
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
      if (results_.size() >= large && results_.size() == results_.capacity()) {
        results_.reserve(results_.size() + reader_.remaining() / minimalTransaction + 1);
        store_->preferLargePages(results_.data() + results_.size(),
                                 (results_.capacity() - results_.size()) * sizeof(Remittance));
      }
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
      pendingWrites_ = takeWrites();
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
      current_->claims = claims_.keep(*store_);
      current_->providerAdjustments = providers_.keep(*store_);
      openRemittance_.parties = parties_.keep(*store_);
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
    setWrote_ |= wroteTrace;
    openRemittance_.traceType = text(1);
    r.trace = text(2);
    openRemittance_.traceOriginator = text(3);
    openRemittance_.traceSupplement = text(4);
  }

  void onN1() {
    Remittance& r = *current_;
    PartyFields fields{text(1), text(2), text(3), text(4)};
    if (is(at(1), "PR")) {
      r.payer = fields.name;
      setWrote_ |= wrotePayer;
    } else if (is(at(1), "PE")) {
      openRemittance_.payee = fields.name;
      openRemittance_.payeeID = fields.identifier;
      setWrote_ |= wrotePayee;
    }
    makeRoom(parties_.builder(), minimalN1);
    parties_.emplace_back().fields = store_->keepSparse(fields);
  }

  void onCLP() {
    const std::int64_t billed = amountOf(at(3), number());
    const std::int64_t paid = amountOf(at(4), number());
    // An absent patient share is not 0.
    std::optional<std::int64_t> patientShare;
    if (!at(5).empty()) patientShare = amountOf(at(5), number());
    endClaim();
    makeRoom(claims_.builder(), minimalCLP);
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
      if (continuing_) claimWrote_ |= wrotePatient;
    } else {
      openClaim_.subscriber = name;
      openClaim_.subscriberID = text(9);
      if (continuing_) claimWrote_ |= wroteSubscriber;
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
    makeRoom(services_.builder(), minimalSVC);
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
    const std::int64_t segment = number();
    // Triples run to the end of the segment, however many there are.
    using Triple = std::array<std::string_view, 3>;
    addEntries<3>(adjustments_, 2, longEntries(2), minimalPair,
                  [&](const Triple& triple, TextStore& store) -> std::optional<Adjustment> {
                    const auto& [reason, amount, quantity] = triple;
                    if (reason.empty()) {
                      if (!amount.empty() || !quantity.empty()) fail(segment, "CAS requires a reason code.");
                      return std::nullopt;
                    }
                    const std::int64_t cents = amountOf(amount, segment);
                    const Quantity q = store.keepQuantity(quantityOf(quantity, segment));
                    return Adjustment{group, store.slice(reason), cents, q};
                  });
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
    if (is(at(1), "6R") && serviceIndex_) {
      openService_.reference = text(2);
      if (continuingLine_) claimWrote_ |= wroteReference;
    } else if (is(at(1), "IG")) {
      openClaim_.policyID = text(2);
      if (continuing_) claimWrote_ |= wrotePolicy;
    }
  }

  void onAMT() {
    if (!claimIndex_ || !is(at(1), "B6")) return;
    const std::int64_t allowed = amountOf(at(2), number());
    allowedTarget() = allowed;
  }

  void onPLB() {
    const std::string separator = detail::separatorText(reader_.componentSeparator());
    const std::int64_t segment = number();
    // Pairs start at PLB03, so a PLB of fewer than four entries adds nothing.
    const std::string_view entries = longEntries(3);
    // Kept with the first pair that adds a record; before the threads start
    // when several read the pairs, since they only read it.
    Sparse<ProviderAdjustmentSource> source;
    bool kept = false;
    auto keepSource = [&] {
      ProviderAdjustmentSource common{text(1), date(at(2))};
      source = store_->keepSparse(common);
      kept = true;
    };
    if (!entries.empty()) keepSource();
    using Pair = std::array<std::string_view, 2>;
    addEntries<2>(providers_, 3, entries, minimalPair,
                  [&](const Pair& pair, TextStore& store) -> std::optional<ProviderAdjustment> {
                    const auto& [identifier, amount] = pair;
                    if (identifier.empty() && amount.empty()) return std::nullopt;
                    const std::size_t split = identifier.find(separator);
                    const std::string_view reason = identifier.substr(0, split);
                    if (reason.empty()) fail(segment, "PLB requires a reason code.");
                    // The reference keeps the later separators: WO:123:AB gives 123:AB.
                    const std::string_view reference =
                        split == std::string_view::npos ? std::string_view{} : identifier.substr(split + separator.size());
                    const std::int64_t cents = amountOf(amount, segment);
                    if (!kept) keepSource();
                    return ProviderAdjustment{store.slice(reason), store.slice(reference), cents, source};
                  });
    // A PLB ends the claim, also when it added nothing.
    endClaim();
  }

  // A segment whose entries from the first of a group on take this many
  // bytes is read on every core, in ranges of about entryRange bytes; one
  // with fewer entries than the least is never that long.
  static constexpr std::size_t longSegment = std::size_t{1} << 20;
  static constexpr std::size_t leastLongEntries = std::size_t{1} << 12;
  static constexpr std::size_t entryRange = std::size_t{256} << 10;
  static constexpr std::size_t mostEntryRanges = 256;

  /// The raw entries from `first` on when the segment is long enough to be
  /// read on several threads and there are threads to read it; else empty.
  std::string_view longEntries(std::size_t first) const {
    if (reader_.size() < leastLongEntries || !*run_) return {};
    const std::string_view entries = reader_.rawEntries(first);
    return entries.size() >= longSegment ? entries : std::string_view{};
  }

  /// Adds to `building`, in order, the record `make(group, store)` gives for
  /// each group of `Width` entries from entry `first` on (a short last group
  /// gets empty entries), or nothing when it gives nullopt; make throws
  /// Failure for a bad group, and keeps texts in `store`. `entries` from
  /// longEntries: when set, the groups are read on several threads, with the
  /// records and the first failure one thread gives.
  template <std::size_t Width, class T, class Make>
  void addEntries(Building<T>& building, std::size_t first, std::string_view entries, std::size_t minimalBytes,
                  const Make& make) {
    if (!entries.empty()) return addEntriesAtOnce<Width>(building, first, entries, make);
    SegmentReader::Cursor cursor(reader_, first);
    std::array<std::string_view, Width> group;
    while (cursor.next(group[0])) {
      for (std::size_t k = 1; k < Width; ++k) {
        group[k] = {};
        cursor.next(group[k]);
      }
      if (std::optional<T> record = make(group, *store_)) {
        makeRoom(building.builder(), minimalBytes);
        building.push_back(std::move(*record));
      }
    }
  }

  /// addEntries on several threads. The raw entries are cut into ranges of
  /// bytes; a count of the separators of each range tells which entry its
  /// first group starts at; each range then reads its groups into the place
  /// of the first in one list sized for every group, and the records move
  /// down over the places of groups that gave none.
  template <std::size_t Width, class T, class Make>
  void addEntriesAtOnce(Building<T>& building, std::size_t first, std::string_view entries, const Make& make) {
    const char separator = reader_.elementSeparator();
    const std::size_t entryCount = reader_.size() - first;
    const std::size_t groupCount = (entryCount + Width - 1) / Width;
    const std::size_t ranges = std::clamp<std::size_t>(entries.size() / entryRange, 2, mostEntryRanges);
    auto cut = [&](std::size_t k) { return entries.size() * k / ranges; };

    std::vector<std::size_t> separators(ranges);
    (*run_)(ranges, [&](std::size_t k) {
      separators[k] = static_cast<std::size_t>(std::count(entries.data() + cut(k), entries.data() + cut(k + 1), separator));
    });

    // The end of the entry that starts at `from`. Most entries are a few
    // bytes: a loop costs less than a call per entry.
    auto entryEnd = [&](std::size_t from) {
      while (from < entries.size() && entries[from] != separator) ++from;
      return from;
    };
    struct Range {
      std::size_t group = 0;   // the first group that starts in it
      std::size_t offset = 0;  // where that group's first entry starts
      std::size_t made = 0;    // records it made
      std::unique_ptr<TextStore> store;
      std::optional<ERAError> error;
      std::exception_ptr thrown;
    };
    std::vector<Range> range(ranges + 1);
    std::size_t before = 0;  // separators before the range
    for (std::size_t k = 1; k < ranges; ++k) {
      before += separators[k - 1];
      const std::size_t at = cut(k);
      // Entries that start before `at`: the first, and one after each separator before at - 1.
      const bool startsAt = entries[at - 1] == separator;
      std::size_t entry = 1 + before - (startsAt ? 1 : 0);
      std::size_t offset = startsAt ? at : entryEnd(at) + 1;
      std::size_t group = (entry + Width - 1) / Width;
      if (group >= groupCount) {
        range[k].group = groupCount;
        continue;
      }
      for (; entry < group * Width; ++entry) offset = entryEnd(offset) + 1;
      range[k].group = group;
      range[k].offset = offset;
    }
    range[ranges].group = groupCount;
    for (std::size_t k = 0; k < ranges; ++k) range[k].store = std::make_unique<TextStore>(store_->text());

    building.appendMade(groupCount, [&](T* records) {
      store_->preferLargePages(records, groupCount * sizeof(T));
      (*run_)(ranges, [&](std::size_t k) {
        Range& r = range[k];
        try {
          std::array<std::string_view, Width> group;
          std::array<std::string, Width> decoded;
          std::size_t offset = r.offset;
          for (std::size_t g = r.group; g < range[k + 1].group; ++g) {
            for (std::size_t w = 0; w < Width; ++w) {
              // Past the last entry, as a cursor gives: empty.
              if (offset > entries.size()) {
                group[w] = {};
                continue;
              }
              const std::size_t end = entryEnd(offset);
              group[w] = reader_.finished(entries.substr(offset, end - offset), decoded[w]);
              offset = end + 1;
            }
            if (std::optional<T> record = make(group, *r.store)) new (records + r.group + r.made++) T(std::move(*record));
          }
        } catch (Failure& failure) {
          r.error = std::move(failure.error);
        } catch (...) {
          r.thrown = std::current_exception();
        }
      });
      std::size_t made = 0;
      for (std::size_t k = 0; k < ranges; ++k) {
        Range& r = range[k];
        if (r.thrown) std::rethrow_exception(r.thrown);
        if (r.error) throw Failure{std::move(*r.error)};
        if (r.group != made)
          for (std::size_t i = 0; i < r.made; ++i) new (records + made + i) T(std::move(records[r.group + i]));
        made += r.made;
      }
      return made;
    });
    for (Range& r : range)
      if (r.store) store_->adopt(std::move(r.store));
  }

  TextStore* store_;
  SegmentReader reader_;
  const Runner* run_;
  bool interchangeKnown_ = true;  // interchange_ is what the text says, not a guess
  bool groupKnown_ = true;
  bool openOutside_ = false;      // the open set began before the piece
  Remittance tail_;               // takes the open outside set's header writes; never read
  bool tailClosed_ = false;
  SetClose tailClose_;
  SetLists pendingTail_;          // the outside set's records, once its SE is read
  SetWrites pendingWrites_;       // and its fields the piece wrote
  std::uint8_t setWrote_ = 0;     // wrote* of the outside set's fields
  bool continuing_ = false;       // the open claim began before the piece
  bool continuingLine_ = false;   // the open line began before the piece
  std::uint8_t claimWrote_ = 0;   // wrote* of that claim's and line's fields
  ClaimContinued continued_;      // what the piece added to them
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

/// Where each piece after the first starts: the first segment that starts
/// at or past `step` bytes from the previous cut (`firstStep` for the first
/// cut), with the delimiters of `first`, from `first.offset` on. A step of 0
/// cuts at every segment.
void cut(std::string_view text, const SegmentReader::Position& first, std::size_t firstStep, std::size_t step,
         std::vector<Piece>& pieces) {
  const std::size_t n = text.size();
  const char* data = text.data();
  std::size_t last = first.offset;
  std::size_t search = first.offset;
  while (search < n) {
    const std::size_t from = std::max(search, last + (pieces.size() == 1 ? firstStep : step));
    if (from >= n) break;
    const void* hit = std::memchr(data + from, first.terminator, n - from);
    if (!hit) break;
    std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    while (q < n && SegmentReader::skippedBetweenSegments(data[q])) ++q;
    if (q >= n) break;
    search = q;
    pieces.back().limit = q;
    Piece& piece = pieces.emplace_back();
    piece.from = first;
    piece.from.offset = q;
    piece.limit = n;
    last = q;
  }
}

/// The identifier of a segment as a reader gives it, from its raw bytes. A
/// segment that starts with "ISA" is one whatever follows: the reader takes
/// the delimiters from it.
SegmentId identifierOf(std::string_view segment, char element) {
  if (segment.starts_with("ISA")) return SegmentId::ISA;
  const auto id = SegmentReader::trimmedUndecoded(segment.substr(0, segment.find(element)));
  return classify(id.value_or(std::string_view{}));
}

/// The state that a segment leaves a run in, when it fixes one whatever
/// came before: those that open or close a set, a claim or a line, and BPR.
/// `segment` is without its terminator.
std::optional<Start> stateAfter(std::string_view segment, char element) {
  switch (identifierOf(segment, element)) {
    case SegmentId::ST: return Start::other;  // its BPR is still to come
    case SegmentId::BPR:
    case SegmentId::LX:
    case SegmentId::PLB: return Start::header;
    case SegmentId::CLP: return Start::claim;
    case SegmentId::SVC: return Start::line;
    case SegmentId::SE:
    case SegmentId::ISA:
    case SegmentId::GS:
    case SegmentId::GE:
    case SegmentId::IEA: return Start::outside;
    default: return std::nullopt;
  }
}

/// Whether a segment that starts with `a` and `b` may be one that stateAfter
/// knows: most are passed over on their first two bytes.
constexpr bool mayFixState(char a, char b) {
  switch (a) {
    case 'S': return b == 'T' || b == 'E' || b == 'V';
    case 'B': return b == 'P';
    case 'L': return b == 'X';
    case 'P': return b == 'L';
    case 'C': return b == 'L';
    case 'I': return b == 'S' || b == 'E';
    case 'G': return b == 'S' || b == 'E';
    default: return false;
  }
}

/// The state the last segment of [begin, end) that fixes one leaves, read
/// backwards with the delimiters of `at`; nullopt when none does. A guess:
/// the join checks it against what the piece before really ended in.
std::optional<Start> stateAtEnd(std::string_view text, std::size_t begin, std::size_t end,
                                const SegmentReader::Position& at) {
  const char* data = text.data();
  std::size_t limit = end;  // the end of the segment to look at next
  while (limit > begin) {
    // One segment may fill most of the text, so the terminator is searched for.
    const void* hit = ::memrchr(data + begin, at.terminator, limit - begin);
    const std::size_t terminator = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : begin;
    std::size_t start = hit ? terminator + 1 : begin;
    while (start < limit && SegmentReader::skippedBetweenSegments(data[start])) ++start;
    if (start + 1 < limit && mayFixState(data[start], data[start + 1]))
      if (const auto state = stateAfter(text.substr(start, limit - start), at.element)) return state;
    if (!hit) break;
    limit = terminator;
  }
  return std::nullopt;
}

/// The records of `member` from every piece of a set, in order, in one list.
template <class T>
List<T> joined(std::vector<SetLists>& chunks, List<T> SetLists::*member, TextStore& store, const Runner& run) {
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
  if (!run || total < parallelJoinFrom) {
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
  // On every core, each chunk's list dropped once copied: few records are
  // held twice at once.
  return store.build<T>(total, [&](T* records) {
    // Read through const: a write would copy a borrowed list first.
    copyLists(
        chunks.size(), [&](std::size_t k) { return std::as_const(chunks[k].*member).begin(); },
        [&](std::size_t k) { return (chunks[k].*member).size(); }, records, run,
        [&](std::size_t k) { chunks[k].home->drop(chunks[k].*member); });
  });
}

// From this many bytes of sets, a join moves them into the result on every
// core, in rounds of about so many sets, in slices of up to a large page.
constexpr std::size_t parallelGatherFrom = std::size_t{4} << 20;
constexpr std::size_t gatherRound = std::size_t{1} << 19;
constexpr std::size_t gatherPage = std::size_t{2} << 20;

void fillEnvelope(Remittance& r, std::uint8_t fromBefore, const Held<Interchange>& interchange,
                  const Held<FunctionalGroup>& group) {
  if (fromBefore & fromBeforeInterchange) r.interchange = interchange;
  if (fromBefore & fromBeforeGroup) r.group = group;
}

/// Sets that one piece finished, or the join: the envelopes the join knew
/// before the piece go to those whose ST came before its first envelope
/// segment, as the sets move into the result.
struct DoneSets {
  Remittances sets;
  std::vector<std::uint8_t> envelopeOf;  // per set, fromBefore* bits; empty: none to fill in
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;

  void fill(std::size_t from, std::size_t to) {
    if (!envelopeOf.empty())
      for (std::size_t i = from; i < to; ++i) fillEnvelope(sets[i], envelopeOf[i], interchange, group);
  }
};

/// `UnbuiltSet`s from `UnbuiltSets(0)` to `UnbuiltSets(count)`: a list made
/// from them holds no set yet, and each must be constructed in place before
/// the list is read or destroyed.
class UnbuiltSets {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = UnbuiltSet;
  using difference_type = std::ptrdiff_t;
  using pointer = const UnbuiltSet*;
  using reference = UnbuiltSet;

  UnbuiltSets() = default;
  explicit UnbuiltSets(std::size_t at) noexcept : at_(at) {}
  UnbuiltSet operator*() const noexcept { return {}; }
  UnbuiltSets& operator++() noexcept {
    ++at_;
    return *this;
  }
  UnbuiltSets operator++(int) noexcept { return UnbuiltSets(at_++); }
  friend bool operator==(const UnbuiltSets&, const UnbuiltSets&) noexcept = default;

private:
  std::size_t at_ = 0;
};

/// The sets of `runs` in order in one list, each keeping `store` and given
/// its envelopes; each run is freed once moved, so that a text of a million
/// sets does not hold them twice.
/// With `always`, however few the sets, they are built as many are.
Remittances gathered(std::vector<DoneSets>& runs, const std::shared_ptr<TextStore>& store, const Runner& run,
                     bool always) {
  Remittances all;
  auto keepStore = [&store](Remittances::iterator from, Remittances::iterator to) {
    for (; from != to; ++from) from->source = store;
  };
  if (runs.size() == 1) {
    // One text of many sets in one piece: its list is the result, not a copy.
    runs[0].fill(0, runs[0].sets.size());
    all = std::move(runs[0].sets);
    keepStore(all.begin(), all.end());
    return all;
  }
  std::size_t total = 0;
  for (const DoneSets& done : runs) total += done.sets.size();
  if (!always && (!run || total * sizeof(Remittance) < parallelGatherFrom)) {
    all.reserve(total);
    store->preferLargePages(all.data(), total * sizeof(Remittance));
    for (DoneSets& done : runs) {
      const std::size_t from = all.size();
      done.fill(0, done.sets.size());
      all.insert(all.end(), std::make_move_iterator(done.sets.begin()), std::make_move_iterator(done.sets.end()));
      keepStore(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
      Remittances().swap(done.sets);
    }
    return all;
  }
  // The result's room is made raw and the pool constructs every set in it,
  // in slices that end where a large page of the room ends, so that two
  // threads seldom fault one page in and no thread builds the list empty
  // first. In rounds, so that few sets are held twice at once: a run is
  // freed by the slice that moves its last sets. A slice's sets count their
  // store on a counter of the slice's own, which keeps the store: millions
  // of counts on one counter from every thread would queue for it.
  struct Slice {
    std::size_t run;
    std::size_t from;
    std::size_t count;
    std::size_t to;
  };
  // Everything that may fail is made before the room: once it is made, it
  // must be filled whole.
  const std::size_t mostSlices = runs.size() + total * sizeof(Remittance) / gatherPage + 2;
  std::vector<Slice> slices;
  slices.reserve(mostSlices);
  std::vector<std::size_t> rounds;  // the first slice of each round, then the end
  rounds.reserve(mostSlices + 1);
  std::vector<std::shared_ptr<const TextStore>> keepers(mostSlices);
  for (auto& keeper : keepers)
    keeper = std::shared_ptr<const TextStore>(std::make_shared<std::shared_ptr<TextStore>>(store), store.get());
  std::vector<char> moved(mostSlices, 0);
  std::vector<std::atomic<std::size_t>> unmoved(runs.size());

  all = Remittances(UnbuiltSets(0), UnbuiltSets(total));
  store->preferLargePages(all.data(), total * sizeof(Remittance));
  const auto room = reinterpret_cast<std::uintptr_t>(all.data());
  rounds.push_back(0);
  for (std::size_t k = 0, to = 0, inRound = 0; k < runs.size(); to += runs[k++].sets.size()) {
    std::size_t parts = 0;
    for (std::size_t at = 0; at < runs[k].sets.size(); ++parts) {
      // Up to the set that crosses the next boundary of a large page.
      const std::uintptr_t address = room + (to + at) * sizeof(Remittance);
      const std::size_t bytes = gatherPage - address % gatherPage;
      const std::size_t count = std::min((bytes + sizeof(Remittance) - 1) / sizeof(Remittance), runs[k].sets.size() - at);
      slices.push_back(Slice{k, at, count, to + at});
      at += count;
      inRound += count;
      if (inRound >= gatherRound) {
        rounds.push_back(slices.size());
        inRound = 0;
      }
    }
    unmoved[k].store(parts, std::memory_order_relaxed);
  }
  if (rounds.back() != slices.size()) rounds.push_back(slices.size());

  auto move = [&](std::size_t s) {
    const Slice& slice = slices[s];
    DoneSets& done = runs[slice.run];
    done.fill(slice.from, slice.from + slice.count);
    Remittance* into = all.data() + slice.to;
    Remittance* from = done.sets.data() + slice.from;
    for (std::size_t i = 0; i < slice.count; ++i) {
      Remittance* set = ::new (static_cast<void*>(into + i)) Remittance(std::move(from[i]));
      set->source = keepers[s];
    }
    moved[s] = 1;
    if (unmoved[slice.run].fetch_sub(1, std::memory_order_acq_rel) == 1) Remittances().swap(done.sets);
  };
  try {
    for (std::size_t r = 0; r + 1 < rounds.size(); ++r)
      forEachTask(run, rounds[r + 1] - rounds[r], [&](std::size_t task) { move(rounds[r] + task); });
  } catch (...) {
    // The pool could not start a round: its sets are built here, so that
    // the list is whole when it is freed.
    for (std::size_t s = 0; s < slices.size(); ++s)
      if (!moved[s]) move(s);
    throw;
  }
  return all;
}

/// The dates of every piece of a set, a later one under a qualifier
/// replacing the earlier, in the order of their first qualifiers. Many dates
/// are merged on the threads of `pool`, each taking the qualifiers of one
/// share of the hashes.
DateList joinedDates(std::vector<SetLists>& chunks, TextStore& store, const Options& pool) {
  std::size_t total = 0;
  const SetLists* only = nullptr;
  for (const SetLists& chunk : chunks) {
    if (chunk.dates.empty()) continue;
    only = total == 0 ? &chunk : nullptr;
    total += chunk.dates.size();
  }
  if (total == 0) return {};
  if (only) return only->dates;
  constexpr std::size_t manyDates = std::size_t{1} << 14;
  if (!pool.run || total < manyDates) {
    DateBuilder dates;
    dates.expect(total);
    for (const SetLists& chunk : chunks) dates.setAll(chunk.dates);
    return dates.take(store);
  }

  std::vector<const SetLists*> filled;
  std::vector<std::size_t> firstOf;  // the index of each filled chunk's first date
  for (const SetLists& chunk : chunks) {
    if (chunk.dates.empty()) continue;
    firstOf.push_back(filled.empty() ? 0 : firstOf.back() + filled.back()->dates.size());
    filled.push_back(&chunk);
  }
  // Every date by its index in text order, with the hash of its qualifier;
  // the top bits of the hash give its share, whose dates are then listed
  // in text order, each chunk's at offsets counted first.
  const std::size_t shares = std::bit_ceil(std::clamp<std::size_t>(2 * pool.threads, 1, 256));
  auto shareOf = [&](std::uint64_t hash) { return static_cast<std::size_t>(hash >> 56) & (shares - 1); };
  const auto all = std::make_unique_for_overwrite<const DatedText*[]>(total);
  const auto hashes = std::make_unique_for_overwrite<std::uint64_t[]>(total);
  std::vector<std::size_t> at(filled.size() * shares, 0);  // per chunk and share: its count, then its offset
  pool.run(filled.size(), [&](std::size_t c) {
    std::size_t g = firstOf[c];
    for (const DatedText& d : filled[c]->dates) {
      all[g] = &d;
      hashes[g] = std::hash<std::string_view>{}(d.qualifier);
      ++at[c * shares + shareOf(hashes[g++])];
    }
  });
  std::vector<std::size_t> shareFrom(shares + 1, 0);
  for (std::size_t s = 0, offset = 0; s < shares; ++s) {
    shareFrom[s] = offset;
    for (std::size_t c = 0; c < filled.size(); ++c) offset += std::exchange(at[c * shares + s], offset);
    shareFrom[s + 1] = offset;
  }
  // Each share of the hashes then finds the first and the last date under
  // each of its qualifiers: `last` holds the last's index at the first's,
  // none at the others. Each chunk first writes its own range of `last`:
  // the shares write all over it, and every thread faulting pages in
  // where the others do waits on the same page table.
  constexpr std::uint32_t none = 0xFFFFFFFF;
  const auto order = std::make_unique_for_overwrite<std::uint32_t[]>(total);
  const auto last = std::make_unique_for_overwrite<std::uint32_t[]>(total);
  pool.run(filled.size(), [&](std::size_t c) {
    const std::size_t end = firstOf[c] + filled[c]->dates.size();
    for (std::size_t g = firstOf[c]; g < end; ++g) {
      order[at[c * shares + shareOf(hashes[g])]++] = static_cast<std::uint32_t>(g);
      last[g] = none;
    }
  });
  pool.run(shares, [&](std::size_t s) {
    // Each slot holds an index + 1; 0 is empty.
    std::vector<std::uint32_t> slots(std::bit_ceil(4 * (shareFrom[s + 1] - shareFrom[s]) + 64));
    std::size_t used = 0;
    auto slotOf = [&](std::size_t g) {
      const std::size_t mask = slots.size() - 1;
      for (std::size_t k = (hashes[g] >> 8) & mask;; k = (k + 1) & mask) {
        const std::uint32_t held = slots[k];
        if (held == 0 || (hashes[held - 1] == hashes[g] && all[held - 1]->qualifier == all[g]->qualifier)) return k;
      }
    };
    for (std::size_t i = shareFrom[s]; i < shareFrom[s + 1]; ++i) {
      const std::size_t g = order[i];
      const std::size_t k = slotOf(g);
      if (slots[k] != 0) {
        last[slots[k] - 1] = static_cast<std::uint32_t>(g);
        last[g] = none;
        continue;
      }
      slots[k] = static_cast<std::uint32_t>(g + 1);
      last[g] = static_cast<std::uint32_t>(g);
      // At most half full, so a probe ends soon.
      if (2 * ++used > slots.size()) {
        std::vector<std::uint32_t> held;
        for (const std::uint32_t h : slots)
          if (h != 0) held.push_back(h);
        slots.assign(2 * slots.size(), 0);
        for (const std::uint32_t h : held) slots[slotOf(h - 1)] = h;
      }
    }
  });
  // The first dates in order, each with its last date, written by slices
  // at offsets counted first; kept where they lie.
  const std::size_t slices = std::clamp<std::size_t>(total / manyDates, 1, 2 * pool.threads);
  std::vector<std::size_t> from(slices + 1, 0);
  pool.run(slices, [&](std::size_t k) {
    std::size_t count = 0;
    for (std::size_t g = total * k / slices; g < total * (k + 1) / slices; ++g)
      if (last[g] != none) ++count;
    from[k + 1] = count;
  });
  for (std::size_t k = 0; k < slices; ++k) from[k + 1] += from[k];
  List<DatedText> merged;
  merged.appendBuilt(from[slices], [&](DatedText* first) {
    pool.run(slices, [&](std::size_t k) {
      DatedText* to = first + from[k];
      for (std::size_t g = total * k / slices; g < total * (k + 1) / slices; ++g)
        if (last[g] != none) new (to++) DatedText{all[g]->qualifier, all[last[g]]->date};
    });
  });
  return DateList(store.keep(merged));
}

/// Adds what `piece`, which starts in the claim `open` (in its line when
/// `open.line`), read of that claim.
void continueClaim(OpenClaim& open, Piece& piece, TextStore& store, const Options& pool) {
  ClaimContinued& c = piece.continued;
  TextStore* home = piece.store.get();
  auto addToTarget = [&](auto& adjustments, auto& remarks, const auto& dates, TextStore* from) {
    open.adjustments.add(adjustments, from);
    open.remarks.add(remarks, from);
    open.dates.setAll(dates);
  };
  auto lineWrites = [&](Text reference, const std::optional<std::int64_t>& allowed) {
    if (!open.line) return;
    if (c.wrote & wroteReference) open.lineExtras.reference = reference;
    if (allowed) open.lineExtras.allowed = allowed;
  };
  // The first piece whose lines of the claim, or adjustments of its open
  // line or claim, are placed: those so far move to their slots first,
  // since the open line may be written below.
  if (piece.placedServices.plan && !open.services.placed()) open.services.place(*piece.placedServices.plan, pool.run);
  if (piece.placedAdjustments.plan && !open.adjustments.placed())
    open.adjustments.place(*piece.placedAdjustments.plan, pool.run);
  if (c.headClosed) {
    addToTarget(c.adjustments, c.remarks, c.dates, home);
    lineWrites(c.reference, c.allowed);
    open.closeTarget(store, pool.run);
  }
  if (const Slots<Service>& lines = piece.placedServices; lines.room != 0)
    open.services.placedUpTo(lines.first + lines.room);
  const ClaimExtras& writes = c.ended ? c.extras : piece.claim->extras;
  if (c.wrote & wrotePatient) {
    open.extras.patient = writes.patient;
    open.extras.memberID = writes.memberID;
  }
  if (c.wrote & wroteSubscriber) {
    open.extras.subscriber = writes.subscriber;
    open.extras.subscriberID = writes.subscriberID;
  }
  if (c.wrote & wrotePolicy) open.extras.policyID = writes.policyID;
  if (writes.allowed) open.extras.allowed = writes.allowed;
  if (c.ended) {
    open.services.add(c.services, home);
    return;
  }
  OpenClaim& later = *piece.claim;
  if (c.headClosed) {
    // The piece began lines of its own, the last still open.
    open.services.add(later.services, home);
    open.line = later.line;
    open.lineExtras = std::move(later.lineExtras);
    open.adjustments = std::move(later.adjustments);
    open.remarks = std::move(later.remarks);
    open.dates = std::move(later.dates);
  } else {
    addToTarget(later.adjustments, later.remarks, later.dates, home);
    lineWrites(later.lineExtras.reference, later.lineExtras.allowed);
  }
  piece.claim.reset();
}

/// Joins the pieces in order into the result one run over the whole text
/// gives, checking what each piece took for granted about the text before
/// it; nullopt when a guess did not hold.
std::optional<Result> join(std::vector<Piece>& pieces, const std::shared_ptr<TextStore>& store, const Options& pool) {
  struct Open {
    Text control;
    std::int64_t firstSegment = 0;
  };
  Open open;
  bool isOpen = false;
  Remittance building;              // the open 835 set
  RemittanceExtras buildingExtras;  // its fields kept at the SE
  std::vector<SetLists> chunks;     // its records, one entry per piece
  std::optional<OpenClaim> claim;   // its open claim, lists still building
  Placement<Claim>* placingClaims = nullptr;                  // where its claims lie, once placed
  Placement<Party>* placingParties = nullptr;                 // likewise its parties
  Placement<ProviderAdjustment>* placingProviders = nullptr;  // and provider adjustments
  Claim* openSlot = nullptr;  // the slot of its open claim, when its claims are placed
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
  std::vector<DoneSets> results;  // runs of finished sets, in order
  std::int64_t base = 0;  // segments before the piece
  SegmentReader::Position expected;

  // The SE of the open set, read in a later piece.
  auto closeError = [&](const SetClose& close) -> std::optional<ERAError> {
    const std::int64_t at = base + close.segment;
    if (!(close.control == open.control)) return ERAError::malformed(at, "SE control does not match ST.");
    if (!close.count || *close.count != at - open.firstSegment + 1)
      return ERAError::malformed(at, "SE segment count does not match.");
    return std::nullopt;
  };

  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    if (k > 0 && (!(piece.from == expected) || piece.start != pieces[k - 1].endState)) return std::nullopt;
    if (piece.misplaced) return std::nullopt;
    if (piece.thrown) std::rethrow_exception(piece.thrown);
    const bool continues = (piece.start == Start::claim || piece.start == Start::line) && !piece.continued.ended;
    if (piece.error) {
      // Only a close of the set from before the cut comes before it.
      if (insideSet(piece.start) && piece.tail.closed)
        if (auto error = closeError(piece.tail.close)) return *error;
      ERAError error = std::move(*piece.error);
      if (error.kind == ERAError::Kind::malformed) error.segmentNumber += base;
      return error;
    }
    if (insideSet(piece.start)) {
      // The first piece whose records of a list of the set are placed:
      // those of the piece the set began in, the only one before, go before
      // them, and then the claim open at its end, if one is.
      auto placeList = [&](auto* plan, auto*& placingList, auto SetLists::*member, std::size_t stillOpen) {
        if (!plan || placingList == plan) return true;
        if (placingList || chunks.size() != 1) return false;
        SetLists& began = chunks.back();
        if (!plan->placeFirst(began.*member, stillOpen, pool.run)) return false;
        placingList = plan;
        began.home->drop(began.*member);
        return true;
      };
      const bool claimsPlacedFirst = piece.placedClaims.plan && placingClaims != piece.placedClaims.plan;
      if (!placeList(piece.placedClaims.plan, placingClaims, &SetLists::claims, claim ? 1 : 0) ||
          !placeList(piece.placedParties.plan, placingParties, &SetLists::parties, 0) ||
          !placeList(piece.placedProviders.plan, placingProviders, &SetLists::providers, 0))
        return std::nullopt;
      if (claimsPlacedFirst && claim) openSlot = placingClaims->slots + placingClaims->firstRoom - 1;
      if (piece.start != Start::header) {
        if (!claim || (placingClaims && !openSlot)) return std::nullopt;
        continueClaim(*claim, piece, *store, pool);
        if (!continues) {
          if (placingClaims) {
            new (std::exchange(openSlot, nullptr)) Claim(claim->close(*store, pool.run));
          } else {
            SetLists ended;
            ended.home = store.get();
            List<Claim> one;
            one.push_back(claim->close(*store, pool.run));
            ended.claims = store->keep(one);
            chunks.push_back(std::move(ended));
          }
          claim.reset();
        }
      }
      const SetWrites& w = piece.tail.writes;
      if (w.wrote & wrotePayer) building.payer = w.payer;
      if (w.wrote & wrotePayee) {
        buildingExtras.payee = w.payee;
        buildingExtras.payeeID = w.payeeID;
      }
      if (w.wrote & wroteTrace) {
        buildingExtras.traceType = w.traceType;
        building.trace = w.trace;
        buildingExtras.traceOriginator = w.traceOriginator;
        buildingExtras.traceSupplement = w.traceSupplement;
      }
      chunks.push_back(std::move(piece.tail.lists));
      if (piece.tail.closed) {
        if (auto error = closeError(piece.tail.close)) return *error;
        // A placed list lies in its slots; the others are joined from the pieces'.
        auto complete = [&](auto*& placingList, auto SetLists::*member) {
          return placingList ? std::exchange(placingList, nullptr)->list() : joined(chunks, member, *store, pool.run);
        };
        building.claims = complete(placingClaims, &SetLists::claims);
        building.providerAdjustments = complete(placingProviders, &SetLists::providers);
        buildingExtras.parties = complete(placingParties, &SetLists::parties);
        buildingExtras.dates = joinedDates(chunks, *store, pool);
        building.extras = store->keepSparse(buildingExtras);
        results.emplace_back().sets.push_back(std::move(building));
        building = Remittance{};
        chunks.clear();
        isOpen = false;
      }
    }
    if (!piece.done.empty())
      results.push_back(DoneSets{std::move(piece.done), std::move(piece.envelopeOf), interchange, group});
    if (piece.open) {
      OpenSet& begun = *piece.open;
      open = Open{begun.control, base + begun.firstSegment};
      isOpen = true;
      if (begun.is835) {
        building = std::move(begun.remittance);
        buildingExtras = std::move(begun.extras);
        fillEnvelope(building, begun.envelope, interchange, group);
        chunks.push_back(std::move(begun.lists));
      }
    }
    if (piece.claim && !continues) {
      claim = std::move(piece.claim);
      if (placingClaims) {
        // Begun in the piece's share of the placed claims: its last slot.
        if (piece.placedClaims.room == 0) return std::nullopt;
        openSlot = piece.placedClaims.first + piece.placedClaims.room - 1;
      }
    }
    if (piece.interchangeKnown) interchange = piece.interchange;
    if (piece.groupKnown) group = piece.group;
    expected = piece.end;
    base += piece.segments;
  }
  if (isOpen) return ERAError::malformed(base, "Missing SE.");
  Remittances all = gathered(results, store, pool.run, pool.smallestPieces);
  if (all.empty()) return ERAError::noTransactions();
  return all;
}

/// What a piece that starts inside a set adds to the lists open at its
/// start, counted before the parse from the segments' identifiers and, for
/// CAS and PLB, their entries: the claims of the set (a CLP each, up to the
/// segment that ends the set), its parties (an N1 each) and its provider
/// adjustments (a PLB pair that is not blank); the lines of the claim open
/// there (an SVC each, up to the claim's end); the adjustments of the line
/// or claim open there (a CAS triple with a reason, up to the next line or
/// the claim's end). A guess like the piece's start: the pieces check that
/// their records fill the slots these counts give.
struct HeadCount {
  std::size_t claims = 0;
  std::size_t parties = 0;
  std::size_t providers = 0;
  std::size_t services = 0;
  std::size_t adjustments = 0;
  bool setEnds = false;     // the set ends in the piece
  bool claimEnds = false;   // the claim open at its start ends in it
  bool targetEnds = false;  // the line or claim open at its start gets no more adjustments
};

/// Whether `raw` reads as an empty element.
bool blank(std::string_view raw) {
  const auto element = SegmentReader::trimmedUndecoded(raw);
  return element && element->empty();
}

/// The groups of `width` elements from element `first` on in `segment`
/// (without its terminator) that `counts` says add a record; a short last
/// group gets empty elements.
template <std::size_t Width, class Counts>
std::size_t countGroups(std::string_view segment, char separator, std::size_t first, const Counts& counts) {
  std::array<std::string_view, Width> group;
  std::size_t filled = 0;
  std::size_t made = 0;
  std::size_t element = 0;
  std::size_t from = 0;
  // A loop over the bytes: entries are a few bytes, a call each costs more.
  for (std::size_t at = 0; at <= segment.size(); ++at) {
    if (at < segment.size() && segment[at] != separator) continue;
    if (element++ >= first) {
      group[filled++] = segment.substr(from, at - from);
      if (filled == Width) {
        if (counts(group)) ++made;
        filled = 0;
      }
    }
    from = at + 1;
  }
  if (filled != 0) {
    for (std::size_t k = filled; k < Width; ++k) group[k] = {};
    if (counts(group)) ++made;
  }
  return made;
}

/// Calls `f` with each segment (without its terminator) that starts in
/// [begin, end), in order, until it returns false; a segment starts past
/// white space, as a reader's does. The terminators are found 64 bytes at
/// a time: most segments are a few bytes, a call each costs more.
template <class F>
void forEachSegment(std::string_view text, std::size_t begin, std::size_t end, char terminator, const F& f) {
  const char* data = text.data();
  std::size_t p = begin;  // where the next segment starts
  auto ends = [&](std::size_t t) {
    if (t < p) return true;  // passed over as white space
    if (!f(text.substr(p, t - p))) return false;
    p = t + 1;
    while (p < end && SegmentReader::skippedBetweenSegments(data[p])) ++p;
    return true;
  };
  std::size_t block = begin;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(terminator);
  for (; block + 64 <= end; block += 64) {
    std::uint64_t found = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block + 16 * k));
      const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      found |= std::uint64_t{bits} << (16 * k);
    }
    for (; found != 0; found &= found - 1)
      if (!ends(block + static_cast<std::size_t>(std::countr_zero(found)))) return;
  }
#endif
  for (; block < end; ++block)
    if (data[block] == terminator && !ends(block)) return;
  if (p < end) f(text.substr(p, end - p));
}

/// The identifier of `segment` for a head count: other for most segments,
/// on their first byte; a plain two- or three-letter identifier read where
/// it lies; else as a reader trims it.
SegmentId countedIdentifier(std::string_view segment, char element) {
  if (segment.empty()) return SegmentId::other;
  switch (segment[0]) {
    // The first letters of the identifiers a head count knows.
    case 'S':
    case 'I':
    case 'G':
    case 'C':
    case 'L':
    case 'P':
    case 'N':
      break;
    // White space that trimming takes away before one.
    case '\v':
    case '\f':
      return identifierOf(segment, element);
    default:
      return static_cast<unsigned char>(segment[0]) >= 0x80 ? identifierOf(segment, element) : SegmentId::other;
  }
  if (segment.starts_with("ISA")) return SegmentId::ISA;
  auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (std::size_t n = 2; n <= 3 && n <= segment.size(); ++n)
    if ((segment.size() == n || segment[n] == element) && plain(segment[1]) && (n == 2 || plain(segment[2])))
      return classify(segment.substr(0, n));
  return identifierOf(segment, element);
}

HeadCount countHead(std::string_view text, std::size_t begin, std::size_t end, Start start,
                    const SegmentReader::Position& at) {
  HeadCount count;
  bool inClaim = start == Start::claim || start == Start::line;
  bool inTarget = inClaim;
  auto endTarget = [&] {
    count.targetEnds = count.targetEnds || inTarget;
    inTarget = false;
  };
  forEachSegment(text, begin, end, at.terminator, [&](std::string_view segment) {
    const SegmentId kind = countedIdentifier(segment, at.element);
    switch (kind) {
      case SegmentId::ST:
      case SegmentId::SE:
      case SegmentId::ISA:
      case SegmentId::GS:
      case SegmentId::GE:
      case SegmentId::IEA:
        count.setEnds = true;
        count.claimEnds = count.claimEnds || inClaim;
        endTarget();
        return false;
      case SegmentId::PLB:
        count.providers += countGroups<2>(segment, at.element, 3, [](const auto& pair) {
          return !blank(pair[0]) || !blank(pair[1]);
        });
        [[fallthrough]];
      case SegmentId::CLP:
      case SegmentId::LX:
        if (kind == SegmentId::CLP) ++count.claims;
        count.claimEnds = count.claimEnds || inClaim;
        inClaim = false;
        endTarget();
        return true;
      case SegmentId::N1:
        ++count.parties;
        return true;
      case SegmentId::SVC:
        if (inClaim) ++count.services;
        endTarget();
        return true;
      case SegmentId::CAS:
        if (inTarget)
          count.adjustments += countGroups<3>(segment, at.element, 2,
                                              [](const auto& triple) { return !blank(triple[0]); });
        return true;
      default:
        return true;
    }
  });
  return count;
}

// From this many records of a list in the pieces after the first of those
// it spans, the pieces construct them in place: copied into one list at the
// join, they would be written twice, on fresh pages both times.
constexpr std::size_t placeFrom = parallelJoinFrom;

/// The placements of a cut text's largest lists, each piece after the
/// first of those a list spans given its slots from the counts of its start.
struct Placements {
  std::vector<std::unique_ptr<Placement<Claim>>> claims;
  std::vector<std::unique_ptr<Placement<Party>>> parties;
  std::vector<std::unique_ptr<Placement<ProviderAdjustment>>> providers;
  std::vector<std::unique_ptr<Placement<Service>>> services;
  std::vector<std::unique_ptr<Placement<Adjustment>>> adjustments;
};

/// Places each list of one kind that spans pieces in `store`, from `fewest`
/// records in the pieces after the first it spans: `spans(k)` tells whether
/// piece k continues the list the piece before left open, `ends(k)` whether
/// the list ends in it, `counted(k)` how many records it adds; `least`
/// bytes of text are the fewest that make one.
template <class T, class Spans, class Ends, class Counted>
void plan(std::vector<Piece>& pieces, std::vector<std::unique_ptr<Placement<T>>>& made, Slots<T> Piece::*to,
          TextStore& store, std::size_t fewest, std::size_t least, const Spans& spans, const Ends& ends,
          const Counted& counted) {
  for (std::size_t k = 1; k < pieces.size();) {
    if (!spans(k)) {
      ++k;
      continue;
    }
    std::size_t last = k;
    std::size_t total = counted(k);
    while (!ends(last) && last + 1 < pieces.size() && spans(last + 1)) total += counted(++last);
    if (total >= std::max<std::size_t>(fewest, 1)) {
      auto p = std::make_unique<Placement<T>>();
      const Piece& before = pieces[k - 1];
      // The piece the list began in can add no more than its bytes allow.
      p->firstRoom = (before.limit - before.from.offset) / least + 1;
      p->room = p->firstRoom + total;
      p->slots = store.slotsFor<T>(p->room);
      T* at = p->slots + p->firstRoom;
      for (std::size_t j = k; j <= last; ++j) {
        pieces[j].*to = Slots<T>{p.get(), at, counted(j)};
        at += counted(j);
      }
      made.push_back(std::move(p));
    }
    k = last + 1;
  }
}

/// Counts what each piece adds to the lists open at its start, and places
/// each of those lists that spans pieces and is long enough, giving the
/// pieces their slots.
Placements place(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                 TextStore& store, const Options& options) {
  std::vector<HeadCount> heads(pieces.size());
  auto count = [&](std::size_t k) {
    if (k > 0 && insideSet(pieces[k].start))
      heads[k] = countHead(all, pieces[k].from.offset, pieces[k].limit, pieces[k].start, delimiters);
  };
  forEachTask(options.run, pieces.size(), count);
  // Checks of the cuts place every list that spans pieces.
  const std::size_t fewest = options.smallestPieces ? 1 : placeFrom;
  auto inSet = [&](std::size_t k) { return insideSet(pieces[k].start); };
  auto inClaim = [&](std::size_t k) { return pieces[k].start == Start::claim || pieces[k].start == Start::line; };
  Placements placements;
  plan(pieces, placements.claims, &Piece::placedClaims, store, fewest,
       minimalCLP, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].claims; });
  plan(pieces, placements.parties, &Piece::placedParties, store, fewest,
       minimalN1, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].parties; });
  plan(pieces, placements.providers, &Piece::placedProviders, store,
       fewest, minimalPair, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].providers; });
  plan(pieces, placements.services, &Piece::placedServices, store, fewest,
       minimalSVC, inClaim, [&](std::size_t k) { return heads[k].claimEnds; },
       [&](std::size_t k) { return heads[k].services; });
  plan(pieces, placements.adjustments, &Piece::placedAdjustments,
       store, fewest, minimalPair, inClaim, [&](std::size_t k) { return heads[k].targetEnds; },
       [&](std::size_t k) { return heads[k].adjustments; });
  return placements;
}

// Below this a text is read on one thread: starting threads costs more.
constexpr std::size_t smallestSplit = std::size_t{1} << 20;
// The least bytes of one piece, and the pieces per thread, so that a slow
// piece does not hold the others up.
constexpr std::size_t smallestPiece = std::size_t{128} << 10;
constexpr std::size_t piecesPerThread = 2;
constexpr std::size_t firstPieceShare = 4;

Result parseWhole(const std::shared_ptr<TextStore>& store, const Options& pool) {
  std::vector<Piece> pieces(1);
  pieces[0].limit = store->text().size();
  Run(*store, SegmentReader(store->text()), Start::text, pool.run).read(pieces[0]);
  return *join(pieces, store, pool);
}

Result parseStore(std::shared_ptr<TextStore> store, const Options& options, Traced* traced = nullptr);

}  // namespace

Result parse(std::string_view text) { return parse(std::string(text)); }

Result parse(std::string&& text) { return parse(std::move(text), Options{}); }

Result parse(std::string&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

Result parse(TextBuffer&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

Traced parseTraced(std::string&& text, const Options& options) {
  Traced traced;
  traced.result = parseStore(std::make_shared<TextStore>(std::move(text)), options, &traced);
  return traced;
}

namespace {

// Gives each piece after the first the state the text is in where it starts,
// from the state each piece but the last leaves at its end; a piece where no
// piece can start joins the one before it.
void giveStarts(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                const Options& options) {
  std::vector<std::optional<Start>> ends(pieces.size() - 1);
  auto scan = [&](std::size_t k) { ends[k] = stateAtEnd(all, pieces[k].from.offset, pieces[k].limit, delimiters); };
  forEachTask(options.run, ends.size(), scan);
  Start state = Start::outside;  // what the text's start leaves with no segment read
  std::size_t kept = 1;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    // A piece with no segment that fixes the state leaves the one it began in.
    if (ends[k - 1]) state = *ends[k - 1];
    // A cut where no piece can start moves on a few segments, past an ST
    // to its BPR: in a text of one short set after another, every cut a
    // size gives may fall at the same place in a set.
    Piece& piece = pieces[k];
    for (int moves = 0; state == Start::other && moves < 8 && piece.from.offset < piece.limit; ++moves) {
      const std::size_t at = piece.from.offset;
      const std::size_t terminator = all.find(delimiters.terminator, at);
      if (terminator == std::string_view::npos || terminator >= piece.limit) break;
      if (const auto after = stateAfter(all.substr(at, terminator - at), delimiters.element)) state = *after;
      std::size_t next = terminator + 1;
      while (next < all.size() && SegmentReader::skippedBetweenSegments(all[next])) ++next;
      piece.from.offset = next;
      pieces[kept - 1].limit = next;
    }
    if (state == Start::other || piece.from.offset >= piece.limit) {
      pieces[kept - 1].limit = piece.limit;
      continue;
    }
    pieces[k].start = state;
    if (kept != k) pieces[kept] = std::move(pieces[k]);
    ++kept;
  }
  pieces.resize(kept);
}

Result parseStore(std::shared_ptr<TextStore> store, const Options& options, Traced* traced) {
  if (options.arena) store->drawFrom(options.arena);
  if (traced) traced->pieces = 1;
  try {
    const std::string_view all = store->text();
    if (all.size() > SegmentReader::maximumTextSize) return ERAError::tooLarge();
    const std::size_t threads = options.run ? std::max<std::size_t>(options.threads, 1) : 1;
    const bool split = options.smallestPieces || (threads > 1 && all.size() >= smallestSplit);
    // One thread gains nothing from tasks.
    Options pool;
    if (threads > 1) pool.run = options.run;
    pool.threads = threads;
    pool.smallestPieces = options.smallestPieces;
    if (!split) return parseWhole(store, pool);

    std::vector<Piece> pieces(1);
    pieces[0].limit = all.size();
    SegmentReader::Position delimiters;
    try {
      // The delimiters after the first segment, its ISA's in a well-formed
      // file, are taken for every cut; the join checks that they held.
      SegmentReader first(all);
      if (first.next()) {
        const std::size_t step =
            options.smallestPieces ? options.pieceBytes : std::max(smallestPiece, all.size() / (threads * piecesPerThread));
        delimiters = first.position();
        // The first piece's records of a list that spans pieces are copied
        // at the join, the others' built where the list has them: it is cut short.
        cut(all, delimiters, options.smallestPieces ? step : step / firstPieceShare, step, pieces);
      }
    } catch (Failure&) {
      return parseWhole(store, pool);  // the same failure, found where one run finds it
    }
    if (pieces.size() > 1) giveStarts(all, delimiters, pieces, options);
    if (pieces.size() == 1) return parseWhole(store, pool);
    const Placements placements = place(all, delimiters, pieces, *store, options);

    auto readPiece = [&](std::size_t k) {
      Piece& piece = pieces[k];
      try {
        if (k == 0) {
          SegmentReader reader(all);
          reader.stopBefore(piece.limit);
          Run(*store, reader, Start::text, pool.run).read(piece);
        } else {
          piece.store = std::make_unique<TextStore>(all);
          if (options.arena) piece.store->drawFrom(options.arena);
          Run run(*piece.store, SegmentReader(all, piece.from, piece.limit), piece.start, pool.run);
          run.place(piece);
          run.read(piece);
        }
      } catch (Misplaced&) {
        piece.misplaced = true;
      } catch (...) {
        piece.thrown = std::current_exception();
      }
    };
    forEachTask(options.run, pieces.size(), readPiece);

    std::optional<Result> joinedResult;
    bool misplaced = false;
    try {
      joinedResult = join(pieces, store, pool);
    } catch (Misplaced&) {
      misplaced = true;
    }
    if (traced)
      traced->misplaced =
          misplaced || std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.misplaced; });
    if (!joinedResult) {
      // What the pieces built is of no use: the text is read again into a
      // store as it was made, not beside what they left in it.
      for (Piece& piece : pieces)
        if (piece.store) piece.store->discardModel();
      pieces.clear();
      store->discardModel();
      if (traced) traced->readAgain = true;
      return parseWhole(store, pool);
    }
    if (traced) traced->pieces = pieces.size();
    for (Piece& piece : pieces)
      if (piece.store) store->adopt(std::move(piece.store));
    return std::move(*joinedResult);
  } catch (Failure& failure) {
    return std::move(failure.error);
  }
}

}  // namespace

}  // namespace ERAParser
