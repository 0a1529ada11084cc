#pragma once

// One row as one line of the CSV: its 17 fields in column order (Fields.h),
// separated by commas and ended by CR LF; and the lead that a run of lines
// sharing their first fields writes once.

#include <cstddef>
#include <cstring>  // memcpy
#include <string>
#include <string_view>

#include "report/Fields.h"
#include "report/RowView.h"

namespace ERAReport::detail {

/// The most bytes writeLine can need for `row`.
inline std::size_t lineRoom(const RowView& row) {
  return row.lead.size() + 5 * amountFieldSize + 15 /* commas */ + 5 /* ,"" CR LF */ + 11 * 3 +
         2 * (row.kind.size() + row.transaction.size() + row.claim.size() + row.detail.size() +
              row.status.size() + row.patient.size() + row.member.size() + row.subscriber.size() +
              row.policy.size() + row.date.size() + row.reason.size());
}

/// Writes text fields [from, to) of `row`, each with its comma, at `p`.
inline char* writeTexts(char* p, const RowView& row, std::size_t from, std::size_t to) {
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
inline char* writeLine(char* p, const RowView& row) {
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

inline void appendLine(std::string& out, const RowView& row) {
  const std::size_t from = out.size();
  out.resize(from + lineRoom(row));
  char* const end = writeLine(out.data() + from, row);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

/// The first fields of a run of rows that all hold the same ones (a
/// payment's claim rows share their kind and transaction, the CARCs of one
/// claim all ten texts): written once, from the first row of the run, and
/// copied into each line. A run of one row is written as it is.
class SharedLead {
public:
  /// A run of `rows` rows that share their first `fields` text fields.
  void start(std::size_t fields, std::size_t rows) {
    fields_ = fields;
    shared_ = rows >= 2;
    written_ = false;
  }

  /// Gives `row`, one of the run, the lead; writes it from `row` first if
  /// it is the first.
  RowView& onto(RowView& row) {
    if (!shared_) return row;
    if (!written_) {
      text_.resize(lineRoom(row));
      text_.resize(static_cast<std::size_t>(writeTexts(text_.data(), row, 0, fields_) - text_.data()));
      written_ = true;
    }
    row.lead = text_;
    row.leadFields = fields_;
    return row;
  }

private:
  std::string text_;
  std::size_t fields_ = 0;
  bool shared_ = false;
  bool written_ = false;
};

}  // namespace ERAReport::detail
