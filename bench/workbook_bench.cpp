// The workbook export against the CSV export of the same parse, both written
// atomically to a file, so the ratio of the two is the cost of the workbook.
// A scratch folder under the system's temporary folder holds the files and is
// removed at the end.

#include <stdlib.h>  // mkdtemp

#include <cstdint>
#include <deque>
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

void writeReport(benchmark::State& state, ERAGenerator::BenchInput& input, const fs::path& file, bool workbook) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  for (auto _ : state) {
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.text().size()));
  state.counters["output_bytes"] = static_cast<double>(fs::file_size(file));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string pattern = (fs::temp_directory_path() / "quillfen-workbook-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "workbook_bench: no scratch folder\n";
    return 1;
  }
  const fs::path folder = pattern;

  std::deque<ERAGenerator::BenchInput> inputs;
  for (const auto& [name, options] : ERAGenerator::standardInputs()) {
    auto& input = inputs.emplace_back(options);
    for (const bool workbook : {false, true}) {
      const std::string label = std::string(workbook ? "workbook/" : "csv/") + name;
      const fs::path file = folder / (workbook ? "report.xlsx" : "report.csv");
      benchmark::RegisterBenchmark(label.c_str(), [&input, file, workbook](benchmark::State& state) {
        writeReport(state, input, file, workbook);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  for (const auto& input : inputs) {
    if (input.failed()) {
      std::cerr << "workbook_bench: a generated input did not parse as generated\n";
      return 1;
    }
  }
  return 0;
}
