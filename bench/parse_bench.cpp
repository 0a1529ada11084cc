// Throughput of ERAParser::parse on generated files near the size limit and
// from 1 to 32 MiB, on one thread and on a pool of one thread per core, each
// beside the baseline scan of the same text; and on one thread with the
// model in large pages, as intake parses a large file. Each counts the
// parses whose cut had to be read again whole (read_again).

#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "app/Intake.h"
#include "app/LargePages.h"
#include "app/WorkPool.h"
#include "bench/BenchInput.h"
#include "parser/ERAParser.h"

namespace {

// The room intake reserves for the model of a large file, per byte of text.
constexpr std::size_t arenaPerTextByte = 4;

void parseText(benchmark::State& state, ERAGenerator::BenchInput& input, WorkPool* pool, bool largePages = false) {
  if (!input.prepare(state)) return;
  const std::string& text = input.text();
  ERAParser::Options options;
  if (pool) {
    options.threads = pool->threads();
    options.run = [pool](std::size_t count, const std::function<void(std::size_t)>& task) { pool->run(count, task); };
  }
  // Parses whose cut was read and then thrown away, the text read again
  // whole: none is expected, and one costs the time of both.
  std::size_t readAgain = 0;
  for (auto _ : state) {
    // The copy of the text is the caller's, as a read file's buffer is.
    state.PauseTiming();
    std::string copy = text;
    if (largePages) options.arena = largePageArena(arenaPerTextByte * text.size());
    state.ResumeTiming();
    ERAParser::Traced traced = ERAParser::parseTraced(std::move(copy), options);
    benchmark::DoNotOptimize(traced.result);
    // Freeing the model is the caller's cost, not the parser's.
    state.PauseTiming();
    if (traced.readAgain) ++readAgain;
    traced.result = ERAParser::Result{};
    options.arena.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["transactions"] = static_cast<double>(input.generated().transactions);
  state.counters["read_again"] = static_cast<double>(readAgain);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  WorkPool pool(intakeWorkers());
  // A deque keeps each input at its address while more are added.
  std::deque<ERAGenerator::BenchInput> inputs;
  std::vector<ERAGenerator::NamedInput> named = ERAGenerator::standardInputs();
  for (auto& input : ERAGenerator::linearInputs()) named.push_back(std::move(input));
  for (const auto& [name, options] : named) {
    auto& input = inputs.emplace_back(options);
    benchmark::RegisterBenchmark(("scan/" + name).c_str(),
                                 [&input](benchmark::State& state) { ERAGenerator::scanText(state, input); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse/" + name).c_str(),
                                 [&input](benchmark::State& state) { parseText(state, input, nullptr); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse_large_pages/" + name).c_str(),
                                 [&input](benchmark::State& state) { parseText(state, input, nullptr, true); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse_threads/" + name).c_str(),
                                 [&input, &pool](benchmark::State& state) { parseText(state, input, &pool); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const auto& input : inputs) {
    if (input.failed()) {
      std::cerr << "parse_bench: a generated input did not parse as generated\n";
      return 1;
    }
  }
  return 0;
}
