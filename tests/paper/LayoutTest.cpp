// The pages as values: where texts go, how they wrap and break, and what
// hiding identifiers leaves out.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paper/Layout.h"
#include "paper/TextWidth.h"
#include "report/ERAReport.h"
#include "tests/paper/Fixtures.h"

namespace {

using Paper::layOutPages;
using Paper::LayoutOptions;
using Paper::Page;
using Paper::Scope;

// The time is fixed so that the footer can be compared exactly: "2027-01-05 10:30" is the 16
// characters the sample test cuts from the end of the last line. The geometry stays at its default
// unless a test sets it.
LayoutOptions options(bool masked = false) {
  LayoutOptions o;
  o.masked = masked;
  o.made = "2027-01-05 10:30";
  return o;
}

// Nothing crosses the margins: every run within the width, every line above the footer's.
void expectInside(const std::vector<Page>& pages, const Paper::PageGeometry& g) {
  // y grows down the page, so this is the largest y a run may have. The comparison below includes
  // equality, which lets the footer's own line pass.
  const double footer = g.height - g.margin;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const Paper::TextRun& run : pages[p].runs) {
      // One advance serves all characters, so a run's width is its character count times that
      // advance.
      const double width = static_cast<double>(Paper::detail::textWidth(run.text)) * g.advance;
      EXPECT_GE(run.x, g.margin) << "page " << p + 1 << ": " << run.text;
      // A right-aligned run may end exactly on the margin, where x + width can come out a hair too
      // large in floating point. The 1e-6 absorbs that rounding.
      EXPECT_LE(run.x + width, g.width - g.margin + 1e-6) << "page " << p + 1 << ": " << run.text;
      EXPECT_LE(run.y, footer) << "page " << p + 1 << ": " << run.text;
    }
  }
}

// Counts lines, not occurrences: a line that holds the text twice adds one. The exact counts in
// the tests below therefore mean a number of runs, since fixtures::lines gives one line per run.
std::size_t countOf(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

TEST(WrapText, BreaksAtSpacesAndInsideLongWords) {
  using Paper::detail::wrapText;
  // The rules the rows pin down: empty text still gives one empty line; "ABC DEF" fits in 7 but at
  // 6 breaks and loses its space; a word longer than the width starts on a fresh line, so "AB" is
  // not topped up with "CD"; a tab or newline counts as a space.
  const struct {
    const char* text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 5, {""}},
      {"ABC", 5, {"ABC"}},
      {"ABC DEF", 7, {"ABC DEF"}},
      {"ABC DEF", 6, {"ABC", "DEF"}},
      {"ABCDEFGHIJ", 4, {"ABCD", "EFGH", "IJ"}},
      {"AB CDEFGHIJ", 4, {"AB", "CDEF", "GHIJ"}},
      {"A\tB\nC", 10, {"A B C"}},
      // Counted in characters, not bytes: é is two bytes.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.lines) << c.text;
}

TEST(PaperLayout, SamplePaymentShowsHeaderClaimsAndTotals) {
  const Remittances sample = fixtures::sample();
  const std::vector<Page> pages = layOutPages(sample, Scope::review(), options());
  // With one page, the first line of the list is the page's head and the last its footer, which
  // the checks below rely on.
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string> lines = fixtures::lines(pages);
  ASSERT_FALSE(lines.empty());
  // The head line: payer, trace, page; the footer: the program and the time.
  EXPECT_EQ(lines.front().find("EXAMPLE HEALTH PLAN"), 0u);
  EXPECT_NE(lines.front().find("SMPL0000012345"), std::string::npos);
  // "Page 1 of 1" is 11 characters, so this also proves that nothing follows the page number. On a
  // shorter line the subtraction wraps around and substr throws, which fails the test too.
  EXPECT_EQ(lines.front().substr(lines.front().size() - 11), "Page 1 of 1");
  EXPECT_EQ(lines.back().find("Quillfen"), 0u);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 16), "2027-01-05 10:30");
  // The amounts belong together: claim payments of 540.00 less provider adjustments of 25.75 give
  // the 514.25 of the BPR, hence "Balanced". A negative amount has its sign after the dollar, as
  // in "$-4.25".
  for (const char* text : {"Payment 1 \u00B7 SMPL0000012345", "SAMPLE FAMILY CLINIC", "1999999984", "$514.25", "ACH",
                           "2024-03-01", "1512345678", "SAMPLE-PCN-0001", "Payer claim EX240610000001",
                           "Status 1", "JANE Q SAMPLE", "MBR000111", "CO 45", "N130", "99214:25",
                           "Claims                 4", "Denied", "L6", "SAMPLEINT01", "$-4.25",
                           "BPR $514.25 \u00B7 Claim payments $540.00", "Provider adjustments $25.75", "Balanced",
                           "1 claim(s) denied"}) {
    EXPECT_EQ(countOf(lines, text) > 0, true) << text;
  }
  // Two service lines leave part unexplained; their claims balance through claim-level adjustments.
  EXPECT_EQ(countOf(lines, "Not explained by adjustments"), 2u);
  // Together with the count of two above, these two amounts account for all such lines: one of
  // 20.00 and one of 35.00.
  EXPECT_EQ(countOf(lines, "Not explained by adjustments $20.00"), 1u);
  EXPECT_EQ(countOf(lines, "Not explained by adjustments $35.00"), 1u);
}

TEST(PaperLayout, AmountsAreRightAlignedUnderTheirHeadings) {
  const std::vector<std::string> lines = fixtures::lines(layOutPages(fixtures::sample(), Scope::review(), options()));
  // Where each amount ends on a line.
  const auto amountEnds = [](const std::string& line) {
    // An end is the offset just past an amount's last digit. In "Billed $100.00 Paid" the dollar
    // is at 7 and the next space at 14, so the end is 14; an amount that closes the line ends at
    // the line's size, because find returns npos there.
    std::vector<std::size_t> ends;
    for (std::size_t at = line.find('$'); at != std::string::npos; at = line.find('$', at + 1))
      ends.push_back(std::min(line.find(' ', at), line.size()));
    return ends;
  };
  // Both counters guard against a test that passes because it compared nothing. Despite its name,
  // rows goes up once per amount, so a table row with three amounts adds three.
  std::size_t tables = 0, rows = 0;
  std::vector<std::size_t> claimAmounts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first "Billed" line becomes the reference, and the first amount of the later ones must
    // end at the same offset.
    if (lines[i].rfind("Billed ", 0) == 0 && claimAmounts.empty()) claimAmounts = amountEnds(lines[i]);
    if (lines[i].rfind("Billed ", 0) == 0) {
      EXPECT_EQ(amountEnds(lines[i]).front(), claimAmounts.front()) << lines[i];
    }
    if (lines[i].find("Procedure") == std::string::npos) continue;
    ++tables;
    const std::string& head = lines[i];
    std::vector<std::size_t> columns;
    // Gives the offset just past each heading, the same measure amountEnds uses. The space in "
    // Paid" is part of both the match and its size, so the result is still the offset after the
    // "d".
    for (std::string_view word : {"Billed", "Allowed", " Paid", "Amount"}) columns.push_back(head.find(word) + word.size());
    // The rows under the head, up to the claim's next line that is not the table's.
    for (std::size_t r = i + 1; r < lines.size() && (lines[r][0] == ' ' || (lines[r][0] >= '0' && lines[r][0] <= '9')); ++r) {
      // An amount may end under any of the four headings; which one it belongs to is not checked
      // here.
      for (const std::size_t end : amountEnds(lines[r])) {
        ++rows;
        EXPECT_NE(std::find(columns.begin(), columns.end(), end), columns.end()) << lines[r];
      }
    }
  }
  // One table for each of the sample's four claims.
  EXPECT_EQ(tables, 4u);
  EXPECT_GE(rows, 20u);
}

TEST(PaperLayout, UnbalancedClaimShowsWhatAdjustmentsLeaveUnexplained) {
  // The claim is billed 100 and paid 80 with 10 adjusted at claim level and 5 on its line. The
  // claim counts both: 100 - 80 - 10 - 5 = 5. The line counts its own alone: 100 - 80 - 5 = 15.
  // The fixture's BPR is 0, so the payment's variance is 0 - 80 = -80.
  const Remittances review = fixtures::parsed(
      fixtures::payment("PAYER", "CLP*PCN1*1*100*80*0*12~CAS*CO*45*10~SVC*HC:99213*100*80**1~CAS*CO*45*5~"));
  const std::vector<std::string> lines = fixtures::lines(layOutPages(review, Scope::review(), options()));
  // The claim leaves 5.00 and its line 15.00 unexplained.
  EXPECT_EQ(countOf(lines, "Not explained by adjustments $5.00"), 1u);
  EXPECT_EQ(countOf(lines, "Not explained by adjustments $15.00"), 1u);
  EXPECT_EQ(countOf(lines, "Variance $-80.00"), 1u);
  EXPECT_EQ(countOf(lines, "1 claim(s) do not balance"), 1u);
}

TEST(PaperLayout, ClaimsThatFitStayWholeAndStartAPageOnlyWhenNeeded) {
  std::string claims;
  for (int c = 0; c < 40; ++c) claims += fixtures::claim("PCN" + std::to_string(100 + c), 3);
  const Remittances review = fixtures::parsed(fixtures::payment("PAYER", claims));
  const LayoutOptions o = options();
  const std::vector<Page> pages = layOutPages(review, Scope::review(), o);
  // The count per page is compared on middle pages alone, so there must be at least three pages
  // for that loop to check anything.
  ASSERT_GE(pages.size(), 3u);
  expectInside(pages, o.geometry);
  // Each claim heading is followed on its page by its three service lines.
  std::vector<std::size_t> perPage;
  for (const Page& page : pages) {
    std::size_t headings = 0;
    for (std::size_t r = 0; r < page.runs.size(); ++r) {
      if (page.runs[r].text.rfind("PCN", 0) != 0) continue;
      ++headings;
      // A claim here is seven runs, so the heading's index plus 6 is its third service line,
      // 91002. The index stays within this page's runs, which is what proves the claim was not
      // split.
      ASSERT_LT(r + 6, page.runs.size());
      EXPECT_NE(page.runs[r + 6].text.find("91002"), std::string::npos) << page.runs[r].text;
    }
    // The first page also carries the payment's header and the last takes what remains, so neither
    // is held to eight. Eight claims use 8 * 7 + 7 = 63 of the 64 lines; a ninth would need 8
    // more.
    perPage.push_back(headings);
  }
  EXPECT_EQ(fixtures::joinedText(pages).find("(continued)"), std::string::npos);
  // A Letter page holds 64 lines under its head: 8 claims of 7 lines, a
  // blank line before each but the first. None leaves room a claim would fit in.
  for (std::size_t p = 1; p + 1 < perPage.size(); ++p) EXPECT_EQ(perPage[p], 8u) << "page " << p + 1;
}

TEST(PaperLayout, ClaimLongerThanAPageContinuesWithItsTableHead) {
  const Remittances review =
      fixtures::parsed(fixtures::payment("PAYER", fixtures::claim("LONGCLAIM", 150) + fixtures::claim("NEXT", 1)));
  // Masking replaces the claim's control number by its position, and the continued heading must
  // follow suit, or the hidden number would return on page two.
  for (const bool masked : {false, true}) {
    const LayoutOptions o = options(masked);
    const std::vector<Page> pages = layOutPages(review, Scope::review(), o);
    ASSERT_GE(pages.size(), 3u);
    expectInside(pages, o.geometry);
    const std::string label = masked ? "Claim 1" : "LONGCLAIM";
    for (std::size_t p = 1; p < pages.size(); ++p) {
      const std::vector<Paper::TextRun>& runs = pages[p].runs;
      ASSERT_GE(runs.size(), 3u);
      // After the head line, the continued claim and its table's head; the last page holds the rest.
      if (runs[1].text.find("(continued)") == std::string::npos) continue;
      EXPECT_EQ(runs[1].text, label + " (continued)");
      EXPECT_TRUE(runs[1].bold);
      EXPECT_NE(runs[2].text.find("Procedure"), std::string::npos);
    }
    // The loop above skips pages without a continued heading; this count makes it strict. All
    // pages after the first must continue the long claim, so the short second claim has to fit on
    // the last of them.
    EXPECT_EQ(countOf(fixtures::lines(pages), label + " (continued)"), pages.size() - 1);
    // Every service line once, numbered pages.
    const std::vector<std::string> lines = fixtures::lines(pages);
    // The next claim's one line is 91000 too.
    for (int s = 0; s < 150; ++s) EXPECT_EQ(countOf(lines, "9" + std::to_string(1000 + s)), s == 0 ? 2u : 1u) << s;
    EXPECT_NE(pages.back().runs.front().text.find("Page " + std::to_string(pages.size()) + " of " +
                                                  std::to_string(pages.size())),
              std::string::npos);
  }
}

TEST(PaperLayout, ClaimOfManyAdjustmentsContinuesBeforeItsTable) {
  std::string claim = "CLP*MANYCAS*1*1000*0*0*12~";
  // Five adjustments of 5 per segment make 40 * 5 = 200 lines, more than a page holds. They sum to
  // 200 * 5 = 1000, the whole billed amount, so the claim is fully explained.
  for (int segment = 0; segment < 40; ++segment) claim += "CAS*CO*45*5*1*45*5*1*45*5*1*45*5*1*45*5~";
  const Remittances review = fixtures::parsed(fixtures::payment("PAYER", claim + "SVC*HC:99213*0*0**1~"));
  const LayoutOptions o = options();
  const std::vector<Page> pages = layOutPages(review, Scope::review(), o);
  ASSERT_EQ(pages.size(), 4u);
  expectInside(pages, o.geometry);
  const std::vector<std::string> lines = fixtures::lines(pages);
  EXPECT_EQ(countOf(lines, "CO 45"), 200u);
  EXPECT_EQ(countOf(lines, "MANYCAS (continued)"), 3u);
  // The table begins on the last page: no earlier page repeats its head.
  EXPECT_EQ(countOf(lines, "Procedure"), 1u);
  // The braces build a list of just the last page, so the single table head is known to be there.
  EXPECT_EQ(countOf(fixtures::lines({pages.back()}), "Procedure"), 1u);
}

TEST(PaperLayout, LongTextsWrapWithinTheirColumn) {
  // Neither text has a space, so wrapping has to break inside the word. X and Z occur nowhere else
  // in what is printed, so counting the letters shows whether any was lost or repeated.
  const std::string payer(150, 'X');
  const std::string patient(70, 'Z');
  const Remittances review = fixtures::parsed(
      fixtures::payment(payer, "CLP*PCN1*1*10*10*0*12~NM1*QC*1*" + patient + "~SVC*HC:99213*10*10**1~"));
  // A4 in points; margin and advance keep their defaults. It is narrower than Letter, so a column
  // width fixed for Letter would show up in expectInside.
  Paper::PageGeometry a4;
  a4.width = 595;
  a4.height = 842;
  for (const Paper::PageGeometry& geometry : {Paper::PageGeometry{}, a4}) {
    LayoutOptions o = options();
    o.geometry = geometry;
    const std::vector<Page> pages = layOutPages(review, Scope::review(), o);
    expectInside(pages, geometry);
    const std::vector<std::string> lines = fixtures::lines(pages);
    std::size_t xs = 0, zs = 0, zLines = 0;
    for (const std::string& line : lines) {
      xs += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'X'));
      const auto z = static_cast<std::size_t>(std::count(line.begin(), line.end(), 'Z'));
      zs += z;
      zLines += z > 0 ? 1 : 0;
    }
    // The payer on the page's head line and in the payment's header, the patient once; none cut.
    EXPECT_EQ(xs, 300u);
    EXPECT_EQ(zs, 70u);
    EXPECT_EQ(zLines, 2u);
    // The page number stays on the first line of the head however long the payer's name is.
    EXPECT_NE(lines[0].find("Page 1 of 1"), std::string::npos);
  }
}

TEST(PaperLayout, HiddenIdentifiersLeaveNoNameIdentifierOrDateOfTheSample) {
  const Remittances sample = fixtures::sample();
  const std::string text = fixtures::joinedText(layOutPages(sample, Scope::review(), options(true)));
  // Several entries are fragments that cover a whole family of values: "PCN" the claim numbers,
  // "2024" the sample's dates. The footer's own time may stay, since options() sets it in 2027.
  for (const char* hidden :
       {"EXAMPLE", "SAMPLE", "1999999984", "SMPL0000012345", "1512345678", "PCN", "EX2406", "JANE", "MBR000",
        "SUB000", "GRP", "2024", "SAMPLEINT01", "999999999"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
  // Amounts, codes and positions survive masking, so a reader can still follow the payment and
  // refer to a claim by its number on the page.
  for (const char* kept : {"Payment 1", "Claim 1", "Claim 4", "$514.25", "CO 45", "N130", "99214:25", "L6",
                           "$-4.25", "Balanced", "Denied", "Page 1 of 1"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }
}

TEST(PaperLayout, ScopesChooseWhatGoesOnPaper) {
  const Remittances two = fixtures::parsed(fixtures::payment("FIRSTPAYER", fixtures::claim("ONE", 1) + fixtures::claim("TWO", 1)));
  // Both indexes count from zero: payment 0, claim 1 is "TWO". A single claim still names its
  // payer but leaves out the payment's totals, which would cover claims not on the page.
  const std::string claim = fixtures::joinedText(layOutPages(two, Scope::claimOf(0, 1), options()));
  EXPECT_NE(claim.find("TWO"), std::string::npos);
  EXPECT_EQ(claim.find("ONE"), std::string::npos);
  EXPECT_NE(claim.find("FIRSTPAYER"), std::string::npos);
  EXPECT_EQ(claim.find("Payment totals"), std::string::npos);
  const std::string payment = fixtures::joinedText(layOutPages(two, Scope::payment(0), options()));
  EXPECT_NE(payment.find("Payment totals"), std::string::npos);
  EXPECT_NE(payment.find("ONE"), std::string::npos);
  // Nothing to print is still one headed page.
  EXPECT_EQ(layOutPages(Remittances{}, Scope::review(), options()).size(), 1u);
}

TEST(PaperLayout, RepeatedPaymentNamesTheFirst) {
  const std::string once = fixtures::payment("PAYER", fixtures::claim("ONE", 1));
  // Repeats the text from ST up to GE, giving one group with two identical sets, same trace
  // included, and a GE that counts 2.
  const Remittances review = fixtures::parsed(once.substr(0, once.find("GE*")) + once.substr(once.find("ST*"), once.find("GE*") - once.find("ST*")) + "GE*2*1~IEA*1*000000001~");
  ASSERT_EQ(review.size(), 2u);
  // The second payment is laid out alone and still names the first, so repeats are looked for in
  // the whole review, not just in the chosen scope.
  const std::string second = fixtures::joinedText(layOutPages(review, Scope::payment(1), options()));
  EXPECT_NE(second.find("Same payment as Payment 1"), std::string::npos);
  EXPECT_EQ(fixtures::joinedText(layOutPages(review, Scope::payment(0), options())).find("Same payment"),
            std::string::npos);
}

}  // namespace
