// The PDF read back as a reader reads it, through poppler's tools: every
// figure of the panel and the details, nothing hidden, the page count, the
// embedded font, and the printer's path.

#include <stdio.h>  // popen

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "paper/Layout.h"
#include "paper/Paper.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "tests/paper/Fixtures.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns everything it printed to standard output. The exit status is
// dropped, and a pipe that cannot be opened gives the same empty string as a silent command, so a
// caller sees a failure only as text that is absent.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // A count of 0 means the end of the output. Appending by count, not as a C string, keeps zero
  // bytes and never reads stale buffer contents after a short read.
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  ::pclose(pipe);
  return out;
}

// With -layout, words drawn side by side come out on one line, which the checks of line order
// below depend on. The final dash sends the text to standard output, where run collects it.
std::string text(const fs::path& pdf) { return run("pdftotext -layout '" + pdf.string() + "' -"); }

// The label is six characters long, so the number is read from just after the colon; stoul skips
// the padding and stops at the line's end. "Pages:   12" gives 12, and output without the label
// gives 0.
std::size_t pages(const fs::path& pdf) {
  const std::string info = run("pdfinfo '" + pdf.string() + "'");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoul(info.substr(at + 6));
}

// gtest builds a new fixture for each test, so each gets its own folder, removed afterwards, and a
// test may change options without affecting the next.
class PaperPdf : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The shell prints one line for each tool it finds and wc counts them, so 3 means that all are
    // there. The digit is searched for, not compared, because wc ends its output with a newline
    // and may pad it. Skipping here keeps the test body from running.
    if (run("for t in pdftotext pdfinfo pdffonts; do command -v $t; done | wc -l").find('3') == std::string::npos)
      GTEST_SKIP() << "poppler-utils is not installed";
  }
  fs::path file(const char* name) const { return fs::path(folder.path().toStdString()) / name; }

  QTemporaryDir folder;
  Paper::PaperOptions options = [] {
    Paper::PaperOptions o;
    o.size = Paper::PaperSize::letter;
    // A fixed time, because one test looks for it in the text and another compares whole files
    // byte for byte, which the clock's time would upset.
    o.made = "2027-01-05 10:30";
    return o;
  }();
};

std::string dollars(std::int64_t cents) { return '$' + ERAReport::money(cents); }

// Most expected strings come from the same records and ERAReport functions as the report, so they
// follow the fixture. The literals, such as the payment's title and "Page 1 of 1", must be changed
// by hand if the sample changes.
TEST_F(PaperPdf, SampleShowsEveryFigureOfThePanelAndTheDetails) {
  const Remittances sample = fixtures::sample();
  ASSERT_EQ(Paper::pdf(sample, Paper::Scope::review(), file("sample.pdf"), options), Paper::PaperResult::written);
  const std::string read = text(file("sample.pdf"));
  std::vector<std::string> figures;
  const auto add = [&figures](std::string_view figure) { figures.emplace_back(figure); };
  const Remittance& payment = sample[0];
  const ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(payment, 0, false);
  for (const std::string& line : {block.amounts, block.providerAdjustments, block.status}) figures.push_back(line);
  // The number of denied claims is written by hand, so it must agree with the sample.
  figures.push_back(ERAReport::deniedClaimsText(1));
  figures.push_back("Payment 1 \u00B7 SMPL0000012345");
  for (const Claim& claim : payment.claims) {
    add(claim.control);
    add(claim.patient());
    add(claim.memberID());
    for (const std::int64_t cents : {claim.billed, claim.paid}) figures.push_back(dollars(cents));
    // Group and code are expected with one space between them: CO and 45 are looked for as "CO
    // 45".
    for (const Adjustment& a : claim.adjustments) figures.push_back(std::string(a.group) + " " + std::string(a.code));
    for (const Service& service : claim.services) {
      add(service.procedure);
      for (const std::int64_t cents : {service.billed, service.paid}) figures.push_back(dollars(cents));
      for (const Adjustment& a : service.adjustments) figures.push_back(dollars(a.cents));
      for (const Text& remark : service.remarks()) add(remark);
      // A service whose adjustments account for the whole difference gives 0, and no such line is
      // then looked for.
      const std::int64_t unexplained = ERAReport::unexplainedAmount(service);
      if (unexplained != 0) figures.push_back("Not explained by adjustments " + dollars(unexplained));
    }
  }
  for (const ProviderAdjustment& p : payment.providerAdjustments) figures.push_back(dollars(p.cents));
  figures.push_back("Page 1 of 1");
  figures.push_back("Quillfen");
  figures.push_back("2027-01-05 10:30");
  for (const std::string& figure : figures) EXPECT_NE(read.find(figure), std::string::npos) << figure;
  // One line of the layout is one line of the text, in its order.
  const std::size_t line = read.find("Billed ");
  // Fatal, because substr would throw if it were given npos as its start.
  ASSERT_NE(line, std::string::npos);
  const std::string first = read.substr(line, read.find('\n', line) - line);
  // Each search starts where the part before was found, so the parts must stand in this order from
  // left to right. Once one is absent, at is npos and the later ones fail as well.
  std::size_t at = 0;
  for (const char* part : {"Billed", "$250.00", "Paid", "$180.00", "Patient", "$20.00"}) {
    at = first.find(part, at);
    EXPECT_NE(at, std::string::npos) << part << " in " << first;
  }
  // Both fonts embedded: the fourth column of pdffonts says so.
  const std::string fonts = run("pdffonts '" + file("sample.pdf").string() + "' | tail -n +3");
  // The space after the name matters: without it the regular font would also be found in the bold
  // one's row, which begins with the same letters.
  EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSansMono-Bold "), std::string::npos) << fonts;
  // tail has dropped the two heading lines, so every row left describes a font.
  std::istringstream rows(fonts);
  for (std::string row; std::getline(rows, row);) {
    // The type takes two words, as in "CID TrueType", so two strings are read for it before the
    // encoding. The fifth word is then the embedded column.
    std::istringstream fields(row);
    std::string name, type1, type2, encoding, embedded;
    fields >> name >> type1 >> type2 >> encoding >> embedded;
    EXPECT_EQ(embedded, "yes") << row;
  }
}

TEST_F(PaperPdf, RedactedSampleHoldsNoNameIdentifierOrDate) {
  const Remittances sample = fixtures::sample();
  options.masked = true;
  ASSERT_EQ(Paper::pdf(sample, Paper::Scope::review(), file("redacted.pdf"), options), Paper::PaperResult::written);
  const std::string read = text(file("redacted.pdf"));
  // Every name, identifier, control number, reference and date the sample holds.
  const Remittance& payment = sample[0];
  // Collected from the unmasked records, so a value the sample gains in one of these fields is
  // checked without a change here.
  std::vector<std::string> hidden;
  for (const Text* t : {&payment.payer, &payment.payee(), &payment.payeeID(), &payment.trace,
                        &payment.traceOriginator(), &payment.paymentDate})
    hidden.emplace_back(*t);
  for (const Claim& claim : payment.claims) {
    for (const Text* t : {&claim.control, &claim.payerControl(), &claim.patient(), &claim.memberID(),
                          &claim.subscriber(), &claim.subscriberID(), &claim.policyID()})
      hidden.emplace_back(*t);
    for (const DatedText& date : claim.dates()) hidden.emplace_back(date.date);
    for (const Service& service : claim.services)
      for (const DatedText& date : service.dates()) hidden.emplace_back(date.date);
  }
  for (const ProviderAdjustment& p : payment.providerAdjustments) {
    hidden.emplace_back(p.reference);
    hidden.emplace_back(p.fiscalDate());
  }
  for (const std::string& value : hidden) {
    // An empty string is found at position 0 of any text, so a field the sample leaves blank would
    // fail the check below.
    if (value.empty()) continue;
    EXPECT_EQ(read.find(value), std::string::npos) << value;
  }
  // Without these, a blank page would pass, as it holds none of the hidden values. They also show
  // that numbering, amounts and status survive the masking.
  for (const char* kept : {"Payment 1", "Claim 1", "Claim 4", "$514.25", "Balanced"})
    EXPECT_NE(read.find(kept), std::string::npos) << kept;
}

TEST_F(PaperPdf, LargeFileHasTheLaidOutPageCountAndTellsProgress) {
  std::string claims;
  // The second argument runs from 1 to 7 and starts over: c = 6 gives 7, c = 7 gives 1.
  // Neighbouring claims therefore differ.
  for (int c = 0; c < 1500; ++c) claims += fixtures::claim("PCN" + std::to_string(c), static_cast<std::size_t>(1 + c % 7));
  const Remittances review = fixtures::parsed(fixtures::payment("PAYER", claims));
  ASSERT_EQ(review.size(), 1u);
  std::vector<Paper::PaperProgress> told;
  options.progress = [&told](const Paper::PaperProgress& progress) {
    told.push_back(progress);
    return true;
  };
  ASSERT_EQ(Paper::pdf(review, Paper::Scope::review(), file("large.pdf"), options), Paper::PaperResult::written);
  const std::size_t count = pages(file("large.pdf"));
  EXPECT_GT(count, 100u);
  // Must come first, since back() on an empty vector is undefined.
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), (Paper::PaperProgress{count, count}));
  // Equal neighbours count as sorted, so done may repeat, as in 3, 3, 5, but may not fall.
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end(),
                             [](const auto& a, const auto& b) { return a.done < b.done; }));
  EXPECT_NE(text(file("large.pdf")).find("Page " + std::to_string(count) + " of " + std::to_string(count)),
            std::string::npos);

  // A false return stops it.
  std::size_t calls = 0;
  // The first call makes calls 1 and returns true; the second makes it 2 and returns false. A
  // final count of 2 shows that nothing was reported after the refusal.
  options.progress = [&calls](const Paper::PaperProgress&) { return ++calls < 2; };
  EXPECT_EQ(Paper::pdf(review, Paper::Scope::review(), file("stopped.pdf"), options), Paper::PaperResult::stopped);
  EXPECT_EQ(calls, 2u);
}

TEST_F(PaperPdf, DrawsOntoAPrinterSetToPdf) {
  const Remittances sample = fixtures::sample();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file("printed.pdf").string()));
  printer.setPageSize(QPageSize(QPageSize::A4));
  // Both indexes start at 0, so this is the second claim of the first payment. Its control number
  // must appear and the first claim's must not.
  EXPECT_EQ(Paper::draw(sample, Paper::Scope::claimOf(0, 1), printer, options), Paper::PaperResult::written);
  const std::string read = text(file("printed.pdf"));
  EXPECT_NE(read.find("SAMPLE-PCN-0002"), std::string::npos) << read;
  EXPECT_EQ(read.find("SAMPLE-PCN-0001"), std::string::npos);
  EXPECT_NE(read.find("Page 1 of 1"), std::string::npos);
  EXPECT_EQ(pages(file("printed.pdf")), 1u);
}

TEST_F(PaperPdf, TextBeyondAsciiReadsBack) {
  const Remittances review =
      fixtures::parsed(fixtures::payment("CAF\u00C9 \u00C9LAN SANT\u00C9", fixtures::claim("N\u00DAMERO-1", 1)));
  ASSERT_EQ(Paper::pdf(review, Paper::Scope::review(), file("accents.pdf"), options), Paper::PaperResult::written);
  const std::string read = text(file("accents.pdf"));
  // The comparison is of bytes: pdftotext writes UTF-8 by default, where each of these accented
  // letters takes two.
  EXPECT_NE(read.find("CAF\u00C9 \u00C9LAN SANT\u00C9"), std::string::npos) << read;
  EXPECT_NE(read.find("N\u00DAMERO-1"), std::string::npos) << read;
}

// A character the font has no glyph for is drawn as the missing glyph and
// still reads back; one beyond two bytes reads as the replacement character.
TEST_F(PaperPdf, CharacterTheFontLacksStillReadsBack) {
  const Remittances review = fixtures::parsed(
      fixtures::payment("WANG \u674E CLINIC", fixtures::claim("N\U0001F600-1", 1)));
  ASSERT_EQ(Paper::pdf(review, Paper::Scope::review(), file("lacking.pdf"), options), Paper::PaperResult::written);
  const std::string read = text(file("lacking.pdf"));
  EXPECT_NE(read.find("WANG \u674E CLINIC"), std::string::npos) << read;
  // U+1F600 lies above U+FFFF and would be two halves in UTF-16. One replacement character is
  // expected for the whole of it, not one for each half.
  EXPECT_NE(read.find("N\uFFFD-1"), std::string::npos) << read;
}

// Whether the file cannot be made or a write fails on the way (a full disk),
// the result says so with the system's reason.
TEST_F(PaperPdf, UnwritableFileFailsWithTheSystemsReason) {
  // The first path fails on opening, as its folder is never created. /dev/full opens normally and
  // refuses the data, which exercises a failure during writing.
  const struct {
    fs::path file;
    std::errc reason;
  } cases[] = {
      {file("missing") / "sample.pdf", std::errc::no_such_file_or_directory},
      {"/dev/full", std::errc::no_space_on_device},
  };
  for (const auto& c : cases) {
    // New for each case, so the reason left by one cannot pass for the next one's.
    std::error_code reason;
    options.reason = &reason;
    EXPECT_EQ(Paper::pdf(fixtures::sample(), Paper::Scope::review(), c.file, options), Paper::PaperResult::failed)
        << c.file;
    EXPECT_EQ(reason, c.reason) << c.file;
  }
}

TEST_F(PaperPdf, DrawsOnAWorkerThread) {
  const Remittances sample = fixtures::sample();
  // Starts as failed, so the test passes only if the worker stored a result. It is read after
  // join, when the thread can no longer write it.
  Paper::PaperResult result = Paper::PaperResult::failed;
  std::thread worker([&] { result = Paper::pdf(sample, Paper::Scope::payment(0), file("worker.pdf"), options); });
  worker.join();
  EXPECT_EQ(result, Paper::PaperResult::written);
  EXPECT_NE(text(file("worker.pdf")).find("BPR $514.25"), std::string::npos);
}

// The pages' lines of a PDF, as pdftotext reads them, one text a page;
// the words of a line one space apart, as the width of a gap it reads is
// its own guess from where the glyphs stand.
std::vector<std::string> pageTexts(const fs::path& pdf) {
  std::vector<std::string> out;
  std::istringstream all(text(pdf));
  // pdftotext ends each page with a form feed, and getline gives no extra entry after the last
  // one: "a\fb\f" is two pages.
  for (std::string page; std::getline(all, page, '\f');) {
    std::istringstream lines(page);
    std::string words;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream split(line);
      bool first = true;
      // "Billed    $250.00" becomes "Billed $250.00". A blank line still adds its newline, so the
      // number of lines between texts is compared too.
      for (std::string word; split >> word; first = false) words += (first ? "" : " ") + word;
      words += '\n';
    }
    out.push_back(words);
  }
  return out;
}

// The written PDF reads back as the same pages drawn through Qt's PDF
// engine do: the same lines, page by page, however its payments were split
// among threads.
TEST_F(PaperPdf, WrittenPdfReadsLikeTheDrawnOne) {
  std::string many;
  for (int c = 0; c < 40; ++c) many += fixtures::claim("MANY" + std::to_string(c), static_cast<std::size_t>(1 + c % 5));
  const std::string review = fixtures::payment("FIRST PAYER", many) +
                             fixtures::payment("SECOND PAYER", fixtures::claim("LONG-1", 150)) +
                             fixtures::payment("CAF\u00C9 \u00C9LAN", fixtures::claim("SHORT-1", 2)) +
                             fixtures::payment("FOURTH PAYER", many);
  // payment(1) picks the payment with LONG-1, and claimOf(0, 3) the claim MANY3. The last case has
  // no payments at all, and both ways must still write a file that reads the same.
  const struct {
    const char* name;
    Remittances remittances;
    Paper::Scope scope;
  } cases[] = {
      {"sample", fixtures::sample(), Paper::Scope::review()},
      {"review", fixtures::parsed(review), Paper::Scope::review()},
      {"payment", fixtures::parsed(review), Paper::Scope::payment(1)},
      {"claim", fixtures::parsed(review), Paper::Scope::claimOf(0, 3)},
      {"nothing", Remittances{}, Paper::Scope::review()},
  };
  for (const auto& c : cases) {
    const fs::path written = file("written.pdf"), drawn = file("drawn.pdf");
    ASSERT_EQ(Paper::pdf(c.remittances, c.scope, written, options), Paper::PaperResult::written) << c.name;
    {
      // The writer lives in a block of its own, so it is gone before its file is read. Its page is
      // letter, as in the fixture's options, without margins.
      QPdfWriter writer(QString::fromStdString(drawn.string()));
      writer.setPageLayout(
          QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
      ASSERT_EQ(Paper::draw(c.remittances, c.scope, writer, options), Paper::PaperResult::written) << c.name;
    }
    const std::vector<std::string> got = pageTexts(written), want = pageTexts(drawn);
    EXPECT_EQ(pages(written), pages(drawn)) << c.name;
    // Fatal, because the loop below indexes both lists by the length of got.
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (std::size_t p = 0; p < got.size(); ++p) EXPECT_EQ(got[p], want[p]) << c.name << " page " << p + 1;
    if (std::string_view(c.name) == "review") {
      EXPECT_GT(got.size(), 8u);
    }
  }

  // Made on the calling thread alone, or on few threads or many, the file
  // is the same, byte for byte; one payment of many pages is drawn in
  // batches by the threads that have nothing else to lay out.
  const Remittances parsed =
      fixtures::parsed(review + fixtures::payment("HUGE PAYER", fixtures::claim("HUGE-1", 2000)) + review);
  // Filled by the run with 0 threads, whose bytes then serve as the reference for 1, 3 and 12.
  std::string first;
  for (const unsigned threads : {0u, 1u, 3u, 12u}) {
    options.pdfThreads = threads;
    const fs::path made = file("threads.pdf");
    ASSERT_EQ(Paper::pdf(parsed, Paper::Scope::review(), made, options), Paper::PaperResult::written) << threads;
    QFile read(QString::fromStdString(made.string()));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const std::string bytes = read.readAll().toStdString();
    if (first.empty()) first = bytes;
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both files whole on a difference.
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
  // Back to unset, so the stopped run below does not inherit the 12 threads.
  options.pdfThreads.reset();

  // Stopped while threads make the later payments' pages.
  std::size_t calls = 0;
  options.progress = [&calls](const Paper::PaperProgress&) { return ++calls < 2; };
  EXPECT_EQ(Paper::pdf(fixtures::parsed(review), Paper::Scope::review(), file("stopped.pdf"), options),
            Paper::PaperResult::stopped);
  // Even with several threads at work, no report may follow the one that returned false.
  EXPECT_EQ(calls, 2u);
}

}  // namespace
