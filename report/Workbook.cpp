#include "report/Workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/ERAReport.h"

namespace ERAReport {
namespace {

// The CSV's header names, in its column order.
constexpr std::array<const char*, 17> columnNames = {
    "Record",      "Transaction", "Claim",        "Detail",         "Status",       "Patient",
    "Member ID",   "Subscriber",  "Policy or Subscriber ID",         "Date",         "Billed USD",
    "Paid USD",    "Patient USD", "Adjustment USD", "Variance USD", "Reason",       "Description",
};
constexpr auto lastColumn = static_cast<lxw_col_t>(columnNames.size() - 1);

// Column widths in characters: the longest value, or the header and its
// filter button, but never so wide that one long name pushes the other
// columns out of view.
constexpr std::size_t minimumWidth = 6;
constexpr std::size_t maximumWidth = 50;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// Whether "_x" and four hex digits and "_" start at `at`: a spreadsheet reads
/// that as one escaped character, not as the seven characters it is.
bool isEscapeAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  return isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) &&
         isHexDigit(text[at + 5]);
}

/// U+FFFE and U+FFFF in UTF-8 (EF BF BE, EF BF BF): valid text, but never
/// allowed in the workbook's XML.
bool isNoncharacterAt(std::string_view text, std::size_t at) {
  return text.size() - at >= 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

/// What a text takes in a cell: its length in UTF-16 code units (the unit of
/// the cell limit), in characters (for the column width), and whether the
/// writer needs it escaped first.
struct TextMeasure {
  std::size_t units = 0;
  std::size_t characters = 0;
  bool needsEscape = false;
};

TextMeasure measure(std::string_view text) {
  TextMeasure m;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) ++m.characters;  // not a continuation byte
    if (byte == 0 || (byte == '_' && isEscapeAt(text, i)) || (byte == 0xEF && isNoncharacterAt(text, i))) {
      m.needsEscape = true;
    }
  }
  // A character beyond U+FFFF (a four-byte sequence) takes two units.
  m.units = m.characters + static_cast<std::size_t>(std::count_if(
                               text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; }));
  return m;
}

/// The text as the writer must be given it: a literal "_xHHHH_" gets its
/// underscore escaped as _x005F_, and NUL (which would end the C string) and
/// the two noncharacters are escaped as _xHHHH_. The writer escapes the other
/// control characters itself.
void escapeInto(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') {
      out.append("_x0000_");
    } else if (c == '_' && isEscapeAt(text, i)) {
      out.append("_x005F_");
    } else if (c == '\xEF' && isNoncharacterAt(text, i)) {
      out.append(text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_");
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

/// Characters of the money text of `cents`, as the CSV shows it.
std::size_t moneyWidth(std::int64_t cents) {
  std::size_t width = cents < 0 ? 5 : 4;  // sign, one unit digit, point, two cent digits
  // Through unsigned: -INT64_MIN overflows.
  const auto raw = static_cast<std::uint64_t>(cents);
  for (std::uint64_t units = (cents < 0 ? 0 - raw : raw) / 100; units >= 10; units /= 10) ++width;
  return width;
}

class SheetWriter {
public:
  SheetWriter(lxw_workbook* book, std::size_t sheetRows) : book_(book), sheetRows_(sheetRows) {
    bold_ = workbook_add_format(book_);
    money_ = workbook_add_format(book_);
    if (bold_ == nullptr || money_ == nullptr) {
      result_ = WorkbookResult::failed;
      return;
    }
    format_set_bold(bold_);
    format_set_num_format(money_, "0.00");
    startSheet();
  }

  /// Writes one report row, on a new sheet when this one is full. After a
  /// failure it does nothing.
  void add(const Row& row) {
    if (result_ != WorkbookResult::written) return;
    if (row_ == sheetRows_) {
      endSheet();
      startSheet();
      if (result_ != WorkbookResult::written) return;
    }
    const std::string* texts[] = {&row.kind,   &row.transaction, &row.claim,      &row.detail, &row.status,
                                  &row.patient, &row.member,      &row.subscriber, &row.policy, &row.date};
    lxw_col_t column = 0;
    for (const std::string* value : texts) text(column++, *value);
    for (const std::optional<std::int64_t>& value :
         {row.billed, row.paid, row.patientShare, row.adjustment, row.variance}) {
      amount(column++, value);
    }
    text(column, row.reason);
    // The last column, Description, is always empty, as in the CSV.
    ++row_;
  }

  /// Finishes the last sheet and writes the file; frees the workbook either way.
  WorkbookResult close() {
    if (result_ == WorkbookResult::written) endSheet();
    if (result_ != WorkbookResult::written) {
      // Nothing is written to the file before the close, so a failed
      // workbook is dropped without writing it.
      lxw_workbook_free(book_);
      return result_;
    }
    check(workbook_close(book_));
    return result_;
  }

private:
  void startSheet() {
    ++sheets_;
    const std::string name = sheets_ == 1 ? std::string("Report") : "Report " + std::to_string(sheets_);
    sheet_ = workbook_add_worksheet(book_, name.c_str());
    if (sheet_ == nullptr) {
      result_ = WorkbookResult::failed;
      return;
    }
    for (lxw_col_t column = 0; column <= lastColumn; ++column) {
      check(worksheet_write_string(sheet_, 0, column, columnNames[column], bold_));
      widths_[column] = std::string_view(columnNames[column]).size() + 2;
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
  }

  void endSheet() {
    for (lxw_col_t column = 0; column <= lastColumn; ++column) {
      const std::size_t width = std::clamp(widths_[column] + 1, minimumWidth, maximumWidth);
      check(worksheet_set_column(sheet_, column, column, static_cast<double>(width), nullptr));
    }
    check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(row_ - 1), lastColumn));
  }

  // A string cell is never evaluated as a formula, so a text starting with
  // "=", "+", "-" or "@" is written as it is: the CSV's guard is not needed.
  void text(lxw_col_t column, const std::string& value) {
    if (value.empty()) return;  // an empty cell, as the CSV's empty field
    const TextMeasure m = measure(value);
    if (m.units > cellTextLimit) {
      result_ = WorkbookResult::textTooLong;
      return;
    }
    const char* cell = value.c_str();
    if (m.needsEscape) {
      escapeInto(value, escaped_);
      cell = escaped_.c_str();
    }
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_), column, cell, nullptr));
    widen(column, m.characters);
  }

  void amount(lxw_col_t column, std::optional<std::int64_t> cents) {
    if (!cents) return;  // absent is an empty cell, not 0
    // A spreadsheet number is a double. Below 2^46 whole units (far beyond
    // any payment) the double nearest to cents / 100 is within 0.004 of it,
    // so the cell, shown with two decimals, shows exactly these cents.
    const double units = static_cast<double>(*cents) / 100.0;
    check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row_), column, units, money_));
    widen(column, moneyWidth(*cents));
  }

  void widen(lxw_col_t column, std::size_t characters) {
    widths_[column] = std::max(widths_[column], characters);
  }

  void check(lxw_error error) {
    if (error == LXW_NO_ERROR || result_ != WorkbookResult::written) return;
    result_ = error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED ? WorkbookResult::textTooLong : WorkbookResult::failed;
  }

  lxw_workbook* book_;
  std::size_t sheetRows_;
  lxw_format* bold_ = nullptr;
  lxw_format* money_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::size_t sheets_ = 0;
  std::size_t row_ = 0;  // the next row on the sheet, counted from 0 (the header)
  std::array<std::size_t, columnNames.size()> widths_{};
  std::string escaped_;
  WorkbookResult result_ = WorkbookResult::written;
};

}  // namespace

WorkbookResult workbook(const std::vector<Remittance>& remittances, bool masked, const std::filesystem::path& file,
                        const WorkbookOptions& options) {
  if (options.sheetRows < 2 || options.sheetRows > sheetRowLimit) return WorkbookResult::failed;
  std::string scratch = (options.scratchFolder.empty() ? file.parent_path() : options.scratchFolder).string();
  if (scratch.empty()) scratch = ".";

  lxw_workbook_options settings{};
  // One row is held at a time; the sheets go to scratch files, which the
  // writer removes from the folder as soon as it has opened them.
  settings.constant_memory = LXW_TRUE;
  settings.tmpdir = scratch.data();
  lxw_workbook* book = workbook_new_opt(file.c_str(), &settings);
  if (book == nullptr) return WorkbookResult::failed;

  SheetWriter writer(book, options.sheetRows);
  rows(remittances, masked, [&writer](const Row& row) { writer.add(row); });
  return writer.close();
}

}  // namespace ERAReport
