/*
 * Pins down byte by byte how ERAText replaces invalid UTF-8, judges validity, converts Latin-1 and
 * trims white space. Replacement cases go through replaced(), which starts from a non-empty
 * buffer, with repeat() spelling out the expected run of replacement characters. Validity and
 * Latin-1 cases call the functions directly. Trimming is table driven: a TrimRow becomes one Trim
 * test, and both sides pass through x12::visible so that control bytes can be read in a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/read/Utf8.h"
#include "tests/parser/X12Support.h"

namespace {

using namespace std::string_literals;

// UTF-8 form of U+FFFD, the character expected in place of an invalid subsequence.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

// The "<" checks that the function appends rather than overwrites.
std::string replaced(std::string_view bytes) {
  std::string out = "<";
  ERAText::appendReplacingInvalid(out, bytes);
  return out + ">";
}

// An n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// A lead byte together with the continuation bytes that could still complete it earns one
// replacement. A byte that cannot continue the sequence is judged afresh, so the number of
// replacements depends on where the sequence first goes wrong.
TEST(Utf8Replacement, OneReplacementPerMaximalInvalidSubsequence) {
  const std::string r = std::string(fffd);
  EXPECT_EQ(replaced("plain ASCII"), "<plain ASCII>");
  EXPECT_EQ(replaced("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "<caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80>");
  // The literal is split because a hex escape takes in every hex digit after it: "\x80A" would be
  // one escape, not a byte and a letter.
  EXPECT_EQ(replaced("\xE1\x80"
                     "A"),
            "<" + r + "A>");  // truncated three-byte sequence
  // C0 can start no valid sequence, so it is replaced alone and AF is then a lone continuation
  // byte: two replacements.
  EXPECT_EQ(replaced("\xC0\xAF"), "<" + repeat(r, 2) + ">");                  // overlong lead
  // After E0 only A0 to BF may follow, so the first 80 already breaks the sequence and all three
  // bytes are replaced singly.
  EXPECT_EQ(replaced("\xE0\x80\x80"), "<" + repeat(r, 3) + ">");              // overlong three-byte
  EXPECT_EQ(replaced("\xED\xA0\x80"), "<" + repeat(r, 3) + ">");              // surrogate
  // After F4 the second byte may be at most 8F, so 90 does not join the lead and four bytes give
  // four replacements.
  EXPECT_EQ(replaced("\xF4\x90\x80\x80"), "<" + repeat(r, 4) + ">");          // above U+10FFFF
  EXPECT_EQ(replaced("\xF0\x9F\x98"), "<" + r + ">");                         // cut off at the end
  // The truncated prefix yields one replacement and decoding resumes at the second F0, which must
  // not be swallowed with it.
  EXPECT_EQ(replaced("\xF0\x9F\x98\xF0\x9F\x98\x80"), "<" + r + "\xF0\x9F\x98\x80>");
  EXPECT_EQ(replaced("a\x80\xBF"
                     "b"),
            "<a" + repeat(r, 2) + "b>");  // lone continuation bytes
  EXPECT_EQ(replaced("\xF5\xFF\xFE"), "<" + repeat(r, 3) + ">");
  EXPECT_EQ(replaced("\xC2"), "<" + r + ">");
  EXPECT_EQ(replaced(""), "<>");
}

TEST(Utf8Validity, AcceptsOnlyWellFormedUtf8) {
  EXPECT_TRUE(ERAText::isValidUTF8(""));
  EXPECT_TRUE(ERAText::isValidUTF8("ISA*00*plain ascii that is longer than eight bytes~"));
  EXPECT_TRUE(ERAText::isValidUTF8("\xEF\xBB\xBFISA"));  // a byte order mark is text like any other
  // Lowest and highest code point of each multi-byte length: U+0080, U+07FF, U+0800, U+FFFF,
  // U+10000 and U+10FFFF.
  EXPECT_TRUE(ERAText::isValidUTF8("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"));
  EXPECT_TRUE(ERAText::isValidUTF8("\xED\x9F\xBF\xEE\x80\x80"));  // either side of the surrogates

  EXPECT_FALSE(ERAText::isValidUTF8("\xC0\x80"));          // overlong NUL
  // Would encode U+007F, which fits in one byte.
  EXPECT_FALSE(ERAText::isValidUTF8("\xC1\xBF"));
  EXPECT_FALSE(ERAText::isValidUTF8("\xE0\x9F\xBF"));      // overlong three-byte
  EXPECT_FALSE(ERAText::isValidUTF8("\xF0\x8F\xBF\xBF"));  // overlong four-byte
  EXPECT_FALSE(ERAText::isValidUTF8("\xED\xA0\x80"));      // high surrogate
  EXPECT_FALSE(ERAText::isValidUTF8("\xED\xBF\xBF"));      // low surrogate
  EXPECT_FALSE(ERAText::isValidUTF8("\xF4\x90\x80\x80"));  // U+110000
  EXPECT_FALSE(ERAText::isValidUTF8("\xF5\x80\x80\x80"));
  EXPECT_FALSE(ERAText::isValidUTF8("abcdefgh\x80"));      // stray continuation after an ASCII block
  EXPECT_FALSE(ERAText::isValidUTF8("abc\xE2\x82"));       // cut off at the end
  // The ASCII run after the truncated sequence is eight bytes long, so a block-wise skip over
  // ASCII must not hide the error before it.
  EXPECT_FALSE(ERAText::isValidUTF8("\xE2\x82"
                                    "abcdefgh"));
  EXPECT_FALSE(ERAText::isValidUTF8("\xFF"));
}

TEST(Latin1, MapsEachByteToItsCodePoint) {
  EXPECT_EQ(ERAText::latin1ToUTF8(""), "");
  EXPECT_EQ(ERAText::latin1ToUTF8("A~*"), "A~*");
  EXPECT_EQ(ERAText::latin1ToUTF8("caf\xE9"), "caf\xC3\xA9");
  // Bytes from 80 up become two: the top two bits go into the lead and the low six into the
  // continuation. FF gives C0 + 3 = C3 and 80 + 3F = BF.
  EXPECT_EQ(ERAText::latin1ToUTF8("\x80\xA0\xFF"), "\xC2\x80\xC2\xA0\xC3\xBF");
  // The explicit length keeps the NUL, which would otherwise end the string at once.
  const std::string all = ERAText::latin1ToUTF8(std::string("\x00\x7F", 2));
  EXPECT_EQ(all, std::string("\x00\x7F", 2));
  // None of these bytes forms valid UTF-8 as it stands, yet the converted text must.
  EXPECT_TRUE(ERAText::isValidUTF8(ERAText::latin1ToUTF8("\x81\x9F\xC0\xF5\xFE")));
}

// One trimming case. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores. The texts are std::string so that a row can carry a NUL.
struct TrimRow {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const TrimRow& row, std::ostream* os) { *os << row.name; }

class Trim : public testing::TestWithParam<TrimRow> {};

TEST_P(Trim, RemovesExactlyTheWhiteSpaceSet) {
  EXPECT_EQ(x12::visible(ERAText::trimWhitespace(GetParam().text)), x12::visible(GetParam().expected));
}

// Rows up to MixedRun cover what is trimmed, the later ones mostly look-alikes that must stay.
// Literals are split before "A" because it is a hex digit and would extend the escape. NulStays
// needs the s suffix, since a plain literal would convert to an empty string.
const TrimRow trimRows[] = {
    {"Nothing", "123", "123"},
    {"Empty", "", ""},
    {"OnlySpaces", "   ", ""},
    {"AsciiControls", "\t\n\v\f\r 123 \r\n", "123"},
    {"InnerSpaceKept", " JANE  DOE ", "JANE  DOE"},
    {"NextLine", "\xC2\x85"
                 "A\xC2\x85",
     "A"},
    {"NoBreakSpace", "\xC2\xA0"
                     "A\xC2\xA0",
     "A"},
    {"Ogham", "\xE1\x9A\x80"
              "A",
     "A"},
    {"EnQuadToHairSpace", "\xE2\x80\x80\xE2\x80\x85\xE2\x80\x8A"
                          "A\xE2\x80\x8A",
     "A"},
    {"LineAndParagraphSeparators", "\xE2\x80\xA8"
                                   "A\xE2\x80\xA9",
     "A"},
    {"NarrowAndMathematicalSpaces", "\xE2\x80\xAF"
                                    "A\xE2\x81\x9F",
     "A"},
    {"IdeographicSpace", "\xE3\x80\x80"
                         "A\xE3\x80\x80",
     "A"},
    {"MixedRun", " \xC2\xA0\t\xE3\x80\x80"
                 "A \xE2\x80\xA8\r",
     "A"},
    {"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8B"
                                      "A\xE2\x80\x8B",
     "\xE2\x80\x8B"
     "A\xE2\x80\x8B"},
    {"InformationSeparatorsStay", "\x1C"
                                  "A\x1F",
     "\x1C"
     "A\x1F"},
    {"NulStays", "\0A"s, "\0A"s},
    {"ByteOrderMarkStays", "\xEF\xBB\xBF"
                           "A",
     "\xEF\xBB\xBF"
     "A"},
    {"NeighboursOfTheSpaceRange", "\xE2\x80\x8C"
                                  "A\xE2\x81\xA0",
     "\xE2\x80\x8C"
     "A\xE2\x81\xA0"},
    {"ReplacementCharacterStays", " \xEF\xBF\xBD ", "\xEF\xBF\xBD"},
};

INSTANTIATE_TEST_SUITE_P(Text, Trim, testing::ValuesIn(trimRows),
                         x12::rowName<TrimRow>);

}  // namespace
