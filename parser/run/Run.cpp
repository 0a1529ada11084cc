// The loop of a run: each segment to the handler of its kind, whose rules are
// in the files included below. They are included rather than compiled
// apart so that the loop calls them without a call across files.

#include "parser/run/Run.h"

#include <cstring>  // memcpy
#include <utility>

#include "parser/run/Adjustments.h"
#include "parser/run/Claims.h"
#include "parser/run/Entries.h"
#include "parser/run/Envelope.h"
#include "parser/run/Header.h"
#include "parser/run/ProviderAdjustments.h"
#include "parser/split/LongSegments.h"

namespace ERAParser::detail {

void Run::read(Piece& piece) {
  try {
    while (reader_.next()) onSegment(classify(reader_.element(0)));
  } catch (Failure& failure) {
    piece.error = std::move(failure.error);
  }
  handOver(piece);
}

// The open envelopes, kept at the first set that lies in them and shared
// by the later ones; empty when none is open.
Held<Interchange> Run::keptInterchange() {
  if (interchange_ && !heldInterchange_) heldInterchange_ = store_->keepHeld(*interchange_);
  return heldInterchange_;
}

Held<FunctionalGroup> Run::keptGroup() {
  if (group_ && !heldGroup_) heldGroup_ = store_->keepHeld(*group_);
  return heldGroup_;
}

// A file repeats few dates many times, so each is kept once.
// The last one read is at hand: the dates of a claim are mostly its own.
Text Run::date(std::string_view piece) {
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

void Run::onSegment(SegmentId id) {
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

}  // namespace ERAParser::detail
