/*
 * Feeds X12 text to a segment reader and compares the elements and delimiters that come out with
 * expected ones. The table rows go through readAll, which drains the reader and flattens each
 * segment to one line, so a row is only a text and its outcome. Segment numbers and the component
 * separator change as reading goes on, so separate tests ask for them between calls of next(). A
 * long generated text is checked against plainSplit, a second and simpler splitter, and the last
 * test calls splitComponents on single elements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "parser/read/SegmentReader.h"
#include "tests/parser/X12Support.h"

namespace {

using ERAParser::detail::SegmentReader;

// U+FFFD in UTF-8, expected wherever an element holds bytes that are not valid UTF-8. It must stay
// above readerRows, which copies it: objects at namespace scope in one file are initialized in the
// order they are defined.
const std::string fffd = "\xEF\xBF\xBD";

// What a reader delivers for a whole text: each segment as its elements
// joined by "|", and the delimiters in force at the end.
struct Reading {
  // Joined with "|" whatever the text's own separator was, so a row that has "|" as data under
  // another separator could not tell the two apart.
  std::vector<std::string> segments;
  char element = 0;
  char component = 0;
  char terminator = 0;
};

Reading readAll(std::string_view text) {
  SegmentReader reader(text);
  Reading out;
  while (reader.next()) {
    std::string line;
    // visible() spells out control characters, so a line feed kept inside an element shows as a
    // backslash and an n, as the row TildeAnywhereWinsOverLineBreaks expects.
    for (std::size_t k = 0; k < reader.size(); ++k) line += (k ? "|" : "") + x12::visible(reader.element(k));
    out.segments.push_back(line);
  }
  // Asked only after next() has returned false: a later ISA may replace the delimiters, and a row
  // states the last ones.
  out.element = reader.elementSeparator();
  out.component = reader.componentSeparator();
  out.terminator = reader.segmentTerminator();
  return out;
}

// The ISA of x12::isa() as the reader splits it, ending in ISA16.
std::string isaLine(char component) {
  // The blank elements after each 00 come out empty, and SENDER and RECEIVER lose their padding,
  // because the reader trims elements.
  return "ISA|00||00||ZZ|SENDER|ZZ|RECEIVER|240315|1200|^|00501|000000905|0|P|" + std::string(1, component);
}

struct ReaderRow {
  const char* name;
  std::string text;
  std::vector<std::string> segments;
  char element;
  char component;
  char terminator;
};

// GoogleTest finds this by its name and prints the row's name in place of its contents.
void PrintTo(const ReaderRow& row, std::ostream* os) { *os << row.name; }

class Reader : public testing::TestWithParam<ReaderRow> {};

TEST_P(Reader, SplitsSegmentsAndTracksDelimiters) {
  const ReaderRow& row = GetParam();
  const Reading got = readAll(row.text);
  EXPECT_EQ(got.segments, row.segments);
  EXPECT_EQ(got.element, row.element);
  EXPECT_EQ(got.component, row.component);
  EXPECT_EQ(x12::visible(std::string(1, got.terminator)), x12::visible(std::string(1, row.terminator)));
}

// The offset must lie inside the 106 bytes. Byte 103 is the separator before ISA16, 104 the
// component separator and 105 the terminator, so an 'x' at 103 joins ISA15 and ISA16 into "Px>".
// The '>' passed here differs from the default ':', which shows whether the reader took the fixed
// layout.
std::string isaWithByte(std::size_t offset, char byte) {
  std::string text = x12::isa({'*', '>', '~'});
  text[offset] = byte;
  return text;
}

// The component separator tells which path a row took: '>' is reported only where the ISA has its
// full fixed layout, else ':'. A short ISA takes the first line break after it as terminator even
// if a tilde is there too. Without an ISA a tilde anywhere wins, then a line feed, then a carriage
// return, so white space alone can leave a line feed in force. Some literals are cut after a hex
// escape because a following letter such as D would be read as part of it.
const ReaderRow readerRows[] = {
    {"FixedIsaWithDefaults", x12::isa() + "GS*HP~", {isaLine(':'), "GS|HP"}, '*', ':', '~'},
    {"FixedIsaWithPipeAndGreaterThan",
     x12::isa({'|', '>', '~'}) + "GS|HP|A>B*C~",
     {isaLine('>'), "GS|HP|A>B*C"},
     '|',
     '>',
     '~'},
    {"FixedIsaTerminatorIsTakenAsIs",
     x12::isa({'*', ':', '\n'}) + "GS*HP~X\nGE*1\n",
     {isaLine(':'), "GS|HP~X", "GE|1"},
     '*',
     ':',
     '\n'},
    {"ShortIsaGetsColonAndTheFirstLineBreak",
     "ISA*00*X*00*X*ZZ*SHORT*ZZ*R*240315*1200*^*00501*1*0*P*>\nGS*HP~GE*1\n",
     {"ISA|00|X|00|X|ZZ|SHORT|ZZ|R|240315|1200|^|00501|1|0|P|>", "GS|HP~GE|1"},
     '*',
     ':',
     '\n'},
    {"ShortIsaGetsACarriageReturnBeforeTilde", "ISA|1\rGS|2~", {"ISA|1", "GS|2~"}, '|', ':', '\r'},
    {"ShortIsaWithoutAnyBreakGetsTilde", "GS*1\nISA|1|2", {"GS|1", "ISA|1|2"}, '|', ':', '~'},
    {"IsaOf105BytesHasNoFixedLayout", x12::isa({'*', '>', '~'}).substr(0, 105), {isaLine('>')}, '*', ':', '~'},
    {"IsaWithOneMisplacedSeparator",
     isaWithByte(103, 'x'),
     {"ISA|00||00||ZZ|SENDER|ZZ|RECEIVER|240315|1200|^|00501|000000905|0|Px>"},
     '*',
     ':',
     '~'},
    {"SecondIsaReplacesTheDelimiters",
     x12::isa() + "GS*1~" + x12::isa({'|', '>', '\n'}) + "GS|2|A>B\n",
     {isaLine(':'), "GS|1", isaLine('>'), "GS|2|A>B"},
     '|',
     '>',
     '\n'},
    {"ByteOrderMarkBeforeIsa", "\xEF\xBB\xBF" + x12::isa() + "GS*HP~", {isaLine(':'), "GS|HP"}, '*', ':', '~'},
    {"LineFeedWithoutTildeOrIsa", "ST*835*1\r\nBPR*I*100\r\n", {"ST|835|1", "BPR|I|100"}, '*', ':', '\n'},
    {"CarriageReturnWithoutTildeOrLineFeed", "ST*835*1\rBPR*I", {"ST|835|1", "BPR|I"}, '*', ':', '\r'},
    {"TildeAnywhereWinsOverLineBreaks", "ST*1\nBPR*2~", {"ST|1\\nBPR|2"}, '*', ':', '~'},
    {"LineBreakAfterTildeIsSkipped", "ST*1~\r\nBPR*2~\r\n", {"ST|1", "BPR|2"}, '*', ':', '~'},
    {"TwoTerminatorsGiveAnEmptySegment", "ST*835*0001~~BPR~", {"ST|835|0001", "", "BPR"}, '*', ':', '~'},
    {"SpaceTabAndBreaksSkippedBetweenSegments", "  \t ST*1~ \n BPR~   ", {"ST|1", "BPR"}, '*', ':', '~'},
    {"FormFeedIsNotSkippedBetweenSegments", "ST~\f", {"ST", ""}, '*', ':', '~'},
    {"ElementsTrimmedAndEmptiesKept", "NM1*QC** DOE *\t123\r*~", {"NM1|QC||DOE|123|"}, '*', ':', '~'},
    {"LastSegmentWithoutTerminator", "ST*1~BPR*2", {"ST|1", "BPR|2"}, '*', ':', '~'},
    {"EmptyText", "", {}, '*', ':', '~'},
    {"OnlyWhiteSpace", " \r\n\t", {}, '*', ':', '\n'},
    {"IsaFollowedByOneByte", "ISA*", {"ISA|"}, '*', ':', '~'},
    {"UnicodeWhiteSpaceTrimmedAndInvalidBytesReplaced",
     "NM1*\xC2\xA0"
     "DOE\xE2\x80\x83*\xE1\x80"
     "A*caf\xC3\xA9~",
     {"NM1|DOE|" + fffd + "A|caf\xC3\xA9"},
     '*',
     ':',
     '~'},
    {"SeveralInvalidElementsInOneSegment",
     "N1*\xFF*\xFE\xFD*ok*\xC0 \xC2\xA0~N1*\x80~",
     {"N1|" + fffd + "|" + fffd + fffd + "|ok|" + fffd, "N1|" + fffd},
     '*',
     ':',
     '~'},
};

INSTANTIATE_TEST_SUITE_P(Segments, Reader, testing::ValuesIn(readerRows),
                         x12::rowName<ReaderRow>);

TEST(ReaderNumbering, CountsEverySegmentIncludingEmptyOnes) {
  // The second "~" ends an empty segment, and so does the one after the skipped space; both take a
  // number, which makes BPR the fourth. The last line feed is skipped and starts no fifth.
  SegmentReader reader(std::string_view("ST*1~~ ~BPR~\n"));
  std::vector<std::int64_t> numbers;
  while (reader.next()) numbers.push_back(reader.segmentNumber());
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(ReaderComponents, ComponentSeparatorComesWithEachSegment) {
  const std::string text = x12::isa({'*', '>', '~'}) + "SVC*HC>1~" + x12::isa() + "SVC*HC:1~";
  SegmentReader reader(text);
  std::string seen;
  while (reader.next()) seen += std::string(reader.element(0)) + reader.componentSeparator() + " ";
  // An ISA is already reported with its own separator, so the change from '>' to ':' shows at the
  // third segment, not the fourth.
  EXPECT_EQ(seen, "ISA> SVC> ISA: SVC: ");
}

// The segments of a text of "~" and "*" without an ISA, by a plain split:
// white space skipped between segments, elements trimmed of ASCII white space.
std::vector<std::vector<std::string>> plainSplit(std::string_view text) {
  std::vector<std::vector<std::string>> segments;
  std::size_t at = 0;
  // Trims vertical tab and form feed as well, which the skipping between segments below leaves
  // alone.
  const auto trimmed = [](std::string_view piece) {
    while (!piece.empty() && std::string_view(" \t\n\v\f\r").find(piece.front()) != std::string_view::npos) piece.remove_prefix(1);
    while (!piece.empty() && std::string_view(" \t\n\v\f\r").find(piece.back()) != std::string_view::npos) piece.remove_suffix(1);
    return std::string(piece);
  };
  while (true) {
    while (at < text.size() && std::string_view(" \t\n\r").find(text[at]) != std::string_view::npos) ++at;
    if (at >= text.size()) return segments;
    // Without a "~" find gives npos, and the minimum turns that into the end of the text, so an
    // unterminated last segment is kept.
    const std::size_t end = std::min(text.find('~', at), text.size());
    auto& elements = segments.emplace_back();
    for (std::size_t from = at;;) {
      // A "*" past the end belongs to a later segment, hence the limit.
      const std::size_t to = std::min(text.find('*', from), end);
      elements.push_back(trimmed(text.substr(from, to - from)));
      // Leaving only after the push gives each segment at least one element, and "A*" two, the
      // second empty.
      if (to == end) break;
      from = to + 1;
    }
    // May land one past the size of the text; both checks at the top of the loop allow for that.
    at = end + 1;
  }
}

TEST(ReaderLongText, ReadsWhatAPlainSplitGivesAcrossThousandsOfBytes) {
  // Segments of every length up to a few hundred bytes, one of nine thousand
  // elements, a non-ASCII element far from the start, and a last segment
  // without a terminator.
  std::string text;
  for (int k = 0; k < 900; ++k) {
    // Gives 4 + k % 7 elements. For k = 8 the text is "REF*IIIIIIII* 8 **~": REF, eight letters, a
    // padded 8 to trim, and two empty elements.
    text += "REF*" + std::string(static_cast<std::size_t>(k % 211), static_cast<char>('A' + k % 26)) + "* " +
            std::to_string(k) + " *" + std::string(static_cast<std::size_t>(k % 7), '*') + "~";
    if (k % 3 == 0) text += "\r\n";
    if (k == 450) {
      text += "CAS*CO";
      // Three elements a round, the last one empty, so with CAS and CO the segment has 9002.
      for (int triple = 0; triple < 3000; ++triple) text += "*45*1.5*";
      text += "~NM1*QC*caf\xC3\xA9* D\xC3\xA9J\xC3\xA0 ~";
    }
  }
  text += "LQ*HE*M80";
  const auto expected = plainSplit(text);
  SegmentReader reader(text);
  std::size_t count = 0;
  while (reader.next()) {
    // Stops the test before the index below could pass the end of the expected list.
    ASSERT_LT(count, expected.size());
    const std::vector<std::string>& elements = expected[count++];
    ASSERT_EQ(reader.size(), elements.size()) << "segment " << count;
    EXPECT_EQ(reader.element(0), elements[0]);
    SegmentReader::Cursor cursor(reader, 1);
    std::string_view entry;
    for (std::size_t k = 1; cursor.next(entry); ++k) EXPECT_EQ(entry, elements[k]) << "segment " << count << ", entry " << k;
    // An index just past the last element must give empty text.
    EXPECT_EQ(reader.element(elements.size()), "");
  }
  EXPECT_EQ(count, expected.size());
}

std::vector<std::string> split(std::string_view element, char separator) {
  // Starts with an entry so that a call which appended to the list instead of replacing it would
  // fail.
  std::vector<std::string_view> parts{"stale"};
  ERAParser::detail::splitComponents(element, separator, parts);
  return {parts.begin(), parts.end()};
}

TEST(ReaderComponents, SplitKeepsEmptyComponents) {
  using List = std::vector<std::string>;
  EXPECT_EQ(split("HC:99213:25", ':'), (List{"HC", "99213", "25"}));
  EXPECT_EQ(split("HC::25", ':'), (List{"HC", "", "25"}));
  EXPECT_EQ(split("NU", ':'), (List{"NU"}));
  // One more component than there are separators, so empty text still gives one.
  EXPECT_EQ(split("", ':'), (List{""}));
  EXPECT_EQ(split(":", ':'), (List{"", ""}));
  // Components keep their spaces, unlike the elements the reader delivers.
  EXPECT_EQ(split(" A : B ", ':'), (List{" A ", " B "}));
  EXPECT_EQ(split("WO>A>B", '>'), (List{"WO", "A", "B"}));
  // A separator byte of 0x80 or more stands for the code point of that value.
  EXPECT_EQ(split("WO\xC2\xB7"
                  "A",
                  '\xB7'),
            (List{"WO", "A"}));
  // U+00F7 is the bytes C3 B7. Its last byte equals the separator's value, but the character is
  // another one, so nothing is split.
  EXPECT_EQ(split("WO\xC3\xB7"
                  "A",
                  '\xB7'),
            (List{"WO\xC3\xB7"
                  "A"}));
}

}  // namespace
