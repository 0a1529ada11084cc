// The properties every parse keeps, for the parse targets: the model, the
// error, both CSV documents, results that outlive their text, and a heap
// bounded by the input's size.

#include "fuzz/ParseProperties.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/CountingAllocator.h"
#include "fuzz/Invariant.h"
#include "parser/ERAParser.h"
#include "parser/read/Utf8.h"
#include "report/ERAReport.h"

namespace {

using ERAFuzz::require;
using ERAFuzz::violated;

// In cents, so the limit is 999,999,999.99 on either side of zero.
constexpr std::int64_t largestAmount = 99'999'999'999;  // nine digits before the point

// checkError() compares an error's detail with these as whole strings, so a message reworded or
// added in the parser has to change here too, or the target aborts on it.
constexpr std::array<std::string_view, 14> malformedMessages{
    "Missing SE before envelope boundary.", "Invalid ST or missing SE.",
    "SE control does not match ST.",       "835 transaction is missing BPR.",
    "SE segment count does not match.",    "Missing SE.",
    "Duplicate BPR.",                      "Invalid dollar amount.",
    "Invalid quantity.",                   "SVC requires a claim.",
    "CAS requires a claim.",               "CAS requires a group code.",
    "CAS requires a reason code.",         "PLB requires a reason code.",
};

constexpr std::array<std::string_view, 6> rowKinds{"Payment", "Claim",   "CARC",
                                                   "RARC",    "Service", "Provider adjustment"};

// Compared byte for byte with the start of both documents, including the byte order mark and the
// closing CR LF.
constexpr std::string_view header =
    "\xEF\xBB\xBF"
    "Record,Transaction,Claim,Detail,Status,Patient,Member ID,Subscriber,"
    "Policy or Subscriber ID,Date,Billed USD,Paid USD,Patient USD,"
    "Adjustment USD,Variance USD,Reason,Description\r\n";

// Indexes into a Record, in the order of the header's 17 names, so columnCount comes out as 17.
// The amounts from billed to variance must stay next to each other, because checkDocuments() walks
// them as a range.
enum Column : std::size_t {
  kind, transaction, claim, detail, status, patient, member, subscriber, policy, date,
  billed, paid, patientShare, adjustment, variance, reason, description, columnCount
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Does not check its input: the caller has to make sure that it holds digits, and few enough for
// an int. isDateOrEmpty() passes at most four.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

/// Empty, or CCYY-MM-DD naming a day that exists.
bool isDateOrEmpty(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // The eight digit positions; 4 and 7 hold the dashes checked above. This has to come before
  // number(), which would turn other characters into a meaningless value.
  for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (!isDigit(text[i])) return false;
  }
  const int year = number(text.substr(0, 4));
  const int month = number(text.substr(5, 2));
  const int day = number(text.substr(8, 2));
  // The month is bounded here, before it serves as an index into the table of lengths.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // 2024-02-29 passes, as 2024 divides by 4 and not by 100, which makes the limit 28 + 1.
  // 1900-02-29 fails: 1900 divides by 100 but not by 400, so the limit stays 28.
  return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Passes the text along as the detail, so that the abort message shows the offending value.
void requireDate(std::string_view text, std::string_view where) {
  require(isDateOrEmpty(text), where, text);
}

void requireDates(const DateList& dates, std::string_view where) {
  for (const DatedText& entry : dates) requireDate(entry.date, where);
}

// Negative amounts are valid down to the same limit.
void requireAmount(std::int64_t cents, std::string_view where) {
  require(cents >= -largestAmount && cents <= largestAmount, where);
}

// Tab to CR is one run of codes that also takes in line feed, vertical tab and form feed.
bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Whole elements are trimmed; a component of a composite is not trimmed again.
void requireTrimmed(std::string_view text, std::string_view where) {
  // Looks at the two ends alone, so spaces inside a text are fine. The test for empty comes first
  // because front() and back() need a character.
  require(text.empty() || (!isASCIISpace(text.front()) && !isASCIISpace(text.back())), where, text);
}

void checkAdjustments(const List<Adjustment>& adjustments) {
  for (const Adjustment& a : adjustments) {
    require(!a.group.empty(), "an adjustment has a group code");
    require(!a.code.empty(), "an adjustment has a reason code");
    requireTrimmed(a.group, "adjustment group is trimmed");
    requireTrimmed(a.code, "adjustment code is trimmed");
    requireAmount(a.cents, "adjustment amount has at most nine digits before the point");
  }
}

void checkRemarks(const List<Text>& remarks) {
  for (const Text& remark : remarks) {
    require(!remark.empty(), "a remark is not empty");
    requireTrimmed(remark, "remark is trimmed");
  }
}

// Walks the model from remittance to claim to service and aborts at the first broken property. The
// optional amounts are checked when present; absence is no error.
void checkModel(const Remittances& remittances) {
  require(!remittances.empty(), "a successful parse returns at least one remittance");
  for (const Remittance& r : remittances) {
    require(!r.control.empty(), "ST02 of a remittance is not empty");
    // The list needs a single element type, hence the explicit views; they refer to texts that the
    // remittance holds, which outlives the loop.
    for (std::string_view text : {std::string_view(r.control), std::string_view(r.payer),
                                  std::string_view(r.payee()), std::string_view(r.payeeID()),
                                  std::string_view(r.trace), std::string_view(r.handling())}) {
      requireTrimmed(text, "remittance text is trimmed");
    }
    requireDate(r.paymentDate, "paymentDate is empty or a real date");
    requireDates(r.dates(), "a transaction date is a real date");
    if (r.group) requireDate(r.group->date, "group date is empty or a real date");
    requireAmount(r.payment, "payment has at most nine digits before the point");
    for (const Claim& c : r.claims) {
      for (std::string_view text : {std::string_view(c.control), std::string_view(c.status),
                                    std::string_view(c.patient()), std::string_view(c.memberID()),
                                    std::string_view(c.subscriber()), std::string_view(c.policyID())}) {
        requireTrimmed(text, "claim text is trimmed");
      }
      requireDates(c.dates(), "a claim date is a real date");
      requireAmount(c.billed, "claim billed has at most nine digits before the point");
      requireAmount(c.paid, "claim paid has at most nine digits before the point");
      if (c.patientResponsibility()) requireAmount(*c.patientResponsibility(), "claim patient share");
      if (c.allowed()) requireAmount(*c.allowed(), "claim allowed");
      checkAdjustments(c.adjustments);
      checkRemarks(c.remarks());
      for (const Service& s : c.services) {
        require(s.modifiers().size() <= 4, "a service has at most four modifiers");
        for (const Text& modifier : s.modifiers()) require(!modifier.empty(), "a modifier is not empty");
        requireDates(s.dates(), "a service date is a real date");
        requireAmount(s.billed, "service billed has at most nine digits before the point");
        requireAmount(s.paid, "service paid has at most nine digits before the point");
        if (s.allowed()) requireAmount(*s.allowed(), "service allowed");
        checkAdjustments(s.adjustments);
        checkRemarks(s.remarks());
      }
    }
    for (const ProviderAdjustment& p : r.providerAdjustments) {
      require(!p.reason.empty(), "a provider adjustment has a reason");
      requireDate(p.fiscalDate(), "fiscalDate is empty or a real date");
      requireAmount(p.cents, "provider adjustment has at most nine digits before the point");
    }
  }
}

void checkError(const ERAError& error) {
  const std::string message = error.message();
  switch (error.kind) {
    case ERAError::Kind::malformed: {
      // Segments count from 1, so a 0 here would mean that the error was raised without a
      // position.
      require(error.segmentNumber >= 1, "a malformed error names a segment from 1 on", message);
      bool known = false;
      for (std::string_view m : malformedMessages) known = known || error.detail == m;
      require(known, "a malformed error carries one of the fixed messages", message);
      // Segment 3 with the detail "Missing SE." has to read "Segment 3: Missing SE.".
      require(message == "Segment " + std::to_string(error.segmentNumber) + ": " + error.detail,
              "a malformed message reads Segment N: detail", message);
      break;
    }
    case ERAError::Kind::noTransactions:
      require(message == "No complete X12 835 transaction was found.", "noTransactions message", message);
      break;
    case ERAError::Kind::tooLarge:
      require(message == "An 835 file must be smaller than 32 MiB.", "tooLarge message", message);
      break;
    // Reached when the kind holds a value outside the enumerators above.
    default:
      violated("an error has one of the three kinds", message);
  }
}

using Record = std::vector<std::string>;

/// Reads the data lines of a document: every field quoted, quotes doubled
/// inside, fields separated by commas, records ended by CR LF (line breaks
/// inside quotes belong to the field).
std::vector<Record> readCSV(std::string_view document) {
  // substr() stops at the end of a shorter document, which then fails the comparison instead of
  // being read past its end.
  require(document.substr(0, header.size()) == header, "the document starts with BOM and header line");
  std::vector<Record> records;
  std::size_t p = header.size();
  while (p < document.size()) {
    Record record;
    while (true) {
      require(document[p] == '"', "every data field is quoted");
      ++p;
      std::string field;
      // Collects one field from quote to quote. For a""b" the first round takes a, sees a second
      // quote and adds a single one; the next round takes b and finds the closing quote, which
      // leaves a"b. As the search is for quotes alone, commas and line breaks in between stay in
      // the field.
      while (true) {
        const std::size_t quote = document.find('"', p);
        require(quote != std::string_view::npos, "every quoted field is closed");
        field.append(document.substr(p, quote - p));
        p = quote + 1;
        if (p < document.size() && document[p] == '"') {
          field.push_back('"');
          ++p;
          continue;
        }
        break;
      }
      record.push_back(std::move(field));
      if (p < document.size() && document[p] == ',') {
        ++p;
        continue;
      }
      // At the end of the document substr() gives an empty view, so the last record needs its CR
      // LF as well.
      require(document.substr(p, 2) == "\r\n", "a closed field is followed by a comma or CR LF");
      p += 2;
      break;
    }
    // Checked before any cell is read by its Column, here and in checkDocuments(), so those
    // indexes stay in range.
    require(record.size() == columnCount, "every data line has 17 fields");
    require(record[description].empty(), "the Description field is empty");
    records.push_back(std::move(record));
  }
  return records;
}

// One row for each remittance, claim, service, adjustment, remark and provider adjustment. A
// remittance with one claim that has one adjustment and two services, one of them with a remark,
// gives 2 + 3 + 1 = 6.
std::size_t expectedRowCount(const Remittances& remittances) {
  std::size_t rows = 0;
  for (const Remittance& r : remittances) {
    rows += 1 + r.claims.size() + r.providerAdjustments.size();
    for (const Claim& c : r.claims) {
      rows += c.adjustments.size() + c.remarks().size() + c.services.size();
      for (const Service& s : c.services) rows += s.adjustments.size() + s.remarks().size();
    }
  }
  return rows;
}

// Accepts an optional minus, at least one digit, a point and two digits. "-12.50" passes and so
// does "0.05"; ".50" is too short, "012.50" has a leading zero, and "1,234.00" fails at the comma.
bool isMoneyText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.size() < 4 || text[text.size() - 3] != '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != text.size() - 3 && !isDigit(text[i])) return false;
  }
  return text.size() == 4 || text.front() != '0';  // no leading zeros
}

// One to five characters, capital ASCII letters or digits. This is the shape a cell must have to
// stay readable in the redacted document.
bool isCode(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || isDigit(c))) return false;
  }
  return true;
}

bool isCodeOrEmpty(std::string_view text) { return text.empty() || isCode(text); }

/// A text cell a spreadsheet would run as a formula, or that starts with a
/// control character, must have been guarded with an apostrophe.
bool looksUnguarded(std::string_view cell) {
  std::size_t i = 0;
  while (i < cell.size() && cell[i] == ' ') ++i;  // leading spaces do not hide a formula
  // A guarded cell has its apostrophe in front, so it matches none of the tests below. A cell of
  // nothing but spaces has no rest and passes.
  const std::string_view rest = cell.substr(i);
  if (rest.empty()) return false;
  const char c = rest.front();
  if (c == '=' || c == '+' || c == '-' || c == '@') return true;
  // These count at the very start of the cell alone, unlike the formula signs, which are also
  // looked for behind spaces.
  if (i == 0 && (c == '\t' || c == '\r' || c == '\n')) return true;
  // Each of these sequences is three bytes long, hence the comparison of three bytes.
  for (std::string_view wide : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"}) {
    if (rest.substr(0, 3) == wide) return true;
  }
  return false;
}

// Compares the whole cell: prefix "Claim " with 2 matches "Claim 2", but not "Claim 21".
bool isNumbered(std::string_view cell, std::string_view prefix, std::size_t n) {
  return cell == std::string(prefix) + std::to_string(n);
}

// Both forms of one result, kept as the reference that checkLifetime() compares later documents
// with.
struct Documents {
  std::string full;
  std::string redacted;
};

// Renders both forms, reads them back and walks their rows in step. It returns the documents so
// that checkLifetime() can reuse them.
Documents checkDocuments(const Remittances& remittances) {
  Documents documents{ERAReport::csv(remittances, false), ERAReport::csv(remittances, true)};
  const std::string& full = documents.full;
  const std::string& redacted = documents.redacted;
  require(ERAText::isValidUTF8(full), "the full document is valid UTF-8");
  require(ERAText::isValidUTF8(redacted), "the redacted document is valid UTF-8");
  const std::vector<Record> fullRows = readCSV(full);
  const std::vector<Record> redactedRows = readCSV(redacted);
  // The loop below uses one index for both lists, so their lengths must agree first.
  require(fullRows.size() == redactedRows.size(), "the redacted document has as many lines as the full one");
  require(fullRows.size() == expectedRowCount(remittances), "one line per payment, claim, adjustment, remark and service");

  std::size_t payment = 0;      // 1-based number of the remittance being walked
  std::size_t claimNumber = 0;  // 1-based within it
  for (std::size_t i = 0; i < fullRows.size(); ++i) {
    const Record& f = fullRows[i];
    const Record& m = redactedRows[i];
    bool knownKind = false;
    for (std::string_view k : rowKinds) knownKind = knownKind || f[kind] == k;
    require(knownKind, "a line has one of the six record kinds", f[kind]);
    require(f[kind] == m[kind], "full and redacted lines have the same kind");
    for (std::size_t column = billed; column <= variance; ++column) {
      // Redaction leaves amounts alone, so each of these cells must match its counterpart exactly.
      require(f[column] == m[column], "full and redacted lines have the same amounts", f[column]);
      require(f[column].empty() || isMoneyText(f[column]), "an amount cell is money text", f[column]);
    }
    for (std::size_t column = kind; column <= reason; ++column) {
      // Amounts are left out because a negative one starts with a minus, which looksUnguarded()
      // would report.
      if (column >= billed && column <= variance) continue;
      require(!looksUnguarded(f[column]), "a text cell that could run as a formula is guarded", f[column]);
    }

    if (f[kind] == "Payment") {
      ++payment;
      // Claims are numbered within their payment, so the first claim of the second payment is
      // "Claim 1" again.
      claimNumber = 0;
      // Has to hold before the remittance is looked up by this number in the next statement.
      require(payment <= remittances.size(), "one Payment line per remittance");
      const Remittance& r = remittances[payment - 1];
      require(f[paid] == ERAReport::money(r.payment), "the Payment line shows the BPR amount");
      require(f[variance] == ERAReport::money(r.variance()), "the Payment line shows the variance");
    } else if (f[kind] == "Claim") {
      ++claimNumber;
    }
    // Rows belong to the Payment line above them, so without one there would be no number to
    // compare with.
    require(payment >= 1, "the first line is a Payment line");

    // The redacted line keeps no identifier, name, reference or date.
    require(isNumbered(m[transaction], "Payment ", payment), "redacted Transaction is Payment N", m[transaction]);
    // The kinds left over, Claim, CARC, RARC and Service, all belong to the claim counted last.
    const bool hasClaim = f[kind] != "Payment" && f[kind] != "Provider adjustment";
    if (hasClaim) {
      require(isNumbered(m[claim], "Claim ", claimNumber), "redacted Claim is Claim N", m[claim]);
    } else {
      require(m[claim].empty() && f[claim].empty(), "Payment and provider adjustment lines have no claim");
    }
    for (std::size_t column : {patient, member, subscriber, policy, date}) {
      require(m[column].empty(), "redacted names, identifiers and dates are empty", m[column]);
    }
    require(isCodeOrEmpty(m[status]), "a redacted status is a code or empty", m[status]);
    if (f[kind] == "CARC") {
      // "CO 45" splits at the first space into "CO" and "45". A second space would land in the
      // right part and fail there, since a code has no spaces.
      const std::size_t space = m[reason].find(' ');
      require(space != std::string::npos, "an adjustment reason is group, space, code", m[reason]);
      require(isCodeOrEmpty(m[reason].substr(0, space)) && isCodeOrEmpty(m[reason].substr(space + 1)),
              "a redacted adjustment reason is made of codes", m[reason]);
    } else {
      require(isCodeOrEmpty(m[reason]), "a redacted reason is a code or empty", m[reason]);
    }
    // An adjustment or remark row may belong to a claim or to a service. With an empty Detail it
    // takes the other branch; otherwise the cell must have the same form as on a Service row.
    if (f[kind] == "Service" || ((f[kind] == "CARC" || f[kind] == "RARC") && !m[detail].empty())) {
      std::string_view rest = m[detail];
      // Tests the parts between colons: "HC:99213:25" gives "HC", "99213" and "25". Without a
      // further colon, substr() takes the whole rest, which is tested before the loop ends. Empty
      // parts are allowed.
      while (true) {
        const std::size_t colon = rest.find(':');
        require(isCodeOrEmpty(rest.substr(0, colon)), "a redacted service text is made of codes", m[detail]);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    } else {
      require(m[detail].empty(), "redacted Detail is empty outside service lines", m[detail]);
    }
  }
  // The check inside the loop catches too many Payment lines; this one catches too few.
  require(payment == remittances.size(), "one Payment line per remittance");
  return documents;
}

void requireSameDocuments(const Remittances& remittances, const Documents& documents,
                          std::string_view property) {
  // The last argument tells in the abort message which of the two documents differed.
  require(ERAReport::csv(remittances, false) == documents.full, property, "full");
  require(ERAReport::csv(remittances, true) == documents.redacted, property, "redacted");
}

/// The text parsed a second time, from a copy that is gone before the result
/// is read, gives the same documents; so does a copy of that result once the
/// result itself is gone. A model that refers to its text must keep it alive.
void checkLifetime(std::string_view text, const Documents& documents) {
  // The temporary copy of the text ends with this statement.
  auto again = std::make_unique<ERAParser::Result>(ERAParser::parse(std::string(text)));
  // Points into the object that `again` owns, so it must not be used after the reset below.
  const auto* remittances = std::get_if<Remittances>(again.get());
  require(remittances != nullptr, "the same text parses again");
  requireSameDocuments(*remittances, documents, "the same text gives the same documents twice");

  const Remittances copy = *remittances;
  // Destroys the result first, so that the comparison below reads a copy with neither the text nor
  // the original result left. Under a sanitizer, a reference into either would show up as a use
  // after free.
  again.reset();
  requireSameDocuments(copy, documents, "a copy of a result gives the same documents after the result is gone");
}

void checkErrorRepeats(std::string_view text, const ERAError& error) {
  const ERAParser::Result again = ERAParser::parse(std::string(text));
  const auto* second = std::get_if<ERAError>(&again);
  // The copied text is gone by now, so the second message is built without it. For a malformed
  // error the message contains the segment number and the detail, so comparing messages covers
  // both.
  require(second != nullptr && second->kind == error.kind && second->message() == error.message(),
          "the same text fails the same way twice", error.message());
}

/// What a parse result holds on the heap stays within a fixed multiple of the
/// input's size, so that no shape of file amplifies memory.
void checkCost(std::size_t modelBytes, std::size_t inputBytes) {
  // For 1,000 bytes of input the bound is 11 * 1,000 + 65,536 = 76,536 bytes.
  const std::size_t bound = ERAFuzz::modelHeapBound(inputBytes);
  if (modelBytes <= bound) return;
  // Calls violated() directly rather than require(), so the strings are built on failure alone and
  // not on each run.
  violated("a parse result holds at most a fixed multiple of the input's size",
           std::to_string(modelBytes) + " bytes of model for " + std::to_string(inputBytes) +
               " bytes of input, bound " + std::to_string(bound));
}

}  // namespace

// Runs one input through the whole set of checks. A broken property aborts the process, so
// returning means that they held. Input that fails to parse is a normal outcome, with checks of
// its own.
void ERAFuzz::checkParse(std::string_view text) {
  try {
    // The two readings enclose the parse and nothing else, because the counter covers the whole
    // program. Their difference is what is still allocated once the parse returns; the result
    // object itself is on the stack and not counted.
    const std::size_t before = ERAFuzz::liveHeapBytes();
    const ERAParser::Result result = ERAParser::parse(text);
    const std::size_t after = ERAFuzz::liveHeapBytes();
    // The sizes are unsigned, so a parse that ends with fewer live bytes has to count as 0 instead
    // of wrapping round to a huge number.
    checkCost(after > before ? after - before : 0, text.size());
    if (const auto* error = std::get_if<ERAError>(&result)) {
      checkError(*error);
      checkErrorRepeats(text, *error);
      return;
    }
    const auto& remittances = std::get<Remittances>(result);
    checkModel(remittances);
    // The inner call comes first: its documents, made from the first result, are what the second
    // parse is measured against.
    checkLifetime(text, checkDocuments(remittances));
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next one, since std::bad_alloc derives from
    // std::exception and would be reported there as a violation.
    throw;  // let libFuzzer report running out of memory as such
  } catch (const std::exception& e) {
    violated("parse and csv throw nothing but std::bad_alloc", e.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no what() to show.
    violated("parse and csv throw nothing but std::bad_alloc");
  }
}
