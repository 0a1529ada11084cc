#include "report/ERAReport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>  // memcpy
#include <limits>

#include "parser/Text.h"

namespace ERAReport {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view headerLine =
    "Record,Transaction,Claim,Detail,Status,Patient,Member ID,Subscriber,"
    "Policy or Subscriber ID,Date,Billed USD,Paid USD,Patient USD,"
    "Adjustment USD,Variance USD,Reason,Description\r\n";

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
};

void appendLine(std::string& out, const RowView& row) {
  const std::string_view texts[] = {row.kind,    row.transaction, row.claim,      row.detail,
                                    row.status,  row.patient,     row.member,     row.subscriber,
                                    row.policy,  row.date,        row.reason};
  // Size the line for its worst case once and write through a pointer: no
  // capacity check per character. Typical lines go through a stack buffer,
  // so the worst-case room is never zero-filled in the document.
  std::size_t room = 5 * amountFieldSize + 15 /* commas */ + 5 /* ,"" CR LF */;
  for (const std::string_view text : texts) room += 2 * text.size() + 3;
  constexpr std::size_t stackRoom = 1024;
  char stackBuffer[stackRoom];
  std::string large;
  char* begin = stackBuffer;
  if (room > stackRoom) {
    large.resize(room);
    begin = large.data();
  }
  char* p = begin;
  for (std::size_t i = 0; i < 10; ++i) {
    p = writeField(p, texts[i], false);
    *p++ = ',';
  }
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
  p += 5;
  out.append(begin, static_cast<std::size_t>(p - begin));
}

RowView viewOf(const Row& row) {
  return RowView{row.kind,       row.transaction, row.claim,   row.detail,       row.status,
                 row.patient,    row.member,      row.subscriber, row.policy,    row.date,
                 row.billed,     row.paid,        row.patientShare, row.adjustment, row.variance,
                 row.reason};
}

Row rowOf(const RowView& view) {
  return Row{std::string(view.kind),    std::string(view.transaction), std::string(view.claim),
             std::string(view.detail),  std::string(view.status),      std::string(view.patient),
             std::string(view.member),  std::string(view.subscriber),  std::string(view.policy),
             std::string(view.date),    view.billed,                   view.paid,
             view.patientShare,         view.adjustment,               view.variance,
             std::string(view.reason)};
}

/// Derived texts are built into buffers that live for the whole walk, so a
/// long report allocates only while the buffers grow.
class RowWalker {
public:
  explicit RowWalker(bool masked) : masked_(masked) {}

  template <class Sink>
  void walk(const std::vector<Remittance>& remittances, Sink& sink) {
    for (std::size_t i = 0; i < remittances.size(); ++i) walkRemittance(remittances[i], i, sink);
  }

private:
  template <class Sink>
  void walkRemittance(const Remittance& r, std::size_t i, Sink& sink) {
    transaction_ = paymentLabel(r, i, masked_);

    RowView payment;
    payment.kind = "Payment";
    payment.transaction = transaction_;
    if (!masked_) {
      payment.detail = r.payer;
      payment.date = r.paymentDate;
    }
    payment.paid = r.payment;
    payment.patientShare = r.patientResponsibility();
    payment.adjustment = r.providerAdjustment();
    payment.variance = r.variance();
    sink(payment);

    for (std::size_t j = 0; j < r.claims.size(); ++j) walkClaim(r.claims[j], j, sink);

    for (const ProviderAdjustment& p : r.providerAdjustments) {
      RowView row;
      row.kind = "Provider adjustment";
      row.transaction = transaction_;
      if (!masked_) {
        row.detail = p.reference;
        row.date = p.fiscalDate;
      }
      row.adjustment = p.cents;
      row.reason = code(p.reason);
      sink(row);
    }
  }

  template <class Sink>
  void walkClaim(const Claim& c, std::size_t j, Sink& sink) {
    claimLabel_.clear();
    if (!masked_ && !c.control.empty()) {
      claimLabel_ = c.control;
    } else {
      claimLabel_ = "Claim ";
      appendNumber(claimLabel_, j + 1);
    }

    RowView claim;
    claim.kind = "Claim";
    claim.transaction = transaction_;
    claim.claim = claimLabel_;
    claim.status = code(c.status);
    if (!masked_) {
      policy_.clear();
      appendJoined(policy_, c.policyID);
      appendJoined(policy_, c.subscriberID);
      claim.detail = c.payerControl;
      claim.patient = c.patient;
      claim.member = c.memberID;
      claim.subscriber = c.subscriber;
      claim.policy = policy_;
      claim.date = dateList(c.dates);
    }
    claim.billed = c.billed;
    claim.paid = c.paid;
    claim.patientShare = c.patientResponsibility;
    sink(claim);

    writeAdjustments(c.adjustments, {}, sink);
    writeRemarks(c.remarks, {}, sink);

    for (const Service& s : c.services) {
      serviceText_.clear();
      serviceText_.append(code(s.procedure));
      for (const Text& modifier : s.modifiers) {
        serviceText_.push_back(':');
        serviceText_.append(code(modifier));
      }

      RowView service;
      service.kind = "Service";
      service.transaction = transaction_;
      service.claim = claimLabel_;
      service.detail = serviceText_;
      if (!masked_) service.date = dateList(s.dates);
      service.billed = s.billed;
      service.paid = s.paid;
      sink(service);

      writeAdjustments(s.adjustments, serviceText_, sink);
      writeRemarks(s.remarks, serviceText_, sink);
    }
  }

  template <class Sink>
  void writeAdjustments(const std::vector<Adjustment>& adjustments, std::string_view detail,
                        Sink& sink) {
    for (const Adjustment& a : adjustments) {
      // The space stays when a redacted group or code drops out.
      adjustmentText_.clear();
      adjustmentText_.append(code(a.group));
      adjustmentText_.push_back(' ');
      adjustmentText_.append(code(a.code));

      RowView row;
      row.kind = "CARC";
      row.transaction = transaction_;
      row.claim = claimLabel_;
      row.detail = detail;
      row.adjustment = a.cents;
      row.reason = adjustmentText_;
      sink(row);
    }
  }

  template <class Sink>
  void writeRemarks(const std::vector<Text>& remarks, std::string_view detail, Sink& sink) {
    for (const Text& remark : remarks) {
      RowView row;
      row.kind = "RARC";
      row.transaction = transaction_;
      row.claim = claimLabel_;
      row.detail = detail;
      row.reason = code(remark);
      sink(row);
    }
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
  std::string transaction_;
  std::string claimLabel_;
  std::string policy_;
  std::string serviceText_;
  std::string adjustmentText_;
  std::string dateText_;
  std::vector<std::string_view> sortedDates_;
};

/// A generous guess of the document size, so the buffer is not moved while it grows.
std::size_t estimatedSize(const std::vector<Remittance>& remittances) {
  std::size_t rowCount = 0;
  for (const Remittance& r : remittances) {
    rowCount += 1 + r.providerAdjustments.size() + r.claims.size();
    for (const Claim& c : r.claims) {
      rowCount += c.adjustments.size() + c.remarks.size() + c.services.size();
      for (const Service& s : c.services) rowCount += s.adjustments.size() + s.remarks.size();
    }
  }
  // Typical lines take 90 to 120 bytes; reserved pages that stay unused cost nothing.
  return byteOrderMark.size() + headerLine.size() + rowCount * 128;
}

}  // namespace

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

void rows(const std::vector<Remittance>& remittances, bool masked,
          const std::function<void(const Row&)>& sink) {
  auto toRow = [&sink](const RowView& view) { sink(rowOf(view)); };
  RowWalker(masked).walk(remittances, toRow);
}

std::vector<Row> rows(const std::vector<Remittance>& remittances, bool masked) {
  std::vector<Row> result;
  auto collect = [&result](const RowView& view) { result.push_back(rowOf(view)); };
  RowWalker(masked).walk(remittances, collect);
  return result;
}

std::string csvField(std::string_view text, bool isAmount) {
  std::string out(2 * text.size() + 3, '\0');
  out.resize(static_cast<std::size_t>(writeField(out.data(), text, isAmount) - out.data()));
  return out;
}

std::string csvLine(const Row& row) {
  std::string out;
  appendLine(out, viewOf(row));
  return out;
}

std::string csv(const std::vector<Remittance>& remittances, bool masked) {
  std::string out;
  out.reserve(estimatedSize(remittances));
  out.append(byteOrderMark);
  out.append(headerLine);
  auto append = [&out](const RowView& row) { appendLine(out, row); };
  RowWalker(masked).walk(remittances, append);
  return out;
}

bool csv(const std::vector<Remittance>& remittances, bool masked,
         const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize) {
  std::string out;
  out.reserve(pieceSize + 4096);
  out.append(byteOrderMark);
  out.append(headerLine);
  bool writing = true;
  // After a failed write the walk runs on but appends nothing.
  auto append = [&](const RowView& row) {
    if (!writing) return;
    appendLine(out, row);
    if (out.size() >= pieceSize) {
      writing = write(out);
      out.clear();
    }
  };
  RowWalker(masked).walk(remittances, append);
  if (writing && !out.empty()) writing = write(out);
  return writing;
}

}  // namespace ERAReport
