/*
 * Feeds small hand-built X12 835 texts to the parser and checks how it divides them into
 * interchanges, groups and transactions, and which framing errors it reports. The x12 helpers
 * nest: transaction wraps a body in ST and SE, envelope adds ISA, GS, GE and IEA around its
 * argument, and text does both. Accepted texts go through parseOK or parseOne, refused ones
 * through parseError or the rows of framingRejects. Segment numbers in messages count from 1 over
 * the whole input, so the first ST inside an envelope is normally segment 3.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/ERAParser.h"
#include "tests/parser/X12Support.h"

namespace {

using Kind = ERAError::Kind;
using x12::envelope;
using x12::transaction;

// Enough of a body for an 835 set to be accepted, since a set without BPR is refused. Payments are
// held in cents, so this 100 reads as 10000.
constexpr std::string_view bpr = "BPR*I*100*C*ACH~";

std::string controls(const Remittances& all) {
  std::string out;
  for (const Remittance& r : all)
    out += r.control + " isa=" + r.interchangeControl() + " gs=" + r.groupControl() + "\n";
  return out;
}

TEST(Framing, FullEnvelopeFillsInterchangeAndGroup) {
  const Remittance r = x12::parseOne(x12::text(bpr));
  EXPECT_EQ(r.control, "0001");
  EXPECT_EQ(r.implementation(), "005010X221A1");
  // An ASSERT, because the lines below dereference both optionals and the test must stop if either
  // is empty.
  ASSERT_TRUE(r.interchange && r.group);
  // ISA06 and ISA08 lose their fixed-width padding.
  EXPECT_EQ(x12::describe(*r.interchange),
            "interchange senderQualifier=ZZ senderID=SENDER receiverQualifier=ZZ receiverID=RECEIVER version=00501 "
            "control=000000905 usage=P");
  EXPECT_EQ(x12::describe(*r.group),
            "group code=HP sender=SENDER receiver=RECEIVER date=2024-03-15 time=1200 control=7 agency=X "
            "version=005010X221A1");
  EXPECT_EQ(r.interchangeControl(), "000000905");
  EXPECT_EQ(r.groupControl(), "7");
}

TEST(Framing, GroupDateIsNormalizedAndTimeKeptAsWritten) {
  const Remittance r =
      x12::parseOne(x12::isa() + "GS*HP*S*R*240315*093000*8*X*V~" + transaction(bpr) + "GE*1*8~IEA*1*1~");
  ASSERT_TRUE(r.group);
  // 240315 has no century, so the date is left empty; the group itself and its other fields are
  // still kept.
  EXPECT_EQ(r.group->date, "");
  EXPECT_EQ(r.group->time, "093000");
}

TEST(Framing, TransactionsInFileOrderWithCopiesOfTheirEnvelopes) {
  const auto all = x12::parseOK(envelope(transaction(bpr, "0001") + transaction(bpr, "0002")));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(controls(all), "0001 isa=000000905 gs=7\n0002 isa=000000905 gs=7\n");
  EXPECT_EQ(x12::describe(*all[0].interchange), x12::describe(*all[1].interchange));
  EXPECT_EQ(x12::describe(*all[0].group), x12::describe(*all[1].group));
}

TEST(Framing, EnvelopeStateFollowsIsaGsGeAndIea) {
  // The GS with control 8 is followed by a new ISA before any ST, so its 8 must not show up under
  // C, whose interchange has no GS of its own.
  const std::string text = x12::isa() + std::string(x12::gs) + transaction(bpr, "A") + "GE*1*7~" +
                           transaction(bpr, "B") + "GS*HP*S*R*20240101*1200*8*X*V~" +
                           x12::isa({}, "000000906") + transaction(bpr, "C") + "IEA*1*000000906~" +
                           transaction(bpr, "D");
  EXPECT_EQ(controls(x12::parseOK(text)),
            "A isa=000000905 gs=7\n"
            "B isa=000000905 gs=\n"  // GE closed the group
            "C isa=000000906 gs=\n"  // a new ISA drops the open group
            "D isa= gs=\n");         // IEA closed both
}

TEST(Framing, TransactionNeedsNoEnvelope) {
  const Remittance r = x12::parseOne("ST*835*1~BPR*I*1*C~SE*3*1~");
  EXPECT_FALSE(r.interchange.has_value());
  EXPECT_FALSE(r.group.has_value());
  EXPECT_EQ(r.interchangeControl(), "");
  EXPECT_EQ(r.groupControl(), "");
  EXPECT_EQ(r.payment, 100);
}

TEST(Framing, OtherTransactionSetsAndStraySegmentsAreSkipped) {
  // The 999 set holds segments that would fail inside an 835, and a wrong
  // SE01 that is not checked; segments between sets have no effect.
  const std::string text = envelope("N1*PR*STRAY~CLP*A*1*x~" + transaction(bpr, "0001") + "BPR*I*x~" +
                                    "ST*999*0002~BPR*I*x~CAS~SE*99*0002~");
  const Remittance r = x12::parseOne(text);
  EXPECT_EQ(r.control, "0001");
  // The stray N1 stands between GS and ST; if its party were held over, it would appear in the set
  // that follows.
  EXPECT_TRUE(r.parties().empty());
  EXPECT_TRUE(r.claims.empty());
}

TEST(Framing, IdentifiersAreCaseSensitive) {
  const Remittance r = x12::parseOne(x12::text("bpr*I*x~BPR*I*100*C~Bpr*I*1~clp*A*1*x~CLP*A*1*1*1~cas~"));
  // The lower-case bpr and clp carry the amount x and would fail the parse if taken for the real
  // segments. Bpr*I*1 has a valid amount, so only the payment shows that it was ignored.
  EXPECT_EQ(r.payment, 10000);
  EXPECT_EQ(r.claims.size(), 1u);
}

TEST(Framing, SegmentCountAcceptsSignAndLeadingZeros) {
  // ST and SE count themselves, so with BPR the set has three segments and each spelling here has
  // the value 3.
  for (const char* count : {"3", "+3", "0003", "+0003"}) {
    const std::string text = envelope("ST*835*0001~BPR*I*1*C~SE*" + std::string(count) + "*0001~");
    EXPECT_EQ(x12::parseOK(text).size(), 1u) << count;
  }
}

// 2 and 4 guard against being off by one, and 3.0 shows that an equal value is not enough unless
// it is written as an integer. The row of nines does not fit in 64 bits and must be a mismatch,
// not wrap round to another number.
TEST(Framing, SegmentCountMustBeThatNumberAndNothingElse) {
  for (const char* count :
       {"", "2", "4", "-3", "3.0", "x3", "3x", "+-3", "--3", "0x3", "3 3", "+", "-", "99999999999999999999"}) {
    const std::string text = envelope("ST*835*0001~BPR*I*1*C~SE*" + std::string(count) + "*0001~");
    EXPECT_EQ(x12::parseError(text).message(), "Segment 5: SE segment count does not match.") << count;
  }
}

TEST(Framing, LargestTextIsReadAndOneByteMoreIsRefused) {
  // 32 * 1,048,576 - 1, the last size below 32 MiB.
  constexpr std::size_t largest = 33'554'431;
  std::string text = x12::text(bpr);
  text.resize(largest, ' ');
  EXPECT_EQ(x12::parseOK(text).size(), 1u);

  // Refused before anything is read: the trailing "ISA" would fail otherwise.
  text.resize(largest - 2);
  // Two bytes below the limit plus these three make 33,554,432, exactly 32 MiB. The kind tells the
  // failures apart: an unfinished ISA at the end of a smaller text gives noTransactions.
  text += "ISA";
  const ERAError error = x12::parseError(text);
  EXPECT_EQ(error.kind, Kind::tooLarge);
  EXPECT_EQ(error.message(), "An 835 file must be smaller than 32 MiB.");
}

TEST(Framing, ByteOrderMarkAndLineFeedTerminatorsWithoutTilde) {
  // Line breaks as terminators and a payer name padded with CR before the LF.
  const std::string text = "\xEF\xBB\xBFST*835*0001\r\nBPR*I*5*C\r\nN1*PR*PAYER\r\nSE*4*0001\r\n";
  // With no ISA to declare delimiters and no tilde, the line feed has to be recognized as the
  // terminator. Each CR then belongs to the last element of its segment and is removed by
  // trimming. The byte order mark must be passed over, or the first segment would not read as ST.
  const Remittance r = x12::parseOne(text);
  EXPECT_EQ(r.payer, "PAYER");
  EXPECT_EQ(r.payment, 500);
}

TEST(Framing, PipeDelimitedInterchange) {
  // The builder writes every "*" of the text as "|".
  const Remittance r = x12::parseOne(x12::text("BPR*I*100*C~N1*PR*PAYER~", {'|', '>', '~'}));
  EXPECT_EQ(r.payment, 10000);
  EXPECT_EQ(r.payer, "PAYER");
  EXPECT_EQ(r.groupControl(), "7");
}

TEST(Framing, ElementTextIsDecodedAndTrimmed) {
  const Remittance r = x12::parseOne(x12::text("BPR*I*100*C~N1*PR*\xC2\xA0 ACME\xFF PAYER \xE3\x80\x80~"));
  // Trimming covers the no-break space C2 A0 and the ideographic space E3 80 80, not just ASCII
  // blanks. FF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD; the space inside
  // the name stays.
  EXPECT_EQ(r.payer, "ACME\xEF\xBF\xBD PAYER");
}

class FramingReject : public testing::TestWithParam<x12::RejectRow> {};

TEST_P(FramingReject, FailsWithTheMessageAndSegment) { x12::expectRejected(GetParam()); }

// Columns: test name, text, error kind, segment, full message. Segment 0 goes with noTransactions,
// which concerns the whole text. Where a row breaks two rules it fixes which one is reported:
// ST*835*0001~SE*9*0001~ lacks BPR and has a wrong count, and the missing BPR wins. In
// CountIncludesEmptySegments the set is ST, an empty segment, BPR and SE, numbers 3 to 6, so its
// count is 4 and SE*3 is refused.
const x12::RejectRow framingRejects[] = {
    {"SeControlDiffersFromSt", envelope("ST*835*0001~BPR*I*1*C~SE*3*0002~"), Kind::malformed, 5,
     "Segment 5: SE control does not match ST."},
    {"SeWithoutOpenSt", envelope("SE*2*0001~"), Kind::malformed, 3, "Segment 3: SE control does not match ST."},
    {"SeAfterTheSetClosed", envelope(transaction(bpr) + "SE*3*0001~"), Kind::malformed, 6,
     "Segment 6: SE control does not match ST."},
    {"StWhileAnotherIsOpen", envelope("ST*835*0001~BPR*I*1*C~ST*835*0002~"), Kind::malformed, 5,
     "Segment 5: Invalid ST or missing SE."},
    {"StWithEmptyControl", envelope("ST*835* ~BPR*I*1*C~SE*3* ~"), Kind::malformed, 3,
     "Segment 3: Invalid ST or missing SE."},
    {"StWithoutControl", "ST*835~", Kind::malformed, 1, "Segment 1: Invalid ST or missing SE."},
    {"IsaInsideTransaction", envelope("ST*835*0001~BPR*I*1*C~" + x12::isa()), Kind::malformed, 5,
     "Segment 5: Missing SE before envelope boundary."},
    {"GsInsideTransaction", envelope("ST*835*0001~GS*HP~"), Kind::malformed, 4,
     "Segment 4: Missing SE before envelope boundary."},
    {"GeInsideTransaction", envelope("ST*999*0001~GE*1*7~"), Kind::malformed, 4,
     "Segment 4: Missing SE before envelope boundary."},
    {"IeaInsideTransaction", "ST*835*0001~IEA*1*1~", Kind::malformed, 2,
     "Segment 2: Missing SE before envelope boundary."},
    {"MissingBpr", x12::text(""), Kind::malformed, 4, "Segment 4: 835 transaction is missing BPR."},
    {"MissingBprCheckedBeforeTheCount", envelope("ST*835*0001~SE*9*0001~"), Kind::malformed, 4,
     "Segment 4: 835 transaction is missing BPR."},
    {"BprBeforeStDoesNotCount", envelope("BPR*I*1*C~ST*835*0001~SE*2*0001~"), Kind::malformed, 5,
     "Segment 5: 835 transaction is missing BPR."},
    {"CountIncludesEmptySegments", envelope("ST*835*0001~~BPR*I*1*C~SE*3*0001~"), Kind::malformed, 6,
     "Segment 6: SE segment count does not match."},
    {"TextEndsInsideTransaction", "ST*835*0001~BPR*I*1*C~", Kind::malformed, 2, "Segment 2: Missing SE."},
    {"MissingSeCitesAnEmptyLastSegment", "ST*835*0001~BPR*I*1*C~~", Kind::malformed, 3, "Segment 3: Missing SE."},
    {"MissingSeInASkippedSet", "ST*999*0001~AK1*HP~", Kind::malformed, 2, "Segment 2: Missing SE."},
    {"LaterTransactionFailsTheWholeFile", envelope(transaction(bpr) + transaction("BPR*I*1.234*C~", "0002")),
     Kind::malformed, 7, "Segment 7: Invalid dollar amount."},
    {"EmptyText", "", Kind::noTransactions, 0, "No complete X12 835 transaction was found."},
    {"OnlyWhiteSpace", " \r\n", Kind::noTransactions, 0, "No complete X12 835 transaction was found."},
    {"OnlyOtherTransactionSets", envelope(transaction("AK1*HP~", "0001", "999")), Kind::noTransactions, 0,
     "No complete X12 835 transaction was found."},
    {"EnvelopeWithoutTransactions", envelope("BPR*I*1*C~"), Kind::noTransactions, 0,
     "No complete X12 835 transaction was found."},
    {"IsaInTheLastThreeBytes", x12::text(bpr) + "ISA", Kind::noTransactions, 0,
     "No complete X12 835 transaction was found."},
    {"IsaAfterByteOrderMarkOnly", "\xEF\xBB\xBFISA", Kind::noTransactions, 0,
     "No complete X12 835 transaction was found."},
};

// GoogleTest needs parameter names to be unique and made of letters, digits or underscores, which
// a new row must respect.
INSTANTIATE_TEST_SUITE_P(Envelope, FramingReject, testing::ValuesIn(framingRejects), x12::rowName<x12::RejectRow>);

}  // namespace
