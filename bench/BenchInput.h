#pragma once

// A generated input that a benchmark builds on its first run and checks
// before anything is timed, and the baseline every figure is compared with.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/GeneratedCheck.h"
#include "bench/Generator.h"
#include "parser/ERAParser.h"

namespace ERAGenerator {

class BenchInput {
public:
  explicit BenchInput(Options options) : options_(std::move(options)) {}

  /// Generates the text and checks its parse once. Returns false, after
  /// marking the benchmark as failed, when the parse does not match what was
  /// generated.
  bool prepare(benchmark::State& state) {
    if (!generated_) {
      generated_ = generate(options_);
      problem_ = check(*generated_, ERAParser::parse(generated_->text));
    }
    if (!problem_.empty()) {
      state.SkipWithError(problem_.c_str());
      return false;
    }
    return true;
  }

  bool failed() const { return !problem_.empty(); }
  const std::string& text() const { return generated_->text; }
  const Generated& generated() const { return *generated_; }

  /// The parsed text, parsed again after `dropModel`. A hostile shape's model
  /// takes gigabytes, so a benchmark holds it only while it runs.
  const Remittances& remittances() {
    if (!remittances_) remittances_ = std::get<Remittances>(ERAParser::parse(text()));
    return *remittances_;
  }
  void dropModel() { remittances_.reset(); }

private:
  Options options_;
  std::optional<Generated> generated_;
  std::string problem_;
  std::optional<Remittances> remittances_;
};

/// The baseline: a plain scan that finds every segment terminator and, within
/// each segment, every element separator with memchr, and counts them. A
/// reader cannot do less; the separators are taken from the ISA.
inline std::size_t scanSeparators(std::string_view text) {
  const char element = text.size() > 3 ? text[3] : '*';
  const char terminator = text.size() > 105 ? text[105] : '~';
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* stop = static_cast<const char*>(std::memchr(p, terminator, static_cast<std::size_t>(end - p)));
    const char* segmentEnd = stop != nullptr ? stop : end;
    while (const auto* separator =
               static_cast<const char*>(std::memchr(p, element, static_cast<std::size_t>(segmentEnd - p)))) {
      ++count;
      p = separator + 1;
    }
    if (stop == nullptr) break;
    ++count;
    p = stop + 1;
  }
  return count;
}

/// Times scanSeparators over the input's text, in bytes of text per second.
inline void scanText(benchmark::State& state, BenchInput& input) {
  if (!input.prepare(state)) return;
  const std::string& text = input.text();
  std::size_t separators = 0;
  for (auto _ : state) {
    separators = scanSeparators(text);
    benchmark::DoNotOptimize(separators);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["separators"] = static_cast<double>(separators);
}

/// The inputs every benchmark program offers: one realistic file and the
/// hostile shapes a window must survive, each close to the 32 MiB limit.
struct NamedInput {
  std::string name;
  Options options;
};

inline std::vector<NamedInput> standardInputs() {
  auto options = [](std::size_t transactions, std::size_t nameLength = 0, std::size_t triples = 0) {
    Options o;
    o.size = maximumSize;
    o.transactions = transactions;
    o.patientNameLength = nameLength;
    o.casTriples = triples;
    return o;
  };
  std::vector<NamedInput> inputs{
      {"32MiB/100_transaction_sets", options(100)},
      {"32MiB/1_transaction_set", options(1)},
      {"32MiB/10000_transaction_sets", options(10'000)},
      {"32MiB/300000_transaction_sets", options(300'000)},
      {"32MiB/30MB_patient_name", options(1, 30'000'000)},
      {"32MiB/100000_CAS_triples", options(1, 0, 100'000)},
  };
  // One repeated segment, on one line, as generate-835 --shape NAME --single-line.
  // The table of every segment at every level is measured by generate-835
  // and scripts/bench.sh --shapes; in process, each input stays in memory.
  for (const Shape shape : allShapes) {
    if (shape == Shape::realistic || shape >= Shape::headerTRN) continue;
    Options o;
    o.size = maximumSize;
    o.shape = shape;
    o.lineBreaks = false;
    inputs.push_back({"32MiB/" + std::string(shapeName(shape)), o});
  }
  return inputs;
}

/// The realistic file at 1, 2, 4, ... 32 MiB with one transaction set per
/// 320 KiB or so, as in the 32 MiB file: the cost per byte should not grow.
inline std::vector<NamedInput> linearInputs() {
  std::vector<NamedInput> inputs;
  for (std::size_t mib = 1; mib <= 32; mib *= 2) {
    Options o;
    o.size = mib == 32 ? maximumSize : mib << 20;
    o.transactions = std::max<std::size_t>(1, 100 * mib / 32);
    inputs.push_back({"linear/" + std::to_string(mib) + "MiB", o});
  }
  return inputs;
}

}  // namespace ERAGenerator
