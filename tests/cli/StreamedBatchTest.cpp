// The CSV of a batch, written as its files are read, against the report of
// the whole batch made at once, over files on both sides of every size at
// which the report is formatted or cut otherwise, in every order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Intake.h"
#include "report/ERAReport.h"
#include "report/Thresholds.h"
#include "tests/cli/ReportCommand.h"

namespace {

using namespace reportcommand;

struct Shape {
  std::size_t payments = 1;
  std::size_t claims = 1;       // of each payment
  std::size_t lines = 0;        // of each claim
  std::size_t untracedEvery = 0;  // every so many payments have no trace; 0: none
};

/// One set per payment; a payment without a trace is labelled by its place
/// in the batch, so its rows depend on the files before it.
std::string remittanceText(const Shape& shape, const std::string& tag) {
  std::string text;
  for (std::size_t p = 0; p < shape.payments; ++p) {
    const std::string id = tag + std::to_string(p);
    std::size_t segments = 3;
    text += "ST*835*" + std::to_string(p + 1) + "~BPR*I*" + std::to_string(shape.claims) + "*C*ACH~";
    if (shape.untracedEvery == 0 || p % shape.untracedEvery != 0) {
      text += "TRN*1*" + id + "~";
      ++segments;
    }
    for (std::size_t c = 0; c < shape.claims; ++c) {
      text += "CLP*" + id + "-" + std::to_string(c) + "*1*1.50*1.00**MC*ICN" + std::to_string(c) + "~";
      ++segments;
      if (c == 0) {
        text += "CAS*CO*45*0.50~";
        ++segments;
      }
      for (std::size_t l = 0; l < shape.lines; ++l) text += "SVC*HC:99213*0*0~";
      segments += shape.lines;
    }
    text += "SE*" + std::to_string(segments) + "*" + std::to_string(p + 1) + "~";
  }
  return text;
}

class StreamedBatch : public ReportCommand {
protected:
  /// Checks the streamed report of each order of `files` against the report
  /// of the same batch read whole.
  void expectEveryOrder(std::vector<fs::path> files) {
    std::sort(files.begin(), files.end());
    do {
      std::vector<std::string> arguments;
      std::string names;
      for (const fs::path& file : files) {
        arguments.push_back(file.string());
        names += file.filename().string() + " ";
      }
      SCOPED_TRACE(names);
      const Outcome outcome = run(arguments);
      ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
      const std::string expected = ERAReport::csv(readFiles(files, 0).transactions, false);
      ASSERT_EQ(outcome.out.size(), expected.size());
      ASSERT_TRUE(outcome.out == expected);
    } while (std::next_permutation(files.begin(), files.end()));
  }
};

// Beside a payment labelled by its place and a traced one: files formatted
// on the thread that read them and files held for every core (more claims
// than one thread formats alone, or payments labelled by their place),
// reports one thread cuts alone and reports cut on every core (many
// payments, a claim of very many lines, a payment of very many records).
TEST_F(StreamedBatch, IsTheReportOfTheWholeBatchAcrossEverySizeThatChangesHowItIsMade) {
  using namespace ERAReport::thresholds;
  struct Case {
    std::string name;
    Shape shape;
  };
  const auto payments = [](std::size_t n) { return Case{std::to_string(n) + "-payments.835", {n, 1, 0, 0}}; };
  const auto lines = [](std::size_t n) { return Case{"claim-of-" + std::to_string(n) + "-lines.835", {1, 1, n, 0}}; };
  const auto claims = [](std::size_t n) { return Case{std::to_string(n) + "-claims.835", {1, n, 0, 0}}; };
  const std::vector<Case> cases = {
      payments(planBlockRemittances),
      payments(planBlockRemittances + 1),
      {std::to_string(planBlockRemittances + 1) + "-some-untraced.835", {planBlockRemittances + 1, 1, 0, 1'000}},
      payments(claimsFormattedAlone),
      payments(claimsFormattedAlone + 1),
      lines(planSliceRecords - 1),
      lines(planSliceRecords),
      claims(largePaymentRecords - 1),
      claims(largePaymentRecords),
  };
  const fs::path untraced = dir.write("a-untraced.835", remittanceText({1, 2, 2, 1}, "U"));
  const fs::path traced = dir.write("b-traced.835", remittanceText({1, 1, 1, 0}, "T"));
  std::vector<fs::path> all{untraced, traced};
  for (const Case& c : cases) {
    const fs::path file = dir.write(c.name, remittanceText(c.shape, c.name));
    all.push_back(file);
    expectEveryOrder({untraced, file, traced});
  }
  // Large files one after another, and a held one among small ones.
  std::reverse(all.begin(), all.end());
  for (const std::vector<fs::path>& batch :
       {all, std::vector<fs::path>{all[1], untraced, all[0], traced, all[3], untraced}}) {
    std::vector<std::string> arguments;
    for (const fs::path& file : batch) arguments.push_back(file.string());
    const Outcome outcome = run(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_TRUE(outcome.out == ERAReport::csv(readFiles(batch, 0).transactions, false));
  }
}

}  // namespace
