// Fuzz target: texts and amounts of a hand-made remittance written through
// ERAReport::workbook into a scratch folder, then the sheet read back with a
// reader of our own. Every cell must show exactly what the report row holds
// (texts, and amounts to the cent), or the workbook must fail with
// textTooLong when a text is longer than a cell holds.
//
// The input: one byte of switches (bit 0: redacted; bits 1 and 2: one text
// stretched to about the cell limit), three amounts of eight bytes, then texts, each a length
// byte and that many bytes, decoded as intake decodes a file (UTF-8 when
// valid, else ISO-8859-1).

#include <unistd.h>  // getpid

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/Invariant.h"
#include "fuzz/SheetReader.h"
#include "parser/read/Utf8.h"
#include "report/ERAReport.h"
#include "report/Workbook.h"

namespace {

namespace fs = std::filesystem;
using ERAFuzz::require;
using ERAFuzz::violated;

/// A folder of this process's own, in memory where the system has one,
/// removed when the process ends.
class Scratch {
public:
  Scratch() {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder_ = base / ("quillfen-workbook-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& path() const { return folder_; }

private:
  fs::path folder_;
};

const fs::path& scratch() {
  static const Scratch folder;
  return folder.path();
}

/// Reads the input from the front.
class Input {
public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  /// An amount a record may hold with others beside it and no sum overflowing.
  std::int64_t amount() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    return static_cast<std::int64_t>(bits) / 64;  // below 2^57 in magnitude
  }

  /// The next text, or nothing once the input is used up.
  std::optional<std::string> text() {
    if (at_ >= size_) return std::nullopt;
    const std::size_t length = std::min<std::size_t>(byte(), size_ - at_);
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return ERAText::isValidUTF8(bytes) ? std::string(bytes) : ERAText::latin1ToUTF8(bytes);
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

/// Whether the eight bytes at `at` are ASCII, none of them NUL or "_": one
/// character each, however they are counted. Long texts are mostly such
/// words, and a byte at a time would take much of a run.
bool plainWordAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const auto hasZero = [&](std::uint64_t w) { return ((w - ones) & ~w & highs) != 0; };
  return (word & highs) == 0 && !hasZero(word) && !hasZero(word ^ (ones * '_'));
}

/// UTF-16 code units of a UTF-8 text: the unit of a cell's limit.
std::size_t units(std::string_view text) {
  std::size_t n = 0;
  std::size_t whole = 0;
  while (whole + 8 <= text.size() && plainWordAt(text, whole)) whole += 8;
  n += whole;
  text.remove_prefix(whole);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++n;
    if (byte >= 0xF0) ++n;  // a character beyond U+FFFF is a surrogate pair
  }
  return n;
}

/// The characters the writer counts against the limit: it is given NUL, a
/// literal "_xHHHH_" (or "_xHHHH" before an escaped character) and
/// U+FFFE/U+FFFF escaped as seven characters each, and counts the escaped text. Such a text may fail as too long a little before
/// the limit, never be cut.
std::size_t escapedCharacters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 8 == 0 && i + 8 <= text.size() && plainWordAt(text, i)) {
      n += 8;
      i += 7;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) ++n;
    if (byte == 0) n += 6;
    const bool closed = text.size() - i >= 7 && (text[i + 6] == '_' || static_cast<unsigned char>(text[i + 6]) < 0x20 ||
                                                 (text[i + 6] == '\xEF' && text.size() - i >= 9 &&
                                                  text[i + 7] == '\xBF' && (text[i + 8] == '\xBE' || text[i + 8] == '\xBF')));
    if (byte == '_' && closed && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) && std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 4])) && std::isxdigit(static_cast<unsigned char>(text[i + 5]))) {
      n += 6;
    }
    if (byte == 0xEF && text.size() - i >= 3 && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      n += 6;
    }
  }
  return n;
}

/// `piece` repeated to at least `target` units, then cut back to whole
/// characters just past it.
std::string stretched(std::string piece, std::size_t target) {
  if (piece.empty()) piece = "x";
  const std::size_t each = units(piece);
  std::string out;
  out.reserve(target * 4 + piece.size());
  std::size_t n = 0;
  // Whole copies, doubling: a piece at a time would take much of a run.
  if (n + each < target) {
    out = piece;
    n = each;
  }
  while (n + n < target) {
    out.append(out);
    n += n;
  }
  while (n + each < target) {
    out += piece;
    n += each;
  }
  for (std::size_t i = 0; n < target || (i < piece.size() && (static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80);
       ++i) {
    const auto byte = static_cast<unsigned char>(piece[i]);
    if ((byte & 0xC0) != 0x80) ++n;
    if (byte >= 0xF0) ++n;
    out.push_back(piece[i]);
  }
  return out;
}

struct Built {
  Remittances remittances;
  bool masked = false;
};

Built build(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t switches = in.byte();
  Built built;
  built.masked = (switches & 1) != 0;
  const std::int64_t a = in.amount();
  const std::int64_t b = in.amount();
  const std::int64_t c = in.amount();

  std::vector<std::string> texts;
  while (auto t = in.text()) texts.push_back(std::move(*t));
  if ((switches & 6) == 6 && !texts.empty()) {  // one input in four: long texts are slow to write
    // At, just under and just over the cell limit.
    std::string& chosen = texts[(switches >> 2) % texts.size()];
    chosen = stretched(chosen, ERAReport::cellTextLimit - 1 + ((switches >> 5) & 3));
  }

  auto store = std::make_shared<TextStore>(std::string());
  std::size_t next = 0;
  auto text = [&]() -> Text { return next < texts.size() ? store->keep(texts[next++]) : Text(); };

  Remittance r;
  r.control = text();
  r.trace = text();
  r.payer = text();
  r.payee() = text();
  r.payeeID() = text();
  r.payment = c;
  Claim claim;
  claim.control = text();
  claim.status = text();
  claim.billed = a;
  claim.paid = b;
  claim.patientResponsibility() = a / 2 - b / 2;
  claim.patient() = text();
  claim.memberID() = text();
  claim.subscriber() = text();
  claim.subscriberID() = text();
  claim.policyID() = text();
  claim.dates().set("232", text());
  Adjustment adjustment{text(), text(), b, {}};
  claim.adjustments.push_back(adjustment);
  claim.remarks().push_back(text());
  Service service;
  service.qualifier = text();
  service.procedure = text();
  service.billed = c;
  service.paid = a;
  service.modifiers().push_back(text());
  service.adjustments.push_back(Adjustment{text(), text(), c, {}});
  service.remarks().push_back(text());
  claim.services.push_back(service);
  r.claims.push_back(claim);
  ProviderAdjustment provider;
  provider.reason = text();
  provider.reference = text();
  provider.cents = a;
  r.providerAdjustments.push_back(provider);
  r.source = store;
  built.remittances.push_back(std::move(r));
  return built;
}

/// The text a cell shows for an amount in the money format.
std::string shown(const ERAFuzz::Cell& cell) {
  if (!cell.number) return cell.value;
  double value = 0;
  const char* end = cell.value.data() + cell.value.size();
  const auto read = std::from_chars(cell.value.data(), end, value);
  require(read.ec == std::errc() && read.ptr == end, "a number cell holds a number", cell.value);
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

void checkCells(const ERAFuzz::Cells& cells, const std::vector<ERAReport::Row>& rows) {
  std::size_t expected = 0;
  for (std::size_t column = 0; column < ERAReport::columnNames.size(); ++column) {
    const auto cell = cells.find({0, column});
    require(cell != cells.end() && !cell->second.number && cell->second.value == ERAReport::columnNames[column],
            "the header row holds the column names");
    ++expected;
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ERAReport::Row& row = rows[k];
    const std::string_view texts[] = {row.kind,    row.transaction, row.claim,      row.detail, row.status,
                                      row.patient, row.member,      row.subscriber, row.policy, row.date};
    const std::optional<std::int64_t> amounts[] = {row.billed, row.paid, row.patientShare, row.adjustment,
                                                   row.variance};
    std::size_t column = 0;
    auto text = [&](std::string_view value) {
      const auto cell = cells.find({k + 1, column++});
      if (value.empty()) {
        require(cell == cells.end(), "an empty text is an empty cell");
        return;
      }
      require(cell != cells.end(), "a text has its cell", value);
      require(!cell->second.number, "a text is a text cell", value);
      require(cell->second.value == value, "a text cell reads back the report's text", value);
      ++expected;
    };
    for (const std::string_view value : texts) text(value);
    for (const auto& cents : amounts) {
      const auto cell = cells.find({k + 1, column++});
      if (!cents) {
        require(cell == cells.end(), "an absent amount is an empty cell");
        continue;
      }
      require(cell != cells.end(), "an amount has its cell");
      const std::string money = ERAReport::money(*cents);
      require(cell->second.number == (*cents >= -ERAReport::largestNumberCell && *cents <= ERAReport::largestNumberCell),
              "an amount is a number cell exactly when a number shows every cent", money);
      require(shown(cell->second) == money, "an amount cell shows the amount to the cent",
              money + " shown as " + shown(cell->second));
      ++expected;
    }
    text(row.reason);
  }
  require(cells.size() == expected, "the sheet holds the report's cells and no others");
}

}  // namespace

// The payments sheet: a row a payment, its trace and payer as texts (empty
// when masked), its sums to the cent.
void checkPayments(const ERAFuzz::Cells& cells, const Built& built) {
  for (std::size_t k = 0; k < built.remittances.size(); ++k) {
    const Remittance& r = built.remittances[k];
    const std::string_view texts[] = {built.masked ? std::string_view() : std::string_view(r.trace),
                                      built.masked ? std::string_view() : std::string_view(r.payer)};
    for (std::size_t t = 0; t < 2; ++t) {
      const auto cell = cells.find({k + 1, 1 + t});
      if (texts[t].empty()) {
        require(cell == cells.end(), "an empty payment text is an empty cell");
        continue;
      }
      require(cell != cells.end() && !cell->second.number && cell->second.value == texts[t],
              "a payment text reads back as written", texts[t]);
    }
    const std::int64_t amounts[] = {r.payment, r.claimPaid(), r.providerAdjustment(), r.variance()};
    for (std::size_t a = 0; a < 4; ++a) {
      const auto cell = cells.find({k + 1, 4 + a});
      const std::string money = ERAReport::money(amounts[a]);
      require(cell != cells.end() && shown(cell->second) == money, "a payment amount shows to the cent", money);
    }
  }
  require(cells.find({built.remittances.size() + 1, 0}) == cells.end(), "a row a payment");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Built built = build(data, size);
  const std::vector<ERAReport::Row> rows = ERAReport::rows(built.remittances, built.masked);
  bool tooLong = false;   // must fail
  bool mayFail = false;   // may fail as too long
  for (const ERAReport::Row& row : rows) {
    for (const std::string* value : {&row.kind, &row.transaction, &row.claim, &row.detail, &row.status, &row.patient,
                                     &row.member, &row.subscriber, &row.policy, &row.date, &row.reason}) {
      tooLong = tooLong || units(*value) > ERAReport::cellTextLimit;
      mayFail = mayFail || escapedCharacters(*value) > ERAReport::cellTextLimit;
    }
  }

  const fs::path file = scratch() / "report.xlsx";
  ERAReport::WorkbookOptions options;
  const ERAReport::WorkbookResult result = ERAReport::workbook(built.remittances, built.masked, file, options);
  if (tooLong || (mayFail && result == ERAReport::WorkbookResult::textTooLong)) {
    require(result == ERAReport::WorkbookResult::textTooLong, "a text over the cell limit fails the workbook");
    return 0;
  }
  require(result == ERAReport::WorkbookResult::written, "a workbook of texts within the limit is written",
          result == ERAReport::WorkbookResult::textTooLong ? "textTooLong" : "failed");
  const auto zip = ERAFuzz::readWhole(file.string());
  require(zip.has_value(), "the workbook can be read");
  const auto cells = ERAFuzz::readSheet(*zip, 1);
  if (!cells) violated("the sheet reads back as a sheet of cells");
  checkCells(*cells, rows);
  const auto payments = ERAFuzz::readSheet(*zip, 2);
  if (!payments) violated("the payments sheet reads back as a sheet of cells");
  checkPayments(*payments, built);
  const auto adjustments = ERAFuzz::readSheet(*zip, 3);
  require(adjustments.has_value() && adjustments->count({0, 0}) == 1 && adjustments->at({0, 0}).value == "Group",
          "the adjustments sheet follows the payments");
  require(!ERAFuzz::readSheet(*zip, 4), "one sheet each of report, payments and adjustments for a few rows");
  return 0;
}
