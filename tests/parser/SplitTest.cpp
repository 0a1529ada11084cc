// A text cut at every segment, its pieces read apart and joined, gives what
// one run over the whole text gives: the same remittances, or the same first
// error with the same segment number.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/ModelDump.h"
#include "parser/ERAParser.h"
#include "tests/parser/X12Support.h"

namespace {

using x12::envelope;
using x12::transaction;

constexpr std::string_view bpr = "BPR*I*100*C*ACH~";
constexpr std::string_view claimOne = "CLP*A1*1*100*80*20*12~NM1*QC*1*DOE*JANE~CAS*PR*1*20~";
constexpr std::string_view claimTwo = "CLP*A2*1*50*50~SVC*HC:99213*50*50**1~DTM*472*20240301~CAS*CO*45*0~";

struct CutRow {
  const char* name;
  std::string text;
  std::string expected;  // "" when the text must parse, else the error's message
  bool joins = true;     // the pieces join; false: a guess fails and one run reads the text
};

std::string dumpOf(const std::string& text, bool cut, std::size_t pieceBytes = 0) {
  ERAParser::Options options;
  options.smallestPieces = cut;
  options.pieceBytes = pieceBytes;
  return ERADump::dump(cut ? ERAParser::parse(std::string(text), options) : ERAParser::parse(std::string(text)));
}

std::size_t piecesOf(const std::string& text) {
  ERAParser::Options options;
  options.smallestPieces = true;
  return ERAParser::parseTraced(std::string(text), options).pieces;
}

std::string messageOf(const std::string& text) {
  const ERAParser::Result result = ERAParser::parse(std::string(text));
  const auto* error = std::get_if<ERAError>(&result);
  return error ? error->message() : std::string();
}

std::string twoSets(std::string_view first, std::string_view second) {
  return envelope(transaction(first, "0001") + transaction(second, "0002"));
}

std::vector<CutRow> cutRows() {
  const std::string claims = std::string(claimOne) + std::string(claimTwo);
  // Every segment that writes to a claim or a line, twice, the second time
  // an empty value where one can be: each cut between them must keep the later.
  const std::string claimWrites =
      "CLP*W*1*100*80*20*12*X*11*1~NM1*QC*1*DOE*JANE****MI*M1~NM1*IL*1*ROE*RAY****MI*S1~REF*IG*P1~AMT*B6*90~"
      "DTM*232*20240101~LQ*HE*N1~CAS*CO*45*10~NM1*QC*1~NM1*IL*1*LAST~REF*IG~AMT*B6*95~DTM*232*20240105~"
      "DTM*233*20240106~CAS*PR*1*10*2~LQ*HE*N2~";
  const std::string lineWrites =
      "SVC*HC:99213:25*50*40*0450*2*HC:99214*3~DTM*472*20240102~REF*6R*L1~AMT*B6*45~CAS*CO*45*5~LQ*HE*M1~"
      "REF*6R~AMT*B6*44~DTM*472*20240103~DTM*150*20240104~CAS*PR*2*5~LQ*HE*M2~";
  return {
      {"ErrorInTheFirstPiece", x12::text("BPR*I*1.234*C*ACH~" + claims), "Segment 4: Invalid dollar amount."},
      {"ErrorInTheLastPiece", x12::text(std::string(bpr) + claims + "CLP*A3*1*x*1~"),
       "Segment 12: Invalid dollar amount."},
      {"ClaimWithServicesAndAdjustments", x12::text(std::string(bpr) + claims + claims), ""},
      {"SegmentsBetweenSTAndTheFirstCLP",
       x12::text(std::string(bpr) + "TRN*1*TRACE*1~REF*EV*X~DTM*405*20240301~N1*PR*PAYER~N1*PE*CLINIC*XX*123~LX*1~" +
                 claims),
       ""},
      {"LXAndPLBAfterClaims",
       x12::text(std::string(bpr) + claims + "LX*2~" + std::string(claimOne) + "PLB*P1*20241231*WO:1*5*L6*-2~"), ""},
      {"DatesOfThePaymentAfterClaims",
       x12::text(std::string(bpr) + "DTM*405*20240301~" + claims + "LX*2~DTM*405*20240302~DTM*009*20240303~"), ""},
      {"PayerAfterClaims", x12::text(std::string(bpr) + claims + "LX*2~N1*PR*LATE PAYER~TRN*1*LATE~"), ""},
      {"SecondBPRAfterClaims", x12::text(std::string(bpr) + claims + "BPR*I*1*C*ACH~"), "Segment 12: Duplicate BPR."},
      {"WrongCountInASetCutAtClaims",
       envelope("ST*835*0001~" + std::string(bpr) + claims + "SE*99*0001~"),
       "Segment 12: SE segment count does not match."},
      {"WrongControlInASetCutAtClaims", envelope("ST*835*0001~" + std::string(bpr) + claims + "SE*12*0002~"),
       "Segment 12: SE control does not match ST."},
      {"MissingSEAtTheEnd", x12::isa() + std::string(x12::gs) + "ST*835*0001~" + std::string(bpr) + claims,
       "Segment 11: Missing SE."},
      {"STInsideAnOpenSet",
       envelope("ST*835*0001~" + std::string(bpr) + claims + transaction(bpr, "0002")),
       "Segment 12: Invalid ST or missing SE."},
      {"ClaimsWithoutBPR", envelope("ST*835*0001~" + claims + "SE*11*0001~"),
       "Segment 11: 835 transaction is missing BPR.", false},
      {"SeveralSetsAndGroups",
       x12::isa() + std::string(x12::gs) + transaction(std::string(bpr) + claims, "A") + "GE*1*7~" +
           transaction(std::string(bpr) + std::string(claimOne), "B") + "GS*HP*S*R*20240101*1200*8*X*V~" +
           transaction(std::string(bpr) + claims, "C") + "GE*1*8~IEA*1*000000905~" + transaction(bpr, "D") +
           x12::isa({}, "000000906") + transaction(std::string(bpr) + std::string(claimTwo), "E"),
       ""},
      {"ClaimsInASetOfAnotherType",
       envelope(transaction(claims, "0001", "277") + transaction(std::string(bpr) + claims, "0002")), "", false},
      {"CutsInsideAClaim", x12::text(std::string(bpr) + claimWrites + claims), ""},
      {"CutsInsideALine", x12::text(std::string(bpr) + claimWrites + lineWrites + lineWrites + claims), ""},
      {"LinesAfterALineAcrossCuts",
       x12::text(std::string(bpr) + "CLP*A*1*1*1~SVC*HC:1*1*1~SVC*HC:2*1*1~CAS*CO*45*1~SVC*HC:3*1*1~REF*6R*R~"
                 "LX*1~DTM*405*20240101~PLB*P*20241231*WO*1~"),
       ""},
      {"ErrorJustAfterACutInAClaim", x12::text(std::string(bpr) + claimWrites + "CAS*CO*45*1.001~"),
       "Segment 21: Invalid dollar amount."},
      {"ErrorJustAfterACutInALine", x12::text(std::string(bpr) + claimWrites + lineWrites + "SVC*HC:1*x*1~"),
       "Segment 33: Invalid dollar amount."},
      {"CASAfterTheClaimsEnded", x12::text(std::string(bpr) + claims + "LX*1~DTM*405*20240101~CAS*CO*45*1~"),
       "Segment 14: CAS requires a claim."},
      {"PartiesAndTraceWrittenAgainAfterClaims",
       x12::text(std::string(bpr) + "TRN*1*T1*O1*S1~N1*PR*P1~N1*PE*E1*XX*1~" + claims +
                 "N1*PR~N1*PE*E2~TRN*2*T2~N1*ZZ*OTHER~DTM*405*20240101~"),
       ""},
      {"SEAfterACutInALine", envelope(transaction(std::string(bpr) + claimWrites + lineWrites, "0001") +
                                      transaction(std::string(bpr) + claims, "0002")),
       ""},
      {"WrongCountAfterACutInALine",
       envelope("ST*835*0001~" + std::string(bpr) + claimWrites + lineWrites + "SE*3*0001~"),
       "Segment 33: SE segment count does not match."},
      // BPR after claims does not end the open claim, but a cut after it
      // takes it for the header: the guess fails and one run reads it all.
      {"BPRAfterClaimsInsideAClaim",
       envelope("ST*835*0001~CLP*A*1*1*1~BPR*I*1*C*ACH~CAS*CO*45*1~DTM*232*20240101~SE*6*0001~"), "", false},
      {"NonASCIITextAcrossACut",
       x12::text(std::string(bpr) + "N1*PR*Caf\xC3\xA9 \xE2\x80\x94 Payer~CLP*\xC3\x9C" "1*1*1*1~NM1*QC*1*M\xC3\xBCller*J\xC3\xBCrgen~"
                 "CLP*\xFF\xFE*1*1*1~NM1*QC*1*\xE2\x82\xAC~"),
       ""},
      {"AnotherInterchangeWithOtherDelimiters",
       x12::text(std::string(bpr) + claims) +
           x12::envelope(transaction(std::string(bpr) + claims, "0009"), {'|', '^', '\n'}),
       ""},
      {"AnotherInterchangeWithALaterError",
       x12::text(std::string(bpr) + claims) +
           x12::envelope(transaction(std::string(bpr) + claims + "CLP*Z*1*1.001*1~", "0009"), {'|', '^', '\n'}),
       "Segment 26: Invalid dollar amount."},
      // Identifiers and entries with white space around them, blank groups,
      // and bytes that are not UTF-8: each piece constructs the records the
      // count at its start gave it slots for, or the join falls back.
      {"PaddedIdentifiersAndBlankEntries",
       x12::text(std::string(bpr) + "N1 *PR*P~\tN1\t*PE*E~CLP \t*A*1*1*1~CAS*CO* 45 *1** \t** *\xC2\xA0*~SVC *HC:1*1*1~"
                 "CAS*PR*\xFF*1~CAS\xC2\xA0*CO*1*1~CLP*B*1*1*1~ SVC*HC:2*1*1~LX*2~"
                 "PLB*P*20241231* * *WO*1*\xC2\xA0* *\xFE*2~PLB *P*20241231~CLP*C*1*1*1~"),
       ""},
      // The fields of the set, the claim and the line each written for the
      // first time after cuts inside them, the set's while a line is open.
      {"FieldsFirstWrittenAfterACut",
       x12::text(std::string(bpr) +
                 "CLP*F*1*10*5~CAS*CO*45*1~LQ*HE*A~NM1*IL*1*ROE~REF*IG*P~AMT*B6*7~SVC*HC:1*5*5~CAS*CO*45*1~"
                 "LQ*HE*B~REF*6R*R1~AMT*B6*3~NM1*QC*1*LATE~DTM*472*20240101~N1*PE*LATE*XX*9~TRN*1*T~N1*PR*P~" +
                 std::string(claimOne)),
       ""},
      {"TwoSetsEachCutAtClaims", twoSets(std::string(bpr) + claims, std::string(bpr) + claims + claims), ""},
      {"NothingComplete", "CLP*A*1*1*1~ST*835*1~", "Segment 2: Missing SE.", false},
  };
}

void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

class CutCases : public ::testing::TestWithParam<CutRow> {};

TEST_P(CutCases, JoinedPiecesGiveWhatOneRunGives) {
  const CutRow& row = GetParam();
  EXPECT_EQ(messageOf(row.text), row.expected);
  const std::string whole = dumpOf(row.text, false);
  // One segment a piece, then pieces of several, which begin lines and end
  // claims inside them.
  for (const std::size_t bytes : std::vector<std::size_t>{0, 20, 45, 110}) {
    ERAParser::Options options;
    options.smallestPieces = true;
    options.pieceBytes = bytes;
    const ERAParser::Traced traced = ERAParser::parseTraced(std::string(row.text), options);
    // Every list that spans pieces is placed; its counts must be the parse's.
    EXPECT_FALSE(traced.misplaced) << bytes;
    EXPECT_EQ(ERADump::dump(traced.result), whole) << bytes;
  }
  if (row.joins)
    EXPECT_GT(piecesOf(row.text), std::size_t{1});
  else
    EXPECT_EQ(piecesOf(row.text), std::size_t{1});
}

INSTANTIATE_TEST_SUITE_P(Split, CutCases, ::testing::ValuesIn(cutRows()),
                         [](const ::testing::TestParamInfo<CutRow>& row) { return std::string(row.param.name); });

/// A file of one payment with `claims` claims of several segments each.
std::string largePayment(int claims, std::string_view claimText) {
  std::string segments(bpr);
  segments += "N1*PR*PAYER~N1*PE*CLINIC*XX*123~";
  for (int k = 0; k < claims; ++k) segments += claimText;
  segments += "PLB*P1*20241231*WO:1*5~";
  return x12::text(segments);
}

// Sets of 23 bytes cut every 18 bytes or more: each cut falls inside an ST,
// so the next segment, where a piece would start, is a BPR whose set is not
// known to be an 835 with its BPR; the cut moves on to the SE.
TEST(Split, CutsBeforeABPRMoveOn) {
  std::string text;
  for (int k = 0; k < 20; ++k) text += "ST*835*1~BPR**0~SE*3*1~";
  ERAParser::Options options;
  options.smallestPieces = true;
  options.pieceBytes = 18;
  const ERAParser::Traced traced = ERAParser::parseTraced(std::string(text), options);
  EXPECT_GT(traced.pieces, std::size_t{10});
  EXPECT_EQ(ERADump::dump(traced.result), dumpOf(text, false));
}

ERAParser::Options onThreads(std::size_t count) {
  ERAParser::Options threads;
  threads.threads = count;
  threads.run = [](std::size_t tasks, const std::function<void(std::size_t)>& task) {
    std::vector<std::thread> started;
    for (std::size_t k = 0; k < tasks; ++k) started.emplace_back(task, k);
    for (std::thread& t : started) t.join();
  };
  return threads;
}

// One segment repeated past the size that is read in pieces, where nothing
// but it can be cut at: the pieces start inside the set, the claim or the
// line, and join into what one run gives instead of falling back to it.
TEST(Split, OneSegmentRepeatedAtEveryLevelIsCut) {
  struct Shape {
    const char* name;
    std::string opening;  // what puts the segment at its level
    std::string segment;  // repeated; "#" becomes a running number k, "%" k % 1000, "@" a digit
  };
  const std::vector<Shape> shapes = {
      {"claim-cas", "CLP*C*1*1*1~", "CAS*CO*45*1~"},
      {"service-lq", "CLP*C*1*1*1~SVC*HC:1*1*1~", "LQ*HE*A~"},
      {"claim-svc", "CLP*C*1*1*1~", "SVC*HC:1*1*1~"},
      {"service-dtm", "CLP*C*1*1*1~SVC*HC:1*1*1~", "DTM*472*20240101~REF*6R*#~AMT*B6*1~"},
      {"claim-nm1", "CLP*C*1*1*1~", "NM1*QC*1*DOE*#~REF*IG*#~"},
      {"header-n1", "", "N1*PE*PAYEE #*XX*#~"},
      {"after-trn", "CLP*C*1*1*1~LX*1~", "TRN*1*T#~"},
      {"distinct-dates", "", "DTM*#*20240101~"},
      // Qualifiers that come again in later pieces, with other dates.
      {"repeated-dates", "", "DTM*#*20240101~DTM*R%*2024010@~"},
  };
  for (const Shape& shape : shapes) {
    std::string segments = std::string(bpr) + shape.opening;
    for (int k = 0; segments.size() < (std::size_t{1} << 20) + 4096; ++k) {
      std::string segment = shape.segment;
      for (std::size_t at; (at = segment.find('#')) != std::string::npos;) segment.replace(at, 1, std::to_string(k));
      for (std::size_t at; (at = segment.find('%')) != std::string::npos;)
        segment.replace(at, 1, std::to_string(k % 1000));
      for (std::size_t at; (at = segment.find('@')) != std::string::npos;) segment[at] = static_cast<char>('1' + k % 9);
      segments += segment;
    }
    const std::string text = x12::text(segments + "CLP*END*1*1*1~");
    const ERAParser::Traced traced = ERAParser::parseTraced(std::string(text), onThreads(8));
    EXPECT_GT(traced.pieces, std::size_t{4}) << shape.name;
    EXPECT_EQ(ERADump::dump(traced.result), dumpOf(text, false)) << shape.name;
  }
}

// Large texts take the cuts a size gives, on threads: a claim then spans the
// point where a piece of that size would end. None falls back to one run.
/// Enough sets that they are moved into the result on every core, each
/// keeping the store; the GE counts what it counts, which a join does not check.
std::string manySets() {
  std::string sets;
  for (int k = 0; k < 50000; ++k) sets += x12::transaction("BPR**" + std::to_string(k % 97) + "~", std::to_string(k));
  return x12::envelope(sets);
}

TEST(Split, LargeTextsOnThreadsGiveWhatOneRunGives) {
  std::string bigClaim = "CLP*BIG*1*100*80~";
  for (int k = 0; k < 20000; ++k) bigClaim += "SVC*HC:99213*5*4**1~CAS*CO*45*1~";
  // Lines enough that each piece constructs its own where the claim's list
  // has them; a cut falls inside a line, whose CAS and LQ go on past it.
  std::string manyLines = "CLP*MANY*1*100*80~NM1*QC*1*DOE*JANE~";
  for (int k = 0; k < 100000; ++k)
    manyLines += k % 5 == 0 ? "SVC*HC:1*1*1~CAS*CO*45*1~LQ*HE*N" + std::to_string(k) + "~" : "SVC*HC:1*1*1~";
  // Adjustments of one claim, then parties and provider adjustments of its
  // set, each in many segments and a blank entry or two.
  std::string manyEntries = "CLP*CAS*1*100*80~";
  for (int k = 0; k < 100000; ++k)
    manyEntries += k % 7 == 0 ? "CAS*CO*45*1***  **A1*4~" : "CAS*PR*1*" + std::to_string(k) + "~";
  for (int k = 0; k < 100000; ++k) manyEntries += "N1*PE*P" + std::to_string(k) + "~";
  for (int k = 0; k < 40000; ++k)
    manyEntries += k % 7 == 0 ? "PLB*P*20241231*WO:1*5* * ~" : "PLB*P*20241231*WO*" + std::to_string(k) + "*L6*1~";
  struct Case {
    std::string text;
    std::size_t threads;  // fewer threads, larger pieces
    bool parses = true;
  };
  const std::vector<Case> cases = {
      {largePayment(40000, std::string(claimOne) + std::string(claimTwo)), 8},
      {largePayment(3, bigClaim), 8},
      {largePayment(40000, std::string(claimOne)) + x12::text("BPR*I*1.001*C*ACH~"), 8, false},
      // Pieces of one set whose claims are large enough to be taken over
      // where they lie; the first piece's, a sixteenth, are many enough to
      // be moved on threads.
      {largePayment(1100000, "CLP*A*1*1*1~"), 2},
      // Claims and lines both placed, the set's claims around a claim whose
      // lines span pieces of their own.
      {largePayment(1, manyLines), 8},
      {largePayment(1, manyEntries), 8},
      {largePayment(90000, "CLP*A*1*1*1~SVC*HC:1*1*1~") + x12::text(std::string(bpr) + manyLines + "CLP*B*1*1*1~"), 8},
      {manySets(), 8},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.text.size(), std::size_t{1} << 20);
    ERAParser::Options threads;
    threads.threads = c.threads;
    threads.run = [](std::size_t count, const std::function<void(std::size_t)>& task) {
      std::vector<std::thread> started;
      for (std::size_t k = 0; k < count; ++k) started.emplace_back(task, k);
      for (std::thread& t : started) t.join();
    };
    const ERAParser::Traced traced = ERAParser::parseTraced(std::string(c.text), threads);
    EXPECT_GT(traced.pieces, std::size_t{1});
    EXPECT_EQ(std::holds_alternative<ERAError>(traced.result), !c.parses);
    EXPECT_EQ(ERADump::dump(traced.result), dumpOf(c.text, false));
  }
}

/// An arena source that hands out blocks of the heap and knows which of
/// them it was not given back.
class CountingSource final : public ArenaSource {
public:
  ~CountingSource() override {
    for (const auto& [block, size] : live_) ::operator delete(block);
  }
  char* take(std::size_t size) noexcept override {
    const std::lock_guard lock(mutex_);
    auto* block = static_cast<char*>(::operator new(size, std::nothrow));
    if (block) live_.emplace(block, size);
    return block;
  }
  void release(char* begin, std::size_t size) noexcept override {
    const std::lock_guard lock(mutex_);
    for (auto it = live_.lower_bound(begin); it != live_.end() && it->first + it->second <= begin + size;) {
      ::operator delete(it->first);
      it = live_.erase(it);
    }
  }
  std::size_t liveBytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const auto& [block, size] : live_) bytes += size;
    return bytes;
  }

private:
  mutable std::mutex mutex_;
  std::map<char*, std::size_t> live_;
};

// A set of another type across a cut fails the cut's guess, and the text
// is read again whole: the model then holds what one run's holds, nothing
// of what the pieces built.
TEST(Split, AFailedGuessLeavesOnlyWhatOneRunBuilds) {
  std::string others;
  for (int k = 0; k < 40000; ++k) others += claimOne;
  const std::string text =
      envelope(transaction(std::string(bpr) + std::string(claimOne), "0001") + transaction(others, "0002", "277") +
               transaction(std::string(bpr) + std::string(claimTwo), "0003"));
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  auto whole = std::make_shared<CountingSource>();
  ERAParser::Options oneRun;
  oneRun.arena = whole;
  const ERAParser::Result once = ERAParser::parse(std::string(text), oneRun);

  auto cut = std::make_shared<CountingSource>();
  ERAParser::Options threads = onThreads(8);
  threads.arena = cut;
  const ERAParser::Traced traced = ERAParser::parseTraced(std::string(text), threads);
  EXPECT_TRUE(traced.readAgain);
  EXPECT_EQ(traced.pieces, std::size_t{1});
  EXPECT_EQ(ERADump::dump(traced.result), ERADump::dump(once));
  EXPECT_EQ(cut->liveBytes(), whole->liveBytes());
}

// Out of memory where a pool would start its tasks: a text of many sets
// either parses whole or throws std::bad_alloc, at every stage, and leaves
// nothing half built (the sanitizer builds check the frees).
TEST(Split, APoolThatCannotStartFailsTheParseCleanly) {
  const std::string text = manySets();
  const std::string whole = dumpOf(text, false);
  std::size_t calls = 0;
  std::size_t failAt = static_cast<std::size_t>(-1);
  ERAParser::Options threads;
  threads.threads = 4;
  threads.run = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
    if (calls++ == failAt) throw std::bad_alloc();
    for (std::size_t k = 0; k < count; ++k) task(k);
  };
  EXPECT_EQ(ERADump::dump(ERAParser::parse(std::string(text), threads)), whole);
  const std::size_t all = calls;
  ASSERT_GT(all, std::size_t{2});
  for (failAt = 0; failAt < all; ++failAt) {
    calls = 0;
    try {
      EXPECT_EQ(ERADump::dump(ERAParser::parse(std::string(text), threads)), whole) << "failing call " << failAt;
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace
