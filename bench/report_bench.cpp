// Throughput of ERAReport::csv, in bytes of output, on the parse of generated
// files near the size limit, each beside the baseline scan of the same text;
// and the time of the review's adjustments by reason on the same parse.

#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/BenchInput.h"
#include "report/Adjustments.h"
#include "report/ERAReport.h"

namespace {

// Each timed iteration builds the whole document in one string and frees it, so allocation and
// growth are part of the figure, unlike in streamCSV. The three measuring functions keep one
// order: prepare the input, time the loop, set the counters, drop the model.
void writeCSV(benchmark::State& state, ERAGenerator::BenchInput& input, bool masked) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  std::size_t outputBytes = 0;
  for (auto _ : state) {
    std::string document = ERAReport::csv(remittances, masked);
    outputBytes = document.size();
    benchmark::DoNotOptimize(document.data());
    // With the pointer handed over above, this makes the compiler treat the string's bytes as
    // read, so the writes to them cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Assumes that every iteration writes the same size: 10 iterations of 40,000,000 bytes count as
  // 400,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(outputBytes));
  state.counters["input_bytes"] = static_cast<double>(input.text().size());
  state.counters["output_bytes"] = static_cast<double>(outputBytes);
  input.dropModel();
}

/// The document handed on in pieces and dropped, as quillfen-report writes
/// it: the formatting alone, without the growth of one large string.
void streamCSV(benchmark::State& state, ERAGenerator::BenchInput& input) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  std::size_t outputBytes = 0;
  // Made once, outside the timed loop; it holds outputBytes by reference, so the reset in each
  // iteration reaches it.
  const std::function<bool(std::string_view)> drop = [&outputBytes](std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    outputBytes += piece.size();
    return true;
  };
  std::size_t documentBytes = 0;
  for (auto _ : state) {
    // Without the reset the count would run on: pieces of 3 and 5 bytes would give 8, then 16.
    outputBytes = 0;
    ERAReport::csv(remittances, false, drop);
    documentBytes = outputBytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(documentBytes));
  state.counters["input_bytes"] = static_cast<double>(input.text().size());
  state.counters["output_bytes"] = static_cast<double>(documentBytes);
  input.dropModel();
}

/// The table of the review's adjustments by reason, made once per load.
void sumAdjustments(benchmark::State& state, ERAGenerator::BenchInput& input) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto table = ERAReport::adjustmentsByReason(remittances);
    if (!table) {
      state.SkipWithError("the adjustments are too large to sum");
      return;
    }
    // Both parts of the table count: 12 reasons and 3 providers give 15 rows.
    rows = table->reasons.size() + table->providers.size();
    benchmark::DoNotOptimize(table->reasons.data());
  }
  state.counters["input_bytes"] = static_cast<double>(input.text().size());
  state.counters["rows"] = static_cast<double>(rows);
  input.dropModel();
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv first, so whatever is left is an unknown argument
  // and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The registered lambdas keep references to these elements; a deque leaves them in place as it
  // grows, where a vector could move them.
  std::deque<ERAGenerator::BenchInput> inputs;
  for (const auto& [name, options] : ERAGenerator::standardInputs()) {
    auto& input = inputs.emplace_back(options);
    benchmark::RegisterBenchmark(("scan/" + name).c_str(),
                                 [&input](benchmark::State& state) { ERAGenerator::scanText(state, input); })
        ->Unit(benchmark::kMillisecond);
    for (const bool masked : {false, true}) {
      const std::string label = (masked ? "csv_redacted/" : "csv_full/") + name;
      // masked is copied because the loop variable is gone by the time the benchmark runs.
      benchmark::RegisterBenchmark(label.c_str(), [&input, masked](benchmark::State& state) {
        writeCSV(state, input, masked);
      })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("csv_pieces/" + name).c_str(), [&input](benchmark::State& state) {
      streamCSV(state, input);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("adjustments/" + name).c_str(), [&input](benchmark::State& state) {
      sumAdjustments(state, input);
    })->Unit(benchmark::kMillisecond);
  }
  // The lambdas registered above run only here, so inputs must still be alive.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // A failed input turns the exit status to 1 even though its figures may already be printed.
  for (const auto& input : inputs) {
    if (input.failed()) {
      std::cerr << "report_bench: a generated input did not parse as generated\n";
      return 1;
    }
  }
  return 0;
}
