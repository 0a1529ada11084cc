#include "report/ERAReport.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>  // memcpy
#include <limits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>  // pair
#include <vector>

#include "parser/read/Utf8.h"

namespace ERAReport {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// The column names, unquoted, joined by commas, with CR LF.
std::string headerLine() {
  std::string line;
  for (const char* name : columnNames) {
    if (!line.empty()) line.push_back(',');
    line.append(name);
  }
  line.append("\r\n");
  return line;
}

// Longest text: "-" + 19 digits of 2^63 + "." = 21 characters.
constexpr std::size_t moneyBufferSize = std::numeric_limits<std::int64_t>::digits10 + 3;

/// Writes the money text backwards from `bufferEnd` and returns where it starts.
char* formatMoney(std::int64_t cents, char* bufferEnd) {
  // Don't negate the signed value: -INT64_MIN overflows. 0 - u in unsigned
  // arithmetic is well defined and gives the magnitude.
  const auto raw = static_cast<std::uint64_t>(cents);
  std::uint64_t magnitude = cents < 0 ? 0 - raw : raw;
  char* p = bufferEnd;
  const auto remainder = static_cast<unsigned>(magnitude % 100);
  magnitude /= 100;
  *--p = static_cast<char>('0' + remainder % 10);
  *--p = static_cast<char>('0' + remainder / 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (cents < 0) *--p = '-';
  return p;
}

void appendNumber(std::string& out, std::size_t value) {
  char buffer[std::numeric_limits<std::size_t>::digits10 + 1];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, static_cast<std::size_t>(end - p));
}

bool isAsciiWhitespace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool startsWithFormulaLead(std::string_view t) {
  switch (t.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
      return true;
    default:
      break;
  }
  // Full-width = + - @ (U+FF1D, U+FF0B, U+FF0D, U+FF20) in UTF-8.
  if (t.size() < 3 || t[0] != '\xEF' || t[1] != '\xBC') return false;
  const char c = t[2];
  return c == '\x9D' || c == '\x8B' || c == '\x8D' || c == '\xA0';
}

bool needsFormulaGuard(std::string_view text) {
  if (text.empty()) return false;
  const auto first = static_cast<unsigned char>(text.front());
  // Most fields start with a printable ASCII character: then trimming cannot
  // move the first character, and the full trim is not needed.
  if (first < 0x80 && !isAsciiWhitespace(first)) return startsWithFormulaLead(text);
  const std::string_view trimmed = ERAText::trimWhitespace(text);
  if (!trimmed.empty() && startsWithFormulaLead(trimmed)) return true;
  return first == '\t' || first == '\r' || first == '\n';
}

/// Writes one quoted field at `p` and returns the end. Needs room for
/// 2 * text.size() + 3 bytes: every byte a doubled quote, the guard, the quotes.
char* writeField(char* p, std::string_view text, bool isAmount) {
  *p++ = '"';
  if (!isAmount && needsFormulaGuard(text)) *p++ = '\'';
  // Fields are short; a plain loop beats a memchr and memcpy call per field.
  for (const char c : text) {
    *p++ = c;
    if (c == '"') *p++ = '"';
  }
  *p++ = '"';
  return p;
}

/// Room for one quoted amount: 21 characters of money text and the quotes.
constexpr std::size_t amountFieldSize = moneyBufferSize + 2;

char* writeAmountField(char* p, const std::optional<std::int64_t>& cents) {
  *p++ = '"';
  if (cents) {
    char buffer[moneyBufferSize];
    char* end = buffer + moneyBufferSize;
    const char* begin = formatMoney(*cents, end);
    const auto length = static_cast<std::size_t>(end - begin);
    std::memcpy(p, begin, length);
    p += length;
  }
  *p++ = '"';
  return p;
}

/// One row whose texts live in the model or in the walker's buffers; valid
/// only during the sink call. Lets the CSV path skip building Row strings.
struct RowView {
  std::string_view kind;
  std::string_view transaction;
  std::string_view claim;
  std::string_view detail;
  std::string_view status;
  std::string_view patient;
  std::string_view member;
  std::string_view subscriber;
  std::string_view policy;
  std::string_view date;
  std::optional<std::int64_t> billed;
  std::optional<std::int64_t> paid;
  std::optional<std::int64_t> patientShare;
  std::optional<std::int64_t> adjustment;
  std::optional<std::int64_t> variance;
  std::string_view reason;
  // The first `leadFields` text fields as writeLine writes them, commas
  // included, when the rows of a stretch share them: written once, copied
  // into each line.
  std::string_view lead;
  std::size_t leadFields = 0;
};

constexpr std::size_t textFields = 10;  // kind to date

/// The most bytes writeLine can need for `row`.
std::size_t lineRoom(const RowView& row) {
  return row.lead.size() + 5 * amountFieldSize + 15 /* commas */ + 5 /* ,"" CR LF */ + 11 * 3 +
         2 * (row.kind.size() + row.transaction.size() + row.claim.size() + row.detail.size() +
              row.status.size() + row.patient.size() + row.member.size() + row.subscriber.size() +
              row.policy.size() + row.date.size() + row.reason.size());
}

/// Writes text fields [from, to) of `row`, each with its comma, at `p`.
char* writeTexts(char* p, const RowView& row, std::size_t from, std::size_t to) {
  const std::string_view texts[textFields] = {row.kind,    row.transaction, row.claim,      row.detail, row.status,
                                              row.patient, row.member,      row.subscriber, row.policy, row.date};
  for (std::size_t k = from; k < to; ++k) {
    p = writeField(p, texts[k], false);
    *p++ = ',';
  }
  return p;
}

/// Writes one line of 17 fields at `p`, which has lineRoom(row) bytes free,
/// and returns its end.
char* writeLine(char* p, const RowView& row) {
  if (!row.lead.empty()) {
    std::memcpy(p, row.lead.data(), row.lead.size());
    p += row.lead.size();
  }
  p = writeTexts(p, row, row.lead.empty() ? 0 : row.leadFields, textFields);
  p = writeAmountField(p, row.billed);
  *p++ = ',';
  p = writeAmountField(p, row.paid);
  *p++ = ',';
  p = writeAmountField(p, row.patientShare);
  *p++ = ',';
  p = writeAmountField(p, row.adjustment);
  *p++ = ',';
  p = writeAmountField(p, row.variance);
  *p++ = ',';
  p = writeField(p, row.reason, false);
  // Description is always empty.
  std::memcpy(p, ",\"\"\r\n", 5);
  return p + 5;
}

void appendLine(std::string& out, const RowView& row) {
  const std::size_t from = out.size();
  out.resize(from + lineRoom(row));
  char* const end = writeLine(out.data() + from, row);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

/// Formats lines straight into one buffer and hands it on in pieces of
/// about `pieceSize` bytes: no string per field or line, no zero-filled room.
class PieceWriter {
public:
  PieceWriter(const std::function<bool(std::string_view)>& write, std::size_t pieceSize)
      : write_(write), pieceSize_(std::max<std::size_t>(pieceSize, 1)),
        capacity_(pieceSize_ + slack), buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

  void add(std::string_view bytes) {
    while (writing_ && !bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), pieceSize_ - std::min(used_, pieceSize_));
      std::memcpy(buffer_.get() + used_, bytes.data(), count);
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ >= pieceSize_) flush();
    }
  }

  /// Bytes formatted elsewhere: written as they are when they make a piece
  /// of their own, a quarter of the size or more, saving a copy.
  void addFormatted(std::string_view bytes) {
    if (bytes.size() < pieceSize_ / 4) return add(bytes);
    if (!flush() || !writing_) return;
    writing_ = write_(bytes);
  }

  void add(const RowView& row) {
    // After a failed write the walk runs on but writes nothing.
    if (!writing_) return;
    const std::size_t room = lineRoom(row);
    if (used_ + room > capacity_ && !flush()) return;
    if (room > capacity_) {
      // A line of huge texts is formatted on its own.
      std::string line;
      appendLine(line, row);
      writing_ = write_(line);
      return;
    }
    used_ = static_cast<std::size_t>(writeLine(buffer_.get() + used_, row) - buffer_.get());
    if (used_ >= pieceSize_) flush();
  }

  bool finish() { return flush(); }
  bool writing() const { return writing_; }

private:
  // Room past the piece size, so a typical line never forces an early flush.
  static constexpr std::size_t slack = std::size_t{64} << 10;

  bool flush() {
    if (writing_ && used_ != 0) writing_ = write_(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return writing_;
  }

  const std::function<bool(std::string_view)>& write_;
  std::size_t pieceSize_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool writing_ = true;
};

Row rowOf(const RowView& view) {
  return Row{std::string(view.kind),    std::string(view.transaction), std::string(view.claim),
             std::string(view.detail),  std::string(view.status),      std::string(view.patient),
             std::string(view.member),  std::string(view.subscriber),  std::string(view.policy),
             std::string(view.date),    view.billed,                   view.paid,
             view.patientShare,         view.adjustment,               view.variance,
             std::string(view.reason)};
}

/// A place in the report's rows. A remittance's rows come in stretches: its
/// payment row, then for each claim the claim's own rows (the claim, its CAS,
/// its remarks) and each service line's (the line, its CAS, its remarks),
/// then its provider adjustments.
struct Position {
  std::size_t remittance = 0;
  std::size_t stretch = 0;  // 0 the payment row, 1 + j claim j, 1 + claims.size() the provider adjustments
  std::size_t line = 0;     // in a claim: 0 its own rows, 1 + k service line k
  std::size_t row = 0;      // rows of that stretch or line before this place
};

/// The sums of a payment row.
struct PaymentTotals {
  std::int64_t claimPaid = 0;
  std::int64_t patientShare = 0;
  std::int64_t providerAdjustment = 0;
};

/// The totals of the remittances whose payment rows sum this many records
/// or more, by position: summed on every core before the rows start, since
/// the part that holds such a row would hold every later part up.
constexpr std::size_t largePayment = std::size_t{1} << 16;
using LargeTotals = std::vector<std::pair<std::size_t, PaymentTotals>>;

bool isLarge(const Remittance& r) { return r.claims.size() + r.providerAdjustments.size() >= largePayment; }

/// Calls task(0) .. task(count - 1) on up to `workers` threads, this one among them.
template <class Task>
void onThreads(unsigned workers, std::size_t count, const Task& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) task(k);
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < workers && k < count; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that started do the work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

/// Derived texts are built into buffers that live for the whole walk, so a
/// long report allocates only while the buffers grow.
class RowWalker {
public:
  /// `totals`, when given, holds those of every large payment.
  explicit RowWalker(bool masked, const LargeTotals* totals = nullptr) : masked_(masked), totals_(totals) {}

  template <class Sink>
  void walk(const Remittances& remittances, Sink& sink) {
    walkFrom(remittances, Position{}, std::numeric_limits<std::size_t>::max(), sink);
  }

  /// `count` rows from `from`, each with the labels the whole walk gives it:
  /// a part of the report can start and end on any row.
  template <class Sink>
  void walkFrom(const Remittances& remittances, const Position& from, std::size_t count, Sink& sink) {
    left_ = count;
    for (std::size_t i = from.remittance; i < remittances.size() && left_ != 0; ++i) {
      walkRemittance(remittances[i], i, i == from.remittance ? from : Position{i}, sink);
    }
  }

private:
  /// Hands on one row; false once the walk has all the rows it was asked for.
  template <class Sink>
  bool emit(const RowView& row, Sink& sink) {
    sink(row);
    return --left_ != 0;
  }

  PaymentTotals totalsOf(const Remittance& r, std::size_t i) const {
    if (totals_ && isLarge(r)) {
      const auto at = std::lower_bound(totals_->begin(), totals_->end(), i,
                                       [](const auto& entry, std::size_t position) { return entry.first < position; });
      if (at != totals_->end() && at->first == i) return at->second;
    }
    return {r.claimPaid(), r.patientResponsibility(), r.providerAdjustment()};
  }

  /// Gives `row` its first `fields` text fields written into `out`, when
  /// `rows` rows share them; a single row is written as it is.
  static void share(RowView& row, std::size_t fields, std::size_t rows, std::string& out) {
    if (rows < 2) return;
    out.resize(lineRoom(row));
    out.resize(static_cast<std::size_t>(writeTexts(out.data(), row, 0, fields) - out.data()));
    row.lead = out;
    row.leadFields = fields;
  }

  /// Takes the rows of a list of `size` off `skip`; returns the index to start at.
  static std::size_t skipped(std::size_t& skip, std::size_t size) {
    const std::size_t n = std::min(skip, size);
    skip -= n;
    return n;
  }

  template <class Sink>
  bool walkRemittance(const Remittance& r, std::size_t i, const Position& from, Sink& sink) {
    transaction_ = paymentLabel(r, i, masked_);
    claimLead_.clear();
    if (r.claims.size() > 1) {
      RowView claimLead;
      claimLead.kind = "Claim";
      claimLead.transaction = transaction_;
      share(claimLead, 2, r.claims.size(), claimLead_);
    }
    std::size_t stretch = from.stretch;
    if (stretch == 0) {
      if (!walkPayment(r, i, sink)) return false;
      ++stretch;
    }
    for (; stretch <= r.claims.size(); ++stretch) {
      const bool first = stretch == from.stretch;
      if (!walkClaim(r.claims[stretch - 1], stretch - 1, first ? from.line : 0, first ? from.row : 0, sink)) {
        return false;
      }
    }
    return walkProviderAdjustments(r, stretch == from.stretch ? from.row : 0, sink);
  }

  template <class Sink>
  bool walkPayment(const Remittance& r, std::size_t i, Sink& sink) {
    RowView payment;
    payment.kind = "Payment";
    payment.transaction = transaction_;
    if (!masked_) {
      payment.detail = r.payer;
      payment.date = r.paymentDate;
    }
    const PaymentTotals totals = totalsOf(r, i);
    payment.paid = r.payment;
    payment.patientShare = totals.patientShare;
    payment.adjustment = totals.providerAdjustment;
    // As Remittance::variance computes it.
    payment.variance = r.payment - (totals.claimPaid - totals.providerAdjustment);
    return emit(payment, sink);
  }

  template <class Sink>
  bool walkProviderAdjustments(const Remittance& r, std::size_t first, Sink& sink) {
    if (first >= r.providerAdjustments.size()) return true;
    RowView row;
    row.kind = "Provider adjustment";
    row.transaction = transaction_;
    const std::size_t rows = r.providerAdjustments.size() - first;
    share(row, 3, rows, lead_);
    const std::string_view shortLead = row.lead;
    // The pairs of one PLB share its date, and most have no reference:
    // such rows share all ten text fields.
    RowView full = row;
    bool fullBuilt = false;
    for (std::size_t k = first; k < r.providerAdjustments.size(); ++k) {
      const ProviderAdjustment& p = r.providerAdjustments[k];
      if (!masked_) {
        row.detail = p.reference;
        row.date = p.fiscalDate();
      }
      if (rows >= 2 && row.detail.empty()) {
        if (!fullBuilt || row.date != full.date) {
          full.date = row.date;
          full.lead = {};
          share(full, textFields, rows, fullLead_);
          fullBuilt = true;
        }
        row.lead = full.lead;
        row.leadFields = textFields;
      } else {
        row.lead = shortLead;
        row.leadFields = 3;
      }
      row.adjustment = p.cents;
      row.reason = code(p.reason);
      if (!emit(row, sink)) return false;
    }
    return true;
  }

  /// Claim `j` from its line `line` (0 its own rows, 1 + k service line k),
  /// less the first `row` rows of that line.
  template <class Sink>
  bool walkClaim(const Claim& c, std::size_t j, std::size_t line, std::size_t row, Sink& sink) {
    claimLabel_.clear();
    if (!masked_ && !c.control.empty()) {
      claimLabel_ = c.control;
    } else {
      claimLabel_ = "Claim ";
      appendNumber(claimLabel_, j + 1);
    }

    if (line == 0) {
      std::size_t skip = row;
      if (skipped(skip, 1) == 0) {
        RowView claim;
        claim.kind = "Claim";
        claim.transaction = transaction_;
        claim.lead = claimLead_;
        claim.leadFields = 2;
        claim.claim = claimLabel_;
        claim.status = code(c.status);
        if (!masked_) {
          policy_.clear();
          appendJoined(policy_, c.policyID());
          appendJoined(policy_, c.subscriberID());
          claim.detail = c.payerControl();
          claim.patient = c.patient();
          claim.member = c.memberID();
          claim.subscriber = c.subscriber();
          claim.policy = policy_;
          claim.date = dateList(c.dates());
        }
        claim.billed = c.billed;
        claim.paid = c.paid;
        claim.patientShare = c.patientResponsibility();
        if (!emit(claim, sink)) return false;
      }

      if (!writeAdjustments(c.adjustments, skipped(skip, c.adjustments.size()), {}, sink)) return false;
      if (!writeRemarks(c.remarks(), skipped(skip, c.remarks().size()), {}, sink)) return false;
    }

    serviceLead_.clear();
    if (c.services.size() > (line == 0 ? 1 : line)) {
      RowView serviceLead;
      serviceLead.kind = "Service";
      serviceLead.transaction = transaction_;
      serviceLead.claim = claimLabel_;
      share(serviceLead, 3, c.services.size() - (line == 0 ? 0 : line - 1), serviceLead_);
    }
    for (std::size_t k = line == 0 ? 0 : line - 1; k < c.services.size(); ++k) {
      const Service& s = c.services[k];
      std::size_t skip = line != 0 && k == line - 1 ? row : 0;
      serviceText_.clear();
      serviceText_.append(code(s.procedure));
      for (const Text& modifier : s.modifiers()) {
        serviceText_.push_back(':');
        serviceText_.append(code(modifier));
      }

      if (skipped(skip, 1) == 0) {
        RowView service;
        service.kind = "Service";
        service.transaction = transaction_;
        service.claim = claimLabel_;
        service.lead = serviceLead_;
        service.leadFields = 3;
        service.detail = serviceText_;
        if (!masked_) service.date = dateList(s.dates());
        service.billed = s.billed;
        service.paid = s.paid;
        if (!emit(service, sink)) return false;
      }

      if (!writeAdjustments(s.adjustments, skipped(skip, s.adjustments.size()), serviceText_, sink)) return false;
      if (!writeRemarks(s.remarks(), skipped(skip, s.remarks().size()), serviceText_, sink)) return false;
    }
    return true;
  }

  /// The fields that `rows` CARC or RARC rows of one claim or line share.
  RowView codeRow(std::string_view kind, std::string_view detail, std::size_t rows) {
    RowView row;
    row.kind = kind;
    row.transaction = transaction_;
    row.claim = claimLabel_;
    row.detail = detail;
    share(row, textFields, rows, lead_);
    return row;
  }

  template <class Sink>
  bool writeAdjustments(const List<Adjustment>& adjustments, std::size_t first, std::string_view detail,
                        Sink& sink) {
    if (first >= adjustments.size()) return true;
    RowView row = codeRow("CARC", detail, adjustments.size() - first);
    for (std::size_t k = first; k < adjustments.size(); ++k) {
      const Adjustment& a = adjustments[k];
      // The space stays when a redacted group or code drops out.
      adjustmentText_.clear();
      adjustmentText_.append(code(a.group));
      adjustmentText_.push_back(' ');
      adjustmentText_.append(code(a.code));

      row.adjustment = a.cents;
      row.reason = adjustmentText_;
      if (!emit(row, sink)) return false;
    }
    return true;
  }

  template <class Sink>
  bool writeRemarks(const List<Text>& remarks, std::size_t first, std::string_view detail, Sink& sink) {
    if (first >= remarks.size()) return true;
    RowView row = codeRow("RARC", detail, remarks.size() - first);
    for (std::size_t k = first; k < remarks.size(); ++k) {
      row.reason = code(remarks[k]);
      if (!emit(row, sink)) return false;
    }
    return true;
  }

  /// Codes pass unchanged into the full report and through codeOrEmpty into the redacted one.
  std::string_view code(std::string_view text) const {
    return masked_ ? codeOrEmpty(text) : text;
  }

  static void appendJoined(std::string& out, std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out.append(" / ");
    out.append(part);
  }

  /// The dates in ascending order, joined with " / "; qualifiers are not shown.
  std::string_view dateList(const DateList& dates) {
    if (dates.empty()) return {};
    if (dates.size() == 1) return dates.begin()->date;  // the common case needs no copy
    dateText_.clear();
    sortedDates_.clear();
    for (const DatedText& entry : dates) sortedDates_.push_back(entry.date);
    std::sort(sortedDates_.begin(), sortedDates_.end());
    for (std::string_view date : sortedDates_) {
      if (!dateText_.empty()) dateText_.append(" / ");
      dateText_.append(date);
    }
    return dateText_;
  }

  bool masked_;
  const LargeTotals* totals_;
  std::string transaction_;
  std::string claimLabel_;
  std::string policy_;
  std::string serviceText_;
  std::string adjustmentText_;
  std::string dateText_;
  std::string claimLead_;  // the claim rows' of the remittance
  std::string serviceLead_;  // the service rows' of the claim
  std::string lead_;       // of the stretch being written
  std::string fullLead_;   // of provider adjustment rows without a reference
  std::vector<std::string_view> sortedDates_;
  std::size_t left_ = 0;  // rows still to hand on
};

/// Bytes written through a pointer into room asked for in advance, never
/// zero-filled first.
class Buffer {
public:
  /// Room for `size` more bytes at the end; valid until the next call.
  char* room(std::size_t size) {
    if (capacity_ - used_ < size) {
      const std::size_t capacity = std::max(2 * capacity_, used_ + size + (std::size_t{64} << 10));
      auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
      if (used_ != 0) std::memcpy(fresh.get(), bytes_.get(), used_);
      bytes_ = std::move(fresh);
      capacity_ = capacity;
    }
    return bytes_.get() + used_;
  }
  void clear() { used_ = 0; }
  /// Ends the bytes written into the room at `end`.
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.get()); }
  std::string_view view() const { return {bytes_.get(), used_}; }
  void swap(Buffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(capacity_, other.capacity_);
    std::swap(used_, other.used_);
  }

private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

/// A stretch of the report that a worker formats on its own: `rows` rows
/// from `from`, which may start and end inside a claim or a service line.
struct Part {
  Position from;
  std::size_t rows = 0;
};

// Rows per part: large enough that a part costs far more than handing it
// over and that its text (most often over a quarter of a megabyte) goes to
// the writer as it is rather than copied into a piece; small enough to keep
// every core busy, and the parts in flight (about two per worker) small.
constexpr std::size_t defaultRowsPerPart = std::size_t{1} << 12;

/// The rows of a claim or a service line but those of its service lines: its own, its CAS, its remarks.
std::size_t ownRows(const Claim& c) { return 1 + c.adjustments.size() + c.remarks().size(); }
std::size_t ownRows(const Service& s) { return 1 + s.adjustments.size() + s.remarks().size(); }

std::size_t rowsOf(const Claim& c) {
  std::size_t rows = ownRows(c);
  for (const Service& s : c.services) rows += ownRows(s);
  return rows;
}

/// Cuts the report into parts of `rowsPerPart` rows, the last one shorter,
/// from the counts alone; one part when it is small.
std::vector<Part> partsOf(const Remittances& remittances, std::size_t rowsPerPart) {
  std::vector<Part> parts;
  // The `count` rows of one stretch or line from `at`: a part starts at each
  // rowsPerPart-th row of the report, wherever it falls.
  auto take = [&parts, rowsPerPart](Position at, std::size_t count) {
    while (count != 0) {
      if (parts.empty() || parts.back().rows == rowsPerPart) parts.push_back(Part{at, 0});
      const std::size_t n = std::min(count, rowsPerPart - parts.back().rows);
      parts.back().rows += n;
      at.row += n;
      count -= n;
    }
  };
  for (std::size_t i = 0; i < remittances.size(); ++i) {
    const Remittance& r = remittances[i];
    take(Position{i, 0, 0, 0}, 1);
    for (std::size_t j = 0; j < r.claims.size(); ++j) {
      const Claim& c = r.claims[j];
      take(Position{i, 1 + j, 0, 0}, ownRows(c));
      for (std::size_t k = 0; k < c.services.size(); ++k) take(Position{i, 1 + j, 1 + k, 0}, ownRows(c.services[k]));
    }
    take(Position{i, 1 + r.claims.size(), 0, 0}, r.providerAdjustments.size());
  }
  return parts;
}

// Reads of the next part's flag before the writer sleeps: some microseconds.
constexpr std::size_t spinsBeforeSleep = std::size_t{1} << 12;
// Waits of a worker for its slot before it sleeps: some tens of microseconds,
// about the time the writer takes to hand on a few parts.
constexpr std::size_t pausesBeforeSleep = std::size_t{1} << 12;

/// Tells the processor this thread is waiting, so a spin costs its sibling less.
inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// The parts of a report and the totals of its large payments.
struct Plan {
  std::vector<Part> parts;
  LargeTotals totals;
};

/// A stretch of the report that one thread counts and cuts: a run of
/// remittances whose payment rows are not large, or a slice of the claims or
/// of the provider adjustments of one large payment or payment with a long
/// claim (the first claim slice with its payment row), or a slice of the
/// service lines of a long claim (the first with the claim's own rows).
struct Unit {
  std::size_t remittance = 0;
  std::size_t end = 0;  // a run: one past its last remittance; a slice: its last record + 1
  std::size_t from = 0; // a slice: its first claim, provider adjustment or service line
  std::size_t claim = 0;  // a slice of service lines: their claim
  enum class Kind { run, claims, providers, services } kind = Kind::run;
  std::size_t rows = 0;
  std::size_t firstRow = 0;  // in the whole report
  PaymentTotals sums;
  std::vector<Position> starts;  // of the parts that start in it
  std::size_t lastStart = 0;     // the report row of the last of them
};

// Remittances per run a thread first reads, and records per slice of a large payment.
constexpr std::size_t planBlock = std::size_t{1} << 12;
constexpr std::size_t planSlice = std::size_t{1} << 15;

/// A claim of so many service lines that counting them is work for every core.
bool isLong(const Claim& c) { return c.services.size() >= planSlice; }

/// A payment below largePayment records that holds a long claim.
bool holdsLongClaim(const Remittance& r) {
  return !isLarge(r) && std::any_of(r.claims.begin(), r.claims.end(), isLong);
}

/// partsOf, and the totals of the large payments, on `workers` threads, for
/// a report of many remittances or a large payment: one thread reading every
/// record before the first part can start would hold all the others up.
Plan planOf(const Remittances& remittances, std::size_t rowsPerPart, unsigned workers) {
  // Runs of remittances between the large ones, with their rows; each large
  // one as its slices, and one with a long claim as slices of its claims
  // around the slices of that claim's lines.
  const std::size_t blocks = (remittances.size() + planBlock - 1) / planBlock;
  std::vector<std::vector<Unit>> found(blocks);
  onThreads(workers, blocks, [&](std::size_t b) {
    const std::size_t end = std::min(remittances.size(), (b + 1) * planBlock);
    for (std::size_t i = b * planBlock; i < end; ++i) {
      const Remittance& r = remittances[i];
      const bool withLongClaim = holdsLongClaim(r);
      if (!isLarge(r) && !withLongClaim) {
        if (found[b].empty() || found[b].back().kind != Unit::Kind::run || found[b].back().end != i) {
          Unit& run = found[b].emplace_back();
          run.remittance = i;
          run.end = i;
        }
        Unit& run = found[b].back();
        run.rows += 1 + r.providerAdjustments.size();
        for (const Claim& c : r.claims) run.rows += rowsOf(c);
        run.end = i + 1;
        continue;
      }
      auto claims = [&](std::size_t from, std::size_t to) {
        Unit& slice = found[b].emplace_back();
        slice.kind = Unit::Kind::claims;
        slice.remittance = i;
        slice.from = from;
        slice.end = to;
      };
      if (withLongClaim) {
        // Fewer than largePayment claims: the long ones are found here.
        std::size_t from = 0;
        for (std::size_t j = 0; j < r.claims.size(); ++j) {
          if (!isLong(r.claims[j])) continue;
          if (from == 0 || from < j) claims(from, j);
          for (std::size_t k = 0; k < r.claims[j].services.size(); k += planSlice) {
            Unit& slice = found[b].emplace_back();
            slice.kind = Unit::Kind::services;
            slice.remittance = i;
            slice.claim = j;
            slice.from = k;
            slice.end = std::min(r.claims[j].services.size(), k + planSlice);
          }
          from = j + 1;
        }
        if (from < r.claims.size()) claims(from, r.claims.size());
      } else {
        // Claims from 0, so the payment row has a slice even without claims.
        for (std::size_t j = 0; j == 0 || j < r.claims.size(); j += planSlice)
          claims(j, std::min(r.claims.size(), j + planSlice));
      }
      for (std::size_t j = 0; j < r.providerAdjustments.size(); j += planSlice) {
        Unit& slice = found[b].emplace_back();
        slice.kind = Unit::Kind::providers;
        slice.remittance = i;
        slice.from = j;
        slice.end = std::min(r.providerAdjustments.size(), j + planSlice);
      }
    }
  });
  std::vector<Unit> units;
  for (std::vector<Unit>& block : found)
    for (Unit& unit : block) units.push_back(std::move(unit));
  found.clear();

  // The rows and sums of the slices.
  onThreads(workers, units.size(), [&](std::size_t u) {
    Unit& unit = units[u];
    const Remittance& r = remittances[unit.remittance];
    if (unit.kind == Unit::Kind::claims) {
      unit.rows = unit.from == 0 ? 1 : 0;
      for (std::size_t j = unit.from; j < unit.end; ++j) {
        const Claim& c = r.claims[j];
        unit.rows += rowsOf(c);
        unit.sums.claimPaid += c.paid;
        unit.sums.patientShare += c.patientResponsibility().value_or(0);
      }
    } else if (unit.kind == Unit::Kind::providers) {
      unit.rows = unit.end - unit.from;
      for (std::size_t j = unit.from; j < unit.end; ++j) unit.sums.providerAdjustment += r.providerAdjustments[j].cents;
    } else if (unit.kind == Unit::Kind::services) {
      // Its payment is not large: it has no totals to sum.
      const Claim& c = r.claims[unit.claim];
      unit.rows = unit.from == 0 ? ownRows(c) : 0;
      for (std::size_t k = unit.from; k < unit.end; ++k) unit.rows += ownRows(c.services[k]);
    }
  });
  Plan plan;
  std::size_t total = 0;
  for (Unit& unit : units) {
    unit.firstRow = total;
    total += unit.rows;
    if (unit.kind == Unit::Kind::run || !isLarge(remittances[unit.remittance])) continue;
    // The sums cannot overflow (see Remittance), so their order does not matter.
    if (plan.totals.empty() || plan.totals.back().first != unit.remittance) plan.totals.emplace_back(unit.remittance, PaymentTotals{});
    PaymentTotals& sums = plan.totals.back().second;
    sums.claimPaid += unit.sums.claimPaid;
    sums.patientShare += unit.sums.patientShare;
    sums.providerAdjustment += unit.sums.providerAdjustment;
  }

  // Where the parts start: at every rowsPerPart-th row of the report.
  onThreads(workers, units.size(), [&](std::size_t u) {
    Unit& unit = units[u];
    std::size_t row = unit.firstRow;
    auto take = [&](Position at, std::size_t count) {
      // Rows from `row` to the next start, counted so that nothing wraps
      // however many rows a part has.
      const std::size_t past = row % rowsPerPart;
      for (std::size_t offset = past == 0 ? 0 : rowsPerPart - past; offset < count; offset += rowsPerPart) {
        Position place = at;
        place.row += offset;
        unit.starts.push_back(place);
        unit.lastStart = row + offset;
        if (count - offset <= rowsPerPart) break;
      }
      row += count;
    };
    auto takeClaim = [&](std::size_t i, std::size_t j, const Claim& c) {
      take(Position{i, 1 + j, 0, 0}, ownRows(c));
      for (std::size_t k = 0; k < c.services.size(); ++k) take(Position{i, 1 + j, 1 + k, 0}, ownRows(c.services[k]));
    };
    if (unit.kind == Unit::Kind::run) {
      for (std::size_t i = unit.remittance; i < unit.end; ++i) {
        const Remittance& r = remittances[i];
        take(Position{i, 0, 0, 0}, 1);
        for (std::size_t j = 0; j < r.claims.size(); ++j) takeClaim(i, j, r.claims[j]);
        take(Position{i, 1 + r.claims.size(), 0, 0}, r.providerAdjustments.size());
      }
      return;
    }
    const Remittance& r = remittances[unit.remittance];
    if (unit.kind == Unit::Kind::providers) {
      take(Position{unit.remittance, 1 + r.claims.size(), 0, unit.from}, unit.end - unit.from);
      return;
    }
    if (unit.kind == Unit::Kind::services) {
      const Claim& c = r.claims[unit.claim];
      if (unit.from == 0) take(Position{unit.remittance, 1 + unit.claim, 0, 0}, ownRows(c));
      for (std::size_t k = unit.from; k < unit.end; ++k)
        take(Position{unit.remittance, 1 + unit.claim, 1 + k, 0}, ownRows(c.services[k]));
      return;
    }
    if (unit.from == 0) take(Position{unit.remittance, 0, 0, 0}, 1);
    for (std::size_t j = unit.from; j < unit.end; ++j) takeClaim(unit.remittance, j, r.claims[j]);
  });
  std::size_t lastStart = 0;
  for (const Unit& unit : units) {
    for (const Position& start : unit.starts) plan.parts.push_back(Part{start, rowsPerPart});
    if (!unit.starts.empty()) lastStart = unit.lastStart;
  }
  if (!plan.parts.empty()) plan.parts.back().rows = total - lastStart;
  return plan;
}

/// Formats the parts on a pool of threads and hands their texts to `emit`
/// in report order. At most a few parts per worker are held at once.
/// Each slot of the window has its own lock, which only its worker and the
/// writer take: one lock for all had the workers queue for it, and on this
/// kind of machine a thread woken from that queue costs about as much as
/// the part it formats.
class ParallelParts {
public:
  ParallelParts(const Remittances& remittances, const std::vector<Part>& parts, bool masked,
                unsigned workers, const LargeTotals& totals)
      : remittances_(remittances), parts_(parts), masked_(masked), totals_(totals), workers_(workers),
        window_(2 * std::size_t{workers} + 2), slots_(window_) {
    for (std::size_t k = 0; k < window_; ++k) slots_[k].turn.store(k, std::memory_order_relaxed);
  }

  template <class Emit>
  void run(Emit emit) {
    std::vector<std::thread> threads;
    // One core is left to this thread: the workers spin for it.
    const unsigned starting = workers_ > 2 ? workers_ - 1 : workers_;
    threads.reserve(starting);
    for (unsigned k = 0; k < starting; ++k) {
      try {
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the threads that started do the work
      }
    }
    if (threads.empty()) {
      // No thread could start: format the parts here, in order.
      RowWalker walker(masked_, &totals_);
      Buffer text;
      for (const Part& part : parts_) {
        format(walker, part, text);
        if (!emit(text.view())) return;
      }
      return;
    }
    // Stops and joins the workers however the loop below ends.
    struct Joiner {
      ParallelParts& parts;
      std::vector<std::thread>& threads;
      ~Joiner() {
        parts.stop();
        for (std::thread& t : threads) t.join();
      }
    };
    {
      const Joiner joiner{*this, threads};
      // Swapped with each slot in turn, so the buffers circulate between
      // the workers and this thread instead of being freed and mapped again.
      Buffer text;
      for (std::size_t next = 0; next < parts_.size(); ++next) {
        Slot& slot = slots_[next % window_];
        const std::size_t ready = next + 1;
        // The workers are most often ahead, or about to be: a short wait
        // here costs less than going to sleep and being woken.
        slot.await(slot.ready, ready, spinsBeforeSleep, false, slot.writerWaiting, stopped_);
        if (slot.ready.load(std::memory_order_acquire) != ready) break;  // a worker failed
        text.swap(slot.text);
        slot.handOn(slot.turn, next + window_, slot.workersWaiting, [] {});
        if (!emit(text.view())) break;
      }
    }
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    Buffer text;
    // Written under the lock; read without it before a thread sleeps.
    std::atomic<std::size_t> turn{0};   // the part that may fill it next
    std::atomic<std::size_t> ready{0};  // 1 + the part whose text is here
    // Threads asleep on `changed`, by side, so that each side wakes only the other.
    unsigned workersWaiting = 0;
    unsigned writerWaiting = 0;

    /// Waits until `value` is `want` or `stopped` is set: first checks it
    /// `spins` times, with a pause between checks when `pausing`, then
    /// sleeps, counted in `sleepers`.
    void await(const std::atomic<std::size_t>& value, std::size_t want, std::size_t spins, bool pausing,
               unsigned& sleepers, const std::atomic<bool>& stopped) {
      for (std::size_t spin = 0; spin < spins; ++spin) {
        if (value.load(std::memory_order_acquire) == want) return;
        if (pausing) pause();
      }
      if (value.load(std::memory_order_acquire) == want) return;
      std::unique_lock lock(mutex);
      ++sleepers;
      changed.wait(lock, [&] { return value.load(std::memory_order_relaxed) == want || stopped; });
      --sleepers;
    }
    /// Does `alongside` and stores `to` into `value` under the lock, then
    /// wakes the threads counted in `sleepers`, if any.
    template <class Alongside>
    void handOn(std::atomic<std::size_t>& value, std::size_t to, const unsigned& sleepers, Alongside alongside) {
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        alongside();
        value.store(to, std::memory_order_release);
        wake = sleepers != 0;
      }
      if (wake) changed.notify_all();
    }
  };

  /// Wakes every thread that waits, for good.
  void stop() noexcept {
    stopped_.store(true);
    for (Slot& slot : slots_) {
      { std::lock_guard lock(slot.mutex); }  // a thread about to sleep sees stopped_ or is woken
      slot.changed.notify_all();
    }
  }

  void work() {
    try {
      RowWalker walker(masked_, &totals_);
      Buffer mine;
      for (;;) {
        const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= parts_.size() || stopped_) return;
        Slot& slot = slots_[index % window_];
        // A part starts only when its slot is free, which bounds the memory.
        // The writer most often frees it within microseconds.
        slot.await(slot.turn, index, pausesBeforeSleep, true, slot.workersWaiting, stopped_);
        if (stopped_) return;
        format(walker, parts_[index], mine);
        slot.handOn(slot.ready, index + 1, slot.writerWaiting, [&] { mine.swap(slot.text); });
      }
    } catch (...) {
      {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      stop();
    }
  }

  void format(RowWalker& walker, const Part& part, Buffer& text) const {
    text.clear();
    auto add = [&text](const RowView& row) {
      char* end = writeLine(text.room(lineRoom(row)), row);
      text.commit(end);
    };
    walker.walkFrom(remittances_, part.from, part.rows, add);
  }

  const Remittances& remittances_;
  const std::vector<Part>& parts_;
  const bool masked_;
  const LargeTotals& totals_;
  const unsigned workers_;
  const std::size_t window_;
  std::vector<Slot> slots_;           // by part index modulo the window
  std::atomic<std::size_t> next_{0};  // the next part a worker takes
  std::atomic<bool> stopped_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;  // read once the workers are joined
};

/// A generous guess of the document size, so the buffer is not moved while it grows.
std::size_t estimatedSize(const Remittances& remittances) {
  // Typical lines take 90 to 120 bytes; reserved pages that stay unused cost nothing.
  return byteOrderMark.size() + 256 /* the header line */ + rowCount(remittances) * 128;
}

// Rows between two calls of a progress hook: often enough for a bar, rare
// enough to cost nothing beside the rows.
constexpr std::size_t progressEvery = std::size_t{1} << 12;

/// The document in pieces: on this thread alone, or cut into parts that
/// `leastWorkers` threads or more format when there are that many parts.
bool writeDocument(const Remittances& remittances, bool masked,
                   const std::function<bool(std::string_view)>& write, std::size_t pieceSize,
                   RowParts cut, unsigned leastWorkers, const RowProgress& progress) {
  PieceWriter writer(write, pieceSize);
  writer.add(byteOrderMark);
  writer.add(headerLine());
  const unsigned cores = std::max(leastWorkers, std::thread::hardware_concurrency());
  // A report of few remittances, no large payment and no long claim is cut
  // on this thread; any other is cut, and its large payments summed, on
  // every core.
  Plan plan;
  if (!cut.onCallingThread()) {
    const std::size_t rowsPerPart = cut.rows();
    if (cores > 1 && (remittances.size() > planBlock ||
                      std::any_of(remittances.begin(), remittances.end(),
                                  [](const Remittance& r) { return isLarge(r) || holdsLongClaim(r); }))) {
      plan = planOf(remittances, rowsPerPart, cores);
    } else {
      plan.parts = partsOf(remittances, rowsPerPart);
    }
  }
  const std::vector<Part>& parts = plan.parts;
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(cores, parts.size()));
  std::size_t done = 0;
  bool going = true;
  if (workers <= 1) {
    auto add = [&](const RowView& row) {
      if (!going) return;
      writer.add(row);
      if (++done % progressEvery == 0 && progress && !progress(done)) going = false;
    };
    RowWalker(masked).walk(remittances, add);
  } else {
    std::size_t next = 0;
    ParallelParts(remittances, parts, masked, workers, plan.totals).run([&](std::string_view text) {
      writer.addFormatted(text);
      done += parts[next++].rows;
      if (progress && !progress(done)) going = false;
      return going && writer.writing();
    });
  }
  return going && writer.finish() && (!progress || progress(done));
}

}  // namespace

std::size_t rowCount(const Remittances& remittances) {
  std::size_t count = 0;
  for (const Remittance& r : remittances) {
    count += 1 + r.providerAdjustments.size();
    for (const Claim& c : r.claims) count += rowsOf(c);
  }
  return count;
}

std::string money(std::int64_t cents) {
  char buffer[moneyBufferSize];
  char* end = buffer + moneyBufferSize;
  const char* begin = formatMoney(cents, end);
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

std::string paymentLabel(const Remittance& remittance, std::size_t position, bool masked) {
  // The trace is used as written, untrimmed.
  if (!masked && !remittance.trace.empty()) return remittance.trace.str();
  std::string label = "Payment ";
  appendNumber(label, position + 1);
  return label;
}

std::string_view codeOrEmpty(std::string_view text) {
  if (text.empty() || text.size() > 5) return {};
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  return text;
}

void rows(const Remittances& remittances, bool masked,
          const std::function<void(const Row&)>& sink) {
  auto toRow = [&sink](const RowView& view) { sink(rowOf(view)); };
  RowWalker(masked).walk(remittances, toRow);
}

std::vector<Row> rows(const Remittances& remittances, bool masked) {
  std::vector<Row> result;
  auto collect = [&result](const RowView& view) { result.push_back(rowOf(view)); };
  RowWalker(masked).walk(remittances, collect);
  return result;
}

std::string csv(const Remittances& remittances, bool masked) {
  std::string out;
  out.reserve(estimatedSize(remittances));
  const std::function<bool(std::string_view)> append = [&out](std::string_view piece) {
    out.append(piece);
    return true;
  };
  csv(remittances, masked, append);
  return out;
}

bool csv(const Remittances& remittances, bool masked,
         const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize,
         const RowProgress& progress) {
  return writeDocument(remittances, masked, write, pieceSize, RowParts::of(defaultRowsPerPart), 1, progress);
}

bool csvInParts(const Remittances& remittances, bool masked,
                const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize, RowParts parts,
                const RowProgress& progress) {
  return writeDocument(remittances, masked, write, pieceSize, parts, 2, progress);
}

}  // namespace ERAReport
