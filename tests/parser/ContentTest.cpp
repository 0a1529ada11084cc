/*
 * Tests what the parser builds from the segments of an 835 payment transaction, and which error it
 * reports when a segment's content is bad. The first tests parse short texts and compare single
 * fields of the Remittance: header, parties, trace, dates and the handling of the composite
 * separator. Two tables then cover claims, service lines and adjustments: a Detail row compares
 * the whole remittance as text, and a ContentReject row expects one failure with its message and
 * segment number. Texts mostly pass through withBPR, so the numbers expected in the reject table
 * depend on the segments placed ahead of a row's own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parser/ERAParser.h"
#include "tests/parser/X12Support.h"

namespace {

using Kind = ERAError::Kind;

// Every transaction below starts with this BPR: it is segment 4, so the
// first segment of a row is segment 5.
constexpr std::string_view bpr = "BPR*I*100*C*ACH~";

// Puts the shared BPR before the given segments and lets x12::text add the envelope. Both views
// are copied into strings because the + used here joins strings, not two string_views. A test that
// needs its own BPR must call x12::text directly, since a second BPR in a transaction is rejected
// as a duplicate.
std::string withBPR(std::string_view segments) { return x12::text(std::string(bpr) + std::string(segments)); }

TEST(PaymentHeader, BprFillsTheHeaderFields) {
  // The date is the sixteenth element, so the account elements and the empty BPR11 have to stay in
  // place. Dropping one separator would move 20240315 into BPR15, and paymentDate would no longer
  // be read from it.
  const Remittance r =
      x12::parseOne(x12::text("BPR*I*1250.00*C*ACH*CCP*01*999999999*DA*123456*1512345678**01*999988880*DA*98765*"
                              "20240315~"));
  EXPECT_EQ(r.handling(), "I");
  // Amounts are held as whole cents: 1250.00 becomes 125000.
  EXPECT_EQ(r.payment, 125000);
  EXPECT_EQ(r.paymentDirection(), "C");
  EXPECT_EQ(r.paymentMethod(), "ACH");
  EXPECT_EQ(r.paymentFormat(), "CCP");
  EXPECT_EQ(r.paymentDate, "2024-03-15");
}

// A payment date that can't be used leaves the field empty and doesn't fail the parse. The first
// text has six digits where eight are needed; the second BPR ends after its third element, so
// there is no date element to read.
TEST(PaymentHeader, SixDigitOrMissingPaymentDateIsEmpty) {
  EXPECT_EQ(x12::parseOne(x12::text("BPR*I*1*C*ACH*CCP***********240315~")).paymentDate, "");
  EXPECT_EQ(x12::parseOne(x12::text("BPR*I*1*C~")).paymentDate, "");
}

TEST(Parties, EveryN1IsKeptAndTheLastPayerAndPayeeWin) {
  // Two payers and two payees are mixed with a ZZ party. The ZZ entry must show up in parties()
  // without touching payer or payee, and the PE that follows it must still replace CLINIC.
  const Remittance r = x12::parseOne(withBPR(
      "N1*PR*FIRST PAYER~N1*PR*EXAMPLE PAYER~N1*PE*CLINIC*XX*1234567890~N1*ZZ*OTHER*FI*9~N1*PE*SECOND CLINIC~"));
  EXPECT_EQ(r.payer, "EXAMPLE PAYER");
  // The second N1*PE has no N104, so payeeID is cleared with it.
  EXPECT_EQ(r.payee(), "SECOND CLINIC");
  EXPECT_EQ(r.payeeID(), "");
  std::vector<std::string> parties;
  for (const Party& p : r.parties()) parties.push_back(x12::describe(p));
  // The list keeps file order and also keeps the entries that were replaced as payer or payee.
  // x12::describe leaves out empty fields, so the PR lines show no qualifier or identifier, and it
  // puts quotes around values that contain a space.
  EXPECT_EQ(parties, (std::vector<std::string>{
                         "party role=PR name=\"FIRST PAYER\"",
                         "party role=PR name=\"EXAMPLE PAYER\"",
                         "party role=PE name=CLINIC qualifier=XX identifier=1234567890",
                         "party role=ZZ name=OTHER qualifier=FI identifier=9",
                         "party role=PE name=\"SECOND CLINIC\"",
                     }));
}

TEST(Trace, LaterTrnReplacesAllFourFields) {
  const Remittance first = x12::parseOne(withBPR("TRN*1*12345*1512345678*X1~"));
  EXPECT_EQ(first.traceType(), "1");
  EXPECT_EQ(first.trace, "12345");
  EXPECT_EQ(first.traceOriginator(), "1512345678");
  EXPECT_EQ(first.traceSupplement(), "X1");
  // The second TRN has only two elements. Its missing third and fourth must clear 1512345678 and
  // X1, or the remittance would pair trace 999 with the originator of trace 12345.
  const Remittance second = x12::parseOne(withBPR("TRN*1*12345*1512345678*X1~TRN*2*999~"));
  EXPECT_EQ(second.traceType(), "2");
  EXPECT_EQ(second.trace, "999");
  EXPECT_EQ(second.traceOriginator(), "");
  EXPECT_EQ(second.traceSupplement(), "");
}

TEST(Dates, TransactionDatesStayOutsideClaims) {
  // The dropped dates fail in different ways: one is empty, 2024 is too short, and 20240230 has
  // eight digits but names February 30. The PLB here carries no reason and amount pair, yet it
  // still ends the claim.
  const Remittance r = x12::parseOne(
      withBPR("DTM*405*20240301~DTM*405*~DTM*406*2024~DTM*407*20240230~CLP*A*1*1*1~DTM*405*20240302~PLB*1*20241231~"
              "DTM*050*20240303~"));
  // Empty and unreal dates are dropped and keep what came before; after a
  // PLB there is no claim, so DTM*050 is a transaction date again.
  EXPECT_EQ(r.dates(), (DateList{{"405", "2024-03-01"}, {"050", "2024-03-03"}}));
  // An ASSERT stops the test here if the claim is missing, so the next line can't index an empty
  // list.
  ASSERT_EQ(r.claims.size(), 1u);
  // The claim has its own date list: qualifier 405 is March 2 here, while the transaction's 405
  // stays March 1.
  EXPECT_EQ(r.claims[0].dates(), (DateList{{"405", "2024-03-02"}}));
}

TEST(Dates, ManyQualifiersKeepTheirFirstPlaceAndTheirLastDate) {
  // Enough qualifiers that they are no longer found by a scan; each comes
  // back later with a new date, which replaces its first one in place.
  constexpr int count = 100;
  std::string level;
  // The pass number is the last digit of the date, so Q0 to Q99 first get 2024-01-01 and then, in
  // the same order, 2024-01-02. That makes 200 DTM segments for 100 qualifiers.
  for (int pass = 1; pass <= 2; ++pass)
    for (int q = 0; q < count; ++q) level += "DTM*Q" + std::to_string(q) + "*2024010" + std::to_string(pass) + "~";
  // The same DTM run is placed before the claim, inside it and after its service line, so the
  // transaction, claim and service lists are each filled and must each come out alike.
  const Remittance r = x12::parseOne(withBPR(level + "CLP*A*1*1*1~" + level + "SVC*HC:1*1*1~" + level));
  ASSERT_EQ(r.claims.size(), 1u);
  ASSERT_EQ(r.claims[0].services.size(), 1u);
  for (const DateList* dates : {&r.dates(), &r.claims[0].dates(), &r.claims[0].services[0].dates()}) {
    // The size must be 100, not 200: a repeated qualifier replaces its entry and does not add one.
    ASSERT_EQ(dates->size(), static_cast<std::size_t>(count));
    int q = 0;
    for (const DatedText& entry : *dates) {
      // The counter follows the position in the list, so this fails if a replaced date moved its
      // qualifier to the end.
      EXPECT_EQ(entry.qualifier, "Q" + std::to_string(q++));
      EXPECT_EQ(entry.date, "2024-01-02");
    }
  }
}

TEST(Composites, ComponentSeparatorComesFromIsa16) {
  // The builder writes every ":" of the text as ">".
  const Remittance angled = x12::parseOne(
      x12::text("BPR*I*1*C~CLP*A*1*1*1~SVC*HC:99213:25*1*1*0450**HC:1*1~PLB*1*20241231*WO:A:B*1~",
                {'*', '>', '~'}));
  // Only the first separator in a PLB identifier splits it: WO>A>B gives reason WO and reference
  // A>B, with the file's own separator kept. The original procedure is likewise kept unsplit as
  // HC>1, while the billed procedure is taken apart into qualifier, code and modifier.
  EXPECT_EQ(x12::describeDetail(angled),
            "claim control=A status=1 billed=100 paid=100\n"
            "  service qualifier=HC procedure=99213 modifiers=25 billed=100 paid=100 revenueCode=0450 "
            "originalProcedure=HC>1 originalUnits=1\n"
            "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=WO reference=A>B cents=100\n");
}

TEST(Composites, SeparatorAboveAsciiSplitsAtItsCodePoint) {
  // ISA16 is the byte B7, so composites split at U+00B7, written C2 B7.
  const std::string middleDot = "\xC2\xB7";
  // The header gets the single byte B7 while the body writes the two-byte form, so the text is put
  // together here and not by x12::text. SE01 is 6 because it counts ST, BPR, CLP, SVC, PLB and the
  // SE itself; change it when adding a segment.
  const std::string text = x12::isa({'*', '\xB7', '~'}) + "ST*835*1~BPR*I*1*C~CLP*A*1*1*1~SVC*HC" + middleDot +
                           "99213" + middleDot + "25*1*1~PLB*1*20241231*WO" + middleDot + "A" + middleDot +
                           "B*1~SE*6*1~";
  // A split on the byte B7 alone would leave a stray C2 at the end of HC, 99213 and WO. The
  // reference must still hold both bytes of the separator between A and B.
  EXPECT_EQ(x12::describeDetail(x12::parseOne(text)),
            "claim control=A status=1 billed=100 paid=100\n"
            "  service qualifier=HC procedure=99213 modifiers=25 billed=100 paid=100\n"
            "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=WO reference=A" +
                middleDot + "B cents=100\n");
}

// One case of the Detail suite: the segments to parse and the full text expected from them.
struct DetailRow {
  const char* name;
  std::string segments;  // after the BPR
  std::string detail;    // x12::describeDetail of the remittance
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DetailRow. Without it, a failing case would print the row as raw bytes.
void PrintTo(const DetailRow& row, std::ostream* os) { *os << row.name; }

class Detail : public testing::TestWithParam<DetailRow> {};

TEST_P(Detail, BuildsClaimsServicesAndAdjustments) {
  // The whole description is compared, so a row also fails on a field, adjustment or line that
  // should not be there.
  EXPECT_EQ(x12::describeDetail(x12::parseOne(withBPR(GetParam().segments))), GetParam().detail);
}

// Amounts are in cents, absent fields are left out, and indentation shows the owner: two spaces
// for a claim's services and adjustments, four for a service's adjustments. CAS elements after the
// group are read in threes: CO*45*20**253*1.5 gives 45 with 2000 cents and 253 with 150, neither
// with a quantity. Some segments go to the claim even after an SVC, such as NM1 and REF*IG, while
// REF*6R needs a service. LX and PLB end the current claim, so names, remarks and references after
// them are ignored.
const DetailRow detailRows[] = {
    {"ClaimFields", "CLP*A1*1*100*80*20*12*PCN9*11*1~",
     "claim control=A1 status=1 payerControl=PCN9 billed=10000 paid=8000 patientResponsibility=2000 filingCode=12 "
     "facilityCode=11 frequencyCode=1\n"},
    {"ClaimDiagnosisGroupButNotClp10OrClp12", "CLP*A1*1*100*80**12*PCN9*11*1*X*DRG7*Y*Z~",
     "claim control=A1 status=1 payerControl=PCN9 billed=10000 paid=8000 filingCode=12 facilityCode=11 "
     "frequencyCode=1 diagnosisGroup=DRG7\n"},
    {"ClaimPatientShareOfZeroIsPresent", "CLP*A*1*1*1*0~",
     "claim control=A status=1 billed=100 paid=100 patientResponsibility=0\n"},
    {"ClaimReversalIsNegative", "CLP*A*22*-100*-80*-20~",
     "claim control=A status=22 billed=-10000 paid=-8000 patientResponsibility=-2000\n"},
    {"PatientAndSubscriberNames", "CLP*A*1*1*1~NM1*QC*1*DOE*JANE*Q***MI*123~NM1*IL*1*DOE*JOHN~",
     "claim control=A status=1 billed=100 paid=100 patient=\"JANE Q DOE\" memberID=123 subscriber=\"JOHN DOE\"\n"},
    {"NameWithSuffixAndOrganizationName", "CLP*A*1*1*1~NM1*QC*1*DOE*JOHN*A**III~NM1*IL*2*ACME CORP*****PI*77~",
     "claim control=A status=1 billed=100 paid=100 patient=\"JOHN A DOE III\" subscriber=\"ACME CORP\" "
     "subscriberID=77\n"},
    {"LaterNameReplacesNameAndIdentifier", "CLP*A*1*1*1~NM1*QC*1*DOE*JANE****MI*123~NM1*QC*1*ROE*RITA~",
     "claim control=A status=1 billed=100 paid=100 patient=\"RITA ROE\"\n"},
    {"NamesOutsideAClaimAndOtherRolesIgnored",
     "NM1*QC*1*EARLY~CLP*A*1*1*1~NM1*74*1*CORRECTED~NM1*82*1*PROVIDER~LX*1~NM1*QC*1*LATE~",
     "claim control=A status=1 billed=100 paid=100\n"},
    {"NameAfterServiceFillsTheClaim", "CLP*A*1*1*1~SVC*HC:1*1*1~NM1*QC*1*DOE~",
     "claim control=A status=1 billed=100 paid=100 patient=DOE\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100\n"},
    {"ServiceModifiers", "CLP*A*1*1*1~SVC*HC:99213:25:59*100*80**1~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=HC procedure=99213 modifiers=25,59 billed=10000 paid=8000 units=1\n"},
    {"ServiceEmptyModifierSlotsSkipped", "CLP*A*1*1*1~SVC*HC:99213:::59*1*1~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=HC procedure=99213 modifiers=59 billed=100 paid=100\n"},
    {"ServiceKeepsAtMostFourModifiers", "CLP*A*1*1*1~SVC*HC:A:B:C:D:E:F*1*1~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=HC procedure=A modifiers=B,C,D,E billed=100 paid=100\n"},
    {"ServiceWithOneComponent", "CLP*A*1*1*1~SVC*NU*10*10~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=NU billed=1000 paid=1000\n"},
    {"ServiceAllElements", "CLP*A*1*1*1~SVC*HC:1*10*8*0450*2.50*HC:A:B*3~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=HC procedure=1 billed=1000 paid=800 units=2.5 revenueCode=0450 originalProcedure=HC:A:B "
     "originalUnits=3\n"},
    {"AdjustmentTriples", "CLP*A*1*1*1~CAS*CO*45*20**253*1.5~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  adjustment group=CO code=45 cents=2000\n"
     "  adjustment group=CO code=253 cents=150\n"},
    {"AdjustmentWithQuantity", "CLP*A*1*1*1~CAS*PR*1*50*1~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  adjustment group=PR code=1 cents=5000 quantity=1\n"},
    {"AdjustmentTriplesRunToTheEnd", "CLP*A*1*1*1~CAS*OA*1*1**2*2**3*3**4*4**5*5**6*6**7*7*7~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  adjustment group=OA code=1 cents=100\n"
     "  adjustment group=OA code=2 cents=200\n"
     "  adjustment group=OA code=3 cents=300\n"
     "  adjustment group=OA code=4 cents=400\n"
     "  adjustment group=OA code=5 cents=500\n"
     "  adjustment group=OA code=6 cents=600\n"
     "  adjustment group=OA code=7 cents=700 quantity=7\n"},
    {"EmptyTriplesSkipped", "CLP*A*1*1*1~CAS*CO*45*10*****253*5***~CAS*PI~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  adjustment group=CO code=45 cents=1000\n"
     "  adjustment group=CO code=253 cents=500\n"},
    {"AdjustmentsGoToTheCurrentServiceOrClaim",
     "CLP*A*1*1*1~CAS*CO*1*1~SVC*HC:1*1*1~CAS*PR*2*2~SVC*HC:2*1*1~CAS*OA*3*3~CLP*B*1*1*1~CAS*PI*4*4~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  adjustment group=CO code=1 cents=100\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100\n"
     "    adjustment group=PR code=2 cents=200\n"
     "  service qualifier=HC procedure=2 billed=100 paid=100\n"
     "    adjustment group=OA code=3 cents=300\n"
     "claim control=B status=1 billed=100 paid=100\n"
     "  adjustment group=PI code=4 cents=400\n"},
    {"RemarkCodes", "LQ*HE*EARLY~CLP*A*1*1*1~LQ*HE*M1~SVC*HC:1*1*1~LQ*HE*N130~LQ*RX*123~LQ*HE*~LQ*HE*N131~",
     "claim control=A status=1 billed=100 paid=100 remarks=M1\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100 remarks=N130,N131\n"},
    {"References", "REF*IG*EARLY~CLP*A*1*1*1~REF*6R*NO SERVICE~REF*IG*P1~SVC*HC:1*1*1~REF*6R*L1~REF*IG*P9~REF*EA*X~",
     "claim control=A status=1 billed=100 paid=100 policyID=P9\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100 reference=L1\n"},
    {"AllowedAmounts", "AMT*B6*x~CLP*A*1*1*1~AMT*B6*90~AMT*AU*x~SVC*HC:1*1*1~AMT*B6*80~AMT*B6*85~",
     "claim control=A status=1 billed=100 paid=100 allowed=9000\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100 allowed=8500\n"},
    {"ClaimAndServiceDates",
     "CLP*A*1*1*1~DTM*232*20240101~DTM*232*20240102~DTM*233*240101~SVC*HC:1*1*1~DTM*472*20240105~DTM*472*~",
     "claim control=A status=1 billed=100 paid=100 dates=232:2024-01-02\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100 dates=472:2024-01-05\n"},
    {"ProviderAdjustmentPairs", "PLB*1234567890*20241231*WO:CLM1*50*L6*-2.5~",
     "providerAdjustment provider=1234567890 fiscalDate=2024-12-31 reason=WO reference=CLM1 cents=5000\n"
     "providerAdjustment provider=1234567890 fiscalDate=2024-12-31 reason=L6 cents=-250\n"},
    {"ProviderAdjustmentReferenceKeepsLaterSeparators", "PLB*1*20241231*WO:123:AB*1*FB:*2~",
     "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=WO reference=123:AB cents=100\n"
     "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=FB cents=200\n"},
    {"ProviderAdjustmentEmptyPairSkipped", "PLB*1*20241231***WO*10*~",
     "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=WO cents=1000\n"},
    {"ProviderAdjustmentWithThreeEntriesAddsNothing", "PLB*1*20241231~", ""},
    {"ProviderAdjustmentUncheckedProviderAndDate", "PLB**2024*WO*1~",
     "providerAdjustment reason=WO cents=100\n"},
    {"ProviderAdjustmentBeforeClaims", "PLB*1*20241231*L6*5~CLP*A*1*1*1~",
     "claim control=A status=1 billed=100 paid=100\n"
     "providerAdjustment provider=1 fiscalDate=2024-12-31 reason=L6 cents=500\n"},
    {"ProviderAdjustmentEndsTheClaim",
     "CLP*A*1*1*1~SVC*HC:1*1*1~PLB*1*20241231~NM1*QC*1*DOE~LQ*HE*M1~REF*IG*P~REF*6R*L~AMT*B6*x~",
     "claim control=A status=1 billed=100 paid=100\n"
     "  service qualifier=HC procedure=1 billed=100 paid=100\n"},
    {"UnhandledSegmentsIgnored", "CUR*PR*USD~REF*EV*X~N3*MAIN ST~CLP*A*1*1*1~MIA*0~MOA***M1~QTY*CA*2~PER*CX~",
     "claim control=A status=1 billed=100 paid=100\n"},
};

// The last argument supplies the name of each case. GoogleTest requires these names to be unique
// within the suite and made of letters, digits and underscores, so a new row needs a name of that
// form.
INSTANTIATE_TEST_SUITE_P(Segments, Detail, testing::ValuesIn(detailRows),
                         x12::rowName<DetailRow>);

class ContentReject : public testing::TestWithParam<x12::RejectRow> {};

TEST_P(ContentReject, FailsWithTheMessageAndSegment) { x12::expectRejected(GetParam()); }

// Builds a reject row whose message prefix comes from the same number as its segment field, so the
// two can't disagree. With segment 5 and "SVC requires a claim." the expected message is "Segment
// 5: SVC requires a claim." Count from 5 for the first segment after the BPR.
x12::RejectRow row(const char* name, std::string_view segments, std::int64_t segment, const char* detail) {
  return {name, withBPR(segments), Kind::malformed, segment, "Segment " + std::to_string(segment) + ": " + detail};
}

// Shared by the CLP, SVC, CAS, AMT and PLB rows: the message doesn't say which element was wrong,
// only the segment number does.
constexpr const char* badAmount = "Invalid dollar amount.";
constexpr const char* badQuantity = "Invalid quantity.";

// The first two rows carry their own faulty BPR, so they skip row() and expect segment 4. Empty
// segments count too: in "~~CLP" they are 5 and 6, which makes the CLP 7. Several rows hold two
// faults and fix which one is reported. A missing claim comes before a bad amount or group, SVC
// amounts come before units, and CAS triples fail from left to right: in CO*45*10*x**9 the
// quantity x is reported, not the missing reason of the second triple.
const x12::RejectRow contentRejects[] = {
    {"BprAmountInvalid", x12::text("BPR*I*12.345*C~"), Kind::malformed, 4, "Segment 4: Invalid dollar amount."},
    {"BprAmountEmpty", x12::text("BPR*I**C~"), Kind::malformed, 4, "Segment 4: Invalid dollar amount."},
    row("DuplicateBprCheckedBeforeItsAmount", "CLP*A*1*1*1~BPR*I*x~", 6, "Duplicate BPR."),
    row("ClaimChargeInvalid", "CLP*A*1*x*1~", 5, badAmount),
    row("ClaimPaymentMissing", "CLP*A*1*1~", 5, badAmount),
    row("ClaimPatientShareInvalid", "CLP*A*1*1*1*1.001~", 5, badAmount),
    row("SegmentNumbersCountEmptySegments", "~~CLP*A*1*1*1,0~", 7, badAmount),
    row("ServiceWithoutClaim", "SVC*HC:1*x*1~", 5, "SVC requires a claim."),
    row("ServiceAfterLx", "CLP*A*1*1*1~LX*1~SVC*HC:1*1*1~", 7, "SVC requires a claim."),
    row("ServiceChargeInvalid", "CLP*A*1*1*1~SVC*HC:1*x*1~", 6, badAmount),
    row("ServiceAmountsCheckedBeforeUnits", "CLP*A*1*1*1~SVC*HC:1*1*x**1e3~", 6, badAmount),
    row("ServiceUnitsInvalid", "CLP*A*1*1*1~SVC*HC:1*1*1**1e3~", 6, badQuantity),
    row("ServiceOriginalUnitsInvalid", "CLP*A*1*1*1~SVC*HC:1*1*1**1*HC:2*1,5~", 6, badQuantity),
    row("AdjustmentWithoutClaim", "CAS*CO*45*1~", 5, "CAS requires a claim."),
    row("AdjustmentClaimCheckedBeforeGroup", "CAS~", 5, "CAS requires a claim."),
    row("AdjustmentAfterLx", "CLP*A*1*1*1~LX*2~CAS*CO*45*1~", 7, "CAS requires a claim."),
    row("AdjustmentAfterProviderAdjustment", "CLP*A*1*1*1~PLB*1*20241231~CAS*CO*45*1~", 7, "CAS requires a claim."),
    row("AdjustmentWithoutGroupOrTriples", "CLP*A*1*1*1~CAS~", 6, "CAS requires a group code."),
    row("AdjustmentWithEmptyGroup", "CLP*A*1*1*1~CAS**45*1~", 6, "CAS requires a group code."),
    row("AdjustmentAmountWithoutReason", "CLP*A*1*1*1~CAS*CO**10~", 6, "CAS requires a reason code."),
    row("AdjustmentQuantityWithoutReason", "CLP*A*1*1*1~CAS*CO***1~", 6, "CAS requires a reason code."),
    row("AdjustmentLaterTripleWithoutReason", "CLP*A*1*1*1~CAS*CO*45*10***5~", 6, "CAS requires a reason code."),
    row("AdjustmentReasonWithoutAmount", "CLP*A*1*1*1~CAS*CO*45~", 6, badAmount),
    row("AdjustmentQuantityInvalid", "CLP*A*1*1*1~CAS*CO*45*10*x~", 6, badQuantity),
    row("AdjustmentTriplesFailInOrder", "CLP*A*1*1*1~CAS*CO*45*10*x**9~", 6, badQuantity),
    row("AllowedAmountInvalid", "CLP*A*1*1*1~AMT*B6*abc~", 6, badAmount),
    row("ProviderAdjustmentAmountWithoutReason", "PLB*1*20241231**10~", 5, "PLB requires a reason code."),
    row("ProviderAdjustmentIdentifierStartsWithSeparator", "PLB*1*20241231*:X*10~", 5, "PLB requires a reason code."),
    row("ProviderAdjustmentReasonWithoutAmount", "PLB*1*20241231*WO~", 5, badAmount),
    row("ProviderAdjustmentLaterPairFails", "PLB*1*20241231*WO*1*L6*1.234~", 5, badAmount),
};

// The prefix Segments is used for both suites; the full test names still differ because the suite
// name is part of them.
INSTANTIATE_TEST_SUITE_P(Segments, ContentReject, testing::ValuesIn(contentRejects), x12::rowName<x12::RejectRow>);

}  // namespace
