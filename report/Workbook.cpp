#include "report/Workbook.h"

#include <locale.h>  // newlocale, uselocale
#include <unistd.h>  // pread
#include <xlsxwriter.h>
#include <zlib.h>  // deflate, inflate, crc32: the zip step is estimated, the finished file read back

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>  // fflush, ferror, ftell, fileno
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "report/Adjustments.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "report/Thresholds.h"

namespace ERAReport {
namespace {

/// The columns of the sheet of payments, one row a payment.
constexpr std::array<const char*, 12> paymentColumnNames = {
    "Payment",      "Trace",      "Payer",  "Payment date", "BPR USD",             "Claim payments USD",
    "Provider adjustments USD", "Variance USD", "Status", "Claims", "Claims not balanced", "Same payment as",
};

constexpr std::array<const char*, 6> adjustmentColumnNames = {
    "Group", "Reason", "Claims", "Service lines", "Payments", "Amount USD",
};

// Column widths in characters: the longest value, or the header and its
// filter button, but never so wide that one long name pushes the other
// columns out of view.
constexpr std::size_t minimumWidth = 6;
constexpr std::size_t maximumWidth = 50;

// Measured on the reports of 4 to 32 MB of remittances: zipping the sheets
// takes about one and a half times as long as writing their rows, and
// reading the finished file back an eighth as long; the parts follow.
constexpr std::uint64_t zipPartsPerEightRows = 12;
constexpr std::uint64_t checkPartsPerEightRows = 1;

// How often the size of the file is looked at while the writer zips it.
constexpr std::chrono::milliseconds zipWatchInterval{50};

/// Tells the hook how far the workbook is: its rows, then the zip step and
/// the check of the finished file, each as a fraction of its parts. What it
/// tells never goes back.
class Progress {
public:
  Progress(const std::function<bool(const WorkbookProgress&)>& hook, std::size_t rows)
      : hook_(hook),
        rows_(std::max<std::uint64_t>(rows, 1)),
        zipParts_(rows_ * zipPartsPerEightRows / 8 + 1),
        checkParts_(rows_ * checkPartsPerEightRows / 8 + 1) {}

  bool rows(std::size_t done) { return tell(std::min<std::uint64_t>(done, rows_)); }
  bool zipped(double fraction) { return tell(rows_ + part(zipParts_, fraction)); }
  bool checked(double fraction) { return tell(rows_ + zipParts_ + part(checkParts_, fraction)); }
  bool finished() { return tell(total()); }

private:
  std::uint64_t total() const { return rows_ + zipParts_ + checkParts_; }
  static std::uint64_t part(std::uint64_t parts, double fraction) {
    return static_cast<std::uint64_t>(static_cast<double>(parts) * std::clamp(fraction, 0.0, 1.0));
  }
  bool tell(std::uint64_t done) {
    if (!hook_) return true;
    told_ = std::max(told_, done);
    return hook_(WorkbookProgress{told_, total()});
  }

  const std::function<bool(const WorkbookProgress&)>& hook_;
  std::uint64_t rows_;
  std::uint64_t zipParts_;
  std::uint64_t checkParts_;
  std::uint64_t told_ = 0;
};

/// Estimates what `bytes` of a sheet's scratch file deflate to, as the
/// writer deflates them into the zip, from a megabyte of its middle: the
/// writer tells nothing while it zips, so its progress is the file's size
/// against this. The scratch file's position stays where it is.
std::uint64_t deflatedEstimate(FILE* scratch, std::uint64_t bytes) {
  constexpr std::uint64_t sample = std::uint64_t{1} << 20;
  const std::uint64_t guess = bytes / 8;  // rows of XML deflate to about a tenth
  const auto count = static_cast<std::size_t>(std::min(bytes, sample));
  if (count == 0) return 0;
  std::vector<unsigned char> in(count);
  const auto from = static_cast<off_t>((bytes - count) / 2);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t read = ::pread(fileno(scratch), in.data() + got, count - got, from + static_cast<off_t>(got));
    if (read <= 0) return guess;
    got += static_cast<std::size_t>(read);
  }
  z_stream stream{};
  // Raw deflate at the default level, as in the zip.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return guess;
  }
  std::vector<unsigned char> out(1 << 16);
  std::uint64_t produced = 0;
  stream.next_in = in.data();
  stream.avail_in = static_cast<uInt>(count);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = deflate(&stream, Z_FINISH);
    produced += out.size() - stream.avail_out;
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return guess;
  return bytes * produced / count;
}

/// Looks at the size of the file a few times a second while the writer
/// zips into it, and tells it as a fraction of `expected` bytes.
class ZipWatch {
public:
  ZipWatch(std::filesystem::path file, std::uint64_t expected, std::function<void(double)> tell)
      : thread_([this, file = std::move(file), expected, tell = std::move(tell)](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock<std::mutex> lock(mutex);
          while (true) {
            wake_.wait_for(lock, stop, zipWatchInterval, [] { return false; });
            if (stop.stop_requested()) return;
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(file, error);
            if (!error && expected > 0) tell(static_cast<double>(size) / static_cast<double>(expected));
          }
        }) {}

private:
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// U+FFFE and U+FFFF in UTF-8 (EF BF BE, EF BF BF): valid text, but never
/// allowed in the workbook's XML.
bool isNoncharacterAt(std::string_view text, std::size_t at) {
  return text.size() - at >= 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

/// Whether "_x" and four hex digits start at `at` and are followed by what
/// the cell will hold as "_": a "_" itself, or a character written as an
/// escape (which starts with one: a control character or a noncharacter). A
/// spreadsheet would read those seven characters as one escaped character.
bool isEscapeAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x') return false;
  const char next = text[at + 6];
  if (next != '_' && static_cast<unsigned char>(next) >= 0x20 && !isNoncharacterAt(text, at + 6)) return false;
  return isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) &&
         isHexDigit(text[at + 5]);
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

/// The text as the writer must be given it: a literal "_xHHHH_" (or
/// "_xHHHH" before a character that is escaped) gets its underscore escaped
/// as _x005F_, and NUL (which would end the C string) and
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

/// The "C" number format for this thread while it lives: the writer prints
/// numbers with the C library, which would otherwise write "1234,56" under a
/// decimal-comma locale. Only this thread changes; the process keeps its locale.
class CNumbersOnThisThread {
public:
  CNumbersOnThisThread() : c_(::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_ != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(c_);
  }
  CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
  CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;
  ~CNumbersOnThisThread() {
    if (c_ == static_cast<locale_t>(nullptr)) return;
    ::uselocale(previous_);
    ::freelocale(c_);
  }
  bool ok() const { return c_ != static_cast<locale_t>(nullptr); }

private:
  locale_t c_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// The writer ignores failed writes to its scratch files (a full disk, a
// size limit) and would report a workbook with rows missing as written. So
// each sheet's scratch file is checked when the sheet is done, and after the
// close every sheet of the finished file is read back: it must inflate to its
// checksum, hold at least the rows' bytes and end with its closing tag.

std::uint32_t little(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

struct ZipEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localHeader = 0;
  std::uint32_t method = 0;
};

bool readAt(std::ifstream& in, std::uint64_t offset, unsigned char* to, std::size_t count) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

/// The entries of the zip file's central directory, or nothing when it is unreadable.
std::optional<std::vector<ZipEntry>> zipEntries(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // The end record is 22 bytes plus a comment of at most 65,535.
  const std::uint64_t tail = std::min<std::uint64_t>(size, 22 + 65'535);
  std::vector<unsigned char> end(tail);
  if (tail < 22 || !readAt(in, size - tail, end.data(), end.size())) return std::nullopt;
  std::size_t at = tail - 22;
  while (little(&end[at], 4) != 0x06054b50) {
    if (at-- == 0) return std::nullopt;
  }
  const std::uint32_t count = little(&end[at + 10], 2);
  std::vector<unsigned char> directory(little(&end[at + 12], 4));
  if (!readAt(in, little(&end[at + 16], 4), directory.data(), directory.size())) return std::nullopt;

  std::vector<ZipEntry> entries;
  std::size_t p = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (directory.size() - p < 46 || little(&directory[p], 4) != 0x02014b50) return std::nullopt;
    const std::size_t nameLength = little(&directory[p + 28], 2);
    const std::size_t skip = 46 + nameLength + little(&directory[p + 30], 2) + little(&directory[p + 32], 2);
    if (directory.size() - p < skip) return std::nullopt;
    ZipEntry entry;
    entry.method = little(&directory[p + 10], 2);
    entry.crc = little(&directory[p + 16], 4);
    entry.compressedSize = little(&directory[p + 20], 4);
    entry.size = little(&directory[p + 24], 4);
    entry.localHeader = little(&directory[p + 42], 4);
    entry.name.assign(reinterpret_cast<const char*>(&directory[p + 46]), nameLength);
    entries.push_back(std::move(entry));
    p += skip;
  }
  return entries;
}

/// Inflates one entry: whether it matches its checksum and size, is at least
/// `minimumSize` bytes and ends with `closing`. Tells `read` the compressed
/// bytes read so far of it; false from there stops the reading.
bool entryIsWhole(std::ifstream& in, const ZipEntry& entry, std::uint64_t minimumSize, std::string_view closing,
                  const std::function<bool(std::uint64_t)>& read) {
  unsigned char header[30];
  if (entry.method != Z_DEFLATED || !readAt(in, entry.localHeader, header, sizeof header) ||
      little(header, 4) != 0x04034b50) {
    return false;
  }
  in.seekg(static_cast<std::streamoff>(entry.localHeader + 30 + little(&header[26], 2) + little(&header[28], 2)));

  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;  // raw deflate, as in a zip
  std::vector<unsigned char> input(1 << 16);
  std::vector<unsigned char> output(1 << 16);
  std::string last;  // the end of the output so far
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t left = entry.compressedSize;
  std::uint64_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_in == 0 && left > 0) {
      const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left, input.size()));
      in.read(reinterpret_cast<char*>(input.data()), chunk);
      if (in.gcount() != chunk) break;
      left -= static_cast<std::uint64_t>(chunk);
      if (!read(entry.compressedSize - left)) break;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(chunk);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const auto count = static_cast<uInt>(output.size() - stream.avail_out);
    if (count == 0 && status == Z_BUF_ERROR) break;  // no progress: the data ended early
    crc = crc32(crc, output.data(), count);
    produced += count;
    last.append(reinterpret_cast<const char*>(output.data()), count);
    if (last.size() > closing.size()) last.erase(0, last.size() - closing.size());
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && produced == entry.size && crc == entry.crc && produced >= minimumSize &&
         last == closing;
}

/// Whether the finished workbook holds every sheet whole: sheet k at least
/// `sheetBytes[k]` bytes, and no part empty. Tells `progress` the fraction
/// of the sheets read; false from there stops the check.
WorkbookResult sheetsAreWhole(const std::filesystem::path& file, const std::vector<std::uint64_t>& sheetBytes,
                              const std::function<bool(double)>& progress) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return WorkbookResult::failed;
  const auto entries = zipEntries(in);
  if (!entries) return WorkbookResult::failed;
  for (const ZipEntry& entry : *entries) {
    if (entry.size == 0) return WorkbookResult::failed;
  }
  std::vector<const ZipEntry*> sheets;
  std::uint64_t compressed = 0;
  for (std::size_t k = 0; k < sheetBytes.size(); ++k) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(k + 1) + ".xml";
    const auto entry = std::find_if(entries->begin(), entries->end(),
                                    [&name](const ZipEntry& e) { return e.name == name; });
    if (entry == entries->end()) return WorkbookResult::failed;
    sheets.push_back(&*entry);
    compressed += entry->compressedSize;
  }
  std::uint64_t before = 0;  // the compressed bytes of the sheets checked
  bool stopped = false;
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const auto read = [&](std::uint64_t bytes) {
      const auto all = static_cast<double>(std::max<std::uint64_t>(compressed, 1));
      stopped = !progress(static_cast<double>(before + bytes) / all);
      return !stopped;
    };
    const bool whole = entryIsWhole(in, *sheets[k], sheetBytes[k], "</worksheet>", read);
    if (stopped) return WorkbookResult::stopped;
    if (!whole) return WorkbookResult::failed;
    before += sheets[k]->compressedSize;
  }
  return WorkbookResult::written;
}

/// Writes `cents` into a cell in the money format: a number cell while a
/// spreadsheet shows that number as exactly these cents, else a text cell
/// with the money text, so that no amount is ever shown rounded.
lxw_error writeAmount(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::int64_t cents,
                      lxw_format* money) {
  if (cents >= -largestNumberCell && cents <= largestNumberCell) {
    return worksheet_write_number(sheet, row, column, static_cast<double>(cents) / 100.0, money);
  }
  return worksheet_write_string(sheet, row, column, ERAReport::money(cents).c_str(), money);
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

  /// Ends the sheets before and starts the sheets named `name`, `name 2`
  /// and so on, with the columns `columns`.
  template <std::size_t N>
  void startSection(const char* name, const std::array<const char*, N>& columns) {
    if (result_ != WorkbookResult::written) return;
    endSheet();
    if (result_ != WorkbookResult::written) return;
    sheetName_ = name;
    columns_ = columns.data();
    columnCount_ = columns.size();
    sheets_ = 0;
    startSheet();
  }

  /// Ends the report's sheets and starts the sheets of payments.
  void startPayments() { startSection("Payments", paymentColumnNames); }

  /// Ends the payments' sheets and starts those of the adjustments by reason.
  void startAdjustments() { startSection("Adjustments", adjustmentColumnNames); }

  /// The row of one group and reason code.
  void addReason(const ReasonTotal& reason) {
    if (!nextRow()) return;
    text(0, reason.group);
    text(1, reason.reason);
    count(2, reason.claims);
    count(3, reason.lines);
    amount(5, reason.cents);
    ++row_;
  }

  /// The row of one reason of provider adjustments: no claims or lines to count.
  void addProvider(const ProviderReasonTotal& reason) {
    if (!nextRow()) return;
    text(0, "Provider");
    text(1, reason.reason);
    count(4, reason.payments);
    amount(5, reason.cents);
    ++row_;
  }

  /// A row that says why the sheet has no others.
  void addNote(std::string_view note) {
    if (!nextRow()) return;
    text(0, note);
    ++row_;
  }

  /// Writes the row of the payment at `position` of the review.
  void addPayment(const Remittance& remittance, std::size_t position, bool masked, const PaymentFindings& findings) {
    if (!nextRow()) return;
    lxw_col_t column = 0;
    count(column++, position + 1);
    // As in the redacted report: no trace, name or date.
    for (const Text* value : {&remittance.trace, &remittance.payer, &remittance.paymentDate}) {
      text(column++, masked ? std::string_view() : std::string_view(*value));
    }
    for (const std::int64_t value :
         {remittance.payment, remittance.claimPaid(), remittance.providerAdjustment(), findings.variance}) {
      amount(column++, value);
    }
    text(column++, findings.variance == 0 ? "Balanced" : "Variance");
    count(column++, remittance.claims.size());
    count(column++, findings.unbalancedClaims.size());
    if (findings.repeats) count(column, *findings.repeats + 1);
    ++row_;
  }

  /// Writes one report row, on a new sheet when this one is full. After a
  /// failure it does nothing.
  void add(const Row& row) {
    if (!nextRow()) return;
    const std::string_view texts[] = {row.kind,    row.transaction, row.claim,      row.detail, row.status,
                                      row.patient, row.member,      row.subscriber, row.policy, row.date};
    lxw_col_t column = 0;
    for (const std::string_view value : texts) text(column++, value);
    for (const std::optional<std::int64_t>& value :
         {row.billed, row.paid, row.patientShare, row.adjustment, row.variance}) {
      amount(column++, value);
    }
    text(column, row.reason);
    // The last column, Description, is always empty, as in the CSV.
    ++row_;
  }

  /// The system's reason for a failure, when it gave one; else 0.
  int reason() const { return reason_; }

  /// Writes no more rows and no file.
  void stop() {
    if (result_ == WorkbookResult::written) result_ = WorkbookResult::stopped;
  }

  /// Finishes the last sheet and writes the file, telling `progress` how
  /// far the zip step and the check are; frees the workbook either way.
  WorkbookResult close(const std::filesystem::path& file, Progress& progress) {
    if (result_ == WorkbookResult::written) endSheet();
    if (result_ != WorkbookResult::written) {
      // Nothing is written to the file before the close, so a failed
      // workbook is dropped without writing it.
      lxw_workbook_free(book_);
      return result_;
    }
    // The writer cannot be stopped while it zips; a stop asked meanwhile
    // counts once it is done.
    std::atomic<bool> stopAsked{false};
    {
      const ZipWatch watch(file, deflatedBytes_, [&](double fraction) {
        if (!progress.zipped(fraction)) stopAsked = true;
      });
      errno = 0;
      check(workbook_close(book_));
      if (result_ != WorkbookResult::written) reason_ = errno;
    }
    if (result_ != WorkbookResult::written) return result_;
    if (stopAsked || !progress.zipped(1.0)) return WorkbookResult::stopped;
    return sheetsAreWhole(file, sheetBytes_, [&progress](double fraction) { return progress.checked(fraction); });
  }

private:
  /// Whether a row can be written, on a new sheet when this one is full.
  bool nextRow() {
    if (result_ != WorkbookResult::written) return false;
    if (row_ == sheetRows_) {
      endSheet();
      startSheet();
    }
    return result_ == WorkbookResult::written;
  }

  lxw_col_t lastColumn() const { return static_cast<lxw_col_t>(columnCount_ - 1); }

  void startSheet() {
    ++sheets_;
    const std::string name = sheets_ == 1 ? sheetName_ : sheetName_ + " " + std::to_string(sheets_);
    sheet_ = workbook_add_worksheet(book_, name.c_str());
    if (sheet_ == nullptr) {
      result_ = WorkbookResult::failed;
      return;
    }
    for (lxw_col_t column = 0; column <= lastColumn(); ++column) {
      check(worksheet_write_string(sheet_, 0, column, columns_[column], bold_));
      widths_[column] = std::string_view(columns_[column]).size() + 2;
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
  }

  void endSheet() {
    for (lxw_col_t column = 0; column <= lastColumn(); ++column) {
      const std::size_t width = std::clamp(widths_[column] + 1, minimumWidth, maximumWidth);
      check(worksheet_set_column(sheet_, column, column, static_cast<double>(width), nullptr));
    }
    check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(row_ - 1), lastColumn()));

    // The sheet's last row is still held; once it is out, every row is in
    // the scratch file, and a write that failed on the way shows here. A
    // failed write leaves its bytes in the buffer, so the flush fails again
    // and says why.
    lxw_worksheet_write_single_row(sheet_);
    FILE* scratch = sheet_->optimize_tmpfile;
    errno = 0;
    const long bytes = scratch == nullptr || std::fflush(scratch) != 0 || std::ferror(scratch) ? -1 : std::ftell(scratch);
    if (bytes < 0) {
      result_ = WorkbookResult::failed;
      reason_ = errno;
      return;
    }
    sheetBytes_.push_back(static_cast<std::uint64_t>(bytes));
    deflatedBytes_ += deflatedEstimate(scratch, static_cast<std::uint64_t>(bytes));
  }

  // A string cell is never evaluated as a formula, so a text starting with
  // "=", "+", "-" or "@" is written as it is: the CSV's guard is not needed.
  void text(lxw_col_t column, std::string_view value) {
    if (value.empty()) return;  // an empty cell, as the CSV's empty field
    const TextMeasure m = measure(value);
    if (m.units > cellTextLimit) {
      result_ = WorkbookResult::textTooLong;
      return;
    }
    // The writer takes a C string (and copies it).
    if (m.needsEscape) {
      escapeInto(value, cell_);
    } else {
      cell_.assign(value);
    }
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_), column, cell_.c_str(), nullptr));
    widen(column, m.characters);
  }

  void amount(lxw_col_t column, std::optional<std::int64_t> cents) {
    if (!cents) return;  // absent is an empty cell, not 0
    check(writeAmount(sheet_, static_cast<lxw_row_t>(row_), column, *cents, money_));
    widen(column, moneyWidth(*cents));
  }

  void count(lxw_col_t column, std::size_t value) {
    check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row_), column, static_cast<double>(value), nullptr));
    widen(column, std::to_string(value).size());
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
  std::string sheetName_ = "Report";
  const char* const* columns_ = columnNames.data();
  std::size_t columnCount_ = columnNames.size();
  std::size_t sheets_ = 0;
  std::size_t row_ = 0;  // the next row on the sheet, counted from 0 (the header)
  std::array<std::size_t, columnNames.size()> widths_{};
  std::vector<std::uint64_t> sheetBytes_;  // each finished sheet's rows, in bytes
  std::uint64_t deflatedBytes_ = 0;        // what they are expected to take in the zip
  std::string cell_;  // the text being written, NUL-terminated
  WorkbookResult result_ = WorkbookResult::written;
  int reason_ = 0;  // errno of a failed write
};

}  // namespace

WorkbookResult workbook(const Remittances& remittances, bool masked, const std::filesystem::path& file,
                        const WorkbookOptions& options) {
  if (options.sheetRows < 2 || options.sheetRows > sheetRowLimit) return WorkbookResult::failed;
  std::string scratch = (options.scratchFolder.empty() ? file.parent_path() : options.scratchFolder).string();
  if (scratch.empty()) scratch = ".";

  const CNumbersOnThisThread numbers;
  if (!numbers.ok()) return WorkbookResult::failed;

  lxw_workbook_options settings{};
  // One row is held at a time; the sheets go to scratch files, which the
  // writer removes from the folder as soon as it has opened them.
  settings.constant_memory = LXW_TRUE;
  settings.tmpdir = scratch.data();
  const auto failedBecause = [&options](int reason) {
    if (options.reason != nullptr && reason != 0) *options.reason = std::error_code(reason, std::generic_category());
    return WorkbookResult::failed;
  };
  errno = 0;
  lxw_workbook* book = workbook_new_opt(file.c_str(), &settings);
  if (book == nullptr) return failedBecause(errno);

  SheetWriter writer(book, options.sheetRows);
  Progress progress(options.progress, options.progress ? rowCount(remittances) : 0);
  std::size_t done = 0;
  if (!progress.rows(0)) writer.stop();  // tells the parts at once
  rows(remittances, masked, [&](const Row& row) {
    writer.add(row);
    if (++done % thresholds::rowsPerProgress == 0 && !progress.rows(done)) writer.stop();
  });
  if (!progress.rows(done)) writer.stop();
  writer.startPayments();
  const ReviewFindings findings = checkReview(remittances);
  for (std::size_t i = 0; i < remittances.size(); ++i) {
    writer.addPayment(remittances[i], i, masked, findings.payments[i]);
  }
  writer.startAdjustments();
  const std::optional<AdjustmentsByReason> adjustments = adjustmentsByReason(remittances, masked);
  if (!adjustments) {
    writer.addNote(adjustmentsTooLargeText);
  } else {
    for (const ReasonTotal& reason : adjustments->reasons) writer.addReason(reason);
    for (const ProviderReasonTotal& reason : adjustments->providers) writer.addProvider(reason);
  }
  const WorkbookResult result = writer.close(file, progress);
  if (result == WorkbookResult::failed) return failedBecause(writer.reason());
  // A stop asked at the very end still counts: the caller drops the file.
  if (result == WorkbookResult::written && !progress.finished()) return WorkbookResult::stopped;
  return result;
}

}  // namespace ERAReport
