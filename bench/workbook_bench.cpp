// The workbook export against the CSV export of the same parse, both written
// atomically to a file, so the ratio of the two is the cost of the workbook:
// on every standard input, and on a review of 200 files of 1 MiB each. A
// scratch folder under the system's temporary folder holds the files and is
// removed at the end.

#include <stdlib.h>  // mkdtemp

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "app/AtomicWrite.h"
#include "bench/BenchInput.h"
#include "report/ERAReport.h"
#include "report/Workbook.h"

namespace {

namespace fs = std::filesystem;

/// A review of many files, each generated and checked apart, their
/// remittances one after the other as the window holds them.
class BatchInput {
public:
  // Seeds run from 835 for the first file up, to 1034 for the last of 200, so files of the same
  // size still get a seed each.
  BatchInput(std::size_t files, std::size_t bytes, std::size_t transactions) {
    for (std::size_t k = 0; k < files; ++k) {
      ERAGenerator::Options o;
      o.size = bytes;
      o.transactions = transactions;
      o.seed = 835 + k;
      files_.emplace_back(o);
    }
  }

  // Stops at the first file that fails, before the joined list is begun. A later run finds the
  // list already built and reuses it.
  bool prepare(benchmark::State& state) {
    for (auto& file : files_) {
      if (!file.prepare(state)) return false;
    }
    if (!remittances_) {
      remittances_.emplace();
      for (auto& file : files_) {
        for (const Remittance& r : file.remittances()) remittances_->push_back(r);
        // Dropped as soon as its remittances are copied, so that the batch is not held twice over.
        file.dropModel();
      }
    }
    return true;
  }
  bool failed() const {
    for (const auto& file : files_) {
      if (file.failed()) return true;
    }
    return false;
  }
  // Needs a prepare() that returned true: before that there is no list to dereference.
  const Remittances& remittances() const { return *remittances_; }
  std::size_t bytes() const {
    std::size_t total = 0;
    for (const auto& file : files_) total += file.text().size();
    return total;
  }

private:
  std::deque<ERAGenerator::BenchInput> files_;
  std::optional<Remittances> remittances_;
};

std::size_t bytesOf(const ERAGenerator::BenchInput& input) { return input.text().size(); }
std::size_t bytesOf(const BatchInput& input) { return input.bytes(); }

// Works for either input type, as bytesOf is chosen by overload. Preparing the input stays outside
// the loop and is not timed; building the report and replacing the file are both inside it.
template <class Input>
void writeReport(benchmark::State& state, Input& input, const fs::path& file, bool workbook) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  for (auto _ : state) {
    // Starts as written, so that a failed CSV, or a file that fails before the callback runs, gets
    // the general message and not the one about a long text.
    ERAReport::WorkbookResult result = ERAReport::WorkbookResult::written;
    const bool written =
        workbook ? produceFileAtomically(file,
                                         [&](const fs::path& temporary) {
                                           result = ERAReport::workbook(remittances, false, temporary);
                                           return result == ERAReport::WorkbookResult::written;
                                         })
                 : writeFileAtomically(file, ERAReport::csv(remittances, false));
    if (!written) {
      state.SkipWithError(result == ERAReport::WorkbookResult::textTooLong ? "a text is longer than a cell holds"
                                                                           : "the report could not be written");
      return;
    }
  }
  // The rate counts the bytes of the input, not of the report, so the CSV and the workbook of one
  // input are measured on the same scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesOf(input)));
  state.counters["output_bytes"] = static_cast<double>(fs::file_size(file));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // mkdtemp replaces the six X in place, so the buffer must be writable and the folder's name is
  // taken from it only afterwards.
  std::string pattern = (fs::temp_directory_path() / "quillfen-workbook-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "workbook_bench: no scratch folder\n";
    return 1;
  }
  const fs::path folder = pattern;

  // The registered lambdas keep references to these elements until the benchmarks run. A deque
  // leaves its elements in place as it grows at the end; a vector would move them.
  std::deque<ERAGenerator::BenchInput> inputs;
  for (const auto& [name, options] : ERAGenerator::standardInputs()) {
    auto& input = inputs.emplace_back(options);
    for (const bool workbook : {false, true}) {
      const std::string label = std::string(workbook ? "workbook/" : "csv/") + name;
      const fs::path file = folder / (workbook ? "report.xlsx" : "report.csv");
      // The path and the flag are captured by value because they are gone when the loop ends,
      // before any benchmark runs. Real time also counts the waiting for the disk, which processor
      // time would leave out.
      benchmark::RegisterBenchmark(label.c_str(), [&input, file, workbook](benchmark::State& state) {
        writeReport(state, input, file, workbook);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  // 200 files of 1,048,576 bytes with 5 transactions asked of each, 1,000 in all.
  BatchInput batch(200, std::size_t{1} << 20, 5);
  for (const bool workbook : {false, true}) {
    const std::string label = std::string(workbook ? "workbook/" : "csv/") + "batch/200_files_of_1MiB";
    const fs::path file = folder / (workbook ? "report.xlsx" : "report.csv");
    benchmark::RegisterBenchmark(label.c_str(), [&batch, file, workbook](benchmark::State& state) {
      writeReport(state, batch, file, workbook);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // With an error code a failed removal does not throw, and the exit status stays that of the
  // checks below.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (batch.failed()) {
    std::cerr << "workbook_bench: a generated file of the batch did not parse as generated\n";
    return 1;
  }
  for (const auto& input : inputs) {
    if (input.failed()) {
      std::cerr << "workbook_bench: a generated input did not parse as generated\n";
      return 1;
    }
  }
  return 0;
}
