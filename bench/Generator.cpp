/*
 * Writes synthetic 835 remittance text of about a requested size and tallies what it puts in, so
 * that a parse can be checked against the tallies. generate() hands the options to an
 * InterchangeWriter, whose run() picks one of three paths: a table shape, a shape that repeats one
 * small piece, or realistic payments drawn from a seeded random source. Each path appends to
 * result_.text, mostly through Writer objects that count segments for SE. The functions at the end
 * translate between shapes and their names, descriptions and segments, and look in the table
 * first.
 */
#include "bench/Generator.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "bench/Random.h"

namespace ERAGenerator {
namespace {

struct Procedure {
  std::string_view code;
  std::int64_t fee;  // cents for one unit
};

// Fees are in cents, so 12500 is 125.00. makeClaim multiplies the fee by the units and may add a
// few steps of 2.50 to get the billed amount.
constexpr std::array<Procedure, 16> procedures{{
    {"99213", 12500}, {"99214", 18500}, {"99203", 16000}, {"99204", 24500},
    {"97110", 9500},  {"97140", 8500},  {"36415", 1500},  {"80053", 4500},
    {"85025", 3200},  {"71046", 11000}, {"93000", 6500},  {"J3420", 2500},
    {"90471", 3000},  {"90686", 4200},  {"G0439", 17500}, {"99396", 21000},
}};
constexpr std::array<std::string_view, 10> modifiers{"25", "59", "GT", "95", "LT",
                                                     "RT", "26", "TC", "XU", "GP"};
constexpr std::array<std::string_view, 16> firstNames{
    "JANE",  "JOHN",  "MARIA", "OMAR",  "LENA",  "TOBIAS", "PRIYA", "HUGO",
    "ASTRID", "KOFI", "MEI",   "DIEGO", "NORA",  "ELIAS",  "SANNA", "RAFAEL"};
constexpr std::array<std::string_view, 16> lastNames{
    "SAMPLE",  "EXAMPLE", "QUILLON", "FERNWICK", "ALDERTON", "BRACKEN", "CORVALE", "DUNMORE",
    "ELSWORTH", "FARRIER", "GLENHOLM", "HARTLEY", "IVERSEN", "JESSOP", "KELBY",   "LINDQVIST"};
// The empty entry makes some patients come out without a middle initial; the element is still
// written, but empty, so the ones after it keep their positions.
constexpr std::array<std::string_view, 4> middleInitials{"A", "Q", "M", ""};
constexpr std::array<std::string_view, 6> payers{
    "EXAMPLE HEALTH PLAN",  "SAMPLE MUTUAL INSURANCE", "NORTHWIND BENEFITS",
    "HARBOR STATE MEDICAID", "BLUE FERN ASSURANCE",    "QUILLFEN TEST PAYER"};
constexpr std::array<std::string_view, 4> payees{
    "FERNWICK FAMILY CLINIC", "ALDERTON PHYSICAL THERAPY", "BRACKEN MEDICAL GROUP",
    "CORVALE PEDIATRICS"};
constexpr std::array<std::string_view, 6> remarkCodes{"N130", "M15", "N381", "MA130", "N59", "M80"};
constexpr std::array<std::string_view, 7> filingCodes{"12", "13", "CI", "HM", "MB", "MC", "BL"};
constexpr std::array<std::string_view, 3> denialReasons{"50", "97", "16"};
constexpr std::array<std::int64_t, 5> copays{1000, 1500, 2000, 2500, 4000};
// writeClaim cycles through these by index modulo the array size, so the sixth triple of the long
// CAS segment has the first reason again.
constexpr std::array<std::string_view, 5> tripleReasons{"45", "253", "23", "97", "94"};

// The sum of a transaction's claim payments stays well below the nine digits
// an amount may have before the point.
constexpr std::int64_t maximumTransactionPaid = 90'000'000'000;

// Room for ST, BPR and SE, which are written after the claims are known.
constexpr std::size_t envelopeReserve = 160;
// Added to the envelope reserve when a transaction set may get a PLB segment, since that segment
// is written only after the claims have used up their room.
constexpr std::size_t providerAdjustmentReserve = 96;
// A transaction set smaller than this gets only ST, BPR, TRN and SE.
constexpr std::size_t fullTransactionMinimum = 640;

// Where the repeated piece of a table shape stands.
enum class Level { header, claim, service, afterClaims, bareSets, groups, interchanges };

/// One shape of the table: a segment in its shortest form (without its
/// terminator) that has an effect where it stands, or the shortest form at
/// all where it has none. Amounts are 0, so every payment balances.
struct TableShape {
  Shape shape;
  std::string_view name;
  Level level;
  std::string_view segment;
};

// The least transaction set the parser accepts.
constexpr std::string_view leastSet[] = {"ST*835*1", "BPR**0", "SE*3*1"};

// tableShape() searches by the shape column, so the order of the rows is free. The last three rows
// have no segment because runTable repeats whole transaction sets for them. In the distinct-dates
// row the N is a placeholder: runTable builds those segments itself with a running number in that
// place.
constexpr std::array<TableShape, 44> table{{
    {Shape::headerTRN, "header-trn", Level::header, "TRN"},
    {Shape::headerN1, "header-n1", Level::header, "N1"},
    {Shape::headerLX, "header-lx", Level::header, "LX"},
    {Shape::headerNM1, "header-nm1", Level::header, "NM1"},
    {Shape::headerLQ, "header-lq", Level::header, "LQ"},
    {Shape::headerDTM, "header-dtm", Level::header, "DTM*A*20240101"},
    {Shape::headerREF, "header-ref", Level::header, "REF"},
    {Shape::headerAMT, "header-amt", Level::header, "AMT"},
    {Shape::headerCLP, "header-clp", Level::header, "CLP***0*0"},
    {Shape::headerPLB, "header-plb", Level::header, "PLB***A*0"},
    {Shape::headerOther, "header-other", Level::header, "N3"},
    {Shape::claimTRN, "claim-trn", Level::claim, "TRN"},
    {Shape::claimN1, "claim-n1", Level::claim, "N1"},
    {Shape::claimNM1, "claim-nm1", Level::claim, "NM1*QC"},
    {Shape::claimSVC, "claim-svc", Level::claim, "SVC**0*0"},
    {Shape::claimCAS, "claim-cas", Level::claim, "CAS*A*B*0"},
    {Shape::claimLQ, "claim-lq", Level::claim, "LQ*HE*A"},
    {Shape::claimDTM, "claim-dtm", Level::claim, "DTM*A*20240101"},
    {Shape::claimREF, "claim-ref", Level::claim, "REF*IG*A"},
    {Shape::claimAMT, "claim-amt", Level::claim, "AMT*B6*0"},
    {Shape::claimOther, "claim-other", Level::claim, "N3"},
    {Shape::serviceTRN, "service-trn", Level::service, "TRN"},
    {Shape::serviceN1, "service-n1", Level::service, "N1"},
    {Shape::serviceNM1, "service-nm1", Level::service, "NM1*QC"},
    {Shape::serviceCAS, "service-cas", Level::service, "CAS*A*B*0"},
    {Shape::serviceLQ, "service-lq", Level::service, "LQ*HE*A"},
    {Shape::serviceDTM, "service-dtm", Level::service, "DTM*A*20240101"},
    {Shape::serviceREF, "service-ref", Level::service, "REF*6R*A"},
    {Shape::serviceAMT, "service-amt", Level::service, "AMT*B6*0"},
    {Shape::serviceOther, "service-other", Level::service, "N3"},
    {Shape::afterTRN, "after-trn", Level::afterClaims, "TRN"},
    {Shape::afterN1, "after-n1", Level::afterClaims, "N1"},
    {Shape::afterLX, "after-lx", Level::afterClaims, "LX"},
    {Shape::afterNM1, "after-nm1", Level::afterClaims, "NM1"},
    {Shape::afterLQ, "after-lq", Level::afterClaims, "LQ"},
    {Shape::afterDTM, "after-dtm", Level::afterClaims, "DTM*A*20240101"},
    {Shape::afterREF, "after-ref", Level::afterClaims, "REF"},
    {Shape::afterAMT, "after-amt", Level::afterClaims, "AMT"},
    {Shape::afterPLB, "after-plb", Level::afterClaims, "PLB***A*0"},
    {Shape::afterOther, "after-other", Level::afterClaims, "N3"},
    {Shape::distinctDates, "distinct-dates", Level::header, "DTM*N*20240101"},
    {Shape::bareSets, "bare-sets", Level::bareSets, ""},
    {Shape::groups, "groups", Level::groups, ""},
    {Shape::interchanges, "interchanges", Level::interchanges, ""},
}};

// A null result means that the shape is not in the table. run() uses that to choose the writing
// path, and the name and description functions use it to fall back to their own lists.
const TableShape* tableShape(Shape shape) {
  for (const TableShape& row : table)
    if (row.shape == shape) return &row;
  return nullptr;
}

// Days since 1970-01-01 to the civil date and back (proleptic Gregorian).
struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The shift moves day 0 to 0000-03-01, so a leap day falls at the end of a counted year, and the
// 400-year era of 146097 days repeats exactly. For 19723, z becomes 739191, era 5, doe 8706, yoe
// 23 and doy 306. Then mp is 10, which gives day 1 and month 1, and the year is 23 + 2000 + 1 =
// 2024.
Date civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March here, so mp 0 to 9 stand for March to December, and 10 and 11
  // for January and February of the next calendar year. That is why the year below gets one more
  // for those two months.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

constexpr std::int64_t firstOf2024 = 19723;  // 2024-01-01

// Digits are produced from the last to the first, so they fill the buffer from its end; 24 bytes
// hold the 20 digits a 64-bit value can have. The width is a minimum: 7 at width 4 gives 0007,
// while 12345 at width 4 stays 12345.
void appendUnsigned(std::string& out, std::uint64_t value, std::size_t width = 1) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* p = end;
  // The loop tests at its end so that zero still yields one digit.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (auto digits = static_cast<std::size_t>(end - p); digits < width; ++digits) out.push_back('0');
  out.append(p, static_cast<std::size_t>(end - p));
}

/// Writes cents the way payers do: no trailing zeros after the point (125,
/// 125.5, 125.05).
void appendAmount(std::string& out, std::int64_t cents) {
  // The sign is written apart from the digits because the whole part of a small negative amount is
  // 0 and would lose it: -5 cents becomes -0.05.
  if (cents < 0) out.push_back('-');
  const auto magnitude = static_cast<std::uint64_t>(cents < 0 ? -cents : cents);
  appendUnsigned(out, magnitude / 100);
  const auto fraction = static_cast<unsigned>(magnitude % 100);
  if (fraction == 0) return;
  out.push_back('.');
  // The tens digit is written even when it is 0. For 12505 cents the fraction is 5, and without
  // that 0 the amount would read 125.5 instead of 125.05.
  out.push_back(static_cast<char>('0' + fraction / 10));
  if (fraction % 10 != 0) out.push_back(static_cast<char>('0' + fraction % 10));
}

void appendDate(std::string& out, std::int64_t days) {
  const Date d = civilFromDays(days);
  appendUnsigned(out, static_cast<std::uint64_t>(d.year), 4);
  appendUnsigned(out, d.month, 2);
  appendUnsigned(out, d.day, 2);
}

/// Appends segments to one buffer and counts them, for SE01.
class Writer {
public:
  // Several writers may append to the same string, but each counts just the segments begun through
  // it or reported to countWritten. A segment is started with segment(), filled by the element
  // methods, which put the separator in front of their value, and closed with end().
  Writer(std::string& out, bool lineBreaks) : out_(out), lineBreaks_(lineBreaks) {}

  Writer& segment(std::string_view id) {
    out_.append(id);
    ++count_;
    return *this;
  }
  Writer& text(std::string_view value) {
    out_.push_back('*');
    out_.append(value);
    return *this;
  }
  // Writes n separators and no values. In the middle of a segment that skips n elements; at the
  // end it leaves trailing separators.
  Writer& empty(std::size_t n = 1) {
    out_.append(n, '*');
    return *this;
  }
  Writer& amount(std::int64_t cents) {
    out_.push_back('*');
    appendAmount(out_, cents);
    return *this;
  }
  Writer& number(std::uint64_t value, std::size_t width = 1) {
    out_.push_back('*');
    appendUnsigned(out_, value, width);
    return *this;
  }
  Writer& date(std::int64_t days) {
    out_.push_back('*');
    appendDate(out_, days);
    return *this;
  }
  void end() {
    out_.push_back('~');
    if (lineBreaks_) out_.push_back('\n');
  }

  /// Counts segments that another writer put into a buffer appended here.
  void countWritten(std::size_t n) { count_ += n; }

  std::size_t count() const { return count_; }
  std::string& buffer() { return out_; }

private:
  std::string& out_;
  bool lineBreaks_;
  std::size_t count_ = 0;
};

// All amounts are cents and balance within the line: billed = contractual + deductible +
// coinsurance + paid. They are kept without a sign here; writeClaim applies the sign of a reversal
// when it writes them.
struct ServiceLine {
  Procedure procedure;
  std::vector<std::string_view> modifiers;
  std::int64_t units = 1;
  std::int64_t billed = 0;
  std::int64_t allowed = 0;
  std::int64_t contractual = 0;  // CO, billed above allowed (or the whole line when denied)
  std::int64_t deductible = 0;   // PR 1
  std::int64_t coinsurance = 0;  // PR 2
  std::int64_t paid = 0;
  std::int64_t serviceDay = 0;
  bool writeUnits = true;
  bool originalProcedure = false;
  bool reference = true;
  std::string_view remark;  // "" for none
};

// The claim balances like its lines: billed equals the contractual parts, patientShare and paid
// taken together, plus one cent for each triple of a forced long CAS segment. patientShare already
// contains the copay.
struct ClaimValues {
  std::string_view status = "1";
  bool denied = false;
  std::vector<ServiceLine> lines;
  std::int64_t billed = 0;
  std::int64_t paid = 0;
  std::int64_t patientShare = 0;
  std::int64_t copay = 0;  // claim-level PR 3
  std::int64_t startDay = 0;
  std::int64_t endDay = 0;
  bool writeZeroShare = true;
};

/// What one written claim adds to the counts of `Generated`.
struct ClaimCounts {
  std::size_t services = 0;
  std::size_t adjustments = 0;
  std::size_t remarks = 0;
};

// Holds the state of one generated text. run() moves result_ out, so an object serves for one run.
// The random draws follow the order of the calls, so adding, removing or reordering a draw changes
// the text that follows it for the same seed.
class InterchangeWriter {
public:
  // At least one transaction set is written even when none is asked for. This also keeps the
  // divisions by transactions_ in run() away from zero.
  explicit InterchangeWriter(const Options& options)
      : options_(options), random_(options.seed), transactions_(std::max<std::size_t>(options.transactions, 1)) {}

  Generated run() {
    // The table is asked first, since runShape has no unit for its shapes. What is left after both
    // tests is the realistic shape.
    if (const TableShape* row = tableShape(options_.shape)) return runTable(*row);
    if (options_.shape != Shape::realistic) return runShape();
    std::string& out = result_.text;
    out.reserve(std::min(options_.size, maximumSize) + options_.patientNameLength +
                options_.casTriples * 12 + 4096);
    writeHeader();
    const std::size_t trailer = 64;
    const std::size_t start = out.size();
    // The subtraction is guarded because the sizes are unsigned: a requested size below the header
    // and trailer would otherwise wrap to a huge body. With a body of 0 the transaction sets get
    // only what they write at the least.
    const std::size_t body = options_.size > start + trailer ? options_.size - start - trailer : 0;
    for (std::size_t t = 0; t < transactions_; ++t) {
      // Each transaction set fills up to its cumulative share, so one that
      // came out short or long is evened out by the next.
      const std::size_t shareEnd = start + body / transactions_ * (t + 1) +
                                   body % transactions_ * (t + 1) / transactions_;
      // The remainder is spread so that the last share ends exactly at the body size. With a body
      // of 1000 and 3 sets the ends lie at 333, 666 and 1000 bytes after start. A set that begins
      // past its own share gets a budget of 0, not a wrapped difference.
      writeTransaction(t, shareEnd > out.size() ? shareEnd - out.size() : 0);
    }
    Writer w(out, options_.lineBreaks);
    w.segment("GE").number(transactions_).number(1).end();
    w.segment("IEA").number(1).number(interchangeControl(), 9).end();
    result_.transactions = transactions_;
    return std::move(result_);
  }

private:
  // The remainder keeps the number within the nine digits of the ISA field, and adding 1 avoids a
  // control number of 0. ISA and IEA both take it from here, so they agree.
  std::uint64_t interchangeControl() const { return 1 + options_.seed % 999'999'999; }

  // A separator goes in only once there is text before it. With ':' as the separator, WO and PCN
  // become WO:PCN, to which a caller can append digits.
  std::string composite(std::initializer_list<std::string_view> parts) const {
    std::string text;
    for (std::string_view part : parts) {
      if (!text.empty()) text.push_back(options_.componentSeparator);
      text.append(part);
    }
    return text;
  }

  // The target is a parameter because runTable also builds an ISA in a string of its own, to
  // repeat it. The control number is padded to nine digits so that the length does not vary with
  // the seed.
  void writeISA(std::string& out) const {
    // A fixed-length ISA: its separators sit at the offsets readers expect.
    out.append("ISA*00*          *00*          *ZZ*QUILLFENPAYER  *ZZ*QUILLFENCLINIC *240315*1200*^*00501*");
    appendUnsigned(out, interchangeControl(), 9);
    out.append("*0*P*");
    out.push_back(options_.componentSeparator);
    out.push_back('~');
    if (options_.lineBreaks) out.push_back('\n');
  }

  // The writer used here is local and its count is dropped, because SE counts the segments from ST
  // to SE and not the envelope around them.
  void writeHeader() {
    std::string& out = result_.text;
    writeISA(out);
    Writer w(out, options_.lineBreaks);
    w.segment("GS").text("HP").text("QUILLFENPAYER").text("QUILLFENCLINIC").text("20240315")
        .text("1200").number(1).text("X").text("005010X221A1").end();
  }

  // The claims are built in body_ before ST and BPR are written, because BPR comes first in the
  // text but holds the payment that results from the claims. budget is the number of bytes this
  // set should take; a set with the long name or long CAS segment ignores the minimum and may
  // exceed it.
  void writeTransaction(std::size_t t, std::size_t budget) {
    const bool special = t == 0 && (options_.patientNameLength > 0 || options_.casTriples > 0);
    const std::int64_t paymentDay = firstOf2024 + random_.between(30, 360);
    const std::uint64_t control = t + 1;

    body_.clear();
    Writer body(body_, options_.lineBreaks);
    std::string trace = "EFT";
    // 7919 is prime to 900,000,000, so traces stay distinct.
    appendUnsigned(trace, 100'000'000 + t * 7919 % 900'000'000, 9);
    body.segment("TRN").text("1").text(trace).text("1512345678").end();

    std::int64_t sumPaid = 0;
    std::int64_t providerAdjustments = 0;
    if (special || budget >= fullTransactionMinimum) {
      const std::string_view payer = random_.pick(payers);
      const std::string_view payee = random_.pick(payees);
      body.segment("REF").text("EV").text("QUILLFENCLINIC").end();
      body.segment("DTM").text("405").date(paymentDay - 1).end();
      body.segment("N1").text("PR").text(payer).end();
      body.segment("N3").text("100 EXAMPLE WAY").end();
      body.segment("N4").text("SPRINGFIELD").text("ST").text("99999").end();
      body.segment("PER").text("BL").text("PROVIDER SERVICES").text("TE").text("8005550100").end();
      body.segment("N1").text("PE").text(payee).text("XX").text("1234567893").end();
      body.segment("REF").text("TJ").text("987654321").end();

      const bool plb = random_.percent(30);
      const std::size_t reserve = envelopeReserve + (plb ? providerAdjustmentReserve : 0);
      std::size_t claimNumber = 0;
      // Each round draws a claim, writes it to claim_ and keeps it if it fits. The loop ends at
      // the first claim that would pass the payment limit or the budget; the counts are raised
      // only after both tests, so a dropped claim leaves no trace in them.
      while (true) {
        const bool forced = special && claimNumber == 0;
        ClaimValues values = makeClaim(paymentDay, forced);
        // A reversal (status 22) takes back an earlier payment, so it only
        // comes after enough has been paid.
        const bool reversal = !forced && !values.denied && random_.percent(3) && values.paid <= sumPaid;
        const std::int64_t sign = reversal ? -1 : 1;
        if (reversal) values.status = "22";
        if (sumPaid + sign * values.paid > maximumTransactionPaid) break;

        claim_.clear();
        Writer claim(claim_, options_.lineBreaks);
        // A new LX opens every hundredth claim: claim 0 brings LX*1 and claim 100 brings LX*2. It
        // is written into the claim's buffer, so it disappears with the claim if that does not
        // fit.
        if (claimNumber % 100 == 0) claim.segment("LX").number(claimNumber / 100 + 1).end();
        const ClaimCounts counts = writeClaim(claim, values, sign, t, claimNumber, forced);
        // The forced claim skips this test, so the long name or CAS segment asked for gets written
        // even in a small text.
        if (!forced && body_.size() + claim_.size() + reserve > budget) break;

        body_.append(claim_);
        // The body's writer did not see the segments copied from claim_, so their number is passed
        // on; otherwise SE01 would come out too low.
        body.countWritten(claim.count());
        sumPaid += sign * values.paid;
        ++result_.claims;
        result_.services += counts.services;
        result_.adjustments += counts.adjustments;
        result_.remarks += counts.remarks;
        ++claimNumber;
      }

      // From 10000 cents up, the upper bound of the write-off is at least 500. At a twentieth of
      // the claim payments at most, it leaves the payment positive. When less was paid, the
      // reserved room stays unused.
      if (plb && sumPaid >= 10'000) {
        const std::int64_t writeOff = random_.between(1, sumPaid / 20);
        const std::int64_t interest = random_.between(1, 500);
        body.segment("PLB").text("1234567893");
        body_.push_back('*');
        appendUnsigned(body_, static_cast<std::uint64_t>(civilFromDays(paymentDay).year), 4);
        body_.append("1231");
        std::string identifier = composite({"WO", "PCN"});
        appendUnsigned(identifier, t + 1, 6);
        body.text(identifier).amount(writeOff).text("L6").amount(-interest).end();
        // Interest is written negative: it raises the payment.
        providerAdjustments = writeOff - interest;
        result_.providerAdjustments += 2;
      }
    }

    const std::int64_t payment = sumPaid - providerAdjustments;
    std::string& out = result_.text;
    Writer head(out, options_.lineBreaks);
    head.segment("ST").text("835").number(control, 4).text("005010X221A1").end();
    writePayment(head, payment, paymentDay);
    out.append(body_);
    // The 1 stands for the SE segment itself, which is not written yet. The smallest set has ST
    // and BPR from head and TRN from body, so SE01 is 4.
    const std::size_t segments = head.count() + body.count() + 1;
    Writer tail(out, options_.lineBreaks);
    tail.segment("SE").number(segments).number(control, 4).end();
  }

  // Both forms put the date in the sixteenth element. In the form without payment, eleven empty
  // elements after the fourth fill the gap.
  static void writePayment(Writer& w, std::int64_t payment, std::int64_t paymentDay) {
    if (payment != 0) {
      w.segment("BPR").text("I").amount(payment).text("C").text("ACH").text("CCP").text("01")
          .text("011000015").text("DA").text("1234567890").text("1512345678").empty()
          .text("01").text("021000021").text("DA").text("9876543210").date(paymentDay).end();
    } else {
      w.segment("BPR").text("H").amount(0).text("C").text("NON").empty(11).date(paymentDay).end();
    }
  }

  /// One transaction set that repeats one small segment (or, for the REF
  /// shape, one separator) as often as the size allows, at least once.
  Generated runShape() {
    std::string& out = result_.text;
    out.reserve(std::min(options_.size, maximumSize) + 4096);
    writeHeader();
    const std::string_view terminator = options_.lineBreaks ? "~\n" : "~";
    std::string opening;  // the one claim that the repeated segments belong to
    std::string unit;
    switch (options_.shape) {
      case Shape::minimalClaims:
        unit = "CLP*C*1*1*1";
        break;
      case Shape::serviceLines:
        opening = "CLP*C*1*1*1";
        unit = composite({"SVC*HC", "1*1*1"});
        break;
      case Shape::casSegments:
        opening = "CLP*C*1*1*1";
        unit = "CAS*CO";
        for (int i = 0; i < 6; ++i) unit += "*45*1*1";
        break;
      case Shape::providerSegments:
        // The pairs cancel out, so the payment of 0 balances.
        unit = "PLB*1*20241231";
        for (int i = 0; i < 3; ++i) unit += "*WO*1*WO*-1";
        break;
      case Shape::oneCasSegment:
        opening = "CLP*C*1*1*1";
        unit = "*45*1*";
        break;
      case Shape::onePlbSegment:
        unit = "*WO*1*WO*-1";
        break;
      default:  // the realistic shape and the table have their own writers
        break;
    }
    // These shapes repeat a piece of one segment, not a segment.
    const bool oneSegment = options_.shape == Shape::oneCasSegment || options_.shape == Shape::onePlbSegment;
    if (!unit.empty() && !oneSegment) unit += terminator;
    if (!opening.empty()) opening += terminator;

    // ST, BPR, TRN, SE, GE and IEA take well under this.
    const std::size_t reserve = 400 + opening.size();
    const std::size_t room = options_.size > out.size() + reserve ? options_.size - out.size() - reserve : 0;
    // An empty unit belongs to the REF shape, where each repetition is one separator and so takes
    // one byte. The minimum of 1 applies even when the requested size leaves no room.
    const std::size_t count = std::max<std::size_t>(1, unit.empty() ? room : room / unit.size());

    const std::int64_t paymentDay = firstOf2024 + 200;
    // Each claim pays 1.00.
    const std::size_t claims = options_.shape == Shape::minimalClaims ? count : opening.empty() ? 0 : 1;
    const auto payment = static_cast<std::int64_t>(claims) * 100;
    Writer w(out, options_.lineBreaks);
    w.segment("ST").text("835").number(1, 4).text("005010X221A1").end();
    writePayment(w, payment, paymentDay);
    w.segment("TRN").text("1").text("EFT100000000").text("1512345678").end();
    if (!opening.empty()) {
      out.append(opening);
      w.countWritten(1);
    }
    if (options_.shape == Shape::referenceElements) {
      w.segment("REF").text("EV");
      out.append(count, '*');
      w.end();
    } else if (oneSegment) {
      out.append(options_.shape == Shape::oneCasSegment ? "CAS*CO" : "PLB*1*20241231");
      // Each unit starts with its own separator, so the units can be joined directly. The CAS unit
      // ends in one as well, for the empty quantity: two triples give CAS*CO*45*1**45*1*.
      for (std::size_t i = 0; i < count; ++i) out.append(unit);
      out.append(terminator);
      w.countWritten(1);
    } else {
      for (std::size_t i = 0; i < count; ++i) out.append(unit);
      w.countWritten(count);
    }
    result_.claims = claims;
    // The tallies count triples and pairs, not segments. A CAS segment of six triples adds 6, and
    // the one long PLB segment adds 2 for each unit, because a unit holds two pairs.
    switch (options_.shape) {
      case Shape::serviceLines: result_.services = count; break;
      case Shape::casSegments: result_.adjustments = 6 * count; break;
      case Shape::providerSegments: result_.providerAdjustments = 6 * count; break;
      case Shape::oneCasSegment: result_.adjustments = count; break;
      case Shape::onePlbSegment: result_.providerAdjustments = 2 * count; break;
      default: break;
    }
    // Taken before segment("SE") raises the writer's counter; the 1 added here is for SE.
    const std::size_t segments = w.count() + 1;
    w.segment("SE").number(segments).number(1, 4).end();
    w.segment("GE").number(1).number(1).end();
    w.segment("IEA").number(1).number(interchangeControl(), 9).end();
    result_.transactions = 1;
    return std::move(result_);
  }

  /// One shape of the table: its segment repeated at its level until the
  /// size is reached, at least once.
  Generated runTable(const TableShape& row) {
    std::string& out = result_.text;
    out.reserve(std::min(options_.size, maximumSize) + 4096);
    const std::string_view terminator = options_.lineBreaks ? "~\n" : "~";
    // Adds the same terminator that Writer::end() writes, so text assembled here and text from a
    // writer look alike in both line-break modes.
    auto segments = [&](std::initializer_list<std::string_view> list) {
      std::string text;
      for (std::string_view segment : list) (text += segment) += terminator;
      return text;
    };
    const std::string set = segments({leastSet[0], leastSet[1], leastSet[2]});

    // These levels repeat whole transaction sets and return before the usual header is written.
    // Groups share the one ISA and IEA around them, while each interchange carries its own.
    if (row.level == Level::bareSets || row.level == Level::groups || row.level == Level::interchanges) {
      std::string unit = set;
      std::string before;
      std::string after;
      if (row.level == Level::groups) {
        writeISA(out);
        unit = segments({"GS"}) + set + segments({"GE"});
        after = segments({"IEA"});
      } else if (row.level == Level::interchanges) {
        std::string isa;
        writeISA(isa);
        unit = isa + segments({"GS"}) + set + segments({"GE", "IEA"});
      }
      const std::size_t room = options_.size > out.size() + after.size() ? options_.size - out.size() - after.size() : 0;
      // The least set takes 23 bytes without line breaks, so a size of 1000 gives 43 bare sets, or
      // 989 bytes. Every unit holds one set, so the count is also the number of transaction sets.
      const std::size_t count = std::max<std::size_t>(1, room / unit.size());
      for (std::size_t i = 0; i < count; ++i) out.append(unit);
      out.append(after);
      result_.transactions = count;
      return std::move(result_);
    }

    writeHeader();
    std::string opening;  // what puts the repeated segment at its level
    // The claim and service used here have amounts of 0, in step with the payment of 0 written
    // below. For the last level, a PLB after the claim moves the repeated segments past the
    // claims.
    switch (row.level) {
      case Level::claim: opening = segments({"CLP***0*0"}); break;
      case Level::service: opening = segments({"CLP***0*0", "SVC**0*0"}); break;
      case Level::afterClaims: opening = segments({"CLP***0*0", "PLB***A*0"}); break;
      default: break;
    }
    const std::string unit = segments({row.segment});
    const std::size_t reserve = 400 + opening.size();
    const std::size_t room = options_.size > out.size() + reserve ? options_.size - out.size() - reserve : 0;
    std::size_t count = std::max<std::size_t>(1, room / unit.size());

    Writer w(out, options_.lineBreaks);
    w.segment("ST").text("835").number(1, 4).text("005010X221A1").end();
    writePayment(w, 0, firstOf2024 + 200);
    w.segment("TRN").text("1").text("EFT100000000").text("1512345678").end();
    out.append(opening);
    // Counting terminators gives the number of segments in the opening, which is 0, 1 or 2
    // depending on the level.
    w.countWritten(static_cast<std::size_t>(std::count(opening.begin(), opening.end(), '~')));
    if (row.shape == Shape::distinctDates) {
      // N counts up, so every DTM brings a qualifier of its own.
      const std::size_t end = out.size() + room;
      // The count from above assumed units of equal length, but these grow with their number, so
      // it starts again at 0. The next segment can be at most one byte longer than the last, as
      // DTM*10 is after DTM*9, which is why the loop condition adds 1.
      count = 0;
      std::string dtm;
      do {
        dtm = "DTM*";
        appendUnsigned(dtm, count++);
        (dtm += "*20240101") += terminator;
        out.append(dtm);
      } while (out.size() + dtm.size() + 1 <= end);
    } else {
      for (std::size_t i = 0; i < count; ++i) out.append(unit);
    }
    w.countWritten(count);

    result_.transactions = 1;
    // These first values account for the opening; the switch then adds the repeated segments. With
    // 10 repetitions, after-plb ends at 11 provider adjustments, since its opening already holds
    // one, while header-plb ends at 10.
    result_.claims = row.level == Level::header ? 0 : 1;
    result_.services = row.level == Level::service ? 1 : 0;
    result_.providerAdjustments = row.level == Level::afterClaims ? 1 : 0;
    const bool inClaim = row.level == Level::claim || row.level == Level::service;
    switch (row.shape) {
      case Shape::headerCLP: result_.claims = count; break;
      case Shape::claimSVC: result_.services = count; break;
      case Shape::claimCAS:
      case Shape::serviceCAS: result_.adjustments = count; break;
      case Shape::headerPLB:
      case Shape::afterPLB: result_.providerAdjustments += count; break;
      default:
        // An LQ segment adds to the remarks only inside a claim or service line; the header and
        // after-claims LQ rows leave the tally at 0.
        if (inClaim && row.segment.starts_with("LQ")) result_.remarks = count;
        break;
    }
    const std::size_t segmentCount = w.count() + 1;
    w.segment("SE").number(segmentCount).number(1, 4).end();
    w.segment("GE").number(1).number(1).end();
    w.segment("IEA").number(1).number(interchangeControl(), 9).end();
    return std::move(result_);
  }

  // Draws the amounts of one claim without writing anything, so the caller can turn it into a
  // reversal or stop before it is written. A forced claim is never denied.
  ClaimValues makeClaim(std::int64_t paymentDay, bool forced) {
    ClaimValues c;
    const auto roll = random_.below(100);
    c.denied = !forced && roll < 6;
    // One roll decides both values: below 6 is a denial with status 4, 6 to 13 gives status 2, and
    // the rest status 1. A forced claim that rolls below 6 is not denied and gets status 2.
    c.status = c.denied ? "4" : (roll < 14 ? "2" : "1");
    c.endDay = paymentDay - random_.between(7, 60);
    c.startDay = random_.percent(80) ? c.endDay : c.endDay - random_.between(1, 5);
    const auto lineCount = static_cast<std::size_t>(random_.between(1, 4));
    std::int64_t linePaid = 0;
    for (std::size_t i = 0; i < lineCount; ++i) {
      ServiceLine line;
      line.procedure = random_.pick(procedures);
      const auto modifierRoll = random_.below(100);
      // Of 100 possible rolls, 45 give no modifier, 35 give one, 15 give two and 5 give four. They
      // are drawn independently, so a line can repeat a modifier.
      const std::size_t modifierCount = modifierRoll < 45 ? 0U : modifierRoll < 80 ? 1U : modifierRoll < 95 ? 2U : 4U;
      for (std::size_t m = 0; m < modifierCount; ++m) line.modifiers.push_back(random_.pick(modifiers));
      line.units = random_.percent(75) ? 1 : random_.between(2, 4);
      line.writeUnits = line.units > 1 || random_.percent(60);
      line.billed = line.procedure.fee * line.units + random_.between(0, 4) * 250;
      if (c.denied) {
        line.contractual = line.billed;
        line.remark = random_.pick(remarkCodes);
      } else {
        line.allowed = line.billed * random_.between(55, 95) / 100;
        // Taking each part from what is left keeps the line balanced whatever the divisions round
        // off. With 12500 billed at 80 percent, allowed is 10000 and contractual 2500; a
        // deductible of 2000 leaves coinsurance of 1600 and 6400 paid, and the parts add up to
        // 12500.
        line.contractual = line.billed - line.allowed;
        // Capped at the allowed amount, so neither the coinsurance nor the paid amount can turn
        // negative.
        if (random_.percent(15)) line.deductible = std::min(line.allowed, random_.between(1, 40) * 500);
        if (random_.percent(40)) line.coinsurance = (line.allowed - line.deductible) / 5;
        line.paid = line.allowed - line.deductible - line.coinsurance;
        if (random_.percent(25)) line.remark = random_.pick(remarkCodes);
      }
      line.serviceDay = c.startDay + random_.between(0, c.endDay - c.startDay);
      line.originalProcedure = random_.percent(4);
      line.reference = random_.percent(70);
      c.billed += line.billed;
      linePaid += line.paid;
      c.patientShare += line.deductible + line.coinsurance;
      c.lines.push_back(std::move(line));
    }
    // The copay belongs to the claim and not to a line, so it is taken from the sum of the lines
    // and capped there. With 6400 paid on the lines and a copay of 1500, the claim pays 4900 and
    // the patient's share grows by 1500.
    if (!c.denied && random_.percent(45)) c.copay = std::min(linePaid, random_.pick(copays));
    c.paid = linePaid - c.copay;
    c.patientShare += c.copay;
    c.writeZeroShare = random_.percent(90);
    // Offsets the long CAS segment of one cent per triple that writeClaim adds at claim level, so
    // the claim still balances. No line carries this part.
    if (forced) c.billed += static_cast<std::int64_t>(options_.casTriples);
    return c;
  }

  // Writes the claim from CLP to its last service line and returns what it added, leaving it to
  // the caller to add that to the totals if the claim is kept. The order matters: segments written
  // before the first SVC belong to the claim, and those after an SVC to that line.
  ClaimCounts writeClaim(Writer& w, const ClaimValues& c, std::int64_t sign, std::size_t t,
                         std::size_t claimNumber, bool forced) {
    ClaimCounts counts;
    std::string& out = w.buffer();
    std::string control = "PCN";
    appendUnsigned(control, t + 1, 6);
    control.push_back('-');
    appendUnsigned(control, claimNumber + 1, 5);

    w.segment("CLP").text(control).text(c.status).amount(sign * c.billed).amount(sign * c.paid);
    // A share of 0 is written either as 0 or as an empty element, so both forms occur in the text.
    // Any other share is written in full.
    if (c.patientShare != 0 || c.writeZeroShare) {
      w.amount(sign * c.patientShare);
    } else {
      w.empty();
    }
    // The random part stays below ten digits of nines plus one, so it fills the ten zeros after
    // 2024 without carrying into them, and the number has 14 digits.
    w.text(random_.pick(filingCodes)).number(2024'0000'000'000ULL + random_.below(10'000'000'000ULL))
        .text("11").text("1").end();

    if (c.copay != 0) {
      w.segment("CAS").text("PR").text("3").amount(sign * c.copay).end();
      ++counts.adjustments;
    }
    if (forced && options_.casTriples > 0) {
      // One long CAS segment: each triple is one cent, added to the billed amount.
      w.segment("CAS").text("CO");
      for (std::size_t i = 0; i < options_.casTriples; ++i) {
        // The amount is one cent times the sign, and the empty element takes the place of the
        // quantity, so the next reason code starts a new triple.
        w.text(tripleReasons[i % tripleReasons.size()]).amount(sign).empty();
      }
      w.end();
      counts.adjustments += options_.casTriples;
    }

    // The last name is drawn even when the long one replaces it, because the insured's NM1 below
    // still uses it.
    const std::string_view patientLast = random_.pick(lastNames);
    const std::string_view patientFirst = random_.pick(firstNames);
    std::string member = "M";
    appendUnsigned(member, random_.below(1'000'000'000), 9);
    w.segment("NM1").text("QC").text("1");
    if (forced && options_.patientNameLength > 0) {
      out.push_back('*');
      static constexpr std::string_view pattern = "QUILLFEN LONGNAME ";
      for (std::size_t i = 0; i < options_.patientNameLength; ++i) {
        // Letters at both ends, so trimming leaves the length as asked.
        const char letter = pattern[i % pattern.size()];
        // Only the last position can need the X, since the pattern begins with a letter. A length
        // of 9 would end on the space after QUILLFEN and gives QUILLFENX instead.
        out.push_back(letter == ' ' && i + 1 == options_.patientNameLength ? 'X' : letter);
      }
    } else {
      w.text(patientLast);
    }
    w.text(patientFirst).text(random_.pick(middleInitials)).empty(2).text("MI").text(member).end();

    const bool dependent = random_.percent(35);
    w.segment("NM1").text("IL").text("1").text(patientLast)
        .text(dependent ? random_.pick(firstNames) : patientFirst).empty(3).text("MI")
        .text(dependent ? std::string_view("S") : std::string_view("M"));
    // The first letter was written just above, so the digits are copied from index 1. A dependent
    // with member M000000042 gets an insured with S000000042, and otherwise both carry the same
    // identifier.
    out.append(member, 1, std::string::npos);
    w.end();
    if (random_.percent(30)) {
      w.segment("NM1").text("82").text("1").text(random_.pick(lastNames)).text(random_.pick(firstNames))
          .empty(3).text("XX").text("1234567893").end();
    }
    // The code in this segment is not added to counts.remarks, which counts the LQ segments
    // written below.
    if (random_.percent(10)) w.segment("MOA").empty(2).text("MA01").end();

    std::string policy = "GRP";
    appendUnsigned(policy, random_.below(100'000), 5);
    w.segment("REF").text("IG").text(policy).end();
    if (random_.percent(20)) w.segment("REF").text("EA").text(control).end();
    w.segment("DTM").text("232").date(c.startDay).end();
    if (random_.percent(50)) w.segment("DTM").text("233").date(c.endDay).end();

    std::size_t lineNumber = 0;
    for (const ServiceLine& line : c.lines) {
      ++lineNumber;
      std::string procedure;
      procedure.append("HC");
      procedure.push_back(options_.componentSeparator);
      procedure.append(line.procedure.code);
      for (std::string_view modifier : line.modifiers) {
        procedure.push_back(options_.componentSeparator);
        procedure.append(modifier);
      }
      w.segment("SVC").text(procedure).amount(sign * line.billed).amount(sign * line.paid);
      // The separators hold the places of elements that are left out. If the original procedure
      // follows but the units are not written, the fifth element stays empty and the procedure
      // still lands in the sixth.
      if (line.writeUnits || line.originalProcedure) {
        w.empty();  // SVC04, the revenue code, is for institutional claims
        out.push_back('*');
        if (line.writeUnits) appendUnsigned(out, static_cast<std::uint64_t>(line.units));
      }
      if (line.originalProcedure) {
        w.text(composite({"HC", random_.pick(procedures).code})).number(static_cast<std::uint64_t>(line.units));
      }
      w.end();
      ++counts.services;

      w.segment("DTM").text("472").date(line.serviceDay).end();
      if (line.contractual != 0) {
        w.segment("CAS").text("CO").text(c.denied ? random_.pick(denialReasons) : std::string_view("45"))
            .amount(sign * line.contractual).end();
        ++counts.adjustments;
      }
      // Deductible and coinsurance share one segment but count as two adjustments. The empty
      // quantity after the first keeps the second aligned: 2000 and 1600 cents give
      // CAS*PR*1*20**2*16.
      if (line.deductible != 0 || line.coinsurance != 0) {
        w.segment("CAS").text("PR");
        if (line.deductible != 0) {
          w.text("1").amount(sign * line.deductible).empty();
          ++counts.adjustments;
        }
        if (line.coinsurance != 0) {
          w.text("2").amount(sign * line.coinsurance);
          ++counts.adjustments;
        }
        w.end();
      }
      if (line.reference) {
        std::string reference = control;
        reference.push_back('-');
        appendUnsigned(reference, lineNumber);
        w.segment("REF").text("6R").text(reference).end();
      }
      if (!c.denied) w.segment("AMT").text("B6").amount(sign * line.allowed).end();
      if (!line.remark.empty()) {
        w.segment("LQ").text("HE").text(line.remark).end();
        ++counts.remarks;
      }
    }
    return counts;
  }

  // Held by reference, so the options must outlive the writer; generate() meets this by creating
  // and running the writer within one expression.
  const Options& options_;
  Random random_;
  std::size_t transactions_;
  Generated result_;
  std::string body_;   // one transaction set after its BPR
  std::string claim_;  // one claim, kept only if it fits
};

}  // namespace

Generated generate(const Options& options) { return InterchangeWriter(options).run(); }

namespace {
// Indexed by the numeric value of the shape, so the entries must follow the order of the
// enumerators that are not in the table, starting at 0.
constexpr std::array<std::string_view, 8> shapeNames{
    "realistic",      "minimal-claims", "service-lines", "cas-segments",
    "plb-segments",   "ref-separators", "one-cas",       "one-plb"};
}  // namespace

std::string_view shapeName(Shape shape) {
  if (const TableShape* row = tableShape(shape)) return row->name;
  return shapeNames[static_cast<std::size_t>(shape)];
}

std::string_view shapeDescription(Shape shape) {
  // Sized from shapeNames and indexed in the same way, so the two lists must stay in the same
  // order.
  constexpr std::array<std::string_view, std::size(shapeNames)> first{
      "payments with claims, service lines, CAS, dates",
      "CLP*C*1*1*1~ repeated",
      "one claim, SVC*HC:1*1*1~ repeated",
      "one claim, CAS segments of six triples repeated",
      "PLB segments of six pairs repeated",
      "one REF segment of element separators",
      "one claim with one CAS segment of triples",
      "one PLB segment of pairs"};
  const TableShape* row = tableShape(shape);
  if (row == nullptr) return first[static_cast<std::size_t>(shape)];
  switch (row->level) {
    case Level::header:
      return shape == Shape::distinctDates ? "a new qualifier each, after BPR and TRN"
                                           : "after BPR and TRN, before any claim";
    case Level::claim: return "within one claim";
    case Level::service: return "within one claim's service line";
    case Level::afterClaims: return "after a claim and a PLB";
    case Level::bareSets: return "ST*835*1~BPR**0~SE*3*1~ repeated, no envelope";
    case Level::groups: return "the least set in a GS..GE of its own, in one ISA";
    case Level::interchanges: return "the least set in an ISA..IEA of its own";
  }
  return {};
}

// The result is empty both for shapes outside the table and for the three rows that repeat whole
// sets, so an empty view does not tell these apart.
std::string_view shapeSegment(Shape shape) {
  const TableShape* row = tableShape(shape);
  return row == nullptr ? std::string_view{} : row->segment;
}

// Names must match exactly, including case. The search goes through shapeName(), so table shapes
// and the others are found alike, provided they are listed in allShapes.
std::optional<Shape> shapeNamed(std::string_view name) {
  for (const Shape shape : allShapes) {
    if (shapeName(shape) == name) return shape;
  }
  return std::nullopt;
}

}  // namespace ERAGenerator
