// Texts of the model as views into the shared store of their file: what a
// copy keeps alive, the texts that cannot be slices, and segments too long
// for the reader's table of entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/read/SegmentReader.h"
#include "tests/parser/X12Support.h"

namespace {

using ERAParser::detail::SegmentReader;

TEST(ModelText, CopyOfARemittanceOutlivesTheParseAndItsInput) {
  Remittances copies;
  {
    auto input = std::make_unique<std::string>(x12::text(
        "BPR*I*10*C*ACH~TRN*1*TRACE-1*1512345678~CLP*PCN-1*1*10*10~NM1*QC*1*DOE*JANE****MI*M1~"
        "DTM*232*20240105~SVC*HC:99213:25*10*10~CAS*CO*45*1~LQ*HE*N130~"));
    Remittances parsed = x12::parseOK(*input);
    copies = parsed;
    input.reset();
    parsed.clear();
  }
  const Remittance& r = copies.at(0);
  ASSERT_EQ(r.claims.size(), 1u);
  const Claim& c = r.claims[0];
  EXPECT_EQ(r.trace, "TRACE-1");
  EXPECT_EQ(c.control, "PCN-1");
  EXPECT_EQ(c.patient(), "JANE DOE");  // joined, so kept in the arena
  EXPECT_EQ(c.memberID(), "M1");
  ASSERT_NE(c.dates().find("232"), nullptr);
  EXPECT_EQ(*c.dates().find("232"), "2024-01-05");  // normalized, so kept in the arena
  ASSERT_EQ(c.services.size(), 1u);
  EXPECT_EQ(c.services[0].modifiers(), (List<Text>{"25"}));
  EXPECT_EQ(c.services[0].adjustments.at(0).code, "45");
  EXPECT_EQ(c.services[0].remarks(), (List<Text>{"N130"}));
}

// A record taken out of its remittance may be read only while the store
// lives, but destroying it later must not touch the store.
TEST(ModelText, RecordOutlivingItsStoreIsDestroyedWithoutReadingIt) {
  std::optional<Claim> claim;
  {
    Remittances list = x12::parseOK(
        x12::text("BPR*I*0*C*ACH~CLP*A*1*0*0~SVC*HC:1:25*0*0~CAS*CO*45*0~LQ*HE*N1~DTM*472*20240105~"));
    claim = list.at(0).claims.at(0);
    EXPECT_EQ(claim->services.at(0).remarks().at(0), "N1");
  }
  claim.reset();
}

// Rarely set fields live out of line: a bare claim or line keeps none, and
// a write to a parsed claim's extras gives that copy its own.
TEST(ModelText, ExtrasAreKeptOnlyWhenSetAndCopiedOnWrite) {
  const Remittances list = x12::parseOK(
      x12::text("BPR*I*0*C*ACH~CLP*A*1*0*0~SVC*HC:1*0*0~CLP*B*1*0*0~NM1*QC*1*DOE*****MI*M1~SVC*HC:1*0*0*UN*2~"));
  const Claim& bare = list.at(0).claims.at(0);
  const Claim& named = list.at(0).claims.at(1);
  EXPECT_EQ(bare.extras, Sparse<ClaimExtras>{});
  EXPECT_EQ(bare.services.at(0).extras, Sparse<ServiceExtras>{});
  EXPECT_TRUE(bare.patient().empty());
  EXPECT_FALSE(bare.allowed().has_value());
  EXPECT_EQ(named.services.at(0).units(), Decimal::fromText("2"));

  Claim copy = named;
  copy.patient() = Text("ROE");
  EXPECT_EQ(copy.patient(), "ROE");
  EXPECT_EQ(copy.memberID(), "M1");
  EXPECT_EQ(named.patient(), "DOE");

  Claim filled = bare;
  filled.remarks().push_back(Text("N1"));
  EXPECT_TRUE(bare.remarks().empty());
  EXPECT_EQ(filled.remarks(), (List<Text>{"N1"}));

  // What a hostile file of bare claims and lines costs per record.
  EXPECT_LE(sizeof(Claim), 56u);
  EXPECT_LE(sizeof(Service), 48u);
  EXPECT_LE(sizeof(Adjustment), 32u);
}

// The pairs of one PLB share its provider and date; each stays its own value.
TEST(ModelText, PairsOfOnePlbShareTheirSourceAndStayValues) {
  const Remittances list =
      x12::parseOK(x12::text("BPR*I*0*C*ACH~PLB*P1*20241231*WO*1*FB*2~PLB*P2*20250101*WO*3~"));
  const List<ProviderAdjustment>& pairs = list.at(0).providerAdjustments;
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(&pairs[0].provider(), &pairs[1].provider());
  EXPECT_EQ(pairs[1].fiscalDate(), "2024-12-31");
  EXPECT_EQ(pairs[2].provider(), "P2");
  EXPECT_EQ(pairs[2].fiscalDate(), "2025-01-01");

  ProviderAdjustment changed = pairs[0];
  changed.provider() = Text("P9");
  EXPECT_EQ(changed.provider(), "P9");
  EXPECT_EQ(changed.fiscalDate(), "2024-12-31");
  EXPECT_EQ(pairs[0].provider(), "P1");
  EXPECT_EQ(pairs[1].provider(), "P1");
  EXPECT_LE(sizeof(ProviderAdjustment), 32u);
}

// A claim or line whose one rare field is set keeps it, whichever it is.
TEST(ModelText, EveryRareFieldAloneKeepsItsExtras) {
  for (const std::string claim :
       {"CLP*A*1*0*0*0~", "CLP*A*1*0*0**12~", "CLP*A*1*0*0***P~", "CLP*A*1*0*0****11~", "CLP*A*1*0*0*****1~",
        "CLP*A*1*0*0*******D~", "CLP*A*1*0*0~NM1*QC*1*DOE~", "CLP*A*1*0*0~NM1*QC*1******MI*M~",
        "CLP*A*1*0*0~NM1*IL*1*DOE~", "CLP*A*1*0*0~NM1*IL*1******MI*S~", "CLP*A*1*0*0~REF*IG*P~",
        "CLP*A*1*0*0~DTM*232*20240105~", "CLP*A*1*0*0~AMT*B6*1~", "CLP*A*1*0*0~LQ*HE*N1~"}) {
    const Remittances list = x12::parseOK(x12::text("BPR*I*0*C*ACH~" + claim));
    const Claim& c = list.at(0).claims.at(0);
    EXPECT_NE(c.extras, Sparse<ClaimExtras>{}) << claim;
    EXPECT_FALSE(c.extras.whole() == ClaimExtras{}) << claim;
  }
  for (const std::string line :
       {"SVC*HC:1:25*0*0~", "SVC*HC:1*0*0**2~", "SVC*HC:1*0*0*0450~", "SVC*HC:1*0*0***HC:2~",
        "SVC*HC:1*0*0****1~", "SVC*HC:1*0*0~DTM*472*20240105~", "SVC*HC:1*0*0~AMT*B6*1~",
        "SVC*HC:1*0*0~REF*6R*L1~", "SVC*HC:1*0*0~LQ*HE*N1~"}) {
    const Remittances list = x12::parseOK(x12::text("BPR*I*0*C*ACH~CLP*A*1*0*0~" + line));
    const Service& s = list.at(0).claims.at(0).services.at(0);
    EXPECT_NE(s.extras, Sparse<ServiceExtras>{}) << line;
    EXPECT_FALSE(s.extras.whole() == ServiceExtras{}) << line;
  }
}

// A triple's quantity keeps its exact value whether it lies in the word, in
// the store or, built by hand, on the heap.
TEST(ModelText, QuantitiesKeepTheirValueInEveryForm) {
  for (const char* written :
       {"0", "1", "-1", "2.5", "-0.001", "35184372088831", "35184372088832", "-35184372088833",
        "99999999999999999999999999999999999999", "1e0", "0.0000000000000000000000000000000000001", "120000"}) {
    SCOPED_TRACE(written);
    const std::optional<Decimal> value = Decimal::fromText(written);
    if (!value) continue;  // not a number the parser reads either
    std::optional<Quantity> copy;
    {
      const Quantity byHand(value);
      ASSERT_TRUE(byHand.has_value());
      EXPECT_EQ(*byHand, *value);
      copy = byHand;
    }
    EXPECT_EQ(**copy, *value);  // the heap copy outlives the original
    EXPECT_EQ(*copy, value);
    const Remittances list =
        x12::parseOK(x12::text(std::string("BPR*I*0*C*ACH~CLP*A*1*0*0~CAS*CO*45*1*") + written + "~"));
    const Quantity& parsed = list.at(0).claims.at(0).adjustments.at(0).quantity;
    EXPECT_EQ(parsed, *copy);
    EXPECT_EQ((*parsed).toString(), value->toString());
  }
  // Exponents at and past the packed range.
  for (const std::string& written : {"1" + std::string(32767, '0'), "1" + std::string(32768, '0'),
                                     "0." + std::string(32767, '0') + "1", "0." + std::string(32766, '0') + "1"}) {
    const std::optional<Decimal> value = Decimal::fromText(written);
    ASSERT_TRUE(value);
    EXPECT_EQ(*Quantity(value), *value) << value->exponent();
  }
  EXPECT_EQ(Quantity(), std::nullopt);
  EXPECT_FALSE(Quantity(std::optional<Decimal>()).has_value());
  EXPECT_NE(Quantity(Decimal{}), std::nullopt);  // zero is a value
}

// Only set fields are kept, of 8, 16 and 24 bytes: every subset of them
// reads back what was written, and the unset ones read empty.
TEST(ModelText, EverySubsetOfRareFieldsReadsBack) {
  for (unsigned subset = 0; subset < 128; ++subset) {
    const auto has = [subset](unsigned k) { return (subset >> k & 1u) != 0; };
    std::string line = std::string("SVC*HC:1") + (has(0) ? ":25" : "") + "*0*0*" + (has(1) ? "0450" : "") + "*" +
                       (has(2) ? "2.5" : "") + "**" + (has(3) ? "123456789012345678901" : "") + "~";
    if (has(4)) line += "AMT*B6*12.34~";
    if (has(5)) line += "REF*6R*L1~";
    if (has(6)) line += "LQ*HE*N1~";
    SCOPED_TRACE(line);
    const Remittances list = x12::parseOK(x12::text("BPR*I*0*C*ACH~CLP*A*1*0*0~" + line));
    const Service& s = list.at(0).claims.at(0).services.at(0);
    EXPECT_EQ(s.modifiers(), has(0) ? List<Text>{"25"} : List<Text>{});
    EXPECT_EQ(s.revenueCode(), has(1) ? "0450" : "");
    EXPECT_EQ(s.units(), has(2) ? Decimal::fromText("2.5") : std::nullopt);
    EXPECT_EQ(s.originalUnits(), has(3) ? Decimal::fromText("123456789012345678901") : std::nullopt);
    EXPECT_EQ(s.allowed(), has(4) ? std::optional<std::int64_t>(1234) : std::nullopt);
    EXPECT_EQ(s.reference(), has(5) ? "L1" : "");
    EXPECT_EQ(s.remarks(), has(6) ? List<Text>{"N1"} : List<Text>{});
    EXPECT_TRUE(s.originalProcedure().empty());
    EXPECT_TRUE(s.dates().empty());
    EXPECT_EQ(s.extras.whole().units, s.units());
  }
}

// One CAS or PLB of more records than a builder holds before it takes room
// for the rest of the text: every record kept, in order, once.
TEST(ModelText, OneSegmentOfManyRecordsKeepsThemAll) {
  constexpr int count = 200'000;
  std::string cas = "CLP*A*1*0*0~CAS*CO";
  std::string plb = "PLB*P1*20241231";
  for (int k = 0; k < count; ++k) {
    cas += "*R" + std::to_string(k % 1000) + "*" + std::to_string(k % 7) + "*";
    plb += "*WO:" + std::to_string(k) + "*" + std::to_string(k % 5 - 2);
  }
  const Remittances list = x12::parseOK(x12::text("BPR*I*0*C*ACH~" + cas + "~" + plb + "~"));
  const List<Adjustment>& triples = list.at(0).claims.at(0).adjustments;
  const List<ProviderAdjustment>& pairs = list.at(0).providerAdjustments;
  ASSERT_EQ(triples.size(), std::size_t{count});
  ASSERT_EQ(pairs.size(), std::size_t{count});
  for (const int k : {0, 1, 65'535, 65'536, 65'537, count / 2, count - 1}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(triples[static_cast<std::size_t>(k)].code, "R" + std::to_string(k % 1000));
    EXPECT_EQ(triples[static_cast<std::size_t>(k)].cents, (k % 7) * 100);
    EXPECT_EQ(pairs[static_cast<std::size_t>(k)].reference, std::to_string(k));
    EXPECT_EQ(pairs[static_cast<std::size_t>(k)].cents, (k % 5 - 2) * 100);
    EXPECT_EQ(pairs[static_cast<std::size_t>(k)].provider(), "P1");
  }
}

TEST(ModelText, LongTextsAndReplacedBytesKeepEveryByte) {
  const std::string name(70'000, 'N');  // longer than a packed length holds
  const std::string replaced = "A\xFF" "B";
  const Remittances list = x12::parseOK(
      x12::text("BPR*I*0*C*ACH~CLP*" + replaced + "*1*0*0~NM1*QC*1*" + name + "~REF*IG*" + name + "X~"));
  const Claim& c = list.at(0).claims.at(0);
  EXPECT_EQ(c.patient().size(), name.size());
  EXPECT_EQ(c.patient(), name);
  EXPECT_EQ(c.policyID(), name + "X");
  EXPECT_EQ(c.control, "A\xEF\xBF\xBD" "B");
}

TEST(ModelText, StoreSlicesItsTextAndCopiesTheRest) {
  TextStore store(std::string("ABCDEF"));
  const std::string_view inside = store.text().substr(1, 3);
  EXPECT_EQ(store.slice(inside).data(), inside.data());
  const std::string outside = "XYZ";
  const Text copy = store.slice(outside);
  EXPECT_NE(copy.data(), outside.data());
  EXPECT_EQ(copy, "XYZ");
  EXPECT_TRUE(store.slice("").empty());
  EXPECT_THROW(Text(std::string_view(std::string(Text::longLength, 'x'))), std::length_error);
}

// Entries past the reader's table are counted and read by scanning, with the
// same trimming and replacement as the first ones.
TEST(ModelText, SegmentWithManyElementsReadsTheSameThroughTableAndCursor) {
  std::string segment = "REF";
  std::vector<std::string> expected = {"REF"};
  for (int k = 1; k < 60; ++k) {
    const std::string value = k == 40 ? "\xFFZ" : "E" + std::to_string(k);
    segment += "* " + value + " ";
    expected.push_back(k == 40 ? "\xEF\xBF\xBDZ" : value);
  }
  const std::string text = segment + "~NEXT~";
  SegmentReader reader(text);
  ASSERT_TRUE(reader.next());
  ASSERT_EQ(reader.size(), expected.size());
  SegmentReader::Cursor cursor(reader, 0);
  std::string_view entry;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(reader.element(k), expected[k]) << k;
    ASSERT_TRUE(cursor.next(entry));
    EXPECT_EQ(entry, expected[k]) << k;
  }
  EXPECT_FALSE(cursor.next(entry));
  SegmentReader::Cursor late(reader, 45);
  ASSERT_TRUE(late.next(entry));
  EXPECT_EQ(entry, "E45");
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(reader.element(0), "NEXT");
}

TEST(ModelText, CasTriplesPastTheTableAreAllRead) {
  std::string cas = "CAS*CO";
  for (int k = 1; k <= 9; ++k) cas += "*" + std::to_string(k) + "*1.0" + std::to_string(k) + "*";
  const Remittances list = x12::parseOK(x12::text("BPR*I*0*C*ACH~CLP*A*1*0*0~" + cas + "~"));
  const auto& adjustments = list.at(0).claims.at(0).adjustments;
  ASSERT_EQ(adjustments.size(), 9u);
  EXPECT_EQ(adjustments[8].code, "9");
  EXPECT_EQ(adjustments[8].cents, 109);
}

template <class T>
bool aligned(const List<T>& list) {
  return list.empty() || reinterpret_cast<std::uintptr_t>(list.begin()) % alignof(T) == 0;
}

// A list longer than a quarter of an arena block that still fits in the
// current one, right after a kept date of 10 bytes, is placed aligned like
// any other: 3,000 claims fill the arena, then one CAS of 600 triples.
TEST(ModelText, LargeListAfterAnOddTextIsAligned) {
  for (const int claims : {1'000, 3'000, 3'500}) {
    SCOPED_TRACE(claims);
    std::string body = "BPR*I*0*C*ACH~";
    for (int k = 0; k < claims; ++k) body += "CLP*C" + std::to_string(k) + "*1*10*10~CAS*CO*45*0~";
    body += "CLP*LAST*1*10*10~DTM*232*20240105~CAS*CO";
    for (int k = 0; k < 600; ++k) body += "*R" + std::to_string(k % 100) + "*1*";
    const std::string file = x12::text(body + "~");
    ASSERT_GT(file.size(), std::size_t{30'000});
    const Remittances list = x12::parseOK(file);
    const List<Claim>& parsed = list.at(0).claims;
    ASSERT_EQ(parsed.size(), std::size_t(claims + 1));
    EXPECT_TRUE(aligned(parsed));
    for (const Claim& c : parsed) ASSERT_TRUE(aligned(c.adjustments)) << c.control;
    const Claim& last = parsed.back();
    ASSERT_EQ(last.adjustments.size(), 600u);
    EXPECT_EQ(last.adjustments[599].code, "R99");
    EXPECT_EQ(last.adjustments[599].cents, 100);
    EXPECT_EQ(*last.dates().find("232"), "2024-01-05");
  }
}

// Every address a text packs is checked: bytes that reach the 48-bit limit
// are refused with a clear error instead of losing their high bits.
TEST(ModelText, AddressesBeyondFortyEightBitsAreRefused) {
  const auto at = [](std::uintptr_t address) { return reinterpret_cast<const void*>(address); };
  EXPECT_NO_THROW(detail::requirePackable(at(Text::addressLimit - 16), 16));
  EXPECT_THROW(detail::requirePackable(at(Text::addressLimit - 16), 17), UnpackableAddress);
  EXPECT_THROW(detail::requirePackable(at(Text::addressLimit), 1), UnpackableAddress);
  EXPECT_THROW(detail::requirePackable(at(std::uintptr_t{0xB4} << 56 | 0x1000), 8), UnpackableAddress);  // a tagged pointer
  EXPECT_THROW(detail::requirePackable(at(Text::addressLimit), 0), UnpackableAddress);
  EXPECT_THROW(detail::requirePackable(at(~std::uintptr_t{0}), 0), UnpackableAddress);
  // Memory that cannot be used, as if none had been given: what a parse may throw.
  const std::bad_alloc& error = UnpackableAddress();
  EXPECT_STREQ(error.what(), "Memory was given at an address that does not fit in the 48 bits a text keeps.");
  // Texts built by hand are checked too, not only the store's.
  EXPECT_THROW(Text(std::string_view(static_cast<const char*>(at(Text::addressLimit)), 3)), UnpackableAddress);
}

}  // namespace
