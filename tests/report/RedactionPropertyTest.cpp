// The redaction guarantee over generated remittances: whatever names,
// identifiers and codes hold (commas, quotes, line breaks, formula leads,
// full-width forms, lower case, non-ASCII, look-alikes of codes and labels),
// the redacted document keeps positions, code-shaped codes and amounts only,
// row for row with the full document, and does not depend on any identifier.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/Random.h"
#include "report/ERAReport.h"

namespace {

// The UTF-8 byte order mark. dataRecords demands it and strips it before parsing; left in, it
// would become part of the first header field.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// Has to match the document's first record text for text, and its order has to match Column, which
// also indexes it for failure messages.
const std::vector<std::string> header = {
    "Record",     "Transaction", "Claim",    "Detail",      "Status",         "Patient",
    "Member ID",  "Subscriber",  "Policy or Subscriber ID", "Date", "Billed USD", "Paid USD",
    "Patient USD", "Adjustment USD", "Variance USD", "Reason", "Description"};

// Unscoped on purpose of use: the values index the fields of a record directly. The order matters
// beyond that, since checkRedaction walks patient to date as the columns that must be empty and
// billed to variance as the amounts that must be unchanged. A new column goes before columnCount,
// which is the expected number of fields.
enum Column : std::size_t {
  kind,
  transaction,
  claim,
  detail,
  status,
  patient,
  member,
  subscriber,
  policy,
  date,
  billed,
  paid,
  patientShare,
  adjustment,
  variance,
  reason,
  description,
  columnCount
};

// ---------------------------------------------------------------------------
// A small CSV reader: quoted fields with doubled quotes and line breaks
// inside, records ended by CR LF.

struct Record {
  std::vector<std::string> fields;
  // Cleared by the first unquoted field. The header is expected to have it false and data records
  // true.
  bool allQuoted = true;
};

/// Reads every record of `text`, or says what is malformed.
std::variant<std::vector<Record>, std::string> readCsv(std::string_view text) {
  std::vector<Record> records;
  std::size_t i = 0;
  // Empty text yields no records and no error; dataRecords then reports the missing header.
  while (i < text.size()) {
    Record record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return "unterminated quoted field in record " + std::to_string(records.size());
          if (text[i] == '"') {
            // A doubled quote stands for one quote and the field goes on: "a""b" in the file reads
            // as a"b. Looking at the next character is what tells it from the closing quote.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Commas and line breaks are plain content inside quotes, so they are taken as they
          // come.
          field.push_back(text[i++]);
        }
      } else {
        record.allQuoted = false;
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          // A quote is accepted just as the first character of a field or within a quoted one;
          // elsewhere it means the writer failed to quote.
          if (text[i] == '"') return "quote inside an unquoted field in record " + std::to_string(records.size());
          field.push_back(text[i++]);
        }
      }
      record.fields.push_back(std::move(field));
      // After a comma another field must follow, even an empty one, so "a," gives two fields.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // The index never passes the end of the text, so substr cannot throw here. At the end it
      // gives an empty view and falls through to the error.
      if (text.substr(i, 2) == "\r\n") {
        i += 2;
        break;
      }
      // Also reached by text after a closing quote and by a lone CR or LF, so a value that breaks
      // out of its field is noticed.
      return "record " + std::to_string(records.size()) + " does not end with CR LF";
    }
    records.push_back(std::move(record));
  }
  return records;
}

// ---------------------------------------------------------------------------
// Generated remittances.

using ERAGenerator::Random;

// Texts a file could put in any element once decoded.
const std::vector<std::string> hostile = {
    "", " ", "  ", "DOE, JANE", "O\"BRIEN", "\"", "\"\"", "5\" wide", "A\r\nB", "\r\n", "\n", "\r", "\t=1",
    "=SUM(A1)", "+1", "-12.34", "@cmd", "\xEF\xBC\x9D" "1", "\xEF\xBC\x8B" "1", "\xEF\xBC\x8D" "1",
    "\xEF\xBC\xA0" "x", "  +1", "\xC2\xA0=1", "\xE2\x80\xA8" "=1", "co", "ma130", "a1", "A-1", "123456",
    "ABCDEF", "A B", "A:B", ":", "::", "CO 45", "CO 45 ", "Payment 1", "Claim 1", "Payment 0", "AB12", "N130",
    "45", "0", "1234567890", "\xC3\x89MILE ZOLA", "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E",
    "\xF0\x9F\x99\x82", "\xC2\x85", "\xEF\xBC\xA1\xEF\xBC\x91", "A1 ", " A1", "A1\n", "'", "'=1", "<b>x</b>", ",",
    ",,", "\"\",\"", "Record,Transaction", "100.00", "-0.01", "2024-01-05", "0.00", "N/A", "A1\t"};

// Characters of texts that are near codes but mostly not.
const std::vector<std::string> nearCodePieces = {"A", "B", "Z", "0", "1", "9", "a", "z", " ", "-", ":", "'",
                                                 "\"", "=", ",", "\r", "\n", "\xC3\x84", "\xEF\xBC\xA1"};

// Builds random remittances from a seed, so a failing seed can be run again. Identifiers and dates
// are recorded as they are drawn, and checkRedaction later searches the redacted document for
// them. The texts are kept in one store, which each remittance also holds through its source. The
// order of the random calls is part of the result: adding or moving one changes what every seed
// produces.
class RemittanceGenerator {
public:
  explicit RemittanceGenerator(std::uint64_t seed) : random_(seed) {}

  Remittances remittances() {
    // The list can come out empty, which covers a document with nothing but its header.
    Remittances list(random_.below(5));
    for (Remittance& r : list) r = remittance();
    return list;
  }

  /// Every identifier and date handed out so far.
  const std::vector<std::string>& identifiers() const { return identifiers_; }

  /// A name, number or reference: often distinctive, sometimes hostile or code-shaped.
  Text identifier() { return kept(identifierText()); }

  std::string identifierText() {
    std::string text;
    switch (random_.below(10)) {
      case 0:
      case 1:
      case 2:
      // The serial number makes the text distinctive, so that finding it in the document points to
      // a leak. With an empty suffix a short one such as "ID7" is itself code-shaped, and the
      // search passes over it.
      case 3: text = "ID" + std::to_string(++serial_) + random_.pick(hostile); break;
      case 4:
      case 5:
      case 6: text = random_.pick(hostile); break;
      case 7:
      case 8: text = nearCode(); break;
      default: text = codeShaped(); break;
    }
    // Recorded before maybeEmpty may drop the text. That does no harm: a text that reached no
    // field is simply not found.
    identifiers_.push_back(text);
    return text;
  }

  Text date() { return kept(dateText()); }

  std::string dateText() {
    // A missing date is not recorded, as there would be nothing to search for.
    if (random_.percent(15)) return {};
    auto twoDigits = [](std::int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    // Days stop at 28 so that any month gives a valid date; months and days are padded, 5 becoming
    // "05".
    std::string text = std::to_string(random_.between(1900, 2099)) + "-" + twoDigits(random_.between(1, 12)) + "-" +
                       twoDigits(random_.between(1, 28));
    identifiers_.push_back(text);
    return text;
  }

  DateList dates() {
    static const std::vector<Text> qualifiers = {"232", "233", "472", "150", "151", "036", "", "ZZZZZZ"};
    DateList list;
    for (std::size_t n = random_.below(4); n > 0; --n) {
      const Text value = date();
      // Skipping empty dates means a list can end up shorter than the number drawn.
      if (!value.empty()) list.set(random_.pick(qualifiers), value);
    }
    return list;
  }

  /// The store that keeps the generated texts, as a file's store keeps a parsed file's.
  const std::shared_ptr<TextStore>& store() const { return store_; }

private:
  // One to five capitals or digits, the very shape isCode accepts.
  std::string codeShaped() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (std::size_t n = 1 + random_.below(5); n > 0; --n) text.push_back(alphabet[random_.below(alphabet.size())]);
    return text;
  }

  // Up to seven pieces, possibly none. Some results are codes by chance, so callers cannot assume
  // the text is to be dropped.
  std::string nearCode() {
    std::string text;
    for (std::size_t n = random_.below(8); n > 0; --n) text += random_.pick(nearCodePieces);
    return text;
  }

  /// A code element: mostly code-shaped, often not.
  Text code() { return kept(codeText()); }

  // Of 20 draws, 9 are codes, 6 hostile texts and 5 near codes, so that both keeping and dropping
  // an element are exercised often.
  std::string codeText() {
    switch (random_.below(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: return codeShaped();
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14: return random_.pick(hostile);
      default: return nearCode();
    }
  }

  /// Codes the model never leaves empty: adjustment reasons, modifiers, provider adjustment reasons.
  Text nonEmptyCode() { return kept(nonEmptyCodeText()); }

  std::string nonEmptyCodeText() {
    std::string text = codeText();
    return text.empty() ? "X" : text;
  }

  /// Amounts that enter the payment sums: at most 11 digits of cents.
  std::int64_t summed() {
    // A remittance has at most four claims and three provider adjustments, so with the payment its
    // amounts add up to less than 10^12 cents, far inside 64 bits.
    constexpr std::int64_t largest = 99'999'999'999;
    static const std::vector<std::int64_t> edges = {0, 1, -1, 100, -100, largest, -largest};
    return random_.percent(25) ? random_.pick(edges) : random_.between(-largest, largest);
  }

  /// Amounts that no sum includes: any 64-bit value.
  std::int64_t unsummed() {
    // The minimum has no positive counterpart in 64 bits, so negating it to print the digits would
    // overflow. These values must stay out of anything that is added up.
    static const std::vector<std::int64_t> extremes = {std::numeric_limits<std::int64_t>::min(),
                                                       std::numeric_limits<std::int64_t>::min() + 1,
                                                       std::numeric_limits<std::int64_t>::max()};
    return random_.percent(15) ? random_.pick(extremes) : summed();
  }

  // The argument is drawn before this decides, so the random sequence advances by an identifier
  // either way.
  Text maybeEmpty(Text text) { return random_.percent(20) ? Text() : text; }

  Text kept(std::string_view text) { return store_->keep(text); }

  Adjustment adjustmentOf() {
    Adjustment a;
    a.group = code();
    a.code = nonEmptyCode();
    // Free to take extreme values, unlike the amounts of provider adjustments, which enter the
    // payment's balance.
    a.cents = unsummed();
    return a;
  }

  List<Text> remarks() {
    List<Text> list;
    list.resize(random_.below(3));
    for (Text& remark : list) remark = code();
    return list;
  }

  Service service() {
    Service s;
    s.qualifier = code();
    s.procedure = random_.percent(10) ? Text() : code();
    s.modifiers().resize(random_.below(5));
    for (Text& modifier : s.modifiers()) modifier = nonEmptyCode();
    s.billed = unsummed();
    s.paid = unsummed();
    s.revenueCode() = code();
    // An identifier although it sits among codes: withOtherIdentifiers replaces it, so the
    // redacted document may not show it even when it is code-shaped.
    s.originalProcedure() = identifier();
    s.dates() = dates();
    s.reference() = identifier();
    s.adjustments.resize(random_.below(4));
    for (Adjustment& a : s.adjustments) a = adjustmentOf();
    s.remarks() = remarks();
    return s;
  }

  Claim claimOf() {
    Claim c;
    c.control = maybeEmpty(identifier());
    c.status = code();
    c.payerControl() = identifier();
    c.billed = unsummed();
    // Drawn from the bounded amounts because claim payments are summed per remittance, while the
    // billed amount above is not.
    c.paid = summed();
    // Left unset in a quarter of the claims, so an absent amount is covered as well as a zero one.
    if (!random_.percent(25)) c.patientResponsibility() = summed();
    c.filingCode() = code();
    c.facilityCode() = code();
    c.frequencyCode() = code();
    c.diagnosisGroup() = code();
    c.patient() = maybeEmpty(identifier());
    c.memberID() = maybeEmpty(identifier());
    c.subscriber() = maybeEmpty(identifier());
    c.subscriberID() = maybeEmpty(identifier());
    c.policyID() = maybeEmpty(identifier());
    c.dates() = dates();
    if (random_.percent(50)) c.allowed() = unsummed();
    c.services.resize(random_.below(4));
    for (Service& s : c.services) s = service();
    c.adjustments.resize(random_.below(4));
    for (Adjustment& a : c.adjustments) a = adjustmentOf();
    c.remarks() = remarks();
    return c;
  }

  Remittance remittance() {
    Remittance r;
    // Ties the store to the remittance whose texts it keeps.
    r.source = store_;
    r.control = identifier();
    r.trace = maybeEmpty(identifier());
    r.traceOriginator() = identifier();
    r.payer = identifier();
    r.payee() = identifier();
    r.payeeID() = identifier();
    // Repeats the payer and payee given above and adds one more identifier, so names exist in two
    // places of the model.
    r.parties() = {Party{"PR", r.payer, "XV", identifier()}, Party{"PE", r.payee(), "XX", r.payeeID()}};
    r.paymentDate = date();
    r.dates() = dates();
    r.payment = summed();
    r.claims.resize(random_.below(5));
    for (Claim& c : r.claims) c = claimOf();
    r.providerAdjustments.resize(random_.below(4));
    for (ProviderAdjustment& p : r.providerAdjustments) {
      p.provider() = identifier();
      p.fiscalDate() = date();
      p.reason = nonEmptyCode();
      p.reference = maybeEmpty(identifier());
      p.cents = summed();
    }
    return r;
  }

  Random random_;
  // Starts without any file text; what it holds comes from kept().
  std::shared_ptr<TextStore> store_ = std::make_shared<TextStore>(std::string());
  std::vector<std::string> identifiers_;
  int serial_ = 0;
};

/// The same remittances with every name, identifier, reference and date
/// taken from `fresh`: codes, amounts and the shape stay.
Remittances withOtherIdentifiers(Remittances list, RemittanceGenerator& fresh,
                                 bool blank) {
  // With blank set nothing is drawn from the generator, so the result depends on the list alone.
  // The list is a copy, and the caller's remittances stay as they were.
  auto text = [&](Text& field) { field = blank ? Text() : fresh.identifier(); };
  auto dates = [&](DateList& field) { field = blank ? DateList() : fresh.dates(); };
  for (Remittance& r : list) {
    for (Text* field : {&r.control, &r.trace, &r.traceOriginator(), &r.payer, &r.payee(), &r.payeeID()}) text(*field);
    // Dropped in both modes instead of being redrawn, so the redacted document must not depend on
    // parties at all, not even on how many there are.
    r.parties().clear();
    text(r.paymentDate);
    dates(r.dates());
    for (Claim& c : r.claims) {
      for (Text* field : {&c.control, &c.payerControl(), &c.patient(), &c.memberID(), &c.subscriber(),
                                 &c.subscriberID(), &c.policyID()}) {
        text(*field);
      }
      // The number of dates may change too, which shows that redaction does not reveal how many
      // there were.
      dates(c.dates());
      for (Service& s : c.services) {
        text(s.originalProcedure());
        text(s.reference());
        dates(s.dates());
      }
    }
    for (ProviderAdjustment& p : r.providerAdjustments) {
      // The reason is left alone here because it is a code and is expected to stay visible.
      text(p.provider());
      text(p.fiscalDate());
      text(p.reference);
    }
  }
  return list;
}

// The number of data rows a document must have, without the header. A payment with one claim that
// has two adjustments and one service with one remark gives 1 + 1 + 2 + 1 + 1 = 6.
std::size_t rowCount(const Remittances& list) {
  std::size_t count = 0;
  for (const Remittance& r : list) {
    count += 1 + r.claims.size() + r.providerAdjustments.size();
    for (const Claim& c : r.claims) {
      count += c.adjustments.size() + c.remarks().size() + c.services.size();
      for (const Service& s : c.services) count += s.adjustments.size() + s.remarks().size();
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// The checks.

bool isCode(const std::string& text) {
  // Static, so the pattern is compiled once for the many calls. regex_match has to cover the whole
  // text, so "A1 " and the empty text are not codes.
  static const std::regex shape("[A-Z0-9]{1,5}");
  return std::regex_match(text, shape);
}

std::vector<std::string> split(const std::string& text, char separator) {
  // Starts with one empty part, so an empty text gives one part and "A::B" gives "A", "" and "B".
  // Keeping empty parts is what lets a dropped element hold its place.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

/// Every part is a code or empty; where the full text has as many parts (no
/// separator hid inside an element), each part is the full one when that
/// is a code, and empty otherwise.
void expectCodes(const std::vector<std::string>& parts, const std::vector<std::string>& fullParts, const char* what) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i].empty() || isCode(parts[i])) << what << " part " << i << " [" << parts[i] << "]";
    // A hostile element such as "A:B" adds a separator to the full text, and the parts no longer
    // line up. Then just the shape of the redacted parts can be checked.
    if (parts.size() == fullParts.size()) {
      EXPECT_EQ(parts[i], isCode(fullParts[i]) ? fullParts[i] : std::string())
          << what << " part " << i << " of full [" << fullParts[i] << "]";
    }
  }
}

/// Parses one document, checking what both documents share; empty on failure.
std::vector<Record> dataRecords(const std::string& document, const char* which) {
  if (document.compare(0, byteOrderMark.size(), byteOrderMark) != 0) {
    ADD_FAILURE() << which << " does not start with the byte order mark";
    return {};
  }
  auto read = readCsv(std::string_view(document).substr(byteOrderMark.size()));
  if (const auto* problem = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << which << ": " << *problem;
    return {};
  }
  std::vector<Record> records = std::get<std::vector<Record>>(std::move(read));
  // The header must be recognized before it is removed below, or a data record would be lost
  // unseen.
  if (records.empty() || records[0].fields != header || records[0].allQuoted) {
    ADD_FAILURE() << which << ": the first line is not the unquoted header";
    return {};
  }
  records.erase(records.begin());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    // Checking the field count here lets the callers index fields by Column without further tests.
    if (r.fields.size() != columnCount || !r.allQuoted || !r.fields[description].empty()) {
      ADD_FAILURE() << which << " line " << i + 2 << ": not 17 quoted fields ending with an empty Description";
      return {};
    }
  }
  return records;
}

/// The first line where two documents differ, both versions; "" when equal.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t start = 0;
  for (;;) {
    // Cuts at each CR LF, also at one inside a quoted field, so the message may show a piece of a
    // record. That is enough to locate a difference without printing two whole documents.
    const std::size_t endA = a.find("\r\n", start);
    const std::size_t endB = b.find("\r\n", start);
    const std::string lineA = a.substr(start, endA == std::string::npos ? std::string::npos : endA - start);
    const std::string lineB = b.substr(start, endB == std::string::npos ? std::string::npos : endB - start);
    if (lineA != lineB) return "[" + lineA + "] against [" + lineB + "]";
    if (endA == std::string::npos || endB == std::string::npos) return "";
    start = endA + 2;
  }
}

// Renders the list in full and redacted, compares the two row by row, and then renders it again
// with other identifiers to show that the bytes stay the same. A failed ASSERT leaves this
// function alone, so the caller has to look at HasFailure itself.
void checkRedaction(const Remittances& remittances, const std::vector<std::string>& identifiers,
                    RemittanceGenerator& fresh) {
  const std::string fullText = ERAReport::csv(remittances, false);
  const std::string redactedText = ERAReport::csv(remittances, true);
  const std::vector<Record> full = dataRecords(fullText, "full");
  const std::vector<Record> redacted = dataRecords(redactedText, "redacted");
  // dataRecords reports a problem without stopping and returns no records, so this has to come
  // before any row is indexed.
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_EQ(full.size(), rowCount(remittances));
  // Rows are compared by index from here on, which needs equal counts: redaction may empty cells
  // but not drop or merge rows.
  ASSERT_EQ(redacted.size(), full.size());

  static const std::set<std::string> kinds = {"Payment", "Claim", "CARC", "RARC", "Service", "Provider adjustment"};
  std::size_t payment = 0;
  // Both positions are recounted from the order of the rows, which relies on each payment and
  // claim row preceding the rows that belong to it.
  std::size_t claimNumber = 0;
  for (std::size_t line = 0; line < redacted.size(); ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 2));
    const std::vector<std::string>& f = full[line].fields;
    const std::vector<std::string>& r = redacted[line].fields;
    ASSERT_EQ(r[kind], f[kind]);
    ASSERT_TRUE(kinds.count(r[kind])) << r[kind];
    // Amounts are compared as text, so a different rendering fails as well as a different value.
    for (std::size_t column = billed; column <= variance; ++column) EXPECT_EQ(r[column], f[column]) << header[column];
    // Names, member and policy numbers and dates have to be empty and not masked, so that not even
    // their presence shows.
    for (std::size_t column = patient; column <= date; ++column) EXPECT_EQ(r[column], "") << header[column];

    const std::string& k = r[kind];
    if (k == "Payment") {
      ++payment;
      // Claims are numbered within their payment, so the first claim of the second payment is
      // "Claim 1" again.
      claimNumber = 0;
    } else if (k == "Claim") {
      ++claimNumber;
    }
    EXPECT_EQ(r[transaction], "Payment " + std::to_string(payment));
    // Adjustment, remark and service rows all belong to the claim counted last, whichever level
    // they come from.
    const bool ofAClaim = k != "Payment" && k != "Provider adjustment";
    EXPECT_EQ(r[claim], ofAClaim ? "Claim " + std::to_string(claimNumber) : std::string());

    if (k == "Claim") {
      expectCodes({r[status]}, {f[status]}, "status");
    } else {
      EXPECT_EQ(r[status], "");
    }
    if (k == "Service" || k == "CARC" || k == "RARC") {
      // The service is written as parts joined by colons, and each part is judged separately: one
      // bad modifier is emptied while its neighbours stay. An empty cell splits into one empty
      // part, which passes.
      expectCodes(split(r[detail], ':'), split(f[detail], ':'), "service");
    } else {
      EXPECT_EQ(r[detail], "");
    }
    if (k == "CARC") {
      // The space between group and reason must survive even if one of them is emptied, or a lone
      // code could be taken for the other. With the group dropped, " 45" still has two parts.
      EXPECT_EQ(split(r[reason], ' ').size(), 2u) << "[" << r[reason] << "]";
      expectCodes(split(r[reason], ' '), split(f[reason], ' '), "adjustment");
    } else if (k == "RARC" || k == "Provider adjustment") {
      expectCodes({r[reason]}, {f[reason]}, "reason");
    } else {
      EXPECT_EQ(r[reason], "");
    }
  }

  // Nothing of the redacted document depends on an identifier: other
  // identifiers, or none at all, give the same bytes.
  const std::string identifierFree = ERAReport::csv(withOtherIdentifiers(remittances, fresh, true), true);
  // Comparing whole documents also catches indirect traces of an identifier, such as a changed
  // length, order or row count.
  EXPECT_EQ(firstDifference(redactedText, identifierFree), "") << "with every identifier empty";
  EXPECT_EQ(firstDifference(redactedText, ERAReport::csv(withOtherIdentifiers(remittances, fresh, false), true)), "")
      << "with other identifiers";

  // And so no identifier shows, unless the identifier-free document holds
  // the same text anyway (a code, an amount, a label, the header).
  for (const std::string& id : identifiers) {
    // Texts such as "Claim 1" or "0.00" occur in the document without any identifier, so finding
    // them proves nothing.
    if (id.empty() || isCode(id) || identifierFree.find(id) != std::string::npos) continue;
    EXPECT_EQ(redactedText.find(id), std::string::npos) << "identifier [" << id << "] is in the redacted document";
  }
}

TEST(RedactionProperty, RedactedDocumentKeepsOnlyPositionsCodesAndAmounts) {
  constexpr std::uint64_t cases = 400;
  std::size_t rows = 0;
  // These two counts guard the test itself: if most identifiers were skipped, the search for them
  // would pass without having looked at much.
  std::size_t skippedIdentifiers = 0;
  std::size_t checkedIdentifiers = 0;
  for (std::uint64_t seed = 1; seed <= cases; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RemittanceGenerator generator(seed);
    const Remittances remittances = generator.remittances();
    // The offset keeps these seeds apart from the 1 to 400 used above, so the replacements come
    // from another sequence than the originals.
    RemittanceGenerator fresh(seed + 0x5EED0000);
    checkRedaction(remittances, generator.identifiers(), fresh);
    if (::testing::Test::HasFailure()) break;  // one input is enough to debug
    rows += rowCount(remittances);
    const std::string identifierFree =
        ERAReport::csv(withOtherIdentifiers(remittances, fresh, true), true);
    for (const std::string& id : generator.identifiers()) {
      // Has to stay the same condition as the one in checkRedaction, or the counts would no longer
      // describe what was searched.
      const bool skipped = id.empty() || isCode(id) || identifierFree.find(id) != std::string::npos;
      (skipped ? skippedIdentifiers : checkedIdentifiers) += 1;
    }
  }
  // The generator must reach far: many rows, and most identifiers checked.
  if (::testing::Test::HasFailure()) return;
  ::testing::Test::RecordProperty("rows", static_cast<int>(rows));
  ::testing::Test::RecordProperty("identifiersChecked", static_cast<int>(checkedIdentifiers));
  // On average more than 20 rows per seed, or more than 8000 over the 400 seeds.
  EXPECT_GT(rows, 20 * cases);
  // More than three identifiers searched for each one passed over.
  EXPECT_GT(checkedIdentifiers, 3 * skippedIdentifiers);
}

}  // namespace
