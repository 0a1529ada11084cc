// A CAS or PLB of more than a megabyte is read in ranges of entries on
// several threads: the records, and the first failure with its segment
// number, must be those one thread gives.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/ModelDump.h"
#include "parser/ERAParser.h"
#include "tests/parser/X12Support.h"

namespace {

constexpr std::string_view bpr = "BPR*I*100*C*ACH~";
// Just over the length from which a segment is read on several threads.
constexpr std::size_t longBytes = (std::size_t{1} << 20) + 4096;

std::string repeated(std::string_view unit) {
  std::string out;
  out.reserve(longBytes + unit.size());
  while (out.size() < longBytes) out += unit;
  return out;
}

/// One claim whose CAS holds `lead`, then `unit` repeated past the length,
/// then `last`.
std::string longCAS(std::string_view lead, std::string_view unit, std::string_view last = "") {
  return x12::text(std::string(bpr) + "CLP*A*1*100*80~CAS*CO" + std::string(lead) + repeated(unit) +
                   std::string(last) + "~");
}

std::string longPLB(std::string_view lead, std::string_view unit, std::string_view last = "") {
  return x12::text(std::string(bpr) + "PLB*P1*20241231" + std::string(lead) + repeated(unit) + std::string(last) +
                   "~");
}

struct LongRow {
  std::string name;
  std::string text;
  std::string expected;  // "" when the text must parse, else the error's message
};

std::vector<LongRow> longRows() {
  std::vector<LongRow> rows;
  // Triples of 5, 9 and 6 bytes after a first reason of 1 to 6 bytes: the
  // ranges start in every place of a triple.
  for (std::size_t shift = 0; shift < 6; ++shift) {
    rows.push_back({"CASShiftedBy" + std::to_string(shift),
                    longCAS("*" + std::string(1 + shift, 'R') + "*1*", "*A*1**B*-2*1.5*C*0*2"), ""});
    rows.push_back({"PLBShiftedBy" + std::to_string(shift),
                    longPLB("*" + std::string(1 + shift, 'R') + "*1", "*WO*1*L6:A1*-2.5*FB:B:C*0"), ""});
  }
  rows.push_back({"CASWithEmptyTriples", longCAS("", "*A*1*****B*2*1***"), ""});
  rows.push_back({"CASEndingInAShortTriple", longCAS("", "*A*1*", "*Z*2"), ""});
  rows.push_back({"CASAfterAnotherOfTheClaim",
                  x12::text(std::string(bpr) + "CLP*A*1*100*80~CAS*PR*1*5~CAS*CO" + repeated("*A*1*") +
                            "~CAS*OA*2*3~"),
                  ""});
  rows.push_back({"CASOfAServiceLine",
                  x12::text(std::string(bpr) + "CLP*A*1*100*80~SVC*HC:99213*5*4~CAS*CO" + repeated("*A*1*") + "~"),
                  ""});
  rows.push_back({"CASWithInvalidUTF8", longCAS("", "*A*1**\xFF\xFE*2**\xC3\xA9*3*"), ""});
  rows.push_back({"CASErrorInTheFirstRange", longCAS("*A*1.001*", "*A*1*"), "Segment 6: Invalid dollar amount."});
  rows.push_back({"CASErrorInTheLastRange", longCAS("", "*A*1*", "*Z*x"), "Segment 6: Invalid dollar amount."});
  rows.push_back({"CASFirstOfTwoErrorsWins", longCAS("**1**", "*A*1*", "*Z*x"), "Segment 6: CAS requires a reason code."});
  rows.push_back({"CASErrorInAQuantity", longCAS("", "*A*1*", "*Z*1*1.2.3"), "Segment 6: Invalid quantity."});
  rows.push_back({"PLBWithEmptyPairs", longPLB("", "*WO:1*1***L6*2**"), ""});
  rows.push_back({"PLBErrorInTheLastRange", longPLB("", "*WO*1", "*:A*1"), "Segment 5: PLB requires a reason code."});
  rows.push_back({"PLBFirstOfTwoErrorsWins", longPLB("*WO*x", "*WO*1", "*:A*1"), "Segment 5: Invalid dollar amount."});
  return rows;
}

std::string messageOf(const ERAParser::Result& result) {
  const auto* error = std::get_if<ERAError>(&result);
  return error ? error->message() : std::string();
}

void PrintTo(const LongRow& row, std::ostream* os) { *os << row.name; }

class LongSegments : public ::testing::TestWithParam<LongRow> {};

TEST_P(LongSegments, ReadOnThreadsAsOneThreadReadsThem) {
  const LongRow& row = GetParam();
  ASSERT_GT(row.text.size(), longBytes);
  const ERAParser::Result alone = ERAParser::parse(std::string(row.text));
  EXPECT_EQ(messageOf(alone), row.expected);

  std::atomic<int> batches{0};
  ERAParser::Options threads;
  threads.threads = 4;
  threads.run = [&batches](std::size_t count, const std::function<void(std::size_t)>& task) {
    ++batches;
    std::vector<std::thread> started;
    for (std::size_t k = 0; k < count; ++k) started.emplace_back(task, k);
    for (std::thread& t : started) t.join();
  };
  EXPECT_EQ(ERADump::dump(ERAParser::parse(std::string(row.text), threads)), ERADump::dump(alone));
  // The count of separators and the records: the segment was not read on one thread.
  EXPECT_GE(batches.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Parser, LongSegments, ::testing::ValuesIn(longRows()),
                         [](const ::testing::TestParamInfo<LongRow>& row) { return row.param.name; });

}  // namespace
