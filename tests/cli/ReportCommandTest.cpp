#include <gtest/gtest.h>

#include <fcntl.h>     // O_RDONLY
#include <signal.h>    // kill, SIGTERM
#include <spawn.h>     // posix_spawn
#include <sys/stat.h>  // mkfifo
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // pipe, link, symlink

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QuillfenVersion.h"
#include "app/Intake.h"
#include "report/ERAReport.h"
#include "tests/app/TempDir.h"
#include "tests/cli/ReportCommand.h"

namespace {

using namespace reportcommand;

TEST_F(ReportCommand, WritesTheSampleReportToStandardOutput) {
  const Outcome full = run({samplePath.string()});
  EXPECT_EQ(full.exitCode, 0);
  EXPECT_EQ(full.err, "1 file(s) loaded\n");
  EXPECT_EQ(full.out, sampleReport(false));
  EXPECT_NE(full.out.find("\"Payment\",\"SMPL0000012345\""), std::string::npos);

  // Options may stand on either side of the file name, and "-" as the output means standard
  // output.
  const Outcome redacted = run({"--redacted", samplePath.string(), "--output", "-"});
  EXPECT_EQ(redacted.exitCode, 0);
  EXPECT_EQ(redacted.err, "1 file(s) loaded\n");
  EXPECT_EQ(redacted.out, sampleReport(true));
}

TEST_F(ReportCommand, ReportsEachFailedFileAndWritesTheRest) {
  const fs::path bad = dir.write("bad.835", "ST*835*0001~BPR*I*abc~SE*3*0001~");
  // A file that fails does not stop the others: the exit code is 1, yet the report holds the
  // sample's rows in full. notes.pdf is not created, so its extension is refused before its
  // absence could matter. Messages number the files by their place among the arguments, from 1.
  const Outcome outcome =
      run({samplePath.string(), (dir.path() / "notes.pdf").string(), bad.string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err,
            "File 2: unsupported file extension. File 3: Segment 2: Invalid dollar amount.\n");
  EXPECT_EQ(outcome.out, sampleReport(false));
}

TEST_F(ReportCommand, WritesTheOutputFileAtomically) {
  // The old content makes the replacement visible, and the folder listing at the end shows that no
  // temporary file is left beside the new report.
  const fs::path target = dir.write("report.csv", "old");
  const Outcome outcome = run({"--output", target.string(), samplePath.string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "1 file(s) loaded\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(readWhole(target), sampleReport(false));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

// The full report is written as the files are read, each small file's rows
// formatted where it was read and a large one's on every core: the bytes are
// those of the report over the whole batch, the labels of payments without a
// trace counted across files included.
TEST_F(ReportCommand, ABatchWrittenAsItIsReadGivesTheReportOfTheWholeBatch) {
  // Builds one payment with `claims` claims. An empty trace leaves out the TRN segment, so the
  // count in SE is 4 (ST, BPR, N1, SE) plus the claims, and 5 plus the claims with a trace:
  // set("U0", 3) ends in SE*8.
  const auto set = [](const std::string& trace, int claims) {
    std::string text = "ST*835*0001~BPR*I*100.00*C*ACH*CCP~" + (trace.empty() ? "" : "TRN*1*" + trace + "*1512345678~") +
                       "N1*PR*PAYER~";
    for (int i = 0; i < claims; ++i) text += "CLP*" + trace + "C" + std::to_string(i) + "*1*150.00*100.00*50.00*12~";
    return text + "SE*" + std::to_string((trace.empty() ? 4 : 5) + claims) + "*0001~";
  };
  std::vector<fs::path> batch;
  // Sizes grow from 0 claims in the first payment of s0 to 920 in that of s23, so the files take
  // different times to read while the order of the report must stay that of the arguments.
  for (int k = 0; k < 24; ++k) {
    const std::string name = "s" + std::to_string(k);
    // Every fifth without a trace, so named by its place in the whole review.
    batch.push_back(dir.write(name + ".835", set(k % 5 == 2 ? "" : "T" + name, 40 * k) + set("U" + name, 3)));
  }
  // Index 3 makes this the fourth argument, hence "File 4" in the message below. It adds no
  // payment, so it must not move the numbering of the payments after it.
  batch.insert(batch.begin() + 3, dir.write("bad.835", "ST*835*0001~BPR*I*abc~SE*3*0001~"));
  // Above the rows a file is formatted alone: written in parts, one of its
  // payments without a trace.
  batch.insert(batch.begin() + 9, dir.write("large.835", set("L1", 40000) + set("", 40000) + set("L3", 10)));
  // The byte C9 is a letter in Latin-1 but not valid UTF-8 on its own, so the comparison also
  // covers text that is not plain ASCII.
  batch.push_back(dir.write("latin1.835", set("CAF\xC9", 2)));
  std::vector<std::string> arguments;
  for (const fs::path& file : batch) arguments.push_back(file.string());

  const IntakeResult whole = readFiles(batch, 0);
  // The labels can be worked out by hand. Eight small files with two payments each come before the
  // large one and take numbers 1 to 16, so the large file has 17 to 19 and its second payment,
  // without a trace, is Payment 18. Files s8 to s11 take 20 to 27, and s12, whose first payment
  // has no trace either, begins at 28.
  const std::string expected = ERAReport::csv(whole.transactions, false);
  // The large file's second payment, and the first of the thirteenth small file.
  ASSERT_NE(expected.find("\"Payment\",\"Payment 18\""), std::string::npos);
  ASSERT_NE(expected.find("\"Payment\",\"Payment 28\""), std::string::npos);
  const Outcome toStdout = run(arguments);
  EXPECT_EQ(toStdout.exitCode, 1);
  EXPECT_EQ(toStdout.err, "File 4: Segment 2: Invalid dollar amount.\n");
  // EXPECT_TRUE on the comparison keeps a mismatch short; EXPECT_EQ would print both reports,
  // which run to tens of thousands of rows.
  EXPECT_TRUE(toStdout.out == expected) << "the report differs from the whole batch's";

  // The same batch again, now into a named file, must give the same bytes as standard output did.
  arguments.insert(arguments.begin(), {"--output", (dir.path() / "report.csv").string()});
  const Outcome toFile = run(arguments);
  EXPECT_EQ(toFile.exitCode, 1);
  EXPECT_TRUE(readWhole(dir.path() / "report.csv") == expected) << "the report differs from the whole batch's";
}

// The same outcomes as for one file when a batch's report, begun as its
// first file was read, cannot be written or has nothing to write.
TEST_F(ReportCommand, ABatchWrittenAsItIsReadFailsAsOneFileDoes) {
  const std::string sample = samplePath.string();
  const std::string bad = dir.write("bad.835", "ST*835*0001~BPR*I*abc~SE*3*0001~").string();
  const std::string missing = (dir.path() / "missing" / "report.csv").string();
  struct Case {
    std::vector<std::string> arguments;
    const char* stdoutPath;
    std::string err;
  };
  // In the first case a file also fails to load, so exit code 3 for the failed export outranks the
  // 1 that bad.835 alone would give. Both messages are still printed, the load failure first.
  const std::vector<Case> cases{
      {{sample, bad, sample}, "/dev/full",
       "File 2: Segment 2: Invalid dollar amount.\nThe report could not be exported.\n"
       "standard output: No space left on device\n"},
      {{"--output", "/dev/full", sample, sample}, nullptr,
       "2 file(s) loaded\nThe report could not be exported.\n/dev/full: No space left on device\n"},
      {{"--output", missing, sample, sample}, nullptr,
       "2 file(s) loaded\nThe report could not be exported.\n" + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.arguments, c.stdoutPath);
    EXPECT_EQ(outcome.exitCode, 3) << c.arguments[0];
    EXPECT_EQ(outcome.err, c.err);
  }
  // No run left a temporary file or created the missing folder.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"bad.835"});

  // With no file loaded there is nothing to export: the code is 1, not 3, and the report already
  // there keeps its content.
  const fs::path target = dir.write("report.csv", "old");
  const Outcome nothing = run({"--output", target.string(), bad, (dir.path() / "none.835").string()});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, "File 1: Segment 2: Invalid dollar amount. File 2: the file could not be read.\n");
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"bad.835", "report.csv"}));
}

TEST_F(ReportCommand, NothingLoadedWritesNoDocument) {
  // An empty report would destroy the earlier one, so the old text has to survive a run in which
  // no file loads.
  const fs::path target = dir.write("report.csv", "old");
  const Outcome toFile = run({"--output", target.string(), (dir.path() / "missing.835").string()});
  EXPECT_EQ(toFile.exitCode, 1);
  EXPECT_EQ(toFile.err, "File 1: the file could not be read.\n");
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});

  // Standard output stays empty too, without even a header row.
  const Outcome toStdout = run({(dir.path() / "remit.x12").string()});
  EXPECT_EQ(toStdout.exitCode, 1);
  EXPECT_EQ(toStdout.err, "File 1: unsupported file extension.\n");
  EXPECT_EQ(toStdout.out, "");
}

TEST_F(ReportCommand, DoubleDashEndsTheOptions) {
  fs::copy_file(samplePath, dir.path() / "--redacted.835");
  // The full report, not the redacted one, shows that the file's name did not act as an option.
  const Outcome outcome = run({"--", (dir.path() / "--redacted.835").string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, sampleReport(false));
  // After "--", an option-like word is a file name relative to the working folder.
  const Outcome word = run({"--", "--redacted"});
  EXPECT_EQ(word.exitCode, 1);
  EXPECT_EQ(word.err, "File 1: unsupported file extension.\n");
}

TEST_F(ReportCommand, UsageErrorsExitWithTwo) {
  const std::string sample = samplePath.string();
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;  // the line before the usage line
  };
  const std::vector<Case> misuses{
      {{}, ""},
      {{"--redacted"}, ""},
      {{"--"}, ""},
      {{"--adjustments", "--summary", sample}, ""},
      {{"--xlsx", "--adjustments", "--output", "r.xlsx", sample}, ""},
      {{"--pdf", "--xlsx", "--output", "r.pdf", sample}, ""},
      {{"--bogus", sample}, "quillfen-report: unknown option --bogus\n"},
      {{"-x", sample}, "quillfen-report: unknown option -x\n"},
      {{"--redacted=yes", sample}, "quillfen-report: unknown option --redacted=yes\n"},
      {{sample, "--output"}, "quillfen-report: --output needs a file name\n"},
      {{"--output=", sample}, "quillfen-report: --output needs a file name\n"},
      {{"--output", "a.csv", "--output", "b.csv", sample}, "quillfen-report: --output is given twice\n"},
      {{"--output=a.csv", sample, "--output", "a.csv"}, "quillfen-report: --output is given twice\n"},
  };
  for (const Case& c : misuses) {
    const Outcome outcome = run(c.arguments);
    std::string shown;
    for (const std::string& word : c.arguments) shown += word + " ";
    EXPECT_EQ(outcome.exitCode, 2) << shown;
    EXPECT_EQ(outcome.err, c.complaint + usage) << shown;
    EXPECT_EQ(outcome.out, "") << shown;
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST_F(ReportCommand, OutputEqualsFileIsTheSameAsOutputFile) {
  const fs::path target = dir.path() / "report.csv";
  const Outcome outcome = run({"--output=" + target.string(), samplePath.string()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(readWhole(target), sampleReport(false));
}

TEST_F(ReportCommand, HelpGoesToStandardOutput) {
  const Outcome outcome = run({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out.rfind(usage, 0), 0u) << outcome.out;
  for (const char* option : {"  --xlsx ", "  --pdf ", "  --force ", "--output=FILE"}) {
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(outcome.err, "");
}

TEST_F(ReportCommand, XlsxWritesTheWorkbookAtomically) {
  // The first round replaces "old" and the second replaces the workbook of the first, so both a
  // foreign file and an earlier report are overwritten.
  const fs::path target = dir.write("report.xlsx", "old");
  for (const bool redacted : {false, true}) {
    std::vector<std::string> arguments{"--xlsx", "--output", target.string(), samplePath.string()};
    if (redacted) arguments.insert(arguments.begin(), "--redacted");
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << redacted;
    EXPECT_EQ(outcome.err, "1 file(s) loaded\n");
    EXPECT_EQ(outcome.out, "");
    // An .xlsx file is a zip archive, and these four bytes open a zip's first entry. The cells
    // themselves are not examined here.
    EXPECT_EQ(readWhole(target).rfind("PK\x03\x04", 0), 0u) << "not a zip container";
    // No temporary and no scratch file stays beside it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"report.xlsx"});
  }
}

TEST_F(ReportCommand, XlsxIsNeverWrittenToStandardOutput) {
  const std::string message =
      "quillfen-report: --xlsx needs --output FILE; a workbook is not written to standard output.\n";
  // Leaving out --output and giving "-" both mean standard output, and both are refused before
  // loading: the message stands alone, without a "file(s) loaded" line.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--xlsx", samplePath.string()}, {"--xlsx", "--output", "-", samplePath.string()}}) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, message);
    EXPECT_EQ(outcome.out, "");
  }
  // The summary replaces the report, so it cannot be a workbook too.
  const Outcome both = run({"--xlsx", "--summary", "--output", (dir.path() / "r.xlsx").string(), samplePath.string()});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.err, usage);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST_F(ReportCommand, XlsxThatCannotBeWrittenExitsWithThree) {
  const std::string missing = (dir.path() / "missing" / "report.xlsx").string();
  const Outcome missingFolder = run({"--xlsx", "--output", missing, samplePath.string()});
  EXPECT_EQ(missingFolder.exitCode, 3);
  EXPECT_EQ(missingFolder.err,
            "1 file(s) loaded\nThe report could not be exported.\n" + missing + ": No such file or directory\n");

  // A text longer than a cell holds: the CSV keeps it, the workbook cannot.
  const fs::path long835 = dir.write(
      "long.835", "ST*835*1~BPR*I*10*C*ACH~TRN*1*" + std::string(40000, '7') + "~CLP*A*1*10*10~SE*5*1~");
  const fs::path target = dir.write("report.xlsx", "old");
  // The trace of 40,000 characters loads without complaint, so the failure comes while the
  // workbook is being built. The code is 3, and the target keeps its old content because it is not
  // replaced until the new file is complete.
  const Outcome tooLong = run({"--xlsx", "--output", target.string(), long835.string()});
  EXPECT_EQ(tooLong.exitCode, 3);
  EXPECT_EQ(tooLong.err,
            "1 file(s) loaded\nThe report could not be exported.\n"
            "A text is longer than the 32,767 characters a workbook cell holds; the CSV keeps it.\n");
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"long.835", "report.xlsx"}));
}

TEST_F(ReportCommand, FailedWriteExitsWithThree) {
  // The last line names the output and gives the system's reason.
  const std::string missing = (dir.path() / "missing" / "report.csv").string();
  const Outcome missingFolder = run({"--output", missing, samplePath.string()});
  EXPECT_EQ(missingFolder.exitCode, 3);
  EXPECT_EQ(missingFolder.err,
            "1 file(s) loaded\nThe report could not be exported.\n" + missing + ": No such file or directory\n");
  EXPECT_EQ(missingFolder.out, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});

  const Outcome fullDevice = run({samplePath.string()}, "/dev/full");
  EXPECT_EQ(fullDevice.exitCode, 3);
  EXPECT_EQ(fullDevice.err,
            "1 file(s) loaded\nThe report could not be exported.\nstandard output: No space left on device\n");

  const Outcome fullByName = run({"--output", "/dev/full", samplePath.string()});
  EXPECT_EQ(fullByName.exitCode, 3);
  EXPECT_EQ(fullByName.err,
            "1 file(s) loaded\nThe report could not be exported.\n/dev/full: No space left on device\n");

  fs::create_directory(dir.path() / "folder");
  const std::string folder = (dir.path() / "folder").string();
  const Outcome ontoFolder = run({"--xlsx", "--output", folder, samplePath.string()});
  EXPECT_EQ(ontoFolder.exitCode, 3);
  EXPECT_EQ(ontoFolder.err,
            "1 file(s) loaded\nThe report could not be exported.\n" + folder + ": Is a directory\n");

  // A folder that takes no new file says so (the reason depends on who
  // runs it), not that the temporary is missing.
  for (const char* document : {"--adjustments", "--xlsx"}) {
    const Outcome proc = run({document, "--output", "/proc/self/status", samplePath.string()});
    EXPECT_EQ(proc.exitCode, 3) << document;
    const std::string failed = "1 file(s) loaded\nThe report could not be exported.\n/proc/self/status: ";
    EXPECT_TRUE(proc.err == failed + "Permission denied\n" || proc.err == failed + "Operation not permitted\n")
        << proc.err;
  }
}

TEST_F(ReportCommand, SummaryPrintsOneReconciliationLinePerPayment) {
  const std::string sampleLine =
      "SMPL0000012345 \u00B7 BPR $514.25 \u00B7 Claim payments $540.00 \u00B7 "
      "Provider adjustments $25.75 \u00B7 Balanced";
  // The sample's fourth claim is denied.
  const std::string denied = " \u00B7 1 claim(s) denied";
  const Outcome sample = run({"--summary", samplePath.string()});
  EXPECT_EQ(sample.exitCode, 0);
  EXPECT_EQ(sample.err, "1 file(s) loaded\n");
  EXPECT_EQ(sample.out, sampleLine + denied + "\n1 payment(s) \u00B7 all balanced" + denied + "\n");

  // The same remittance twice: the second names the first, and needs a look.
  const Outcome twice = run({"--summary", samplePath.string(), samplePath.string()});
  EXPECT_EQ(twice.exitCode, 4);
  EXPECT_EQ(twice.out, sampleLine + denied + "\n" + sampleLine + " \u00B7 same payment as Payment 1" + denied +
                           "\n2 payment(s) \u00B7 1 received twice \u00B7 2 claim(s) denied\n");

  // The second payment is short by 0.01 and has no trace.
  const fs::path unbalanced = dir.write(
      "day.835",
      "ST*835*1~BPR*I*10*C*ACH~TRN*1*T1~CLP*A*1*10*10~SE*5*1~"
      "ST*835*2~BPR*I*9.99*C*ACH~CLP*B*1*10*10~SE*4*2~");
  const Outcome day = run({"--summary", unbalanced.string()});
  EXPECT_EQ(day.exitCode, 4);
  EXPECT_EQ(day.out,
            "T1 \u00B7 BPR $10.00 \u00B7 Claim payments $10.00 \u00B7 Provider adjustments $0.00 \u00B7 Balanced\n"
            "Payment 2 \u00B7 BPR $9.99 \u00B7 Claim payments $10.00 \u00B7 Provider adjustments $0.00 \u00B7 "
            "Variance $-0.01\n"
            "2 payment(s) \u00B7 1 with a variance\n");

  // Balanced payments whose claims the adjustments do not explain: 10.00
  // billed, 8.00 paid, 1.00 adjusted; the second claim's CAS explains it.
  const fs::path claims = dir.write(
      "claims.835",
      "ST*835*1~BPR*I*16*C*ACH~TRN*1*T1*1512345678~CLP*A*1*10*8~CAS*CO*45*1~CLP*B*1*10*8~CAS*CO*45*2~SE*8*1~");
  const Outcome unexplained = run({"--summary", claims.string()});
  EXPECT_EQ(unexplained.exitCode, 4);
  EXPECT_EQ(unexplained.out,
            "T1 \u00B7 BPR $16.00 \u00B7 Claim payments $16.00 \u00B7 Provider adjustments $0.00 \u00B7 Balanced "
            "\u00B7 1 claim(s) do not balance\n"
            "1 payment(s) \u00B7 1 claim(s) do not balance\n");

  // A denied claim and a reversal are said, but are no fault of the file.
  const fs::path denials = dir.write(
      "denials.835",
      "ST*835*1~BPR*I*0*C*ACH~TRN*1*T1~CLP*A*4*10*0~CAS*CO*50*10~CLP*B*22*-10*-10~CLP*C*1*10*10~SE*8*1~");
  const Outcome deniedAndReversed = run({"--summary", denials.string()});
  EXPECT_EQ(deniedAndReversed.exitCode, 0);
  EXPECT_EQ(deniedAndReversed.out,
            "T1 \u00B7 BPR $0.00 \u00B7 Claim payments $0.00 \u00B7 Provider adjustments $0.00 \u00B7 "
            "Balanced \u00B7 1 claim(s) denied \u00B7 1 reversal(s)\n"
            "1 payment(s) \u00B7 all balanced \u00B7 1 claim(s) denied \u00B7 1 reversal(s)\n");

  const Outcome redacted = run({"--summary", "--redacted", samplePath.string()});
  EXPECT_EQ(redacted.exitCode, 0);
  EXPECT_EQ(redacted.out.rfind("Payment 1 \u00B7 BPR $514.25", 0), 0u) << redacted.out;

  // A failed file outranks an unbalanced payment.
  const Outcome mixed = run({"--summary", unbalanced.string(), (dir.path() / "x.pdf").string()});
  EXPECT_EQ(mixed.exitCode, 1);
}

// The adjustments by reason, encoded as the report is: the CAS rows by
// amount, then the provider rows; redacted, a code the report would not
// keep is empty and the rows it then shares are one.
TEST_F(ReportCommand, AdjustmentsAreTheReviewsAdjustmentsByReason) {
  const fs::path day = dir.write(
      "day.835",
      "ST*835*1~BPR*I*5*C*ACH~TRN*1*T1~CLP*A*1*10*0~CAS*CO*45*6~CAS*PR*1*4~CLP*B*4*10*5~SVC*HC:1*10*5~"
      "CAS*CO*45*3*1*ZZ9999*2~PLB*1234567890*20241231*WO:REF*-2~SE*11*1~");
  const std::string bom = "\xEF\xBB\xBF";
  const std::string header = bom + "Group,Reason,Claims,Service lines,Payments,Amount USD\r\n";
  const Outcome full = run({"--adjustments", day.string()});
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out, header +
                          "\"CO\",\"45\",\"2\",\"1\",\"\",\"9.00\"\r\n"
                          "\"PR\",\"1\",\"1\",\"0\",\"\",\"4.00\"\r\n"
                          "\"CO\",\"ZZ9999\",\"1\",\"1\",\"\",\"2.00\"\r\n"
                          "\"Provider\",\"WO\",\"\",\"\",\"1\",\"-2.00\"\r\n");
  const Outcome redacted = run({"--adjustments", "--redacted", day.string(), "--output", "-"});
  EXPECT_EQ(redacted.exitCode, 0) << redacted.err;
  EXPECT_EQ(redacted.out, header +
                              "\"CO\",\"45\",\"2\",\"1\",\"\",\"9.00\"\r\n"
                              "\"PR\",\"1\",\"1\",\"0\",\"\",\"4.00\"\r\n"
                              "\"CO\",\"\",\"1\",\"1\",\"\",\"2.00\"\r\n"
                              "\"Provider\",\"WO\",\"\",\"\",\"1\",\"-2.00\"\r\n");
}

TEST_F(ReportCommand, VersionGoesToStandardOutput) {
  const Outcome outcome = run({"--version"});
  EXPECT_EQ(outcome.exitCode, 0);
  // QUILLFEN_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(outcome.out, "quillfen-report " QUILLFEN_VERSION "\n");
}

TEST_F(ReportCommand, RefusesToReplaceAnInputOrAnotherRemittanceFile) {
  const fs::path remit = dir.write("remit.835", readWhole(samplePath));
  const fs::path other = dir.write("other.835", readWhole(samplePath));
  ASSERT_EQ(::link(remit.c_str(), (dir.path() / "hard.835").c_str()), 0);
  ASSERT_EQ(::symlink("remit.835", (dir.path() / "soft.835").c_str()), 0);
  struct Case {
    const char* name;
    std::string output;
  };
  const std::vector<Case> cases{
      {"the same name", remit.string()},
      {"another spelling", (dir.path() / "." / "remit.835").string()},
      {"a hard link", (dir.path() / "hard.835").string()},
      {"a symbolic link", (dir.path() / "soft.835").string()},
  };
  for (const Case& c : cases) {
    for (const bool workbook : {false, true}) {
      std::vector<std::string> arguments{"--output", c.output, other.string(), remit.string()};
      if (workbook) arguments.insert(arguments.begin(), "--xlsx");
      const Outcome outcome = run(arguments);
      EXPECT_EQ(outcome.exitCode, 2) << c.name;
      EXPECT_EQ(outcome.err, "quillfen-report: the output " + c.output + " is the input file " + remit.string() +
                                 "; nothing is written.\n")
          << c.name;
      EXPECT_EQ(outcome.out, "") << c.name;
    }
  }
  EXPECT_EQ(readWhole(remit), readWhole(samplePath));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.835", "other.835", "remit.835", "soft.835"}));

  // The shell opened an input as standard output (`remit.835 1<>remit.835`,
  // `>> remit.835`): refused before a byte is written.
  for (const Stdout out : {Stdout{remit.c_str(), false, -1, true}, Stdout{remit.c_str(), true}}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{remit.string()}, {"--output", "-", other.string(), remit.string()}}) {
      const Outcome outcome = finish(start(arguments, out), out);
      EXPECT_EQ(outcome.exitCode, 2) << out.append;
      EXPECT_EQ(outcome.err, "quillfen-report: standard output is the input file " + remit.string() +
                                 "; nothing is written.\n");
    }
  }
  EXPECT_EQ(readWhole(remit), readWhole(samplePath));
}

// `--output incoming/*.txt`: the first file becomes the output, not an input.
// An existing 835 file is kept all the same, known by its name or by its
// first bytes whatever its name, and through a link by the file it names;
// --force replaces it. A new name of that kind is only a name.
TEST_F(ReportCommand, RefusesToReplaceAnExisting835FileUnlessForced) {
  const fs::path other = dir.write("other.835", readWhole(samplePath));
  const fs::path upper = dir.write("REMIT.EDI", "still being copied");
  const fs::path text = dir.write("first.txt", readWhole(samplePath));
  const fs::path marked = dir.write("marked.csv", "\xEF\xBB\xBFISA*00*");
  ASSERT_EQ(::symlink("REMIT.EDI", (dir.path() / "r.csv").c_str()), 0);
  ASSERT_EQ(::symlink("first.txt", (dir.path() / "t.csv").c_str()), 0);
  const std::vector<std::string> before = dir.names();
  for (const std::string name : {"REMIT.EDI", "first.txt", "marked.csv", "r.csv", "t.csv"}) {
    const std::string output = (dir.path() / name).string();
    for (const bool workbook : {false, true}) {
      std::vector<std::string> arguments{"--output", output, other.string()};
      if (workbook) arguments.insert(arguments.begin(), "--xlsx");
      const Outcome outcome = run(arguments);
      EXPECT_EQ(outcome.exitCode, 2) << name;
      EXPECT_EQ(outcome.err, "quillfen-report: the output " + output +
                                 " is an 835 file; nothing is written (--force replaces it).\n");
    }
  }
  EXPECT_EQ(readWhole(upper), "still being copied");
  EXPECT_EQ(readWhole(text), readWhole(samplePath));
  EXPECT_EQ(dir.names(), before);

  // Forced through a link: the file it names is replaced, the link stays.
  const Outcome forced = run({"--force", "--output", (dir.path() / "r.csv").string(), other.string()});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(readWhole(upper), sampleReport(false));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "r.csv"));
  EXPECT_EQ(run({"--output", (dir.path() / "new.835").string(), other.string()}).exitCode, 0);
  // A link to an input is the input, forced or not.
  const Outcome input = run({"--force", "--output", (dir.path() / "t.csv").string(), text.string()});
  EXPECT_EQ(input.exitCode, 2);
  EXPECT_EQ(readWhole(text), readWhole(samplePath));
}

TEST_F(ReportCommand, DescriptorsAndPipesAreWrittenStraightThrough) {
  const std::string report = sampleReport(false);

  // Into a file that the shell appends to: what it held stays in front.
  const fs::path all = dir.write("all.csv", "earlier lines\n");
  // Three names for descriptor 1, which is open for appending. Putting a new file in place of the
  // old would lose the earlier lines; writing through the descriptor keeps them, and each round
  // adds one more report.
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    const Stdout appended{all.c_str(), true};
    // finish() gets the same Stdout as start(), so it does not look for the fixture's output file,
    // which was not created.
    const Outcome outcome = finish(start({"--output", name, samplePath.string()}, appended), appended);
    EXPECT_EQ(outcome.exitCode, 0) << name << outcome.err;
  }
  EXPECT_EQ(readWhole(all), "earlier lines\n" + report + report + report);

  // Into a pipe, read as it is written.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Stdout piped{nullptr, false, ends[1]};
  const pid_t pid = start({"--output", "/dev/stdout", samplePath.string()}, piped);
  ::close(ends[1]);
  // The parent's write end has to be closed by now: read() returns 0 only when no process holds
  // the pipe open for writing, and the loop would otherwise wait for ever.
  std::string read;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  // Waiting comes after the reading. A report larger than the pipe's buffer would block the
  // program in its write, and waitpid would then not return.
  const Outcome outcome = finish(pid, piped);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(read, report);

  // Into a FIFO, with a reader at the other end.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO waits until the other end is opened too, and run() returns only when the
  // program has ended, so the reader needs a thread of its own.
  auto reader = std::async(std::launch::async, [&fifo] { return readWhole(fifo); });
  const Outcome toFifo = run({"--output", fifo.string(), samplePath.string()});
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
  EXPECT_EQ(reader.get(), report);

  // A workbook needs a file it can seek in.
  const Outcome workbook = run({"--xlsx", "--output", "/dev/stdout", samplePath.string()});
  EXPECT_EQ(workbook.exitCode, 2);
  EXPECT_EQ(workbook.err, "quillfen-report: --xlsx needs --output FILE; /dev/stdout is not a file.\n");
  EXPECT_EQ(workbook.out, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"all.csv", "fifo"}));
}

TEST_F(ReportCommand, ADanglingLinkAndALongNameAreWrittenAsFiles) {
  const std::string report = sampleReport(false);
  // The link points to a file that does not exist yet. The report has to create named.csv and
  // leave the link a link; renaming a temporary onto link.csv would replace the link itself.
  ASSERT_EQ(::symlink("named.csv", (dir.path() / "link.csv").c_str()), 0);
  const Outcome throughLink = run({"--output", (dir.path() / "link.csv").string(), samplePath.string()});
  EXPECT_EQ(throughLink.exitCode, 0) << throughLink.err;
  EXPECT_EQ(readWhole(dir.path() / "named.csv"), report);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));

  // The temporary's name is longer than the target's; it still has to fit.
  const std::string longName = std::string(246, 'r') + ".csv";
  for (const bool workbook : {false, true}) {
    std::vector<std::string> arguments{"--output", (dir.path() / longName).string(), samplePath.string()};
    if (workbook) arguments.insert(arguments.begin(), "--xlsx");
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << workbook << outcome.err;
  }
  // The workbook run came last, so despite its .csv name the file now starts like a zip.
  EXPECT_EQ(readWhole(dir.path() / longName).rfind("PK\x03\x04", 0), 0u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.csv", "named.csv", longName}));
}

/// A valid file of about 17 MB, which takes a while to report.
fs::path largeFile(const TempDir& dir) {
  // The write has to last long enough for a signal to arrive in the middle of it, which is why the
  // file is so large.
  std::string text = "ST*835*1~BPR*I*10*C*ACH~TRN*1*12345~";
  constexpr int claims = 400000;
  for (int i = 0; i < claims; ++i) {
    text += "CLP*C" + std::to_string(i) + "*1*100.00*80.00**MC*ICN" + std::to_string(10000000 + i) + "~";
  }
  // ST, BPR, TRN and SE itself make the 4, so the count is 400004.
  text += "SE*" + std::to_string(claims + 4) + "*1~";
  return dir.write("large.835", text);
}

/// Whether the report's temporary appeared in `dir` within two minutes.
bool temporaryAppears(const TempDir& dir) {
  const auto there = [&] {
    const std::vector<std::string> names = dir.names();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.starts_with(".report.tmp-"); });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!there() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return there();
}

TEST_F(ReportCommand, ASignalDuringTheWriteRemovesTheTemporary) {
  const fs::path large = largeFile(dir);
  const fs::path target = dir.write("report", "old");
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    int signal;
    std::vector<std::string> arguments;
    bool temporary;  // sent once the temporary is there; else after a moment
  };
  const std::vector<Case> cases{
      {SIGINT, {"--output", target.string(), large.string()}, true},
      {SIGTERM, {"--xlsx", "--output", target.string(), large.string()}, true},
      {SIGHUP, {"--redacted", "--output", target.string(), large.string()}, true},
      // A batch, written as it is read.
      {SIGINT, {"--output", target.string(), samplePath.string(), large.string()}, true},
      // Waiting for a reader of the FIFO that never comes.
      {SIGTERM, {"--output", fifo.string(), samplePath.string()}, false},
  };
  for (const Case& c : cases) {
    const pid_t pid = start(c.arguments);
    if (c.temporary) {
      ASSERT_TRUE(temporaryAppears(dir)) << "no temporary appeared";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const Outcome outcome = finish(pid);
    EXPECT_EQ(outcome.exitCode, 128 + c.signal) << c.arguments[0];
    EXPECT_EQ(readWhole(target), "old");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo", "large.835", "report"}));
  }
}

// Under nohup or as a background job the signal was ignored when the
// program started: it stays ignored, in the workbook's program too.
TEST_F(ReportCommand, ASignalIgnoredAtTheStartStaysIgnored) {
  const fs::path large = largeFile(dir);
  const fs::path target = dir.path() / "report";
  struct Case {
    const char* shell;
    int signal;
    const char* document;
  };
  const std::vector<Case> cases{
      {"trap '' HUP", SIGHUP, "--redacted"}, {"trap '' HUP", SIGHUP, "--xlsx"}, {"trap '' INT", SIGINT, "--redacted"}};
  for (const Case& c : cases) {
    const pid_t pid = start({c.document, "--output", target.string(), large.string()}, {}, c.shell);
    ASSERT_TRUE(temporaryAppears(dir)) << "no temporary appeared";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const Outcome outcome = finish(pid);
    EXPECT_EQ(outcome.exitCode, 0) << c.document << outcome.err;
    EXPECT_GT(fs::file_size(target), 0u) << c.document;
    fs::remove(target);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"large.835"});
  }
}

// `ulimit -f 1`: every write past the limit fails as a full disk does, with
// its reason, and leaves no temporary.
TEST_F(ReportCommand, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
  const std::string sample = samplePath.string();
  const std::string csv = (dir.path() / "r.csv").string();
  const std::string xlsx = (dir.path() / "r.xlsx").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string name;  // as the last line names the output
    const char* loaded;
  };
  std::vector<Case> cases{
      {{"--output", csv, sample}, csv, "1"},
      {{"--output", csv, sample, sample}, csv, "2"},  // a batch, written as it is read
      {{"--xlsx", "--output", xlsx, sample}, xlsx, "1"},
      {{sample}, "standard output", "1"},
  };
#ifdef QUILLFEN_REPORT_PDF
  const std::string pdf = (dir.path() / "r.pdf").string();
  cases.push_back({{"--pdf", "--output", pdf, sample}, pdf, "1"});
#endif
  for (const Case& c : cases) {
    const Outcome outcome = runAfter("ulimit -f 1", c.arguments);
    EXPECT_EQ(outcome.exitCode, 3) << c.name;
    EXPECT_EQ(outcome.err, std::string(c.loaded) + " file(s) loaded\nThe report could not be exported.\n" + c.name +
                               ": File too large\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << c.name;
  }
}

// A CSV run loads no library of the workbook's or the PDF's and no Qt: they
// are the other programs' to load.
TEST_F(ReportCommand, TheProgramLoadsNoWriterLibrary) {
  const Outcome outcome = runAfter("export LD_TRACE_LOADED_OBJECTS=1", {"--version"});
  ASSERT_NE(outcome.out.find("libc.so"), std::string::npos) << outcome.out;
  for (const char* library : {"libminizip", "libisal", "libz.", "libQt6"}) {
    EXPECT_EQ(outcome.out.find(library), std::string::npos) << library << " in\n" << outcome.out;
  }
}

// The workbook's program is the one beside this program, never one found
// through PATH: a copy of the program alone cannot write a workbook.
TEST_F(ReportCommand, TheWorkbooksProgramIsFoundBesideTheProgramOnly) {
  fs::create_directories(dir.path() / "bin");
  const fs::path copy = dir.path() / "bin" / "quillfen-report";
  fs::copy_file(QUILLFEN_REPORT_BINARY, copy);
  const fs::path helpers = fs::path(QUILLFEN_REPORT_BINARY).parent_path().parent_path() / "libexec" / "quillfen";
  ASSERT_TRUE(fs::exists(helpers / "quillfen-report-workbook"));
  const Outcome outcome =
      runAfter("PATH='" + helpers.string() + "':$PATH exec '" + copy.string() + "' \"$@\"",
               {"--xlsx", "--output", (dir.path() / "r.xlsx").string(), samplePath.string()});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "quillfen-report: " + (dir.path() / "libexec" / "quillfen" / "quillfen-report-workbook").string() +
                             ": No such file or directory\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"bin"});
}

#ifdef QUILLFEN_REPORT_PDF

TEST_F(ReportCommand, PdfWritesEveryPaymentAtomically) {
  const fs::path target = dir.write("report.pdf", "old");
  for (const bool redacted : {false, true}) {
    std::vector<std::string> arguments{"--pdf", "--output", target.string(), samplePath.string()};
    if (redacted) arguments.insert(arguments.begin(), "--redacted");
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << redacted << outcome.err;
    EXPECT_EQ(outcome.err, "1 file(s) loaded\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(readWhole(target).rfind("%PDF-", 0), 0u) << "not a PDF";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"report.pdf"});
  }
}

// The rules of the workbook: a file, never a stream, never an input, and
// the same exit statuses.
TEST_F(ReportCommand, PdfKeepsTheRulesOfTheWorkbook) {
  const std::string sample = samplePath.string();
  const fs::path target = dir.write("report.pdf", "old");
  const std::string missing = (dir.path() / "missing" / "report.pdf").string();
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"--pdf", sample}, 2,
       "quillfen-report: --pdf needs --output FILE; a PDF is not written to standard output.\n"},
      {{"--pdf", "--output", "-", sample}, 2,
       "quillfen-report: --pdf needs --output FILE; a PDF is not written to standard output.\n"},
      {{"--pdf", "--output", "/dev/stdout", sample}, 2,
       "quillfen-report: --pdf needs --output FILE; /dev/stdout is not a file.\n"},
      {{"--pdf", "--summary", "--output", target.string(), sample}, 2, usage},
      {{"--pdf", "--output", sample, sample}, 2,
       "quillfen-report: the output " + sample + " is the input file " + sample + "; nothing is written.\n"},
      {{"--pdf", "--output", missing, sample}, 3,
       "1 file(s) loaded\nThe report could not be exported.\n" + missing + ": No such file or directory\n"},
      {{"--pdf", "--output", target.string(), (dir.path() / "none.835").string()}, 1,
       "File 1: the file could not be read.\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.pdf"});
}

#else

TEST_F(ReportCommand, PdfIsNotPartOfABuildWithoutQt) {
  const Outcome outcome = run({"--pdf", "--output", (dir.path() / "r.pdf").string(), samplePath.string()});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "quillfen-report: PDF output is not part of this build.\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

#endif

}  // namespace
